// Fixed-point reals of 416 bits (160 integer, 256 fraction) and the slow,
// exact evaluation of sine, cosine, logarithm and exponential on them: the
// fallback of the correctly rounded functions where their fast evaluation
// lies too near a rounding boundary, and the way run-time tables are built.
// Only integer arithmetic, so every platform computes the same bits.
#pragma once

#include <cstdint>

namespace zorvik::exact {

inline constexpr int kLimbs = 13;         // 32-bit limbs, least significant first
inline constexpr int kFractionLimbs = 8;  // 256 fraction bits
inline constexpr int kFractionBits = 32 * kFractionLimbs;

// value = (two's-complement integer of the limbs) / 2^256
struct Real {
    std::uint32_t limb[kLimbs];
};

Real fromInt(std::int64_t v);
// Exact for every double whose lowest set bit is 2^-256 or above and whose
// magnitude is below 2^159.
Real fromDouble(double v);
Real add(const Real& a, const Real& b);
Real sub(const Real& a, const Real& b);
Real neg(const Real& a);
bool isNegative(const Real& a);
Real mul(const Real& a, const Real& b);  // truncated: off by less than 2^-256
Real mulSmall(const Real& a, std::uint32_t k);
Real divSmall(const Real& a, std::uint32_t k);  // truncated toward zero
// 1 / d for d in [1/4, 4], within 2^-250.
Real reciprocal(const Real& d);
double toDouble(const Real& a);  // approximate: for choosing reductions

// Constants within 2^-252, computed once per process.
const Real& halfPi();
const Real& twoOverPi();
const Real& ln2();

// cos(x) if cosine, else sin(x), for |x| < 2^150, within 2^-240 + |x| 2^-248.
Real sinOrCos(const Real& x, bool cosine);
// x 2/pi modulo 4 for a finite x >= 0, within 2^-202 whatever x is: the
// reduction with as many bits of 2/pi as the largest double needs.
Real quarterTurns(double x);
// cos(q pi/2) if cosine, else sin(q pi/2), within 2^-239 (of the value
// at q as given).
Real sinOrCosOfQuarterTurns(const Real& q, bool cosine);
// ln x for x in [1/2, 2], within 2^-246.
Real lnNear1(const Real& x);
// e^u = mantissa * 2^exponent with the mantissa in [1/2, 2), within
// (2^-246 + |u| 2^-249) of its mantissa, for |u| < 2^60.
void exp(const Real& u, Real* mantissa, int* exponent);
// ln x of a positive finite double, within 2^-244 (1 + |ln x|).
Real ln(double x);

// The float or double nearest to value * 2^exponent (ties to even, with
// subnormals and overflow to infinity), given that value lies within
// 2^(errorBit - 256) of the exact real. certain is false when a rounding
// boundary lies that close; the result is then the nearest to value.
double roundToDouble(const Real& value, int exponent, int errorBit, bool* certain);
float roundToFloat(const Real& value, int exponent, int errorBit, bool* certain);

}  // namespace zorvik::exact
