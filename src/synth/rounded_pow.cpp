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

#include "synth/cpu_features.h"

namespace zorvik {

namespace {

// Values in vectors of W doubles (two: SSE2, four: AVX2); several vectors
// side by side, so that the long polynomials' independent chains overlap.
// (Spelled out per width: GCC 12 cannot subscript a vector type whose size
// depends on a template parameter.)
template <int W>
struct Lanes;
template <>
struct Lanes<2> {
    using D = double __attribute__((vector_size(16)));
    using U = std::uint64_t __attribute__((vector_size(16)));
    using I = std::int32_t __attribute__((vector_size(16)));  // the same bits as 32-bit halves
};
template <>
struct Lanes<4> {
    using D = double __attribute__((vector_size(32)));
    using U = std::uint64_t __attribute__((vector_size(32)));
    using I = std::int32_t __attribute__((vector_size(32)));
};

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

#define ZORVIK_EACH_VECTOR _Pragma("GCC unroll 16") for (int p = 0; p < Vectors; ++p)

// The fast x^y of W * Vectors values; safe[l] is true where the float it
// rounds to is certain. Integer steps use 32-bit lanes or logical shifts
// where SSE2 has no 64-bit form. Every lane does the same operations
// whatever W and Vectors are.
template <int W, int Vectors>
__attribute__((always_inline)) inline void fastPow(const double* in, double y, double* out, bool* safe) {
    using D = typename Lanes<W>::D;
    using U = typename Lanes<W>::U;
    using I = typename Lanes<W>::I;
    D x[Vectors], m[Vectors], kd[Vectors], s[Vectors], z[Vectors], q[Vectors], u[Vectors], r[Vectors], e[Vectors];
    U n[Vectors];
    ZORVIK_EACH_VECTOR {
        std::memcpy(&x[p], in + W * p, sizeof x[p]);
        // x = 2^k m with m in [sqrt(1/2), sqrt(2)); the offset 2^62 keeps the
        // difference positive for every x of the range, so k + 1024 comes
        // from a logical shift.
        const U bits = (U)x[p];
        const U kBiased = (bits - kSqrtHalfBits + (std::uint64_t{1} << 62)) >> 52;
        m[p] = (D)(bits - ((kBiased - 1024) << 52));
        kd[p] = (D)(kBiased - 1024 + kShifterBits) - kShifter;
        s[p] = (m[p] - 1.0) / (m[p] + 1.0);
        // ln m = 2 atanh(s) = 2s + s z (2/3 + 2/5 z + ... + 2/15 z^6), z = s^2.
        z[p] = s[p] * s[p];
        q[p] = z[p] * (2.0 / 15.0) + 2.0 / 13.0;
    }
    constexpr double kAtanh[] = {2.0 / 11.0, 2.0 / 9.0, 2.0 / 7.0, 2.0 / 5.0, 2.0 / 3.0};
    for (const double c : kAtanh) {
        ZORVIK_EACH_VECTOR q[p] = q[p] * z[p] + c;
    }
    ZORVIK_EACH_VECTOR {
        const D lnm = 2.0 * s[p] + s[p] * (z[p] * q[p]);
        const D lnx = kd[p] * kLn2Hi + (kd[p] * kLn2Lo + lnm);
        u[p] = y * lnx;
        const D t = u[p] * kInvLn2 + kShifter;
        const D nd = t - kShifter;
        n[p] = (U)t - kShifterBits;  // the integer nd, modulo 2^64
        r[p] = (u[p] - nd * kLn2Hi) - nd * kLn2Lo;
        // exp r = 1 + r + r^2/2 + ... + r^11/11!
        e[p] = r[p] * (1.0 / 39916800.0) + 1.0 / 3628800.0;
    }
    constexpr double kExp[] = {1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0,
                               1.0 / 24.0,     1.0 / 6.0,     0.5,          1.0,         1.0};
    for (const double c : kExp) {
        ZORVIK_EACH_VECTOR e[p] = e[p] * r[p] + c;
    }
    ZORVIK_EACH_VECTOR {
        const D v = e[p] * (D)((n[p] + kExponentBias) << 52);
        std::memcpy(out + W * p, &v, sizeof v);
        // Even 32-bit lanes hold the low halves of the values, odd ones the high.
        const I low = (I)v & kBelowFloat;
        const I farFromMidpoint = (low > kMidpoint + kGuardUlps) | (low < kMidpoint - kGuardUlps);
        const I high = (I)x[p];
        const I inRange = (high >= kLowestHigh) & (high < kHighestHigh);
        for (int l = 0; l < W; ++l) safe[W * p + l] = farFromMidpoint[2 * l] != 0 && inRange[2 * l + 1] != 0;
    }
}

#undef ZORVIK_EACH_VECTOR

void nothingCertain(int count, double* v, bool* roundsAlike) {
    for (int l = 0; l < count; ++l) v[l] = 0.0, roundsAlike[l] = false;
}

// Sixteen values at a time where there are that many: twice the chains of
// powEight, which keeps more of the machine busy.
void powBatchBaseline(const double* x, int count, double y, double* v, bool* roundsAlike) {
    int i = 0;
    for (; i + 2 * kPowLanes <= count; i += 2 * kPowLanes) fastPow<2, kPowLanes>(x + i, y, v + i, roundsAlike + i);
    for (; i < count; i += kPowLanes) fastPow<2, kPowLanes / 2>(x + i, y, v + i, roundsAlike + i);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void powBatchAvx2(const double* x, int count, double y, double* v,
                                                  bool* roundsAlike) {
    int i = 0;
    for (; i + 2 * kPowLanes <= count; i += 2 * kPowLanes) fastPow<4, 4>(x + i, y, v + i, roundsAlike + i);
    for (; i < count; i += kPowLanes) fastPow<4, 2>(x + i, y, v + i, roundsAlike + i);
}

#else
void powBatchAvx2(const double* x, int count, double y, double* v, bool* roundsAlike) {
    powBatchBaseline(x, count, y, v, roundsAlike);
}
#endif

// Chosen once per process; tests may turn it off.
bool avx2Pow = cpuHasAvx2();

}  // namespace

void powEight(const double* x, double y, double* v, bool* roundsAlike) {
    if (!(std::fabs(y) <= 1.0)) return nothingCertain(kPowLanes, v, roundsAlike);
    fastPow<2, kPowLanes / 2>(x, y, v, roundsAlike);
}

void powBatch(const double* x, int count, double y, double* v, bool* roundsAlike) {
    if (!(std::fabs(y) <= 1.0)) return nothingCertain(count, v, roundsAlike);
    if (avx2Pow) {
        powBatchAvx2(x, count, y, v, roundsAlike);
    } else {
        powBatchBaseline(x, count, y, v, roundsAlike);
    }
}

void useAvx2Pow(bool allowed) { avx2Pow = allowed && cpuHasAvx2(); }

}  // namespace zorvik
