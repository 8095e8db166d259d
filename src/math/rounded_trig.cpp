// Fast cosine and sine in double for |x| < 32: x is reduced by k pi/2
// (|k| <= 21) with the three parts of trig_reduction.h; x - k P1 is exact
// (Sterbenz), so r errs by 2^-52 |r| + 2^-138, and the fast path is taken
// only for |r| >= 2^-30, where that is within 2^-51 |r|. cos r and sin r are
// summed to r^12 and r^13: the first terms left out, (pi/4)^14/14! over
// cos r >= 0.707 and (pi/4)^14/15! times r / sin r <= 1.11, are below
// 2^-40.7 and 2^-45 of them; with roundings of a few 2^-53 the value stays
// inside the 2^-40 that floatRoundingCertain allows. That every float in [2^-12, 32) is correctly
// rounded this way is checked against MPFR, exhaustively, by
// tools/math_check.
//
// Fast sine and cosine in double for |x| < 2^14, in double-double: x is
// reduced by k pi/2 (k <= 10430) with the wide parts of trig_reduction.h.
// x - k W1 is exact (both are multiples of ulp(x) for x >= 1, of 2^-53 for
// x in [pi/4, 1), and the difference is below 1); k W2 is exact and the
// difference is kept as a sum of two; k W3 errs by 2^-116.6, the parts'
// truncation by k 2^-131 <= 2^-117.6, the last addition by 2^-106 |r| +
// 2^-116.6. For k > 0 the fast path is taken only for |r| >= 2^-30, so r
// (as rh + rl, |r| <= pi/4 + 2^-37) errs by < 2^-84.9 |r|; for k = 0 it is
// x itself. sin r = r + r z P(z) and cos r = 1 + z P(z) with z = r^2 as a
// double-double; the three leading coefficients of P in double-double, the
// rest, Q(z), in double at z's high part, summed to r^19/19! and r^20/20!.
// Q errs by < 2^-49 (twelve roundings, its coefficients'), which is 2^-70.1
// of sin r (|r^9 Q| <= 2^-21.1 sin r) and 2^-66.6 of cos r (|r^8 Q| <=
// 2^-17.6 cos r); the terms left out are below 2^-72.3 and 2^-77.1 of them,
// the reduction's error adds at most 2^-84.9 (|r cot r|, |r tan r| <= 1),
// each double-double operation below 7 2^-106 of its result. So hi + lo
// lies within 2^-66 of the function, and doubleRoundingCertain tests with
// 2^-63.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "math/bit_cast.h"
#include "math/exact_real.h"
#include "math/fast_double.h"
#include "math/rounded_math.h"
#include "math/trig_reduction.h"

