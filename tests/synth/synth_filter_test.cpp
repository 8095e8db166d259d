#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "support/synth_core.h"
#include "synth/lpc.h"
#include "synth/synth_filter.h"

namespace zorvik {
namespace {

// Subframe boundaries as the block layout fixes them.
std::vector<int> subframeLengths(int length) {
    const int l = length / 5;  // trunc(L * 0.2)
    return {l, l, l, l, length - 4 * l};
}

std::int64_t floorDiv(std::int64_t v, int shift) {
    const std::int64_t d = std::int64_t{1} << shift;
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}

std::int64_t wrap(std::int64_t v, int bits) {
    const std::int64_t m = std::int64_t{1} << bits;
    v %= m;
    if (v < 0) v += m;
    return v >= m / 2 ? v - m : v;
}

TEST(SynthFilter, ClipsAndTruncatesTowardZero) {
    auto t = test::makeTestCore(1);
    driver(t->core).blockLength = 180;  // zero coefficients: y = x
    struct Case {
        float in;
        std::int16_t out;
    };
    const Case cases[] = {
        {40000.0f, 32767},  {32767.9f, 32767},  {-32768.9f, -32768}, {-40000.0f, -32768},
        {std::nextafter(101.0f, 0.0f), 100},     {std::nextafter(-101.0f, 0.0f), -100},
        {0.9f, 0},          {-0.9f, 0},         {-32768.0f, -32768},
    };
    float* x = t->buffers->oscillator.excitation;
    for (std::size_t i = 0; i < std::size(cases); ++i) x[i] = cases[i].in;
    for (int i = 0; i < 10; ++i) x[170 + i] = 50000.0f + static_cast<float>(i);
    synthFilter(t->core);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(t->output[i], cases[i].out) << cases[i].in;
    // The memory keeps the filtered values themselves, not the clipped output.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t->buffers->filter.floatMemory[i], 50000.0f + static_cast<float>(i));
}

// Two-pole resonators, a different one per subframe, zero excitation: the
// block is the previous block's memory ringing out.
TEST(SynthFilter, ZeroExcitationRingsOutTheMemory) {
    auto t = test::makeTestCore(1);
    const int length = 162;  // subframes 32, 32, 32, 32, 34
    driver(t->core).blockLength = length;
    EnvelopeState& env = t->buffers->envelope;
    for (int s = 0; s < kSubframes; ++s) {
        const double radius = 0.97, angle = 0.3 + 0.05 * s;
        env.subframeLpc[s][0] = static_cast<float>(2 * radius * std::cos(angle));
        env.subframeLpc[s][1] = static_cast<float>(-radius * radius);
    }
    float* memory = t->buffers->filter.floatMemory;
    memory[8] = -2000.0f;
    memory[9] = 3000.0f;

    std::vector<double> y = {memory[8], memory[9]};
    int n = 0;
    for (int s = 0; s < kSubframes; ++s) {
        for (int i = 0; i < subframeLengths(length)[s]; ++i, ++n) {
            y.push_back(static_cast<float>(env.subframeLpc[s][0] * y[n + 1] + env.subframeLpc[s][1] * y[n]));
        }
    }
    synthFilter(t->core);
    double early = 0, late = 0;
    for (int i = 0; i < length; ++i) {
        EXPECT_NEAR(t->output[i], y[i + 2], 1.0) << i;
        (i < 32 ? early : late) += std::abs(t->output[i]);
    }
    EXPECT_GT(early / 32, 500.0);
    EXPECT_LT(late / (length - 32), early / 32);
    EXPECT_NEAR(memory[9], y.back(), 1e-3 * std::abs(y.back()) + 1e-3);
}

struct FixedBlock {
    int length;
    std::uint16_t shift;
    std::int16_t memory[10];
    std::int16_t mantissa[5][10];
    std::uint16_t exponent[5];
    std::vector<std::int16_t> excitation;
};

// The filter written out in 64-bit arithmetic with explicit wrap-arounds;
// counts the states that do not fit 16 bits when `wraps` is given.
std::vector<std::int16_t> referenceFixed(const FixedBlock& b, std::int16_t memoryOut[10], int* wraps = nullptr) {
    std::vector<std::int64_t> y;
    for (int i = 0; i < 10; ++i) y.push_back(wrap(std::int64_t{b.memory[i]} * (std::int64_t{1} << b.shift), 16));
    std::vector<std::int16_t> out;
    int n = 0;
    for (int s = 0; s < 5; ++s) {
        for (int k = 0; k < subframeLengths(b.length)[s]; ++k, ++n) {
            std::int64_t acc = std::int64_t{b.excitation[n]} * (std::int64_t{1} << b.exponent[s]);
            for (int i = 1; i <= 10; ++i) acc += std::int64_t{b.mantissa[s][i - 1]} * y[n + 10 - i];
            const std::int64_t state = floorDiv(wrap(acc, 32), b.exponent[s]);
            if (wraps && state != wrap(state, 16)) ++*wraps;
            y.push_back(wrap(state, 16));
            out.push_back(static_cast<std::int16_t>(wrap(floorDiv(state, b.shift), 16)));
        }
    }
    for (int i = 0; i < 10; ++i) memoryOut[i] = static_cast<std::int16_t>(floorDiv(y[b.length + i], b.shift));
    return out;
}

void runFixed(test::TestCore& t, const FixedBlock& b) {
    driver(t.core).blockLength = static_cast<std::int16_t>(b.length);
    driver(t.core).signalShift = b.shift;
    std::copy(b.memory, b.memory + 10, t.buffers->filter.fixedMemory);
    for (int s = 0; s < 5; ++s) {
        std::copy(b.mantissa[s], b.mantissa[s] + 10, t.buffers->envelope.subframeMantissa[s]);
        t.buffers->envelope.subframeExponent[s] = b.exponent[s];
    }
    std::copy(b.excitation.begin(), b.excitation.end(), t.buffers->filter.excitation16);
    synthFilterFixed(t.core);
}

// Random blocks over the whole 16-bit range, so that the accumulator and the
// stored state wrap around often; exponents up to 31.
TEST(SynthFilterFixed, MatchesTheReferenceBitForBit) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::uniform_int_distribution<int> exponent(0, 31), shift(0, 4);
    int lengths[] = {180, 162, 36, 900, 37};
    for (int round = 0; round < 20; ++round) {
        FixedBlock b{};
        b.length = lengths[round % 5];
        b.shift = static_cast<std::uint16_t>(shift(rng));
        for (auto& m : b.memory) m = static_cast<std::int16_t>(sample(rng));
        for (auto& set : b.mantissa)
            for (auto& m : set) m = static_cast<std::int16_t>(sample(rng) >> (round % 3 * 4));
        for (auto& e : b.exponent) e = static_cast<std::uint16_t>(exponent(rng));
        for (int n = 0; n < b.length; ++n) b.excitation.push_back(static_cast<std::int16_t>(sample(rng)));

        auto t = test::makeTestCore(3);
        runFixed(*t, b);
        std::int16_t memory[10];
        const std::vector<std::int16_t> want = referenceFixed(b, memory);
        for (int n = 0; n < b.length; ++n) ASSERT_EQ(t->output[n], want[n]) << "round " << round << " n " << n;
        for (int i = 0; i < 10; ++i) EXPECT_EQ(t->buffers->filter.fixedMemory[i], memory[i]) << round;
    }
}

// Both builds of the filter, at block lengths whose subframes have 0, 1, 2,
// ... samples (so that a subframe's history reaches back over several
// subframes) and at the driver's lengths; two blocks in a row, the second
// starting from the memory the first left.
TEST(SynthFilterFixed, EveryBuildAndSubframeLengthMatchesTheReference) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::uniform_int_distribution<int> exponent(0, 31), shift(0, 4);
    const int lengths[] = {1, 2, 3, 5, 6, 9, 10, 11, 14, 15, 19, 36, 41, 180, 900};
    for (const bool avx2 : {false, true}) {
        useAvx2SynthFilter(avx2);
        for (const int length : lengths) {
            auto t = test::makeTestCore(2);
            FixedBlock b{};
            b.length = length;
            for (auto& m : b.memory) m = static_cast<std::int16_t>(sample(rng));
            for (int block = 0; block < 2; ++block) {
                b.shift = static_cast<std::uint16_t>(shift(rng));
                for (auto& set : b.mantissa)
                    for (auto& m : set) m = static_cast<std::int16_t>(sample(rng) >> (block * 5));
                for (auto& e : b.exponent) e = static_cast<std::uint16_t>(exponent(rng));
                b.excitation.clear();
                for (int n = 0; n < length; ++n) b.excitation.push_back(static_cast<std::int16_t>(sample(rng)));
                std::int16_t memory[10];
                const std::vector<std::int16_t> want = referenceFixed(b, memory);
                runFixed(*t, b);
                for (int n = 0; n < length; ++n)
                    ASSERT_EQ(t->output[n], want[n]) << "avx2 " << avx2 << " length " << length << " n " << n;
                for (int i = 0; i < 10; ++i) ASSERT_EQ(t->buffers->filter.fixedMemory[i], memory[i]) << length;
                std::copy(memory, memory + 10, b.memory);
            }
        }
    }
    useAvx2SynthFilter(true);
}

