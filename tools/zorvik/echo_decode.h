// Decoding with an echo effect. The library applies the echo effects only to
// a memory output, at the end of each conversion pass that uses up its input,
// and to at most 32767 samples at a time. So the input is read into memory and
// fed to incremental conversion in small pieces, each pass's samples going to
// a fresh memory buffer that the effect then covers whole; the effect's delay
// line carries over from pass to pass.
#pragma once

#include <string>

#include "job.h"
#include "output_target.h"

namespace zorvik::tool {

bool decodeWithEcho(const std::string& input, const OutputTarget& target, OutputFormat format, JobState& state);

}  // namespace zorvik::tool
