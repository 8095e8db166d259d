// Dequantisation tables of the frame parameters.
#pragma once

#include <array>

namespace zorvik {

inline constexpr int kVoicingLevels = 16;
inline constexpr int kGainLevels = 64;
inline constexpr int kLsfCount = 10;
inline constexpr int kLsfRowLength = 16;

// Voicing fraction per voicing index: i / 15.
extern const std::array<float, kVoicingLevels> voicingTable;
// Frame gain as a base-10 logarithm, rising with the index.
extern const std::array<float, kGainLevels> gainTable;
// Row 0 holds absolute values of the first frequency (Hz); row k the step
// from frequency k to frequency k + 1. Rows of 3-bit fields use entries 0..7.
extern const std::array<std::array<float, kLsfRowLength>, kLsfCount> lsfDeltaTable;

}  // namespace zorvik
