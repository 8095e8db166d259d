// `zorvik info --json`: the header facts as JSON text, shared with the
// WebAssembly build's info().
#pragma once

#include <string>

#include "container_reader.h"

namespace zorvik::tool {

std::string infoJson(const std::string& input, const ContainerFacts& facts);

}  // namespace zorvik::tool