// A real envelope and speech-like levels, where the states stay inside 16
// bits for long runs; a burst in the excitation makes them wrap at chosen
// places: the first sample of a subframe, its middle, its last sample, the
// last sample of the block, or nowhere.
TEST(SynthFilterFixed, StatesThatWrapAfterALongRunMatchTheReference) {
    const float lsf[10] = {300, 520, 900, 1200, 1600, 2000, 2400, 2850, 3250, 3650};
    float lpc[10];
    lsfToLpc(lsf, lpc);
    struct Case {
        int burstAt;  // -1: no burst
        std::uint16_t shift;
    };
    const Case cases[] = {{-1, 0}, {-1, 2}, {36, 0}, {53, 1}, {71, 0}, {177, 3}, {0, 0}};
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> small(-300, 300);
    for (const Case& c : cases) {
        FixedBlock b{};
        b.length = 180;
        b.shift = c.shift;
        for (int s = 0; s < 5; ++s) toBlockFixed(lpc, 10, b.mantissa[s], &b.exponent[s]);
        for (auto& m : b.memory) m = static_cast<std::int16_t>(small(rng));
        for (int n = 0; n < b.length; ++n) b.excitation.push_back(static_cast<std::int16_t>(small(rng) << c.shift));
        if (c.burstAt >= 0) {
            for (int n = c.burstAt; n < std::min(c.burstAt + 3, b.length); ++n) b.excitation[n] = 32000;
        }
        std::int16_t memory[10];
        int wraps = 0;
        const std::vector<std::int16_t> want = referenceFixed(b, memory, &wraps);
        EXPECT_EQ(wraps > 0, c.burstAt >= 0) << "burst at " << c.burstAt;

        auto t = test::makeTestCore(2);
        runFixed(*t, b);
        for (int n = 0; n < b.length; ++n) ASSERT_EQ(t->output[n], want[n]) << "burst at " << c.burstAt << " n " << n;
        for (int i = 0; i < 10; ++i) EXPECT_EQ(t->buffers->filter.fixedMemory[i], memory[i]) << c.burstAt;
    }
}

