// The library's sine, cosine and power against MPFR: every result must be
// the correctly rounded one, bit for bit. Arguments: every class the decoder
// passes (the envelope cosine's range, every table's arguments, the
// shaping's ratios, the gains, the pitch shifts), a random sample of each
// function's whole domain, the double fast path's domain around every
// multiple of pi/4 in it, and the hard cases that tools/math_check found
// by enumerating every float of the fast cosine's domain.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "cos_hard_cases.h"
#include "decode/frame_tables.h"
#include "math/bit_cast.h"
#include "math/exact_real.h"
#include "math/rounded_math.h"
#include "math/trig_reduction.h"
#include "sin_cos_hard_cases.h"
#include "synth/fixed_harmonic_tables.h"
#include "synth/period_wave_tables.h"

namespace zorvik {
namespace {

// One MPFR variable of the precision of the result, with the exponent range
// of float (subnormals included) or double.
class Mpfr {
public:
    explicit Mpfr(bool single) : single_(single) {
        mpfr_set_emin(single ? -148 : -1073);
        mpfr_set_emax(single ? 128 : 1024);
        mpfr_init2(v_, single ? 24 : 53);
        mpfr_init2(a_, 64);
        mpfr_init2(b_, 64);
    }
    ~Mpfr() {
        mpfr_clears(v_, a_, b_, static_cast<mpfr_ptr>(nullptr));
        mpfr_set_emin(mpfr_get_emin_min());
        mpfr_set_emax(mpfr_get_emax_max());
    }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;

