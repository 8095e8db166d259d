// Pins what synthesis computes: the PCM of a fixed stream of frames, per
// method and block geometry, reduced to a checksum taken from the code
// before any speed work. A faster stage that changes a single sample of the
// fixed-point methods fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "decode/pitch_effect.h"
#include "math/rounded_math.h"
#include "synth/fft.h"
#include "synth/fixed_oscillators.h"
#include "synth/oscillator_kernels.h"
#include "synth/period_wave.h"
#include "synth/rounded_pow.h"
#include "synth/synth_filter.h"
#include "support/frames.h"
#include "support/synth_core.h"

namespace zorvik {
namespace {

// Frames that wander over the whole range of every field, changing little
// from frame to frame most of the time and jumping now and then, so that
// both ways of joining blocks, onsets, pauses and lost frames all occur.
std::vector<test::Frame> wanderingFrames(int count) {
    std::vector<test::Frame> frames;
    std::uint32_t seed = 2024;
    auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 12) % static_cast<std::uint32_t>(range));
    };
    test::Frame f{};
    for (int i = 0; i < count; ++i) {
        const bool jump = next(6) == 0;
        for (int k = 0; k < 13; ++k) {
            const int top = (1 << test::kFieldWidths[k]) - 1;
            const int step = k == 1 ? 9 : 3;
            int value = jump ? next(top + 1) : f[k] + next(2 * step + 1) - step;
            f[k] = static_cast<std::uint8_t>(std::clamp(value, 0, top));
        }
        frames.push_back(f);
    }
    return frames;
}

std::uint64_t fnv1a(std::uint64_t hash, const std::int16_t* samples, int count) {
    for (int i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint16_t>(samples[i]);
        for (int b = 0; b < 2; ++b) {
            hash ^= (v >> (8 * b)) & 0xFFu;
            hash *= 0x100000001B3ull;
        }
    }
    return hash;
}

struct Decoded {
    std::uint64_t checksum = 0xCBF29CE484222325ull;
    long samples = 0;
    int peak = 0;  // largest magnitude: a pinned stream must not be silence
};

Decoded decode(std::uint16_t method, std::int16_t repeatCount, float timeScale) {
    auto t = test::makeTestCore(method);
    DecoderCore& core = t->core;
    core.repeatCount = repeatCount;
    core.timeScale = timeScale;
    Decoded out;
    int index = 0;
    for (const test::Frame& frame : wanderingFrames(300)) {
        std::copy(frame.begin(), frame.end(), core.fields);
        core.lostFrame = (index++ % 97) >= 95 ? 1 : 0;  // runs of two lost frames
        EXPECT_EQ(decodeFrameParams(core), 0);
        applyPitchEffect(core);
        EXPECT_EQ(synthGate(core), 0);
        out.checksum = fnv1a(out.checksum, t->output, core.blockLength);
        out.samples += core.blockLength;
        for (int i = 0; i < core.blockLength; ++i) out.peak = std::max(out.peak, std::abs(int{t->output[i]}));
    }
    return out;
}

struct PinnedCase {
    std::uint16_t method;
    std::int16_t repeatCount;
    float timeScale;
    long samples;
    std::uint64_t checksum;
};

// Taken once the sines, cosines and powers became the library's own
// correctly rounded ones: the same on every platform and C library.
constexpr PinnedCase kPinned[] = {
    {1, 1, 1.0f, 54000, 0x9b737eab7e538fa7ull}, {1, 1, 5.0f, 270000, 0x4e398649e219b9dfull}, {1, 3, 0.3f, 48600, 0x2f963d923c005e06ull},
    {2, 1, 1.0f, 54000, 0x91940efc0d88acb8ull}, {2, 1, 5.0f, 270000, 0xf5f56525d4bbbc53ull}, {2, 3, 0.3f, 48600, 0xf4f7ae0359073db3ull},
    {3, 1, 1.0f, 54000, 0xec1d78d82576d357ull}, {3, 1, 5.0f, 270000, 0xed1c871f81e4ce20ull}, {3, 3, 0.3f, 48600, 0x9666ae108d280affull},
};

void expectPinned() {
    for (const PinnedCase& c : kPinned) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << ", time scale " << c.timeScale);
        const Decoded d = decode(c.method, c.repeatCount, c.timeScale);
        EXPECT_EQ(d.samples, c.samples);
        EXPECT_GT(d.peak, 1000);
        EXPECT_EQ(d.checksum, c.checksum) << std::hex << "0x" << d.checksum;
    }
}

TEST(DecodedOutput, MatchesThePinnedChecksums) { expectPinned(); }

// Every stage that picks AVX2 at run time, held on its baseline lanes.
struct BaselinePaths {
    BaselinePaths() { set(false); }
    ~BaselinePaths() { set(true); }
    static void set(bool avx2) {
        useAvx2OscillatorKernel(avx2);
        useAvx2FftHead(avx2);
        useAvx2Pow(avx2);
        useAvx2SynthFilter(avx2);
        forceBaselineFixedSweep(!avx2);
        forceBaselinePeriodWave(!avx2);
        useAvx2Cos(avx2);
    }
};

TEST(DecodedOutput, BaselinePathsMatchThePinnedChecksums) {
    const BaselinePaths baseline;
    expectPinned();
}

}  // namespace
}  // namespace zorvik
