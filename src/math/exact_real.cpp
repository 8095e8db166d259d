// Error accounting: every truncating operation (mul, divSmall) errs by less
// than one unit of 2^-256; the series below add at most two such errors per
// term, and their terms shrink by a factor of 9 or more per step, so a
// series of n terms errs by under 2n units. The constants are summed with
// 32 extra fraction bits (in the integer room of a Real) and then shifted
// down, so they are within 2^-255.
#include "math/exact_real.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "math/bit_cast.h"
#include "math/two_over_pi_table.h"

namespace zorvik::exact {

namespace {

constexpr int kBits = 32 * kLimbs;

Real zero() {
    Real r;
    std::memset(r.limb, 0, sizeof r.limb);
    return r;
}

bool isZero(const Real& a) {
    for (const std::uint32_t l : a.limb) {
        if (l != 0) return false;
    }
    return true;
}

Real magnitude(const Real& a) { return isNegative(a) ? neg(a) : a; }

int bitAt(const Real& a, int i) {
    if (i < 0 || i >= kBits) return 0;
    return static_cast<int>((a.limb[i / 32] >> (i % 32)) & 1u);
}

// Index of the highest set bit of a non-negative value, -1 for zero.
int highestBit(const Real& a) {
    for (int i = kLimbs - 1; i >= 0; --i) {
        if (a.limb[i] != 0) return 32 * i + 31 - std::countl_zero(a.limb[i]);
    }
    return -1;
}

// Arithmetic shift right (toward minus infinity).
Real shiftRight(const Real& a, int bits) {
    const std::uint32_t fill = isNegative(a) ? 0xFFFFFFFFu : 0u;
    const int whole = bits / 32, part = bits % 32;
    Real r;
    for (int i = 0; i < kLimbs; ++i) {
        const int j = i + whole;
        const std::uint32_t lo = j < kLimbs ? a.limb[j] : fill;
        const std::uint32_t hi = j + 1 < kLimbs ? a.limb[j + 1] : fill;
        r.limb[i] = part == 0 ? lo : (lo >> part) | (hi << (32 - part));
    }
    return r;
}

// sum over k of (+-1)^k / ((2k+1) n^(2k+1)): atan(1/n) when alternating,
// atanh(1/n) otherwise; with 32 extra bits, shifted down at the end.
Real inverseSeries(std::uint32_t n, bool alternating) {
    Real power = divSmall(fromInt(std::int64_t{1} << 32), n);
    Real sum = power;
    const std::uint32_t square = n * n;
    for (std::uint32_t k = 1; !isZero(power); ++k) {
        power = divSmall(power, square);
        const Real term = divSmall(power, 2 * k + 1);
        sum = alternating && (k % 2 == 1) ? sub(sum, term) : add(sum, term);
    }
    return shiftRight(sum, 32);
}

struct Constants {
    Real halfPi, twoOverPi, ln2;
    Constants() {
        // pi/2 = 8 atan(1/5) - 2 atan(1/239); ln 2 = 2 atanh(1/3).
        halfPi = sub(mulSmall(inverseSeries(5, true), 8), mulSmall(inverseSeries(239, true), 2));
        twoOverPi = reciprocal(halfPi);
        ln2 = mulSmall(inverseSeries(3, false), 2);
    }
};

const Constants& constants() {
    static const Constants c;
    return c;
}

template <int Precision, int LowestExponent, int HighestExponent>
double roundTo(const Real& value, int exponent, int errorBit, bool* certain) {
    const bool negative = isNegative(value);
    const Real mag = magnitude(value);
    const int top = highestBit(mag);
    // Weight (power of two) of the result's last bit, and its bit index.
    const int msbExponent = top - kFractionBits + exponent;
    int lsbExponent = msbExponent - (Precision - 1);
    if (lsbExponent < LowestExponent) lsbExponent = LowestExponent;
    const int lsb = lsbExponent + kFractionBits - exponent;

    std::uint64_t m = 0;
    for (int i = Precision; i >= 0; --i) m = (m << 1) | static_cast<std::uint64_t>(bitAt(mag, lsb + i));
    const int roundBit = bitAt(mag, lsb - 1);
    bool sticky = false;
    for (int i = lsb - 2; i >= 0 && !sticky; --i) sticky = bitAt(mag, i) != 0;

    // Near a midpoint: the bits after the rounding bit all differ from it
    // down to the error.
    bool nearMidpoint = true;
    for (int i = lsb - 2; i > errorBit; --i) {
        if (bitAt(mag, i) == roundBit) {
            nearMidpoint = false;
            break;
        }
    }
    *certain = !nearMidpoint && lsb - 2 > errorBit;
    if (top < 0) *certain = errorBit + exponent - kFractionBits < LowestExponent - 1;

    if (roundBit && (sticky || (m & 1u))) ++m;
    if (lsbExponent + 64 - std::countl_zero(m | 1u) - 1 > HighestExponent) {
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    const double r = std::ldexp(static_cast<double>(m), lsbExponent);
    return negative ? -r : r;
}

}  // namespace

Real fromInt(std::int64_t v) {
    Real r = zero();
    const std::uint64_t u = static_cast<std::uint64_t>(v);
    r.limb[kFractionLimbs] = static_cast<std::uint32_t>(u);
    r.limb[kFractionLimbs + 1] = static_cast<std::uint32_t>(u >> 32);
    const std::uint32_t fill = v < 0 ? 0xFFFFFFFFu : 0u;
    for (int i = kFractionLimbs + 2; i < kLimbs; ++i) r.limb[i] = fill;
    return r;
}

Real fromDouble(double v) {
    const std::uint64_t bits = bitCast<std::uint64_t>(v);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased != 0) mantissa |= std::uint64_t{1} << 52;
    // v = mantissa * 2^(shift - 256) with shift the index of its lowest bit.
    const int shift = (biased == 0 ? 1 : biased) - 1075 + kFractionBits;
    Real r = zero();
    if (shift >= 0) {
        if (shift < kBits) {
            r.limb[shift / 32] = static_cast<std::uint32_t>(mantissa << (shift % 32));
            if (shift / 32 + 1 < kLimbs) {
                r.limb[shift / 32 + 1] = static_cast<std::uint32_t>((mantissa << (shift % 32)) >> 32);
            }
            if (shift / 32 + 2 < kLimbs && shift % 32 != 0) {
                r.limb[shift / 32 + 2] = static_cast<std::uint32_t>(mantissa >> (64 - shift % 32));
            }
        }
    } else if (shift > -64) {
        const std::uint64_t kept = mantissa >> (-shift);
        r.limb[0] = static_cast<std::uint32_t>(kept);
        r.limb[1] = static_cast<std::uint32_t>(kept >> 32);
    }
    return (bits >> 63) ? neg(r) : r;
}

Real add(const Real& a, const Real& b) {
    Real r;
    std::uint64_t carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
        const std::uint64_t t = std::uint64_t{a.limb[i]} + b.limb[i] + carry;
        r.limb[i] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    return r;
}

Real neg(const Real& a) {
    Real r;
    std::uint64_t carry = 1;
    for (int i = 0; i < kLimbs; ++i) {
        const std::uint64_t t = std::uint64_t{~a.limb[i]} + carry;
        r.limb[i] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    return r;
}

Real sub(const Real& a, const Real& b) { return add(a, neg(b)); }

bool isNegative(const Real& a) { return (a.limb[kLimbs - 1] >> 31) != 0; }

// Schoolbook over the limbs up to the highest non-zero one of each factor;
// the product's limbs below the fraction are dropped (truncation).
Real mul(const Real& a, const Real& b) {
    const Real x = magnitude(a), y = magnitude(b);
    int nx = kLimbs, ny = kLimbs;
    while (nx > 0 && x.limb[nx - 1] == 0) --nx;
    while (ny > 0 && y.limb[ny - 1] == 0) --ny;
    std::uint32_t product[2 * kLimbs] = {};
    for (int i = 0; i < nx; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < ny; ++j) {
            const std::uint64_t t = std::uint64_t{x.limb[i]} * y.limb[j] + product[i + j] + carry;
            product[i + j] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        product[i + ny] = static_cast<std::uint32_t>(carry);
    }
    Real r;
    for (int i = 0; i < kLimbs; ++i) r.limb[i] = product[i + kFractionLimbs];
    return isNegative(a) != isNegative(b) ? neg(r) : r;
}

Real mulSmall(const Real& a, std::uint32_t k) {
    Real r;
    std::uint64_t carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
        const std::uint64_t t = std::uint64_t{a.limb[i]} * k + carry;
        r.limb[i] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    return r;
}

Real divSmall(const Real& a, std::uint32_t k) {
    Real r = magnitude(a);
    int top = kLimbs - 1;
    while (top > 0 && r.limb[top] == 0) --top;
    std::uint64_t rest = 0;
    for (int i = top; i >= 0; --i) {
        const std::uint64_t t = (rest << 32) | r.limb[i];
        r.limb[i] = static_cast<std::uint32_t>(t / k);
        rest = t % k;
    }
    return isNegative(a) ? neg(r) : r;
}

// Newton's step r + r (1 - d r) doubles the correct bits: 53, 106, 212, then
// the truncation of the products (a few units) limits it.
Real reciprocal(const Real& d) {
    Real r = fromDouble(1.0 / toDouble(d));
    const Real one = fromInt(1);
    for (int step = 0; step < 4; ++step) r = add(r, mul(r, sub(one, mul(d, r))));
    return r;
}

double toDouble(const Real& a) {
    const Real mag = magnitude(a);
    const int top = highestBit(mag);
    if (top < 0) return 0.0;
    double v = 0.0;
    for (int i = top; i > top - 60 && i >= 0; --i) {
        if (bitAt(mag, i)) v += std::ldexp(1.0, i - kFractionBits);
    }
    return isNegative(a) ? -v : v;
}

const Real& halfPi() { return constants().halfPi; }
const Real& twoOverPi() { return constants().twoOverPi; }
const Real& ln2() { return constants().ln2; }

// x 2/pi = m 2^e 2/pi, and modulo 4 only the bits of 2^e 2/pi from weight
// 2^1 down matter: those down to 2^-256 (truncated by less than 2^-256,
// times m < 2^53) give the quarter turns within 2^-202.
Real quarterTurns(double x) {
    int binade = 0;
    const double fraction = std::frexp(x, &binade);
    const auto m = static_cast<std::int64_t>(std::ldexp(fraction, 53));
    const int e = binade - 53;
    const auto& bits = twoOverPiTable();
    Real w = zero();
    // Bit p of w (weight 2^(p - 256)) is bit e + 256 - p of 2/pi.
    for (int p = 0; p < kFractionBits + 2; ++p) {
        const int i = e + kFractionBits - p;
        if (i < 1 || i > 32 * kTwoOverPiWords) continue;
        if ((bits[(i - 1) / 32] >> (31 - (i - 1) % 32)) & 1u) w.limb[p / 32] |= 1u << (p % 32);
    }
    Real q = mul(fromInt(m), w);
    q.limb[kFractionLimbs] &= 3u;
    for (int i = kFractionLimbs + 1; i < kLimbs; ++i) q.limb[i] = 0;
    return q;
}

Real sinOrCos(const Real& x, bool cosine) { return sinOrCosOfQuarterTurns(mul(x, twoOverPi()), cosine); }

// q = k + f with k the nearest integer, r = f pi/2 within [-pi/4, pi/4];
// then the Taylor series of sin r or cos r, whichever the quadrant k modulo
// 4 asks for (the low bits of the two's-complement floor).
Real sinOrCosOfQuarterTurns(const Real& q, bool cosine) {
    Real k = add(q, shiftRight(fromInt(1), 1));
    for (int i = 0; i < kFractionLimbs; ++i) k.limb[i] = 0;
    const unsigned quadrant = (k.limb[kFractionLimbs] + (cosine ? 1u : 0u)) & 3u;
    const Real r = mul(sub(q, k), halfPi());
    const Real r2 = mul(r, r);
    // sin(x) is, by quadrant, sin r, cos r, -sin r, -cos r; cos(x) = sin(x + pi/2).
    const bool useCos = quadrant % 2 == 1;
    Real sum = useCos ? fromInt(1) : r;
    Real term = sum;
    for (std::uint32_t n = 1; !isZero(term); ++n) {
        const std::uint32_t divisor = useCos ? (2 * n - 1) * (2 * n) : (2 * n) * (2 * n + 1);
        term = divSmall(mul(term, r2), divisor);
        sum = (n % 2 == 1) ? sub(sum, term) : add(sum, term);
    }
    return quadrant >= 2 ? neg(sum) : sum;
}

// ln x = 2 atanh(s), s = (x - 1) / (x + 1), |s| <= 1/3.
Real lnNear1(const Real& x) {
    const Real one = fromInt(1);
    const Real s = mul(sub(x, one), reciprocal(add(x, one)));
    const Real s2 = mul(s, s);
    Real sum = s, power = s;
    for (std::uint32_t k = 1; !isZero(power); ++k) {
        power = mul(power, s2);
        sum = add(sum, divSmall(power, 2 * k + 1));
    }
    return mulSmall(sum, 2);
}

// e^u = 2^n e^r, r = u - n ln 2 with |r| <= 0.35 (n from a double estimate).
void exp(const Real& u, Real* mantissa, int* exponent) {
    const double estimate = toDouble(u) / toDouble(ln2());
    const std::int64_t n = static_cast<std::int64_t>(std::floor(estimate + 0.5));
    const Real nLn2 = mul(fromInt(n), ln2());
    const Real r = sub(u, nLn2);
    Real sum = fromInt(1), term = fromInt(1);
    for (std::uint32_t k = 1; !isZero(term); ++k) {
        term = divSmall(mul(term, r), k);
        sum = add(sum, term);
    }
    *mantissa = sum;
    *exponent = static_cast<int>(n);
}

Real ln(double x) {
    int e = 0;
    double m = std::frexp(x, &e);  // x = m 2^e, m in [1/2, 1)
    if (m < 0.70710678118654752) m *= 2.0, --e;
    return add(mul(fromInt(e), ln2()), lnNear1(fromDouble(m)));
}

double roundToDouble(const Real& value, int exponent, int errorBit, bool* certain) {
    return roundTo<53, -1074, 1023>(value, exponent, errorBit, certain);
}

float roundToFloat(const Real& value, int exponent, int errorBit, bool* certain) {
    return static_cast<float>(roundTo<24, -149, 127>(value, exponent, errorBit, certain));
}

}  // namespace zorvik::exact