// The four-lane helpers are inlined into this file's functions only, so the
// warning about passing 256-bit vectors without AVX does not apply.
#if defined(__clang__)
#if __has_warning("-Wpsabi")
#pragma clang diagnostic ignored "-Wpsabi"
#endif
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace zorvik {

namespace {

constexpr double kFastLimit = 32.0;
constexpr double kFastLowest = 0x1p-12;
constexpr double kSmallestReduced = 0x1p-30;
constexpr double kCosIsOneFloat = 0x1p-12;   // cos x rounds to 1.0f below it
constexpr double kCosIsOneDouble = 0x1p-27;  // and to 1.0 below this
constexpr double kSinIsX = 0x1p-26;          // sin x rounds to x below it
// From here on the exact evaluation reduces with the bits of 2/pi that x
// needs (within 2^-200 for every double) rather than with the 256-bit
// constant, whose error grows with x (2^-200 at 2^45).
constexpr double kLargeArgument = 0x1p45;
constexpr int kLargeArgumentErrorBit = 56;

// (-1)^j / (2j)! and (-1)^j / (2j+1)!, highest first.
// (The lanes step through both with one index: they have the same length.)
constexpr double kCos[] = {1.0 / 479001600.0, -1.0 / 3628800.0, 1.0 / 40320.0, -1.0 / 720.0,
                           1.0 / 24.0,        -0.5,             1.0};
constexpr double kSin[] = {1.0 / 6227020800.0, -1.0 / 39916800.0, 1.0 / 362880.0, -1.0 / 5040.0,
                           1.0 / 120.0,        -1.0 / 6.0,        1.0};
static_assert(sizeof kCos == sizeof kSin);

template <typename D, std::size_t N>
__attribute__((always_inline)) inline D horner(const double (&c)[N], D z) {
    D p = D{} + c[0];
    for (std::size_t i = 1; i < N; ++i) p = p * z + c[i];
    return p;
}

// Double-double arithmetic: hi + lo with |lo| <= ulp(hi) / 2. Only +, -
// and * of doubles rounded to nearest (no contraction), so every platform
// computes the same bits.
struct Dd {
    double hi, lo;
};

constexpr Dd twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// For |a| >= |b| (or a = 0).
constexpr Dd fastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a b = hi + lo exactly (Dekker's product with Veltkamp's split).
constexpr Dd twoProd(double a, double b) {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double ca = kSplitter * a, cb = kSplitter * b;
    const double ah = ca - (ca - a), al = a - ah;
    const double bh = cb - (cb - b), bl = b - bh;
    const double p = a * b;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

// Relative error below 7 2^-106 (the products' low terms are rounded).
constexpr Dd mul(Dd a, Dd b) {
    const Dd p = twoProd(a.hi, b.hi);
    return fastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

constexpr Dd mul(Dd a, double b) {
    const Dd p = twoProd(a.hi, b);
    return fastTwoSum(p.hi, p.lo + a.lo * b);
}

// Relative error below 3 2^-106 whatever the signs.
constexpr Dd add(Dd a, Dd b) {
    const Dd s = twoSum(a.hi, b.hi);
    const Dd t = twoSum(a.lo, b.lo);
    const Dd u = fastTwoSum(s.hi, s.lo + t.hi);
    return fastTwoSum(u.hi, u.lo + t.lo);
}

// (-1)^((n-1)/2) / n! (n odd) or (-1)^(n/2) / n! (n even), n <= 18: the
// factorial is exact, its product with hi too, and 1 - that is exact.
constexpr Dd signedInverseFactorial(int n) {
    double f = 1.0;
    for (int i = 2; i <= n; ++i) f *= i;
    const double hi = 1.0 / f;
    const Dd p = twoProd(f, hi);
    const Dd v = {hi, ((1.0 - p.hi) - p.lo) / f};
    return (n / 2) % 2 ? Dd{-v.hi, -v.lo} : v;
}

constexpr double kFastDoubleLimit = 0x1p14;
constexpr Dd kSinLeading[] = {signedInverseFactorial(7), signedInverseFactorial(5), signedInverseFactorial(3)};
constexpr Dd kCosLeading[] = {signedInverseFactorial(6), signedInverseFactorial(4), signedInverseFactorial(2)};
// 19! and 20! have exact doubles (their odd parts are below 2^53).
constexpr double kSinTail[] = {-1.0 / 121645100408832000.0, 1.0 / 355687428096000.0, -1.0 / 1307674368000.0,
                               1.0 / 6227020800.0,          -1.0 / 39916800.0,      1.0 / 362880.0};
constexpr double kCosTail[] = {1.0 / 2432902008176640000.0, -1.0 / 6402373705728000.0, 1.0 / 20922789888000.0,
                               -1.0 / 87178291200.0,        1.0 / 479001600.0,         -1.0 / 3628800.0,
                               1.0 / 40320.0};

// P(z) from the tail in double and the leading coefficients in double-double.
template <std::size_t T, std::size_t L>
Dd trigPolynomial(const double (&tail)[T], const Dd (&leading)[L], Dd z) {
    double q = tail[0];
    for (std::size_t i = 1; i < T; ++i) q = q * z.hi + tail[i];
    Dd p = add(leading[0], mul(z, q));
    for (std::size_t i = 1; i < L; ++i) p = add(leading[i], mul(z, p));
    return p;
}

// True when every real within 2^-63 |hi| of hi + lo rounds to hi (hi + lo
// normalised). The rounding boundaries are hi +- ulp(hi)/2, except below a
// power of two (toward zero), where the gap is half as wide. The rounding of
// the sum on the left is far inside the factor 8 between 2^-66 and 2^-63.
bool doubleRoundingCertain(Dd v) {
    const std::uint64_t bits = bitCast<std::uint64_t>(v.hi) & ~(std::uint64_t{1} << 63);
    const double ulp = bitCast<double>(bits & 0x7ff0000000000000ull) * 0x1p-52;
    const bool towardZero = (v.lo < 0.0) != (v.hi < 0.0) && v.lo != 0.0;
    const double half = (bits & 0x000fffffffffffffull) == 0 && towardZero ? 0.25 * ulp : 0.5 * ulp;
    return std::fabs(v.lo) + std::fabs(v.hi) * 0x1p-63 < half;
}

// cos of |x| (quarterTurns 0) or sin of x >= 0 (quarterTurns 3), in double,
// when its rounding is certain; false otherwise.
bool fastTrigDouble(double ax, unsigned quarterTurns, double* value) {
    if (!(ax < kFastDoubleLimit)) return false;
    const double k = std::floor(ax * trig::kTwoOverPi + 0.5);
    const double t = ax - k * trig::kWideHalfPi1;
    const Dd s = twoSum(t, -(k * trig::kWideHalfPi2));
    if (k > 0.0 && std::fabs(s.hi) < 0x1p-29) return false;
    const Dd r = fastTwoSum(s.hi, s.lo - k * trig::kWideHalfPi3);
    Dd z = twoProd(r.hi, r.hi);
    z = fastTwoSum(z.hi, z.lo + 2.0 * r.hi * r.lo);
    const unsigned quadrant = (static_cast<unsigned>(k) + quarterTurns) & 3u;
    Dd v{};
    if (quadrant & 1u) {
        v = add(r, mul(r, mul(z, trigPolynomial(kSinTail, kSinLeading, z))));
    } else {
        v = add(Dd{1.0, 0.0}, mul(z, trigPolynomial(kCosTail, kCosLeading, z)));
    }
    if (!doubleRoundingCertain(v)) return false;
    *value = (quadrant + 1u) & 2u ? -v.hi : v.hi;  // quadrants 1 and 2 are negative
    return true;
}

// cos of |x| (quarterTurns 0) or sin of x >= 0 (quarterTurns 3: sin x =
// cos(x - pi/2)); false where the fast path does not apply.
bool fastTrig(double ax, unsigned quarterTurns, double* value) {
    if (!(ax >= kFastLowest && ax < kFastLimit)) return false;
    const double k = std::floor(ax * trig::kTwoOverPi + 0.5);
    const double r = ((ax - k * trig::kHalfPi1) - k * trig::kHalfPi2) - k * trig::kHalfPi3;
    if (std::fabs(r) < kSmallestReduced) return false;
    const double z = r * r;
    switch ((static_cast<unsigned>(k) + quarterTurns) & 3u) {
        case 0: *value = horner(kCos, z); break;
        case 1: *value = -(r * horner(kSin, z)); break;
        case 2: *value = -horner(kCos, z); break;
        default: *value = r * horner(kSin, z); break;
    }
    return true;
}

// cos or sin of a finite ax >= 0 by the exact evaluation, and the bit of
// its error (within 2^(errorBit - 256)): below kLargeArgument 2^-240 +
// ax 2^-248 < 2^(e + 13 - 256) for ax < 2^e.
exact::Real exactSinOrCos(double ax, bool cosine, int* errorBit) {
    if (ax >= kLargeArgument) {
        *errorBit = kLargeArgumentErrorBit;
        return exact::sinOrCosOfQuarterTurns(exact::quarterTurns(ax), cosine);
    }
    int e = 0;
    std::frexp(ax, &e);
    *errorBit = 13 + (e > 0 ? e : 0);
    return exact::sinOrCos(exact::fromDouble(ax), cosine);
}

double exactSinOrCosDouble(double ax, bool cosine) {
    int errorBit = 0;
    const exact::Real v = exactSinOrCos(ax, cosine, &errorBit);
    bool certain = false;
    return exact::roundToDouble(v, 0, errorBit, &certain);
}

double sinDouble(double x) {
    const double ax = std::fabs(x);
    if (ax < kSinIsX) return x;
    double v = 0.0;
    if (fastTrigDouble(ax, 3, &v)) return x < 0.0 ? -v : v;
    if (!std::isfinite(ax)) return x - x;
    v = exactSinOrCosDouble(ax, false);
    return x < 0.0 ? -v : v;
}

double cosDouble(double ax) {
    if (ax < kCosIsOneDouble) return 1.0;
    double v = 0.0;
    if (fastTrigDouble(ax, 0, &v)) return v;
    if (!std::isfinite(ax)) return ax - ax;
    return exactSinOrCosDouble(ax, true);
}

// Cosines side by side, in the same operations as fastTrig: V vectors of W
// doubles (two: SSE2, four: AVX2; several, so the polynomials' chains
// overlap), the quadrant from the bits of k + 2^52 (k rounded to nearest
// instead of floor(+0.5): any nearest integer keeps |r| <= pi/4), the tests
// of domain and certainty on whole vectors (the certainty on the low 32-bit
// halves). Every lane does the same operations whatever W and V are.
// Returns false where a lane needs the scalar path (done[l] false).
// (Spelled out per width: GCC 12 cannot convert or subscript a vector type
// whose size depends on a template parameter.)
template <int W>
struct Vec;
template <>
struct Vec<2> {
    using F = float __attribute__((vector_size(8)));
    using D = double __attribute__((vector_size(16)));
    using U = std::uint64_t __attribute__((vector_size(16)));
    using S = std::int64_t __attribute__((vector_size(16)));
    using H = std::int32_t __attribute__((vector_size(16)));
};
template <>
struct Vec<4> {
    using F = float __attribute__((vector_size(16)));
    using D = double __attribute__((vector_size(32)));
    using U = std::uint64_t __attribute__((vector_size(32)));
    using S = std::int64_t __attribute__((vector_size(32)));
    using H = std::int32_t __attribute__((vector_size(32)));
};

constexpr int kLanes = 8;  // cosines per call of fastCosLanes

#define ZORVIK_EACH_VECTOR _Pragma("GCC unroll 8") for (int p = 0; p < V; ++p)

template <int W, int V>
__attribute__((always_inline)) inline bool fastCosLanes(const float* x, float* out, bool* done) {
    using F = typename Vec<W>::F;
    using D = typename Vec<W>::D;
    using U = typename Vec<W>::U;
    using S = typename Vec<W>::S;
    using H = typename Vec<W>::H;
    constexpr std::uint64_t kMagnitude = ~(std::uint64_t{1} << 63);
    constexpr double kShifter = 0x1p52;
    D ax[V], r[V], z[V], c[V], s[V];
    U quadrant[V];
    ZORVIK_EACH_VECTOR {
        F in;
        std::memcpy(&in, x + W * p, sizeof in);
        ax[p] = (D)((U)__builtin_convertvector(in, D) & kMagnitude);
        const D t = ax[p] * trig::kTwoOverPi + kShifter;
        const D k = t - kShifter;
        quadrant[p] = (U)t & 3u;
        r[p] = ((ax[p] - k * trig::kHalfPi1) - k * trig::kHalfPi2) - k * trig::kHalfPi3;
        z[p] = r[p] * r[p];
        c[p] = D{} + kCos[0];
        s[p] = D{} + kSin[0];
    }
    for (std::size_t i = 1; i < sizeof kCos / sizeof kCos[0]; ++i) {
        ZORVIK_EACH_VECTOR {
            c[p] = c[p] * z[p] + kCos[i];
            s[p] = s[p] * z[p] + kSin[i];
        }
    }
    S ok[V];
    S every = ~S{};
    ZORVIK_EACH_VECTOR {
        const S odd = (S)(quadrant[p] & 1u) != 0;
        U v = ((U)c[p] & ~(U)odd) | ((U)(r[p] * s[p]) & (U)odd);
        v ^= ((quadrant[p] + 1u) & 2u) << 62;  // quadrants 1 and 2 are negative
        const F result = __builtin_convertvector((D)v, F);
        std::memcpy(out + W * p, &result, sizeof result);
        const D reduced = (D)((U)r[p] & kMagnitude);
        const S inDomain = (ax[p] >= kFastLowest) & (ax[p] < kFastLimit) & (reduced >= kSmallestReduced);
        const H low = (H)v & fast::kBelowFloat;
        const H certain = (low > fast::kMidpoint + fast::kGuard) | (low < fast::kMidpoint - fast::kGuard);
        // The low 32-bit half of each lane holds its test.
        ok[p] = inDomain & (((S)certain << 32) != 0);
        every &= ok[p];
    }
    std::int64_t lanes[W];
    std::memcpy(lanes, &every, sizeof lanes);
    bool all = true;
    for (int l = 0; l < W; ++l) all = all && lanes[l] != 0;
    if (all) return true;
    for (int p = 0; p < V; ++p) {
        std::memcpy(lanes, &ok[p], sizeof lanes);
        for (int l = 0; l < W; ++l) done[W * p + l] = lanes[l] != 0;
    }
    return false;
}

#undef ZORVIK_EACH_VECTOR

template <int Count>
bool fastCosBaseline(const float* x, float* out, bool* done) {
    return fastCosLanes<2, Count / 2>(x, out, done);
}

#if defined(__x86_64__) || defined(__i386__)
template <int Count>
__attribute__((target("avx2"))) bool fastCosAvx2(const float* x, float* out, bool* done) {
    return fastCosLanes<4, Count / 4>(x, out, done);
}
bool processorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
#else
template <int Count>
bool fastCosAvx2(const float* x, float* out, bool* done) {
    return fastCosBaseline<Count>(x, out, done);
}
bool processorHasAvx2() { return false; }
#endif

// Chosen once per process; tests may turn it off.
bool avx2Cos = processorHasAvx2();

template <int Count>
bool fastCosBatch(const float* x, float* out, bool* done) {
    return avx2Cos ? fastCosAvx2<Count>(x, out, done) : fastCosBaseline<Count>(x, out, done);
}

// count cosines (at most Count) through the lanes; the scalar path for
// lanes the fast one leaves. Short tails go through four lanes.
template <int Count>
void cosThroughLanes(const float* x, float* out, int count) {
    float in[Count], result[Count];
    bool done[Count];
    const float* from = x;
    float* to = out;
    if (count < Count) {
        for (int l = 0; l < Count; ++l) in[l] = l < count ? x[l] : 1.0f;
        from = in, to = result;
    }
    if (!fastCosBatch<Count>(from, to, done)) {
        for (int l = 0; l < count; ++l) {
            if (!done[l]) to[l] = roundedCos(from[l]);
        }
    }
    if (count < Count) {
        for (int l = 0; l < count; ++l) out[l] = result[l];
    }
}

}  // namespace

float roundedCos(float x) {
    const double ax = std::fabs(static_cast<double>(x));
    if (ax < kCosIsOneFloat) return 1.0f;
    double v = 0.0;
    if (fastTrig(ax, 0, &v) && fast::floatRoundingCertain(v)) return static_cast<float>(v);
    if (!std::isfinite(ax)) return x - x;
    int errorBit = 0;
    const exact::Real exact = exactSinOrCos(ax, true, &errorBit);
    bool certain = false;
    return exact::roundToFloat(exact, 0, errorBit, &certain);
}

// Eight at a time while more than twelve are left, then the rest in one
// call of four, eight or twelve lanes (a set of ten in twelve).
void roundedCos(const float* x, float* out, int count) {
    int i = 0;
    for (; count - i > 12; i += kLanes) cosThroughLanes<kLanes>(x + i, out + i, kLanes);
    const int rest = count - i;
    if (rest > 8) {
        cosThroughLanes<12>(x + i, out + i, rest);
    } else if (rest > 4) {
        cosThroughLanes<8>(x + i, out + i, rest);
    } else if (rest > 0) {
        cosThroughLanes<4>(x + i, out + i, rest);
    }
}

double roundedSin(double x) { return sinDouble(x); }

double roundedCos(double x) { return cosDouble(std::fabs(x)); }

// A double within 2^-40 of sin x whose float is certain has the float of
// the double nearest sin x too (that double is within 2^-53 of sin x).
float roundedSinToFloat(double x) {
    double v = 0.0;
    if (fastTrig(std::fabs(x), 3, &v) && fast::floatRoundingCertain(v)) {
        return static_cast<float>(x < 0.0 ? -v : v);
    }
    return static_cast<float>(sinDouble(x));
}

float roundedCosToFloat(double x) {
    double v = 0.0;
    if (fastTrig(std::fabs(x), 0, &v) && fast::floatRoundingCertain(v)) return static_cast<float>(v);
    return static_cast<float>(cosDouble(std::fabs(x)));
}

void useAvx2Cos(bool allowed) { avx2Cos = allowed && processorHasAvx2(); }

}  // namespace zorvik
