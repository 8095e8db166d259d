// Powers as e^(y ln b). The fast path: ln b within 2^-50.8 max(|ln b|, 0.35)
// (so u = y ln b within 2^-50.7 |u| after its own rounding; for |ln b| <
// 0.35, b is in [sqrt(1/2), sqrt(2)) and ln b is relative), e^u within
// 2^-50.5: for |u| <= 87 the result errs by < 2^-44, inside the 2^-40 of
// floatRoundingCertain; one more product (a * b^y) adds 2^-53.
#include <cmath>

#include "math/exact_real.h"
#include "math/fast_double.h"
#include "math/rounded_math.h"

namespace zorvik {

namespace {

constexpr double kFastExponentLimit = 87.0;
constexpr double kUnderflowExponent = 104.0;
constexpr double kOverflowExponent = 89.0;
constexpr double kScaledExponentLimit = 80.0;
constexpr double kSmallestFloat = 0x1p-126;  // normal
constexpr double kLargestFloat = 0x1.fffffep127;

// |v| rounded up to a power of two: its exponent, at least 0.
int bitLength(double v) {
    int e = 0;
    std::frexp(std::fabs(v), &e);
    return e > 0 ? e : 0;
}

// b^y for b > 0 finite, as mantissa * 2^exponent within 2^(errorBit - 256)
// of the mantissa, or a value that is certain without evaluation.
struct ExactPower {
    bool settled = false;
    double value = 0.0;
    exact::Real mantissa{};
    int exponent = 0;
    int errorBit = 0;
};

ExactPower exactPower(double b, double y) {
    ExactPower p;
    if (b == 1.0 || y == 0.0) {
        p.settled = true, p.value = 1.0;
        return p;
    }
    // |y ln b| < 2^-90: b^y is within 2^-89 of 1, which rounds to 1.
    if (std::fabs(y) < 0x1p-100) {
        p.settled = true, p.value = 1.0;
        return p;
    }
    const exact::Real lnb = exact::ln(b);
    const double lnEstimate = exact::toDouble(lnb);
    const double uEstimate = y * lnEstimate;
    if (uEstimate > 1100.0) {
        p.settled = true, p.value = HUGE_VAL;
        return p;
    }
    if (uEstimate < -1100.0) {
        p.settled = true, p.value = 0.0;
        return p;
    }
    // ln b within 2^-244 (1 + |ln b|); times y, plus one truncation; then
    // the exponential's own 2^-246 + |u| 2^-249.
    const exact::Real u = exact::mul(exact::fromDouble(y), lnb);
    exact::exp(u, &p.mantissa, &p.exponent);
    p.errorBit = 14 + bitLength(1.0 + std::fabs(y) * (1.0 + std::fabs(lnEstimate)));
    return p;
}

bool isInteger(double y) { return std::isfinite(y) && std::floor(y) == y; }
bool isOddInteger(double y) { return isInteger(y) && std::fabs(y) < 0x1p53 && std::fmod(y, 2.0) != 0.0; }

// x^y as IEEE 754 pow defines it, split into what needs no evaluation and
// a positive finite base other than 1. A negative base contributes only a
// sign (odd integer y) or makes the power invalid (y not an integer).
struct PowerOperands {
    bool settled = false;  // value is the power
    double value = 0.0;
    double base = 0.0;     // otherwise |x|: finite, positive, not 1
    bool negate = false;   // and the power is -(base^y)
};

PowerOperands powerOperands(double x, double y) {
    PowerOperands p;
    p.settled = true;
    if (y == 0.0 || x == 1.0) {
        p.value = 1.0;  // also for a NaN operand
        return p;
    }
    if (std::isnan(x) || std::isnan(y)) {
        p.value = x + y;
        return p;
    }
    if (std::signbit(x)) {
        if (std::isinf(y)) {
            if (x == -1.0) {
                p.value = 1.0;
                return p;
            }
        } else if (!isInteger(y)) {
            if (std::isfinite(x) && x != 0.0) {
                p.value = NAN;
                return p;
            }
        } else {
            p.negate = isOddInteger(y);
        }
        x = -x;
    }
    if (x == 0.0) {
        p.value = y > 0.0 ? 0.0 : HUGE_VAL;
    } else if (std::isinf(x)) {
        p.value = y > 0.0 ? HUGE_VAL : 0.0;
    } else if (std::isinf(y)) {
        p.value = (x > 1.0) == (y > 0.0) ? HUGE_VAL : 0.0;
    } else {
        p.settled = false;
        p.base = x;
        return p;
    }
    if (p.negate) p.value = -p.value;
    return p;
}

double withSign(double v, bool negate) { return negate ? -v : v; }
float withSign(float v, bool negate) { return negate ? -v : v; }

}  // namespace

double roundedPow(double x, double y) {
    const PowerOperands operands = powerOperands(x, y);
    if (operands.settled) return operands.value;
    const ExactPower p = exactPower(operands.base, y);
    if (p.settled) return withSign(p.value, operands.negate);
    bool certain = false;
    return withSign(exact::roundToDouble(p.mantissa, p.exponent, p.errorBit, &certain), operands.negate);
}

namespace {

// b^y rounded to float, for b positive, finite and not 1.
float positivePow(double b, double e) {
    if (b >= kSmallestFloat) {
        const double u = e * fast::ln(b);
        // Within 2^-50 |u| of y ln x: below half the smallest subnormal
        // (e^-103.97), or above the largest float (e^88.72) plus half an ulp.
        if (u < -kUnderflowExponent) return 0.0f;
        if (u > kOverflowExponent) return HUGE_VALF;
        if (std::fabs(u) <= kFastExponentLimit) {
            const double v = fast::exp(u);
            if (v >= kSmallestFloat && v <= kLargestFloat && fast::floatRoundingCertain(v)) {
                return static_cast<float>(v);
            }
        }
    }
    const ExactPower p = exactPower(b, e);
    if (p.settled) return p.value > kLargestFloat ? HUGE_VALF : static_cast<float>(p.value);
    bool certain = false;
    return exact::roundToFloat(p.mantissa, p.exponent, p.errorBit, &certain);
}

// scale * b^y rounded to float, for a finite non-zero scale and b positive,
// finite and not 1.
float positiveScaledPow(double scale, double b, float y) {
    const double u = static_cast<double>(y) * fast::ln(b);
    if (std::fabs(u) <= kScaledExponentLimit && std::fabs(scale) >= 0x1p-40 && std::fabs(scale) <= 0x1p40) {
        const double v = scale * fast::exp(u);
        const double av = std::fabs(v);
        if (av >= kSmallestFloat && av <= kLargestFloat && fast::floatRoundingCertain(av)) {
            return static_cast<float>(v);
        }
    }
    ExactPower p = exactPower(b, y);
    if (p.settled) return static_cast<float>(scale * p.value);
    // scale is a float: exact as a Real, and it multiplies the error too.
    int e = 0;
    const double m = std::frexp(scale, &e);
    const exact::Real product = exact::mul(p.mantissa, exact::fromDouble(m));
    bool certain = false;
    return exact::roundToFloat(product, p.exponent + e, p.errorBit + 1, &certain);
}

}  // namespace

float roundedPow(float x, float y) {
    const PowerOperands operands = powerOperands(x, y);
    if (operands.settled) return static_cast<float>(operands.value);
    return withSign(positivePow(operands.base, y), operands.negate);
}

// 10^y: u = y ln 10 with ln 10 rounded to double, within 2^-52 |u|.
float roundedPow10(float y) {
    constexpr double kLn10 = 2.302585092994045684;
    const double u = static_cast<double>(y) * kLn10;
    if (u < -kUnderflowExponent) return 0.0f;
    if (u > kOverflowExponent) return HUGE_VALF;
    if (std::fabs(u) <= kFastExponentLimit) {
        const double v = fast::exp(u);
        if (v >= kSmallestFloat && v <= kLargestFloat && fast::floatRoundingCertain(v)) return static_cast<float>(v);
    }
    return roundedPow(10.0f, y);
}

float roundedScaledPow(float a, double b, float y) {
    const double scale = a;
    const PowerOperands operands = powerOperands(b, y);
    if (operands.settled) return static_cast<float>(scale * operands.value);
    // b^y is now a positive real, neither 0 nor infinite: a zero, infinite
    // or NaN scale is the product as it stands.
    if (!std::isfinite(scale) || scale == 0.0) return static_cast<float>(withSign(scale, operands.negate));
    return withSign(positiveScaledPow(scale, operands.base, y), operands.negate);
}

}  // namespace zorvik
