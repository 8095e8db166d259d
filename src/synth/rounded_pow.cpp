// x^y = exp(y ln x), eight values side by side, with a guard that makes the
// rounded result that of std::pow.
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
// Together < 2^-44.4; the guard assumes 2^-40.
//
// The guard: glibc documents pow's error as below 1 ulp of double, that is
// below 2^-52 of the exact value. So the fast value v and pow's value lie
// within (2^-40 + 2^-52)(1 + 2^-40) v < 2^13.01 ulp(v) of each other (ulp(v)
// > 2^-53 v). Both round to the same float unless a midpoint between two
// floats lies that close to v. Within v's binade the midpoints are the
// doubles whose 29 bits below float precision are 1000...0, so v is safe
// when those bits differ from 2^28 by more than 2^14; the midpoints of the
// neighbouring binades lie 2^27 ulp or more away. v in [2^-64, 2^64] is far
// inside the normal range of float. Otherwise the value comes from std::pow.
#include "synth/rounded_pow.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zorvik {

namespace {

// Eight lanes: four SSE2 registers per operation, whose independent chains
// keep the long polynomials from waiting on each other. Kept inside one
// function, so that no such vector crosses a call.
constexpr int kLanes = 8;
using D8 = double __attribute__((vector_size(64)));
using I8 = std::int64_t __attribute__((vector_size(64)));
using U8 = std::uint64_t __attribute__((vector_size(64)));

constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 0x3fe62e42fee00000
constexpr double kLn2Lo = 1.90821492927058770002e-10;  // ln 2 - kLn2Hi
constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double kShifter = 0x1.8p52;                  // adding it rounds to an integer
constexpr std::int64_t kShifterBits = 0x4338000000000000;
constexpr std::int64_t kSqrtHalfBits = 0x3fe6a09e667f3bcd;
constexpr std::int64_t kLowestBits = 0x3bf0000000000000;   // 2^-64
constexpr std::int64_t kHighestBits = 0x43f0000000000000;  // 2^64
constexpr std::int64_t kBelowFloat = (std::int64_t{1} << 29) - 1;
constexpr std::int64_t kMidpoint = std::int64_t{1} << 28;
constexpr std::int64_t kGuardUlps = std::int64_t{1} << 14;

// The fast x^y of eight values and, per lane, whether it may be rounded
// (non-zero) or std::pow must decide (zero).
void fastPow(const double* in, double y, double* out, std::int64_t* safeOut) {
    D8 x;
    std::memcpy(&x, in, sizeof x);
    const I8 bits = (I8)x;
    const I8 k = (bits - kSqrtHalfBits) >> 52;
    const D8 m = (D8)(bits - (I8)((U8)k << 52));
    const D8 kd = (D8)(k + kShifterBits) - kShifter;
    const D8 s = (m - 1.0) / (m + 1.0);

    // ln m = 2 atanh(s) = 2s + s z (2/3 + 2/5 z + ... + 2/15 z^6), z = s^2.
    const D8 z = s * s;
    D8 q = z * (2.0 / 15.0) + 2.0 / 13.0;
    q = q * z + 2.0 / 11.0;
    q = q * z + 2.0 / 9.0;
    q = q * z + 2.0 / 7.0;
    q = q * z + 2.0 / 5.0;
    q = q * z + 2.0 / 3.0;
    const D8 lnm = 2.0 * s + s * (z * q);
    const D8 lnx = kd * kLn2Hi + (kd * kLn2Lo + lnm);

    const D8 u = y * lnx;
    const D8 t = u * kInvLn2 + kShifter;
    const D8 nd = t - kShifter;
    const I8 n = (I8)t - kShifterBits;
    const D8 r = (u - nd * kLn2Hi) - nd * kLn2Lo;
    // exp r = 1 + r + r^2/2 + ... + r^11/11!
    D8 e = r * (1.0 / 39916800.0) + 1.0 / 3628800.0;
    e = e * r + 1.0 / 362880.0;
    e = e * r + 1.0 / 40320.0;
    e = e * r + 1.0 / 5040.0;
    e = e * r + 1.0 / 720.0;
    e = e * r + 1.0 / 120.0;
    e = e * r + 1.0 / 24.0;
    e = e * r + 1.0 / 6.0;
    e = e * r + 0.5;
    e = e * r + 1.0;
    e = e * r + 1.0;
    const D8 v = e * (D8)((U8)(n + 1023) << 52);

    const I8 offset = ((I8)v & kBelowFloat) - kMidpoint;
    const I8 distance = (offset ^ (offset >> 63)) - (offset >> 63);
    const I8 safe = (distance > kGuardUlps) & (bits >= kLowestBits) & (bits <= kHighestBits);
    std::memcpy(out, &v, sizeof v);
    std::memcpy(safeOut, &safe, sizeof safe);
}

}  // namespace

void powToFloatByLibm(const double* x, int count, double y, float* out) {
    for (int i = 0; i < count; ++i) out[i] = static_cast<float>(std::pow(x[i], y));
}

void powToFloat(const double* x, int count, double y, float* out) {
    if (!(std::fabs(y) <= 1.0)) {
        powToFloatByLibm(x, count, y, out);
        return;
    }
    for (int i = 0; i < count; i += kLanes) {
        const int lanes = count - i < kLanes ? count - i : kLanes;
        double in[kLanes] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
        std::memcpy(in, x + i, static_cast<std::size_t>(lanes) * sizeof(double));
        double v[kLanes];
        std::int64_t safe[kLanes];
        fastPow(in, y, v, safe);
        for (int l = 0; l < lanes; ++l) out[i + l] = static_cast<float>(safe[l] != 0 ? v[l] : std::pow(in[l], y));
    }
}

bool powToFloatNeedsLibm(double x, double y) {
    if (!(std::fabs(y) <= 1.0)) return true;
    const double in[kLanes] = {x, x, x, x, x, x, x, x};
    double v[kLanes];
    std::int64_t safe[kLanes];
    fastPow(in, y, v, safe);
    return safe[0] == 0;
}

}  // namespace zorvik
