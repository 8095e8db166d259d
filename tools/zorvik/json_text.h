// The pieces of JSON text that `info` writes: strings escaped, numbers in
// the shortest form that reads back as the same float (%.9g).
#pragma once

#include <string>

namespace zorvik::tool {

std::string jsonString(const std::string& text);
// "null" for values that are not finite.
std::string jsonNumber(double value);

}  // namespace zorvik::tool
