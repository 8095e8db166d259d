#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "math/rounded_math.h"
#include "support/synth_core.h"
#include "synth/lpc.h"

namespace zorvik {
namespace {

using Lsf = std::array<float, kLpcOrder>;
constexpr double kPi = std::numbers::pi;

constexpr Lsf kInitial = {300, 700, 1100, 1500, 1900, 2300, 2700, 3100, 3500, 3900};
constexpr Lsf kFormants = {270, 480, 820, 1150, 1550, 1900, 2450, 2800, 3300, 3600};

// Zeros in (0, pi) of a real function, by scanning and bisection, in Hz.
template <typename F>
std::vector<double> zerosHz(F f) {
    std::vector<double> zeros;
    const int steps = 16000;
    double prevW = 0.0, prevV = f(1e-9);
    for (int i = 1; i < steps; ++i) {
        const double w = kPi * i / steps;
        const double v = f(w);
        if ((prevV < 0) != (v < 0)) {
            double lo = prevW, hi = w;
            for (int k = 0; k < 60; ++k) {
                const double mid = 0.5 * (lo + hi);
                if ((f(mid) < 0) == (prevV < 0)) lo = mid; else hi = mid;
            }
            zeros.push_back(0.5 * (lo + hi) * 4000.0 / kPi);
        }
        prevW = w;
        prevV = v;
    }
    return zeros;
}

// Back to frequencies: the zeros of P = A + z^-11 A(1/z) and Q = A - z^-11 A(1/z)
// on the unit circle, from A(z) = 1 - sum a_i z^-i.
void lpcToLsf(const float lpc[kLpcOrder], std::vector<double>& pZeros, std::vector<double>& qZeros) {
    double a[12] = {1.0};
    for (int i = 0; i < kLpcOrder; ++i) a[i + 1] = -lpc[i];
    double p[6], q[6];
    for (int k = 0; k < 6; ++k) {
        p[k] = a[k] + a[11 - k];
        q[k] = a[k] - a[11 - k];
    }
    pZeros = zerosHz([&](double w) {
        double s = 0;
        for (int k = 0; k < 6; ++k) s += p[k] * std::cos((5.5 - k) * w);
        return s;
    });
    qZeros = zerosHz([&](double w) {
        double s = 0;
        for (int k = 0; k < 6; ++k) s += q[k] * std::sin((5.5 - k) * w);
        return s;
    });
}

TEST(LsfToLpc, ConvertingBackGivesTheFrequencies) {
    for (const Lsf& lsf : {kInitial, kFormants}) {
        float lpc[kLpcOrder];
        lsfToLpc(lsf.data(), lpc);
        std::vector<double> pz, qz;
        lpcToLsf(lpc, pz, qz);
        // The odd-numbered frequencies belong to P, the even-numbered to Q.
        ASSERT_EQ(pz.size(), 5u);
        ASSERT_EQ(qz.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(pz[i], lsf[2 * i], 0.05) << "f" << 2 * i + 1;
            EXPECT_NEAR(qz[i], lsf[2 * i + 1], 0.05) << "f" << 2 * i + 2;
        }
    }
}

// The conversion in its plainest form: two scalar cascades of FIR sections
// fed the impulse through 1 + z^-1 and 1 - z^-1.
void referenceLsfToLpc(const float lsf[kLpcOrder], float lpc[kLpcOrder]) {
    float c[kLpcOrder], x1[kLpcOrder] = {}, x2[kLpcOrder] = {};
    for (int i = 0; i < kLpcOrder; ++i) c[i] = -2.0f * roundedCos(lsf[i] * 0.00078539818f);
    float prevInput = 0.0f;
    for (int n = 0; n <= kLpcOrder; ++n) {
        const float input = n == 0 ? 1.0f : 0.0f;
        float v[2] = {input + prevInput, input - prevInput};
        prevInput = input;
        for (int i = 0; i < kLpcOrder; ++i) {  // sections 0, 2, ... of P, 1, 3, ... of Q
            float& x = v[i % 2];
            const float y = x + c[i] * x1[i] + x2[i];
            x2[i] = x1[i];
            x1[i] = x;
            x = y;
        }
        if (n > 0) lpc[n - 1] = -((v[0] + v[1]) * 0.5f);
    }
}

Lsf randomAscending(std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Lsf lsf;
    float f = 20.0f + 400.0f * unit(rng);
    for (float& v : lsf) {
        v = f;
        f = std::min(f + 30.0f + 600.0f * unit(rng) * unit(rng), 3995.0f);
    }
    return lsf;
}

TEST(LsfToLpc, GivesTheBitsOfThePlainCascades) {
    std::mt19937 rng(17);
    for (int trial = 0; trial < 20000; ++trial) {
        const Lsf lsf = randomAscending(rng);
        float got[kLpcOrder], want[kLpcOrder];
        lsfToLpc(lsf.data(), got);
        referenceLsfToLpc(lsf.data(), want);
        ASSERT_EQ(std::memcmp(got, want, sizeof got), 0) << "trial " << trial;
    }
}

TEST(LsfToLpc, FilterHasItsResonanceAtTheFormants) {
    // Two close frequency pairs make sharp peaks of 1/|A| between them.
    const Lsf lsf = {480, 520, 1100, 1500, 1960, 2000, 2700, 3100, 3500, 3900};
    float lpc[kLpcOrder];
    lsfToLpc(lsf.data(), lpc);
    auto gain = [&](double hz) {
        const double w = hz * kPi / 4000.0;
        double re = 1.0, im = 0.0;
        for (int i = 1; i <= kLpcOrder; ++i) {
            re -= lpc[i - 1] * std::cos(w * i);
            im += lpc[i - 1] * std::sin(w * i);
        }
        return 1.0 / std::hypot(re, im);
    };
    EXPECT_GT(gain(500), 10 * gain(800));
    EXPECT_GT(gain(1980), 10 * gain(2350));
}

class Interpolation : public ::testing::Test {
protected:
    std::unique_ptr<test::TestCore> t = test::makeTestCore(1);
    EnvelopeState& env() { return t->buffers->envelope; }
    void setCurrent(const Lsf& lsf) { std::copy(lsf.begin(), lsf.end(), t->params.lsf); }
    void setPrevious(const Lsf& lsf) { std::copy(lsf.begin(), lsf.end(), env().prevLsf); }
    static std::array<float, kLpcOrder> lpcOf(const Lsf& lsf) {
        std::array<float, kLpcOrder> lpc;
        lsfToLpc(lsf.data(), lpc.data());
        return lpc;
    }
    void expectSet(int s, const Lsf& lsf) {
        const auto want = lpcOf(lsf);
        for (int i = 0; i < kLpcOrder; ++i) EXPECT_EQ(env().subframeLpc[s][i], want[i]) << s << "," << i;
    }
};

TEST_F(Interpolation, StartsFromTheInitialFrequencies) {
    for (int i = 0; i < kLpcOrder; ++i) EXPECT_EQ(env().prevLsf[i], kInitial[i]);
}

TEST_F(Interpolation, IdenticalSetsGiveFiveIdenticalSubframes) {
    setPrevious(kFormants);
    setCurrent(kFormants);
    interpolateSubframeLpc(t->core);
    for (int s = 0; s < kSubframes; ++s) expectSet(s, kFormants);
}

TEST_F(Interpolation, StepsFromPreviousTowardCurrentAndKeepsCurrent) {
    setCurrent(kFormants);  // previous: the initial set
    interpolateSubframeLpc(t->core);
    for (int s = 0; s < kSubframes; ++s) {
        Lsf mid;
        const float w = 0.2f * static_cast<float>(s);
        for (int i = 0; i < kLpcOrder; ++i) mid[i] = (kFormants[i] - kInitial[i]) * w + kInitial[i];
        expectSet(s, mid);
    }
    for (int i = 0; i < kLpcOrder; ++i) EXPECT_EQ(env().prevLsf[i], kFormants[i]);
}

TEST_F(Interpolation, RepairsOnlyFrequenciesMoreThan45HzBelowTheirPredecessor) {
    struct Case {
        Lsf in;
        Lsf repaired;
    };
    const Case cases[] = {
        // 600 lies 100 Hz below 700: raised to 745; the following 700 lies
        // exactly 45 Hz below that and stays.
        {{300, 700, 600, 700, 1900, 2300, 2700, 3100, 3500, 3900},
         {300, 700, 745, 700, 1900, 2300, 2700, 3100, 3500, 3900}},
        // 1060 lies 40 Hz below 1100: unchanged. 3000 below 3100 by 100: raised.
        {{300, 700, 1100, 1060, 1900, 2300, 2700, 3100, 3000, 3900},
         {300, 700, 1100, 1060, 1900, 2300, 2700, 3100, 3145, 3900}},
    };
    for (const Case& c : cases) {
        setPrevious(c.in);
        setCurrent(c.in);
        interpolateSubframeLpc(t->core);
        for (int s = 0; s < kSubframes; ++s) expectSet(s, c.repaired);
        // The history keeps the frame's own frequencies, not the repaired ones.
        for (int i = 0; i < kLpcOrder; ++i) EXPECT_EQ(env().prevLsf[i], c.in[i]);
    }
}

// Frame after frame as the driver runs it: the frame's own conversion, then
// the interpolation, which may take subframe 0 from a conversion already
// made. Between frames the history is sometimes rewritten as the lost-frame
// handling does (to the coming frame's own set, or to another set), and
// some sets need the order repair. Every subframe set must be the
// conversion of its interpolated frequencies.
TEST_F(Interpolation, ReusedConversionsMatchFreshOnesFrameAfterFrame) {
    std::mt19937 rng(23);
    std::uniform_int_distribution<int> event(0, 9);
    for (int frame = 0; frame < 3000; ++frame) {
        Lsf current = randomAscending(rng);
        const int e = event(rng);
        const int crowded = 1 + frame % (kLpcOrder - 1);  // each pair of neighbours in turn
        if (e == 0) current[crowded] = current[crowded - 1] - 100.0f;  // repaired in every subframe
        setCurrent(current);
        if (e == 1) setPrevious(current);                       // first good frame after a loss
        if (e == 2) setPrevious(randomAscending(rng));          // substitute history
        Lsf previous;
        std::copy(env().prevLsf, env().prevLsf + kLpcOrder, previous.begin());
        frameLsfToLpc(t->core);
        const auto own = lpcOf(current);
        ASSERT_EQ(std::memcmp(t->params.lpc, own.data(), sizeof own), 0) << frame;
        interpolateSubframeLpc(t->core);
        for (int s = 0; s < kSubframes; ++s) {
            Lsf l;
            const float w = 0.2f * static_cast<float>(s);
            for (int i = 0; i < kLpcOrder; ++i) l[i] = (current[i] - previous[i]) * w + previous[i];
            for (int i = 1; i < kLpcOrder; ++i) {
                if (l[i] + 45.0f < l[i - 1]) l[i] = l[i - 1] + 45.0f;
            }
            const auto want = lpcOf(l);
            ASSERT_EQ(std::memcmp(env().subframeLpc[s], want.data(), sizeof want), 0) << frame << " " << s;
        }
    }
}

TEST(ToBlockFixed, ExponentAndMantissas) {
    struct Case {
        std::vector<float> values;
        std::uint16_t exponent;
        std::vector<std::int16_t> mantissas;
    };
    const Case cases[] = {
        {std::vector<float>(10, 0.0f), 31, std::vector<std::int16_t>(10, 0)},
        {{}, 31, {}},
        {{0.25f, 1.5f, -0.75f}, 14, {4096, 24576, -12288}},
        {{-1.5f, 0.1f}, 14, {-24576, 1638}},
        {{1.0f}, 14, {16384}},                 // 65536 = 2^16 reaches bit 30 after 14
        {{0.99999f, -0.5f}, 15, {32767, -16384}},
        {{3.0f, -2.0f}, 13, {24576, -16384}},
        {{1e-5f, -2e-6f}, 31, {21474, -4294}},  // below 2^-16: exponent 31
    };
    for (const Case& c : cases) {
        std::vector<std::int16_t> m(c.values.size() + 1, 77);
        std::uint16_t e = 0;
        toBlockFixed(c.values.data(), static_cast<int>(c.values.size()), m.data(), &e);
        EXPECT_EQ(e, c.exponent) << c.values.size();
        for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(m[i], c.mantissas[i]) << i;
        EXPECT_EQ(m[c.values.size()], 77) << "wrote past the count";
    }
}

// Against the rule written out plainly, with its clamps: random sets of
// every scale, from below 2^-16 to beyond 2^31, some with NaN or infinity.
TEST(ToBlockFixed, MatchesThePlainRuleAtEveryScale) {
    auto clampTrunc = [](double v) -> std::int32_t {
        if (std::isnan(v)) return 0;
        if (v >= 2147483647.0) return 2147483647;
        if (v <= -2147483648.0) return -2147483647 - 1;
        return static_cast<std::int32_t>(v);
    };
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> scale(-24, 40);
    for (int trial = 0; trial < 20000; ++trial) {
        float values[10];
        const float size = std::ldexp(1.0f, scale(rng));
        for (float& v : values) v = unit(rng) * size;
        if (trial % 50 == 0) values[trial % 10] = std::numeric_limits<float>::quiet_NaN();
        if (trial % 70 == 0) values[(trial + 3) % 10] = -std::numeric_limits<float>::infinity();
        if (trial % 30 == 0) values[(trial + 5) % 10] = std::numeric_limits<float>::denorm_min() * static_cast<float>(trial);
        if (trial % 40 == 0) values[(trial + 7) % 10] = 32768.0f;  // the first magnitude outside the lanes' path
        std::uint32_t largest = 0;
        for (float v : values) {
            const double m = std::fabs(static_cast<double>(v)) * 65536.0;
            const std::uint32_t q = std::isnan(m) ? 0 : m >= 4294967295.0 ? 0xffffffffu : static_cast<std::uint32_t>(m);
            largest = std::max(largest, q);
        }
        std::uint16_t want = 31;
        for (int k = 0; k <= 30; ++k) {
            if (((static_cast<std::uint64_t>(largest) << k) >> 30) & 1u) {
                want = static_cast<std::uint16_t>(k);
                break;
            }
        }
        std::int16_t m[10];
        std::uint16_t e = 99;
        toBlockFixed(values, 10, m, &e);
        ASSERT_EQ(e, want) << trial;
        for (int i = 0; i < 10; ++i) {
            const auto plain = static_cast<std::int16_t>(clampTrunc(static_cast<double>(values[i]) * std::ldexp(1.0, want)));
            ASSERT_EQ(m[i], plain) << trial << " " << i;
        }
    }
}

}  // namespace
}  // namespace zorvik
