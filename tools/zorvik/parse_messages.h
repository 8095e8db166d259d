// The command-line parser's complaints in the tool's own words.
#pragma once

#include <string>

namespace zorvik::tool {

// Rewords one of the parser's texts ("--bits: At Most 1 required but
// received 2") as the tool says things ("--bits is given 2 times; give it
// once"). Texts it does not know are returned as they are.
std::string parseErrorText(const std::string& parserText);

}  // namespace zorvik::tool
