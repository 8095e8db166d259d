// x^y = exp(y ln x), eight values side by side, and whether the float that
// the result rounds to is certain.
//
// Error of the fast evaluation, for x in [2^-64, 2^64] and |y| <= 1 (so
// |y ln x| <= 44.4), relative to the exact x^y:
// - ln x = k ln2 + ln m with m in [sqrt(1/2), sqrt(2)); m - 1 is exact,
//   s = (m - 1) / (m + 1) carries 2 roundings, |s| <= 0.1716, and
//   ln m = 2 atanh s is summed to s^15: truncation s^16/17 < 2^-44.7 of it,
//   roundings about 2^-51; |ln m| < 0.35, so ln m is off by < 2^-46.1.
//   k * kLn2Hi is exact (32 significant bits times |k| <= 65); the two
//   additions and kLn2Lo add < 2^-47.4 (|ln x| <= 44.4). u = y ln x is off
//   by < 2^-45.2.
// - exp(u) = 2^n exp(r), r = u - n ln2 with |r| <= 0.347; n * kLn2Hi is
//   exact and r carries < 2^-52.5. exp r is summed to r^11/11!: truncation
//   e^(2|r|) |r|^12 / 12! < 2^-46.2, Horner's roundings < 2^-47.5 (each of
//   its 22 operations errs by 2^-53 of a magnitude below e^|r|, over a
//   result above e^-|r|). Scaling by 2^n is exact.
// Together < 2^-44.4.
//
// The certainty: a double d within 2^-40 v of the value v lies within
// 2^-40 v < 2^13 ulp(v) of it (ulp(v) > 2^-53 v). d rounds to the float v
// rounds to unless a midpoint between two floats lies that close to v.
// Within v's binade the midpoints are the doubles whose 29 bits below float
// precision are 1000...0, so the float is certain when those bits differ
// from 2^28 by more than 2^14; the midpoints of the neighbouring binades lie
// 2^27 ulp or more away. v in [2^-64, 2^64] is far inside the normal range
// of float. (The range of x is taken as [2^-64, 2^64) by its upper 32 bits.)
#include "synth/rounded_pow.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zorvik {

namespace {

// Eight values as four pairs of SSE2 width, whose independent chains keep
// the long polynomials from waiting on each other.
constexpr int kPairs = 4;
constexpr int kLanes = 2 * kPairs;
static_assert(kLanes == kPowLanes);
using D2 = double __attribute__((vector_size(16)));
using U2 = std::uint64_t __attribute__((vector_size(16)));
using W4 = std::int32_t __attribute__((vector_size(16)));  // the same bits as 32-bit halves

constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 0x3fe62e42fee00000
constexpr double kLn2Lo = 1.90821492927058770002e-10;  // ln 2 - kLn2Hi
constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double kShifter = 0x1.8p52;                  // adding it rounds to an integer
constexpr std::uint64_t kShifterBits = 0x4338000000000000;
constexpr std::uint64_t kSqrtHalfBits = 0x3fe6a09e667f3bcd;
constexpr std::uint64_t kExponentBias = 1023;
// Upper halves of 2^-64 and 2^64: the range of the fast evaluation.
constexpr std::int32_t kLowestHigh = 0x3bf00000;
constexpr std::int32_t kHighestHigh = 0x43f00000;
constexpr std::int32_t kBelowFloat = (1 << 29) - 1;  // the 29 bits below float precision
constexpr std::int32_t kMidpoint = 1 << 28;
constexpr std::int32_t kGuardUlps = 1 << 14;

// Each step runs over four pairs, so that four independent chains overlap.
#define ZORVIK_EACH_PAIR _Pragma("GCC unroll 4") for (int p = 0; p < kPairs; ++p)

// The fast x^y of eight values; safe[l] is true where the float it rounds
// to is certain. Integer steps use 32-bit lanes or
// logical shifts where SSE2 has no 64-bit form.
void fastPow(const double* in, double y, double* out, bool* safe) {
    D2 x[kPairs], m[kPairs], kd[kPairs], s[kPairs], z[kPairs], q[kPairs], u[kPairs], r[kPairs], e[kPairs];
    U2 n[kPairs];
    ZORVIK_EACH_PAIR {
        std::memcpy(&x[p], in + 2 * p, sizeof x[p]);
        // x = 2^k m with m in [sqrt(1/2), sqrt(2)); the offset 2^62 keeps the
        // difference positive for every x of the range, so k + 1024 comes
        // from a logical shift.
        const U2 bits = (U2)x[p];
        const U2 kBiased = (bits - kSqrtHalfBits + (std::uint64_t{1} << 62)) >> 52;
        m[p] = (D2)(bits - ((kBiased - 1024) << 52));
        kd[p] = (D2)(kBiased - 1024 + kShifterBits) - kShifter;
        s[p] = (m[p] - 1.0) / (m[p] + 1.0);
        // ln m = 2 atanh(s) = 2s + s z (2/3 + 2/5 z + ... + 2/15 z^6), z = s^2.
        z[p] = s[p] * s[p];
        q[p] = z[p] * (2.0 / 15.0) + 2.0 / 13.0;
    }
    constexpr double kAtanh[] = {2.0 / 11.0, 2.0 / 9.0, 2.0 / 7.0, 2.0 / 5.0, 2.0 / 3.0};
    for (const double c : kAtanh) {
        ZORVIK_EACH_PAIR q[p] = q[p] * z[p] + c;
    }
    ZORVIK_EACH_PAIR {
        const D2 lnm = 2.0 * s[p] + s[p] * (z[p] * q[p]);
        const D2 lnx = kd[p] * kLn2Hi + (kd[p] * kLn2Lo + lnm);
        u[p] = y * lnx;
        const D2 t = u[p] * kInvLn2 + kShifter;
        const D2 nd = t - kShifter;
        n[p] = (U2)t - kShifterBits;  // the integer nd, modulo 2^64
        r[p] = (u[p] - nd * kLn2Hi) - nd * kLn2Lo;
        // exp r = 1 + r + r^2/2 + ... + r^11/11!
        e[p] = r[p] * (1.0 / 39916800.0) + 1.0 / 3628800.0;
    }
    constexpr double kExp[] = {1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0,
                               1.0 / 24.0,     1.0 / 6.0,     0.5,          1.0,         1.0};
    for (const double c : kExp) {
        ZORVIK_EACH_PAIR e[p] = e[p] * r[p] + c;
    }
    ZORVIK_EACH_PAIR {
        const D2 v = e[p] * (D2)((n[p] + kExponentBias) << 52);
        std::memcpy(out + 2 * p, &v, sizeof v);
        // Lanes 0 and 2 hold the low halves of the two values, 1 and 3 the high.
        const W4 low = (W4)v & kBelowFloat;
        const W4 farFromMidpoint = (low > kMidpoint + kGuardUlps) | (low < kMidpoint - kGuardUlps);
        const W4 high = (W4)x[p];
        const W4 inRange = (high >= kLowestHigh) & (high < kHighestHigh);
        for (int l = 0; l < 2; ++l) safe[2 * p + l] = farFromMidpoint[2 * l] != 0 && inRange[2 * l + 1] != 0;
    }
}

#undef ZORVIK_EACH_PAIR

}  // namespace

void powEight(const double* x, double y, double* v, bool* roundsAlike) {
    if (!(std::fabs(y) <= 1.0)) {
        for (int l = 0; l < kLanes; ++l) v[l] = 0.0, roundsAlike[l] = false;
        return;
    }
    fastPow(x, y, v, roundsAlike);
}

}  // namespace zorvik
