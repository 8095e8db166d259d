// Fast float cosine: |x| < 32 is reduced by k pi/2 (k <= 21) with pi/2 in
// three parts taken from the exact constant: P1 and P2 of at most 48 bits,
// so k P1 and k P2 are exact and x - k P1 is exact (Sterbenz); r then errs
// by 2^-52 |r| + 2^-138. cos r and sin r are summed to r^18 and r^17
// (truncation below 2^-58 of them, |r| <= pi/4) with roundings of a few
// 2^-53: far inside the 2^-40 that floatRoundingCertain allows. That every
// float in [2^-12, 32) is correctly rounded this way is checked against
// MPFR, exhaustively, by tools/math_check.
#include <cmath>
#include <cstdint>

#include "math/exact_real.h"
#include "math/fast_double.h"
#include "math/rounded_math.h"

namespace zorvik {

namespace {

// The value of a with its bits below 2^-fractionBits cleared.
exact::Real truncated(exact::Real a, int fractionBits) {
    for (int i = 0; i < exact::kFractionBits - fractionBits; ++i) a.limb[i / 32] &= ~(1u << (i % 32));
    return a;
}

struct Reduction {
    double p1, p2, p3, twoOverPi;
    Reduction() {
        const exact::Real hi = truncated(exact::halfPi(), 47);
        const exact::Real rest = exact::sub(exact::halfPi(), hi);
        const exact::Real mid = truncated(rest, 94);
        p1 = exact::toDouble(hi);
        p2 = exact::toDouble(mid);
        p3 = exact::toDouble(exact::sub(rest, mid));
        twoOverPi = exact::toDouble(exact::twoOverPi());
    }
};

const Reduction& reduction() {
    static const Reduction r;
    return r;
}

constexpr double kFastLimit = 32.0;
constexpr double kCosIsOneFloat = 0x1p-12;   // cos x rounds to 1.0f below it
constexpr double kCosIsOneDouble = 0x1p-27;  // and to 1.0 below this
constexpr double kSinIsX = 0x1p-26;          // sin x rounds to x below it
constexpr double kExactLimit = 0x1p150;

// (-1)^j / (2j)! and (-1)^j / (2j+1)!, highest first.
constexpr double kCos[] = {-1.0 / 6402373705728000.0, 1.0 / 20922789888000.0, -1.0 / 87178291200.0,
                           1.0 / 479001600.0,         -1.0 / 3628800.0,      1.0 / 40320.0,
                           -1.0 / 720.0,              1.0 / 24.0,            -0.5,
                           1.0};
constexpr double kSin[] = {1.0 / 355687428096000.0, -1.0 / 1307674368000.0, 1.0 / 6227020800.0,
                           -1.0 / 39916800.0,       1.0 / 362880.0,         -1.0 / 5040.0,
                           1.0 / 120.0,             -1.0 / 6.0,             1.0};

template <std::size_t N>
double horner(const double (&c)[N], double z) {
    double p = c[0];
    for (std::size_t i = 1; i < N; ++i) p = p * z + c[i];
    return p;
}

double fastCos(double ax) {
    const Reduction& c = reduction();
    const double k = std::floor(ax * c.twoOverPi + 0.5);
    const double r = ((ax - k * c.p1) - k * c.p2) - k * c.p3;
    const double z = r * r;
    switch (static_cast<int>(k) & 3) {
        case 0: return horner(kCos, z);
        case 1: return -(r * horner(kSin, z));
        case 2: return -horner(kCos, z);
        default: return r * horner(kSin, z);
    }
}

// Error bit of exact::sinOrCos for |x| < 2^e: 2^-240 + |x| 2^-248 < 2^(e + 13 - 256).
int trigErrorBit(double ax) {
    int e = 0;
    std::frexp(ax, &e);
    return 13 + (e > 0 ? e : 0);
}

}  // namespace

float roundedCos(float x) {
    const double ax = std::fabs(static_cast<double>(x));
    if (ax < kCosIsOneFloat) return 1.0f;
    if (ax < kFastLimit) {
        const double v = fastCos(ax);
        if (fast::floatRoundingCertain(v)) return static_cast<float>(v);
    }
    if (!std::isfinite(ax)) return x - x;
    const exact::Real c = exact::sinOrCos(exact::fromDouble(ax), true);
    bool certain = false;
    return exact::roundToFloat(c, 0, trigErrorBit(ax), &certain);
}

double roundedSin(double x) {
    const double ax = std::fabs(x);
    if (ax < kSinIsX) return x;
    if (!(ax < kExactLimit)) return x - x + NAN;
    const exact::Real s = exact::sinOrCos(exact::fromDouble(x), false);
    bool certain = false;
    return exact::roundToDouble(s, 0, trigErrorBit(ax), &certain);
}

double roundedCos(double x) {
    const double ax = std::fabs(x);
    if (ax < kCosIsOneDouble) return 1.0;
    if (!(ax < kExactLimit)) return x - x + NAN;
    const exact::Real c = exact::sinOrCos(exact::fromDouble(ax), true);
    bool certain = false;
    return exact::roundToDouble(c, 0, trigErrorBit(ax), &certain);
}

}  // namespace zorvik
