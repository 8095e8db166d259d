#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "synth/oscillator_kernels.h"

namespace zorvik {
namespace {

// Deterministic inputs of the kind the bank hands the kernels, and beyond:
// phases from 0 to past 2^31 table steps of either sign, many of them just
// below a power of two so that the block runs across it (where the
// recurrence starts to round; the phases use all 53 bits as the bank's do), increments of a fraction of a step to a
// whole harmonic, chirps of both signs, rising and falling amplitudes.
struct Inputs {
    std::uint32_t seed;
    double uniform() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0;
    }
    Oscillator next() {
        Oscillator o{};
        const double magnitude = std::ldexp(1.0, static_cast<int>(uniform() * 33.0));
        const int kind = static_cast<int>(uniform() * 6.0);
        if (kind == 0) o.theta = 0.0;
        else if (kind == 1) o.theta = magnitude - uniform() * 2000.0;  // crosses 2^e within a block
        else o.theta = magnitude * (1.0 + uniform());
        o.theta *= 0.99999999999873;  // all 53 bits in use, as in products with the radian scale
        if (uniform() < 0.3) o.theta = -o.theta;
        o.increment = static_cast<float>(uniform() * 120.0 - 10.0);
        o.chirp = static_cast<float>((uniform() - 0.5) * 0.01);
        if (kind >= 4) {
            // Phases on whole steps (where truncation turns) or just below
            // them: a phase a hair off its exact value changes the index.
            o.theta = kind == 4 ? std::floor(magnitude * uniform()) : std::floor(uniform() * 1048576.0) - 0x1p-30;
            o.increment = static_cast<float>(std::floor(uniform() * 400.0)) * 0.25f;
            o.chirp = 0.0f;
        }
        o.amplitude = static_cast<float>(uniform() * 2000.0);
        o.amplitudeStep = static_cast<float>((uniform() - 0.5) * 10.0);
        return o;
    }
};

// Runs the test once with the baseline kernel and once with the AVX2 one
// (where the processor has it), and leaves the process's choice as it was.
class OscillatorKernelVersions : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { useAvx2OscillatorKernel(GetParam()); }
    void TearDown() override { useAvx2OscillatorKernel(true); }
};

TEST_P(OscillatorKernelVersions, MatchTheOneByOneLoopToTheLastBit) {
    const int counts[] = {1, 2, 3, 4, 5, 7, 97, 180, 181, 450, 899, 900};
    Inputs in{12345u};
    int lanesUsed = 0, lanesRefused = 0;
    for (int round = 0; round < 40; ++round) {
        for (int count : counts) {
            for (bool glide : {false, true}) {
                const int oscillators = 1 + round % 13;
                std::vector<Oscillator> osc(oscillators);
                for (Oscillator& o : osc) {
                    o = in.next();
                    if (!glide) o.chirp = o.amplitudeStep = 0.0f;
                    (closedFormPhases(o, (count + 3) / 4 * 4) ? lanesUsed : lanesRefused)++;
                }
                std::vector<float> start(count);
                for (float& x : start) x = static_cast<float>(in.uniform() * 100.0 - 50.0);
                std::vector<float> fast = start, reference = start;
                addOscillators(fast.data(), count, osc.data(), oscillators, glide);
                addOscillatorsInOrder(reference.data(), count, osc.data(), oscillators, glide);
                for (int n = 0; n < count; ++n) {
                    ASSERT_EQ(std::memcmp(&fast[n], &reference[n], sizeof(float)), 0)
                        << "round " << round << " count " << count << " glide " << glide << " sample " << n
                        << ": " << fast[n] << " vs " << reference[n];
                }
            }
        }
    }
    // Both the lanes and the fallback ran.
    EXPECT_GT(lanesUsed, 1000);
    EXPECT_GT(lanesRefused, 300);
}

INSTANTIATE_TEST_SUITE_P(BaselineAndAvx2, OscillatorKernelVersions, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Avx2WhereAvailable" : "Baseline"; });

TEST(OscillatorKernels, ClosedFormHoldsExactlyWhereItIsClaimed) {
    // Wherever the check accepts a block, the recurrence reaches exactly
    // theta_0 + n * increment (n * increment is exact in double).
    Inputs in{777u};
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        Oscillator o = in.next();
        const int count = 1 + static_cast<int>(in.uniform() * 903.0);
        if (!closedFormPhases(o, count)) continue;
        ++accepted;
        double theta = o.theta;
        for (int n = 1; n <= count; ++n) {
            theta += static_cast<double>(o.increment);
            const double exact = o.theta + n * static_cast<double>(o.increment);
            ASSERT_EQ(theta, exact) << i << " " << n;
            ASSERT_EQ(theta - n * static_cast<double>(o.increment), o.theta) << i << " " << n;
        }
    }
    EXPECT_GT(accepted, 1000);
}

TEST(OscillatorKernels, ClosedFormCheckBoundaries) {
    struct Case {
        double theta;
        float increment;
        float chirp;
        int count;
        bool accepted;
    };
    const double u = std::ldexp(1.0, -52);  // lowest bit of 2 - 3u: its multiples are doubles below 2
    const Case cases[] = {
        {2.0 - 3 * u, static_cast<float>(u), 0.0f, 2, true},    // ends at 2 - u
        {2.0 - 3 * u, static_cast<float>(u), 0.0f, 3, false},   // would reach 2
        {-(2.0 - 3 * u), static_cast<float>(-u), 0.0f, 3, false},
        {0.0, 0.0f, 0.0f, 900, true},
        {0.0, 37.25f, 0.0f, 900, true},
        {1073741824.0 - 800.0, 1.0f, 0.0f, 799, true},          // 32-bit conversion: up to 2^30
        {1073741824.0 - 800.0, 1.0f, 0.0f, 800, false},
        {-1073741824.0 + 800.0, -1.0f, 0.0f, 800, false},
        {1000.0, 1.0f, 1.0f, 900, true},                        // chirp term 810 000
        {1000.0, 1.0f, 1400.0f, 900, false},                    // chirp term past 2^30
        {3.0e9, 1.0f, 0.0f, 4, false},                          // past the 32-bit range
        {INFINITY, 1.0f, 0.0f, 4, false},
    };
    for (const Case& c : cases) {
        const Oscillator o{c.theta, c.increment, c.chirp, 1.0f, 0.0f};
        EXPECT_EQ(closedFormPhases(o, c.count), c.accepted) << c.theta << " " << c.increment << " " << c.count;
    }
}

}  // namespace
}  // namespace zorvik
