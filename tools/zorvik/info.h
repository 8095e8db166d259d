// `zorvik info`: what a compressed speech file holds, chunk by chunk.
#pragma once

#include <string>

namespace zorvik::tool {

// Exit status 0 when the header was understood (size problems are listed,
// not fatal), 1 when the file cannot be read or is not compressed speech.
int runInfo(const std::string& input, bool json);

}  // namespace zorvik::tool