    double cos(double x) { return unary(x, mpfr_cos); }
    double sin(double x) { return unary(x, mpfr_sin); }
    double pow(double x, double y) {
        mpfr_set_d(a_, x, MPFR_RNDN);
        mpfr_set_d(b_, y, MPFR_RNDN);
        return finish(mpfr_pow(v_, a_, b_, MPFR_RNDN));
    }
    // a * b^y with one rounding: the power at 300 bits, far beyond any
    // float's hardest case, times a, rounded once.
    float scaledPow(float a, double b, float y) {
        mpfr_t p, e;
        mpfr_inits2(300, p, e, static_cast<mpfr_ptr>(nullptr));
        mpfr_set_d(p, b, MPFR_RNDN);
        mpfr_set_flt(e, y, MPFR_RNDN);
        mpfr_pow(p, p, e, MPFR_RNDN);
        mpfr_mul_d(p, p, a, MPFR_RNDN);
        const int t = mpfr_set(v_, p, MPFR_RNDN);
        mpfr_clears(p, e, static_cast<mpfr_ptr>(nullptr));
        return static_cast<float>(finish(t));
    }

private:
    double unary(double x, int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
        mpfr_set_d(a_, x, MPFR_RNDN);
        return finish(f(v_, a_, MPFR_RNDN));
    }
    double finish(int ternary) {
        mpfr_subnormalize(v_, ternary, MPFR_RNDN);
        return single_ ? static_cast<double>(mpfr_get_flt(v_, MPFR_RNDN)) : mpfr_get_d(v_, MPFR_RNDN);
    }
    bool single_;
    mpfr_t v_, a_, b_;
};

// The value of a non-negative Real, exactly (given enough precision).
void setFromReal(mpfr_t out, const exact::Real& value) {
    mpfr_set_ui(out, 0, MPFR_RNDN);
    for (int i = exact::kLimbs - 1; i >= 0; --i) {
        mpfr_mul_2ui(out, out, 32, MPFR_RNDN);
        mpfr_add_ui(out, out, value.limb[i], MPFR_RNDN);
    }
    mpfr_div_2ui(out, out, exact::kFractionBits, MPFR_RNDN);
}

bool sameBits(float a, float b) { return bitCast<std::uint32_t>(a) == bitCast<std::uint32_t>(b); }
bool sameBits(double a, double b) { return bitCast<std::uint64_t>(a) == bitCast<std::uint64_t>(b); }

float floatOfBits(std::uint32_t bits) { return bitCast<float>(bits); }

// Floats of the fast cosine's domain, uniform by bit pattern (every binade
// alike), uniform in value over the envelope's range, and its edges.
std::vector<float> cosineArguments() {
    std::vector<float> args;
    std::mt19937 rng(17);
    std::uniform_int_distribution<std::uint32_t> fastBits(0x39800000u, 0x42000000u - 1);
    std::uniform_real_distribution<float> envelope(0.0f, 4500.0f);
    for (int i = 0; i < 150000; ++i) args.push_back(floatOfBits(fastBits(rng)));
    for (int i = 0; i < 150000; ++i) args.push_back(envelope(rng) * 0.00078539818f);
    for (std::uint32_t hz = 0; hz <= 4500; ++hz) args.push_back(static_cast<float>(hz) * 0.00078539818f);
    for (const std::uint32_t edge : {0x39800000u, 0x42000000u, 0x3fc90fdbu, 0x40490fdbu, 0x4096cbe4u, 0x40c90fdbu}) {
        for (std::uint32_t d = 0; d < 64; ++d) args.push_back(floatOfBits(edge - 32 + d));
    }
    return args;
}

TEST(RoundedCosFloat, MatchesMpfrOverTheEnvelopeDomainAndTheHardCases) {
    Mpfr m(true);
    std::vector<float> args = cosineArguments();
    for (const std::uint32_t bits : kCosHardCases) args.push_back(floatOfBits(bits));
    long wrong = 0;
    for (const float x : args) {
        for (const float signedX : {x, -x}) {
            const float want = static_cast<float>(m.cos(signedX));
            if (!sameBits(roundedCos(signedX), want) && ++wrong <= 5) {
                ADD_FAILURE() << std::hexfloat << "cos(" << signedX << ") = " << roundedCos(signedX) << ", want " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The cosines side by side give the scalar one's bits, fallbacks and tails
// included, in SSE2 and AVX2 lanes.
TEST(RoundedCosFloat, LanesGiveTheScalarBits) {
    std::vector<float> args = cosineArguments();
    for (const std::uint32_t bits : kCosHardCases) args.push_back(floatOfBits(bits));
    for (const float x : {0.0f, 1e-9f, -3.0f, 40.0f, 1e30f, INFINITY}) args.push_back(x);
    for (const bool avx2 : {true, false}) {
        useAvx2Cos(avx2);
        // Every length up to 20 (the tails), then the whole list at once.
        for (int count = 1; count <= 21; ++count) {
            const int n = count <= 20 ? count : static_cast<int>(args.size());
            for (std::size_t start = 0; start + n <= args.size(); start += count <= 20 ? 997 : args.size()) {
                std::vector<float> out(n);
                roundedCos(args.data() + start, out.data(), n);
                for (int i = 0; i < n; ++i) {
                    const float want = roundedCos(args[start + i]);
                    ASSERT_TRUE(sameBits(out[i], want) || (std::isnan(out[i]) && std::isnan(want)))
                        << std::hexfloat << args[start + i] << (avx2 ? " (AVX2)" : " (baseline)") << " count " << n;
                }
            }
        }
    }
    useAvx2Cos(true);
}

// Beyond the fast path: tiny, huge and special floats.
TEST(RoundedCosFloat, MatchesMpfrOverEveryOtherFloatClass) {
    Mpfr m(true);
    std::mt19937 rng(18);
    std::uniform_int_distribution<std::uint32_t> anyBits(0, 0x7f7fffffu);
    std::vector<float> args = {0.0f, 0x1p-149f, 0x1p-126f, 0x1.fffffep-13f, 32.0f, 0x1.fffffep127f};
    for (int i = 0; i < 3000; ++i) args.push_back(floatOfBits(anyBits(rng)));
    long wrong = 0;
    for (const float x : args) {
        const float want = static_cast<float>(m.cos(x));
        if (!sameBits(roundedCos(x), want) && ++wrong <= 5) {
            ADD_FAILURE() << std::hexfloat << "cos(" << x << ") = " << roundedCos(x) << ", want " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(std::isnan(roundedCos(INFINITY)));
    EXPECT_TRUE(std::isnan(roundedCos(NAN)));
}

// The exact evaluation alone, where the fast path almost never sends it:
// it must be right and know that it is.
TEST(ExactReal, CosineIsCertainAndRightOnTheFastDomain) {
    Mpfr m(true);
    std::mt19937 rng(19);
    std::uniform_int_distribution<std::uint32_t> fastBits(0x39800000u, 0x42000000u - 1);
    std::vector<float> args;
    for (const std::uint32_t bits : kCosHardCases) args.push_back(floatOfBits(bits));
    for (int i = 0; i < 1500; ++i) args.push_back(floatOfBits(fastBits(rng)));
    for (const float x : args) {
        bool certain = false;
        const float got = exact::roundToFloat(exact::sinOrCos(exact::fromDouble(x), true), 0, 18, &certain);
        EXPECT_TRUE(certain) << std::hexfloat << x;
        EXPECT_TRUE(sameBits(got, static_cast<float>(m.cos(x)))) << std::hexfloat << x;
    }
}

// Every argument of the run-time tables (oscillator sine table, FFT twiddles
// of every size up to 2^12, the noise filters' sincs and window) and a
// random sample of doubles.
std::vector<double> tableArguments() {
    std::vector<double> args;
    for (int i = 0; i < 2048; ++i) args.push_back(2.0 * std::numbers::pi * i / 2048);
    for (int m = 0; m <= 12; ++m) {
        const double step = 6.283185307179586 / std::ldexp(1.0, m);
        for (int k = 0; k < (1 << m); ++k) args.push_back(static_cast<double>(k) * step);
    }
    for (int v = 1; v <= 14; ++v) {
        const double fc = (v * 4000.0 / 15.0 + 35.0) / 8000.0;
        for (int k = 1; k <= 160; ++k) args.push_back(2.0 * std::numbers::pi * fc * k);
    }
    for (int k = 0; k <= 160; ++k) {
        const double t = static_cast<double>(160 + k) / 320;
        args.push_back(2.0 * std::numbers::pi * t);
        args.push_back(4.0 * std::numbers::pi * t);
    }
    std::mt19937_64 rng(20);
    std::uniform_real_distribution<double> wide(-1000.0, 1000.0);
    std::uniform_int_distribution<std::uint64_t> anyBits(0, 0x462fffffffffffffull);  // below 2^100
    for (int i = 0; i < 3000; ++i) args.push_back(wide(rng));
    for (int i = 0; i < 1000; ++i) args.push_back(bitCast<double>(anyBits(rng)));
    return args;
}

// Both functions at x and -x against MPFR; the number of misrounded ones.
long wrongSinCos(const std::vector<double>& args) {
    Mpfr m(false);
    long wrong = 0;
    for (const double a : args) {
        for (const double x : {a, -a}) {
            const bool sinRight = sameBits(roundedSin(x), m.sin(x));
            const bool cosRight = sameBits(roundedCos(x), m.cos(x));
            if ((!sinRight || !cosRight) && ++wrong <= 5) {
                ADD_FAILURE() << std::hexfloat << "x = " << x << ": sin " << roundedSin(x) << " want " << m.sin(x)
                              << ", cos " << roundedCos(x) << " want " << m.cos(x);
            }
        }
    }
    return wrong;
}

TEST(RoundedSinCosDouble, MatchesMpfrOnEveryTableArgumentAndASample) {
    EXPECT_EQ(wrongSinCos(tableArguments()), 0);
    EXPECT_TRUE(std::isnan(roundedSin(INFINITY)));
    EXPECT_TRUE(std::isnan(roundedCos(NAN)));
}

// From 2^45 on the exact evaluation reduces with the bits of 2/pi that x
// needs: a sample of every binade up to the largest double, the double
// nearest a multiple of pi/2, the edges, and an argument that misrounded
// while the reduction used the 256-bit constant alone.
TEST(RoundedSinCosDouble, MatchesMpfrOnEveryLargeArgument) {
    std::vector<double> args = {0x1.a651ccd5e965dp+148, 0x1.6ac5b262ca1ffp+849, std::numeric_limits<double>::max()};
    for (const double edge : {0x1p45, 0x1p150, 0x1p1023}) {
        for (double x = edge, k = 0; k < 4; ++k) x = std::nextafter(x, 0.0), args.push_back(x);
        for (double x = edge, k = 0; k < 4 && std::isfinite(x); ++k) args.push_back(x), x = std::nextafter(x, INFINITY);
    }
    std::mt19937_64 rng(27);
    std::uniform_int_distribution<std::uint64_t> largeBits(0x42c0000000000000ull, 0x7fefffffffffffffull);
    for (int i = 0; i < 1500; ++i) args.push_back(bitCast<double>(largeBits(rng)));
    EXPECT_EQ(wrongSinCos(args), 0);
}

// x 2/pi modulo 4 against MPFR with 2/pi to 2000 bits.
TEST(ExactReal, QuarterTurnsAreWithinTheirBoundForEveryBinade) {
    mpfr_t want, got, scale;
    mpfr_inits2(2000, want, got, scale, static_cast<mpfr_ptr>(nullptr));
    mpfr_const_pi(scale, MPFR_RNDN);
    mpfr_ui_div(scale, 2, scale, MPFR_RNDN);
    std::mt19937_64 rng(28);
    std::uniform_int_distribution<std::uint64_t> mantissa(0, (std::uint64_t{1} << 52) - 1);
    for (int binade = -60; binade <= 1023; binade += 1) {
        const double x = std::ldexp(1.0 + std::ldexp(static_cast<double>(mantissa(rng)), -52), binade);
        const exact::Real q = exact::quarterTurns(x);
        setFromReal(got, q);
        mpfr_mul_d(want, scale, x, MPFR_RNDN);
        mpfr_fmod_ui(want, want, 4, MPFR_RNDN);
        mpfr_sub(want, got, want, MPFR_RNDN);
        mpfr_abs(want, want, MPFR_RNDN);
        ASSERT_LT(mpfr_cmp_d(want, 0x1p-202), 0) << std::hexfloat << x;
    }
    mpfr_clears(want, got, scale, static_cast<mpfr_ptr>(nullptr));
}

// The fast path's domain, |x| < 2^14: uniform in value and by bit pattern,
// the doubles around every multiple of pi/2 in it (where the reduction
// cancels and the fast path hands over to the exact one below 2^-29), the
// quadrant boundaries (odd multiples of pi/4, where k changes), the domain's
// edges and the hard cases, where only a right certainty test rounds right.
TEST(RoundedSinCosDouble, MatchesMpfrOverTheFastDomain) {
    std::vector<double> args;
    std::mt19937_64 rng(25);
    std::uniform_real_distribution<double> wide(0.0, 0x1p14);
    std::uniform_int_distribution<std::uint64_t> bits(bitCast<std::uint64_t>(0x1p-27),
                                                      bitCast<std::uint64_t>(0x1p14));
    for (int i = 0; i < 300000; ++i) args.push_back(wide(rng));
    for (int i = 0; i < 200000; ++i) args.push_back(bitCast<double>(bits(rng)));
    mpfr_t quarterPi, t;
    mpfr_inits2(200, quarterPi, t, static_cast<mpfr_ptr>(nullptr));
    mpfr_const_pi(quarterPi, MPFR_RNDN);
    mpfr_div_2ui(quarterPi, quarterPi, 2, MPFR_RNDN);
    for (unsigned long j = 1; j <= 20862; ++j) {  // j pi/4 up to 2^14
        mpfr_mul_ui(t, quarterPi, j, MPFR_RNDN);
        const double nearest = mpfr_get_d(t, MPFR_RNDN);
        double x = nearest;
        for (int d = 0; d < 3; ++d) x = std::nextafter(x, 0.0);
        for (int d = 0; d < 7; ++d, x = std::nextafter(x, INFINITY)) args.push_back(x);
        if (j % 2 == 0) {  // around the hand-over at |r| = 2^-29
            for (const double r : {0x1p-29, 0x1.0000001p-29, 0x1.fffffffp-30, 0x1p-20}) {
                args.push_back(nearest + r);
                args.push_back(nearest - r);
            }
        }
    }
    mpfr_clears(quarterPi, t, static_cast<mpfr_ptr>(nullptr));
    for (const SinCosHardCase& h : kSinCosHardCases) args.push_back(h.x);
    for (const double edge : {0x1p14, 0x1p-26, 0x1p-27}) {
        double x = edge;
        for (int d = 0; d < 8; ++d) x = std::nextafter(x, 0.0);
        for (int d = 0; d < 16; ++d, x = std::nextafter(x, INFINITY)) args.push_back(x);
    }
    EXPECT_EQ(wrongSinCos(args), 0);
}

// The float tables take the float of the correctly rounded double.
TEST(RoundedSinCosDouble, ToFloatIsTheFloatOfTheRoundedDouble) {
    Mpfr m(false);
    std::vector<double> args = tableArguments();
    std::mt19937_64 rng(24);
    std::uniform_real_distribution<double> fast(-32.0, 32.0);
    for (int i = 0; i < 100000; ++i) args.push_back(fast(rng));
    long wrong = 0;
    for (const double x : args) {
        const float wantSin = static_cast<float>(m.sin(x)), wantCos = static_cast<float>(m.cos(x));
        if ((!sameBits(roundedSinToFloat(x), wantSin) || !sameBits(roundedCosToFloat(x), wantCos)) && ++wrong <= 5) {
            ADD_FAILURE() << std::hexfloat << "x = " << x << ": sin " << roundedSinToFloat(x) << " want " << wantSin
                          << ", cos " << roundedCosToFloat(x) << " want " << wantCos;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The generator's tables follow from correctly rounded doubles.
TEST(GeneratedTables, FollowFromTheCorrectlyRoundedFunctions) {
    Mpfr m(false);
    for (int i = 0; i < kWaveTrigSize; ++i) {
        const double x = 2 * std::numbers::pi * i / 1024;
        EXPECT_EQ(waveCosTable[i], static_cast<std::int32_t>(65536 * m.cos(x))) << i;
        EXPECT_EQ(waveSinTable[i], static_cast<std::int32_t>(65536 * m.sin(x))) << i;
        EXPECT_EQ(fixedSineTable[i], static_cast<std::int16_t>(32767 * m.sin(x))) << i;
    }
    for (int k = 0; k < kFftTwiddles; ++k) {
        const double x = 2 * std::numbers::pi * k / 32;
        EXPECT_EQ(fftTwiddleCos[k], static_cast<std::int32_t>(65536 * m.cos(x))) << k;
        EXPECT_EQ(fftTwiddleSin[k], static_cast<std::int32_t>(65536 * m.sin(x))) << k;
    }
    for (int h = 0; h < kPreEmphasisSize; ++h) {
        const double x = std::numbers::pi * (h + 1) / 128;
        EXPECT_EQ(preEmphasisTable[h], static_cast<float>(m.pow(x / m.sin(x), 4.0))) << h;
    }
}

TEST(RoundedPowDouble, MatchesMpfrOnShapingRatiosAndASample) {
    Mpfr m(false);
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> ratio(0.0, 1.0);
    std::uniform_real_distribution<double> exponentOfX(-60.0, 60.0), y(-2.0, 2.0);
    struct Arg {
        double x, y;
    };
    std::vector<Arg> args = {{1.0, 0.3}, {0.0, 0.3}, {2.0, 0.0}, {4.0, 0.5}, {0x1p-1074, 0.25}, {0x1.fffffffffffffp1023, 0.3}};
    for (int i = 0; i < 4000; ++i) args.push_back({ratio(rng), i % 2 ? 0.3 : 0.25});
    for (int i = 0; i < 1000; ++i) args.push_back({std::exp2(exponentOfX(rng)), y(rng)});
    long wrong = 0;
    for (const Arg& a : args) {
        const double want = m.pow(a.x, a.y);
        if (!sameBits(roundedPow(a.x, a.y), want) && ++wrong <= 5) {
            ADD_FAILURE() << std::hexfloat << a.x << " ^ " << a.y << " = " << roundedPow(a.x, a.y) << ", want " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// 10^g for every gain the decoder has (the table and the lost frames'
// -100), across float's range into subnormals and overflow, and a sample.
TEST(RoundedPowFloat, MatchesMpfrOnEveryGainAndASample) {
    Mpfr m(true);
    std::vector<float> gains(gainTable.begin(), gainTable.end());
    for (const float g : {-100.0f, -45.0f, -44.5f, -38.0f, 0.0f, 38.5f, 38.6f, 39.0f}) gains.push_back(g);
    std::mt19937 rng(22);
    std::uniform_real_distribution<float> anyGain(-46.0f, 39.0f);
    for (int i = 0; i < 50000; ++i) gains.push_back(anyGain(rng));
    long wrong = 0;
    for (const float g : gains) {
        const float want = static_cast<float>(m.pow(10.0, g));
        if ((!sameBits(roundedPow(10.0f, g), want) || !sameBits(roundedPow10(g), want)) && ++wrong <= 5) {
            ADD_FAILURE() << std::hexfloat << "10^" << g << " = " << roundedPow(10.0f, g) << " and "
                          << roundedPow10(g) << ", want " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
    std::uniform_real_distribution<float> base(0.001f, 1000.0f), y(-8.0f, 8.0f);
    for (int i = 0; i < 5000; ++i) {
        const float x = base(rng), e = y(rng);
        ASSERT_TRUE(sameBits(roundedPow(x, e), static_cast<float>(m.pow(x, e)))) << std::hexfloat << x << " ^ " << e;
    }
}

// The pitch shift: pitches of 64 to 500 Hz by any number of semitones.
TEST(RoundedScaledPow, MatchesMpfrOnPitchShifts) {
    Mpfr m(true);
    constexpr double kSemitone = 1.059463094359295;
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> pitch(64.0f, 500.0f), shift(-36.0f, 36.0f);
    for (int i = 0; i < 20000; ++i) {
        const float p = pitch(rng);
        const float s = i % 4 == 0 ? static_cast<float>(static_cast<int>(shift(rng))) : shift(rng);
        ASSERT_TRUE(sameBits(roundedScaledPow(p, kSemitone, s), m.scaledPow(p, kSemitone, s)))
            << std::hexfloat << p << " * b^" << s;
    }
}

bool sameOrBothNan(double a, double b) { return (std::isnan(a) && std::isnan(b)) || sameBits(a, b); }
bool sameOrBothNan(float a, float b) { return (std::isnan(a) && std::isnan(b)) || sameBits(a, b); }

// Every pairing of the special operands, with MPFR (which follows IEEE 754
// pow there) as the reference: zeros and infinities of both signs, 1 and -1,
// bases either side of 1, integers odd and even, non-integers, NaN.
TEST(RoundedPowSpecial, FollowsIeeePowOnEverySpecialOperand) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double bases[] = {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 2.0, -2.0, -3.0, inf, -inf, nan};
    const double exponents[] = {0.0, -0.0, 1.0, -1.0, 2.0, -2.0, 3.0, -3.0, 0.5, -0.5, 0x1p60, -0x1p60, inf, -inf, nan};
    Mpfr md(false);
    for (const double x : bases) {
        for (const double y : exponents) {
            EXPECT_TRUE(sameOrBothNan(roundedPow(x, y), md.pow(x, y))) << std::hexfloat << x << " ^ " << y << " = " << roundedPow(x, y);
        }
    }
    Mpfr mf(true);
    for (const double x : bases) {
        for (const double y : exponents) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            EXPECT_TRUE(sameOrBothNan(roundedPow(fx, fy), static_cast<float>(mf.pow(fx, fy))))
                << std::hexfloat << fx << " ^ " << fy << " = " << roundedPow(fx, fy);
            // A zero or infinite a times a power that is a non-zero real
            // (which MPFR's exponent range may flush to 0 or infinity) is a,
            // with the power's sign.
            const double power = md.pow(x, fy);
            const bool realPower = std::isfinite(x) && x != 0.0 && std::isfinite(fy) && fy != 0.0f && !std::isnan(power);
            for (const float a : {100.0f, -100.0f, 0.0f, -0.0f, static_cast<float>(inf), static_cast<float>(-inf)}) {
                const float want = realPower && (a == 0.0f || std::isinf(a)) ? static_cast<float>(std::copysign(1.0, power) * a)
                                                                             : mf.scaledPow(a, x, fy);
                EXPECT_TRUE(sameOrBothNan(roundedScaledPow(a, x, fy), want))
                    << std::hexfloat << a << " * " << x << " ^ " << fy << " = " << roundedScaledPow(a, x, fy);
            }
        }
    }
    // The cases that were wrong, spelled out.
    EXPECT_EQ(roundedPow(1.0, -inf), 1.0);
    EXPECT_EQ(roundedScaledPow(100.0f, 1.0, static_cast<float>(-inf)), 100.0f);
    EXPECT_EQ(roundedScaledPow(static_cast<float>(inf), 1.5, 0.0f), static_cast<float>(inf));
    EXPECT_EQ(roundedScaledPow(static_cast<float>(-inf), 1.5, 0.0f), static_cast<float>(-inf));
    EXPECT_TRUE(sameBits(roundedScaledPow(0.0f, 1.0, static_cast<float>(-inf)), 0.0f));
    EXPECT_EQ(roundedPow(-0.0, -1.0), -inf);
    EXPECT_TRUE(sameBits(roundedPow(-0.0, 1.0), -0.0));
}

// The constants every exact evaluation rests on, against MPFR's at 300 bits.
TEST(ExactReal, ConstantsAreWithinTheirBound) {
    mpfr_t want, got, diff;
    mpfr_inits2(300, want, got, diff, static_cast<mpfr_ptr>(nullptr));
    auto check = [&](const exact::Real& value, const char* name) {
        setFromReal(got, value);
        mpfr_sub(diff, got, want, MPFR_RNDN);
        mpfr_abs(diff, diff, MPFR_RNDN);
        EXPECT_LT(mpfr_cmp_d(diff, 0x1p-252), 0) << name;
    };
    mpfr_const_pi(want, MPFR_RNDN);
    mpfr_div_2ui(want, want, 1, MPFR_RNDN);
    check(exact::halfPi(), "pi/2");
    mpfr_const_pi(want, MPFR_RNDN);
    mpfr_ui_div(want, 2, want, MPFR_RNDN);
    check(exact::twoOverPi(), "2/pi");
    mpfr_const_log2(want, MPFR_RNDN);
    check(exact::ln2(), "ln 2");
    mpfr_clears(want, got, diff, static_cast<mpfr_ptr>(nullptr));
}

// The fast reduction's parts of pi/2 are the exact constant cut where their
// comment says.
TEST(ExactReal, FastReductionPartsComeFromTheExactHalfPi) {
    auto cut = [](exact::Real a, int fractionBits) {
        for (int i = 0; i < exact::kFractionBits - fractionBits; ++i) a.limb[i / 32] &= ~(1u << (i % 32));
        return a;
    };
    bool certain = false;
    const exact::Real p1 = cut(exact::halfPi(), 47);
    const exact::Real rest = exact::sub(exact::halfPi(), p1);
    const exact::Real p2 = cut(rest, 94);
    EXPECT_EQ(exact::roundToDouble(p1, 0, 4, &certain), trig::kHalfPi1);
    EXPECT_EQ(exact::roundToDouble(p2, 0, 4, &certain), trig::kHalfPi2);
    EXPECT_EQ(exact::roundToDouble(exact::sub(rest, p2), 0, 4, &certain), trig::kHalfPi3);
    EXPECT_TRUE(certain);
    EXPECT_EQ(bitCast<std::uint64_t>(trig::kHalfPi1) & 0x1Full, 0u);  // 48 significant bits
    EXPECT_EQ(bitCast<std::uint64_t>(trig::kHalfPi2) & 0x1Full, 0u);
    const exact::Real w1 = cut(exact::halfPi(), 38);
    const exact::Real wideRest = exact::sub(exact::halfPi(), w1);
    const exact::Real w2 = cut(wideRest, 77);
    EXPECT_EQ(exact::roundToDouble(w1, 0, 4, &certain), trig::kWideHalfPi1);
    EXPECT_EQ(exact::roundToDouble(w2, 0, 4, &certain), trig::kWideHalfPi2);
    EXPECT_EQ(exact::roundToDouble(exact::sub(wideRest, w2), 0, 4, &certain), trig::kWideHalfPi3);
    EXPECT_TRUE(certain);
    // 39 significant bits: times k <= 10430 (14 bits) they stay exact.
    EXPECT_EQ(bitCast<std::uint64_t>(trig::kWideHalfPi1) & 0x3FFFull, 0u);
    EXPECT_EQ(bitCast<std::uint64_t>(trig::kWideHalfPi2) & 0x3FFFull, 0u);
}

}  // namespace
}  // namespace zorvik
