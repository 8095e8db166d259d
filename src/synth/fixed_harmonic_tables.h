// Constant tables of the fixed-point harmonic stage (written by
// generate_fixed_tables.py into fixed_harmonic_tables.cpp).
#pragma once

#include <array>
#include <cstdint>

namespace zorvik {

inline constexpr int kFixedSineSize = 1024;
inline constexpr int kPhaseOffsetSize = 300;

// trunc(32767 * sin(2*pi*i/1024)); a 16-bit phase reads entry phase >> 6.
extern const std::array<std::int16_t, kFixedSineSize> fixedSineTable;
// Pseudo-random phase offsets spread evenly over -32768..32767 (half a turn
// either way).
extern const std::array<std::int16_t, kPhaseOffsetSize> phaseOffsetTable;
// fixedSineTable's entries as unsigned 16-bit values moved up by 16, 32 and
// 48 bits: four entries ORed together make one 64-bit word of four samples.
extern const std::array<std::uint32_t, kFixedSineSize> fixedSineShifted16;
extern const std::array<std::uint64_t, kFixedSineSize> fixedSineShifted32;
extern const std::array<std::uint64_t, kFixedSineSize> fixedSineShifted48;

}  // namespace zorvik
