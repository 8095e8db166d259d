// Joins the two overlapping 16-bit segments of a block (voiced plus noise)
// into the fixed-point excitation buffer, cross-fading them in their overlap.
#pragma once

#include <cstdint>

namespace zorvik {

// Weight step of the linear cross-fade over `overlap` samples, in 1/65536:
// trunc(65536 / (overlap - 1)). Overlaps below two samples (never made by the
// block geometry) fade in one step instead of dividing by zero.
std::int32_t crossFadeStep(int overlap);

// x[0 .. 2*halfSpan-overlap-1] from the old segment (samples 0..halfSpan-1)
// and the new one (block samples halfSpan-overlap .. ). Voiced samples are
// shifted right arithmetically by their shift before the noise is added;
// every term is kept in 16 bits.
void mixSegments(std::int16_t* x, const std::int16_t* oldVoiced, const std::int16_t* oldNoise,
                 const std::int16_t* newVoiced, const std::int16_t* newNoise, int halfSpan, int overlap,
                 int oldShift, int newShift);

// x[j] = (voiced[j] >> shift) + noise[j] in 16 bits for j < count, the shift
// arithmetic; a count beyond 15 (or below 0) acts as 15 (or 0), which is
// what any shift from 15 to 31 does to a 16-bit value. In 16-bit lanes.
void addSegment(std::int16_t* x, const std::int16_t* voiced, const std::int16_t* noise, int count, int shift);

// Arithmetic right shift with the count held to 0..31, so that a stray
// exponent can never make an undefined shift.
inline std::int32_t shiftRight(std::int32_t value, int count) {
    return value >> (count < 0 ? 0 : (count > 31 ? 31 : count));
}

}  // namespace zorvik
