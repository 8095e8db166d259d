// Fast evaluations in double with known error, and the test of whether a
// double that close to the exact value rounds to a certain float. Shared by
// the fast paths of rounded_math.h.
#pragma once

#include <cstdint>

#include "math/bit_cast.h"

namespace zorvik::fast {

// True when every double within 2^-40 |v| of v rounds to the float v rounds
// to, for v in the normal range of float. Such a double lies within 2^13
// ulp(v) of v; the midpoints between floats in v's binade are the doubles
// whose 29 bits below float precision are 1000...0, and those of the
// neighbouring binades lie 2^27 ulp or more away.
inline constexpr std::int32_t kBelowFloat = (1 << 29) - 1;  // the 29 bits below float precision
inline constexpr std::int32_t kMidpoint = 1 << 28;
inline constexpr std::int32_t kGuard = 1 << 14;
inline bool floatRoundingCertain(double v) {
    const auto low = static_cast<std::int32_t>(bitCast<std::uint64_t>(v) & kBelowFloat);
    return low > kMidpoint + kGuard || low < kMidpoint - kGuard;
}

// ln x for a positive normal double, within 2^-50.8 max(|ln x|, 0.35).
double ln(double x);
// e^u for |u| <= 700, within 2^-50.5 of it (relative).
double exp(double u);

}  // namespace zorvik::fast
