// Writes decoded 16-bit samples held in memory as WAVE, AIFF-C or headerless
// PCM, with the same headers the library writes. Used where the tool itself
// holds the whole output (the echo effects, which the library applies only to
// memory output).
#pragma once

#include <cstdint>
#include <vector>

#include "output_target.h"

namespace zorvik::tool {

// samples: 16-bit little-endian mono at 8000 Hz; bits: 8 or 16.
std::vector<std::uint8_t> encodePcmFile(const std::vector<std::uint8_t>& samples, int bits, OutputFormat format);

}  // namespace zorvik::tool
