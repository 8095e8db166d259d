// Decoding with an echo effect: the input is read into memory and decoded in
// pieces (piece_decode.h), the whole output written at the end.
#pragma once

#include <string>

#include "job.h"
#include "output_target.h"

namespace zorvik::tool {

bool decodeWithEcho(const std::string& input, const OutputTarget& target, OutputFormat format, JobState& state);

}  // namespace zorvik::tool