// A real envelope in block form, two blocks in a row: at signalShift 3 the
// excitation scaled by 8 gives the same output, and the memory handed to the
// next block stays at unit scale.
TEST(SynthFilterFixed, SignalShiftKeepsTheOutputLevel) {
    const float lsf[10] = {270, 480, 820, 1150, 1550, 1900, 2450, 2800, 3300, 3600};
    float lpc[10];
    lsfToLpc(lsf, lpc);
    FixedBlock b{};
    b.length = 180;
    for (int s = 0; s < 5; ++s) toBlockFixed(lpc, 10, b.mantissa[s], &b.exponent[s]);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> small(-150, 150);

    auto plain = test::makeTestCore(3);
    auto shifted = test::makeTestCore(3);
    int worst = 0;
    double level = 0;
    for (int block = 0; block < 2; ++block) {
        b.excitation.clear();
        for (int n = 0; n < b.length; ++n) b.excitation.push_back(static_cast<std::int16_t>(small(rng)));
        FixedBlock scaled = b;
        scaled.shift = 3;
        for (auto& x : scaled.excitation) x = static_cast<std::int16_t>(x * 8);
        std::copy(plain->buffers->filter.fixedMemory, plain->buffers->filter.fixedMemory + 10, b.memory);
        std::copy(shifted->buffers->filter.fixedMemory, shifted->buffers->filter.fixedMemory + 10, scaled.memory);
        runFixed(*plain, b);
        runFixed(*shifted, scaled);
        for (int n = 0; n < b.length; ++n) {
            worst = std::max(worst, std::abs(plain->output[n] - shifted->output[n]));
            level += std::abs(plain->output[n]);
        }
    }
    EXPECT_GT(level / 360, 100.0);
    // The unshifted block rounds its state 8 times coarser; through the
    // resonances that grows to a few units.
    EXPECT_LE(worst, 4);
}

}  // namespace
}  // namespace zorvik
