#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/memory.h"
#include "support/synth_core.h"

namespace zorvik {
namespace {

// A frame with evenly spaced line spectral frequencies.
void setFrame(DecoderCore& core, float pitch, float voicing, float logGain) {
    for (int i = 0; i < 10; ++i) core.params->lsf[i] = 300.0f + 400.0f * i;
    core.pitchFrequency = pitch;
    core.voicingFraction = voicing;
    core.voicingIndex = static_cast<std::int16_t>(voicing * 15.0f + 0.5f);
    core.frameGain = logGain;
}

TEST(SynthDriver, BlockGeometryAndWindow) {
    struct Case {
        std::int16_t repeat;
        float timeScale;
        int length, overlap, half;
    };
    const Case cases[] = {
        {1, 1.0f, 180, 50, 115}, {1, 2.0f, 360, 100, 230}, {1, 1.5f, 270, 76, 173}, {1, 0.5f, 90, 26, 58},
        {3, 0.3f, 162, 46, 104}, {1, 5.0f, 900, 250, 575}, {2, 0.5f, 180, 50, 115},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        auto t = test::makeTestCore(1);
        DecoderCore& core = t->core;
        core.repeatCount = c.repeat;
        core.timeScale = c.timeScale;
        setBlockGeometry(core);
        const DriverState& d = driver(core);
        EXPECT_EQ(d.blockLength, c.length);
        EXPECT_EQ(d.overlapLength, c.overlap);
        EXPECT_EQ(d.halfSpan, c.half);
        EXPECT_EQ(core.blockLength, c.length);
        EXPECT_EQ(d.prevBlockLength, c.length);

        const float step = 1.0f / static_cast<float>(c.overlap);
        const float* w = d.crossFadeWindow;
        for (int i = 0; i < c.overlap; ++i) {
            const float ramp = static_cast<float>(i) * step;  // rounded to float (x87 too)
            ASSERT_EQ(w[i], ramp) << i;
            ASSERT_EQ(w[2 * c.half - i], ramp) << i;
        }
        for (int i = c.overlap; i <= c.half; ++i) ASSERT_EQ(w[i], 1.0f) << i;
        for (int i = c.half; i <= 2 * c.half - c.overlap; ++i) ASSERT_EQ(w[i], 1.0f) << i;
        // Rising and falling ramps sum to 1 at every overlap position.
        for (int t2 = 0; t2 < c.overlap; ++t2) {
            ASSERT_NEAR(w[t2] + w[2 * c.half - c.overlap + t2], 1.0f, 1e-6f) << t2;
        }
    }
}

TEST(SynthDriver, GeometryKeptOutsideTheSpeedRangeAndWindowBuiltOnlyOnChange) {
    auto t = test::makeTestCore(1);
    DecoderCore& core = t->core;
    setBlockGeometry(core);
    DriverState& d = driver(core);
    d.crossFadeWindow[10] = 42.0f;  // marks the window as not rebuilt

    for (float scale : {0.19f, 5.5f, -1.0f}) {
        core.timeScale = scale;
        setBlockGeometry(core);
        EXPECT_EQ(d.blockLength, 180) << scale;
        EXPECT_EQ(d.overlapLength, 50);
        EXPECT_EQ(d.halfSpan, 115);
        EXPECT_EQ(core.blockLength, 180);
    }
    // Same block length again: the window stays as it is.
    core.repeatCount = 2;
    core.timeScale = 0.5f;
    setBlockGeometry(core);
    EXPECT_EQ(d.crossFadeWindow[10], 42.0f);
    // A new length rebuilds it.
    core.repeatCount = 1;
    core.timeScale = 2.0f;
    setBlockGeometry(core);
    const float rebuilt = 10.0f * (1.0f / 100.0f);
    EXPECT_EQ(d.crossFadeWindow[10], rebuilt);
    EXPECT_EQ(d.prevBlockLength, 360);
}

TEST(SynthDriver, HarmonicCounts) {
    struct Case {
        float pitch, voicing;
        int k1, k2;
    };
    const Case cases[] = {
        {100.0f, 1.0f, 37, 37}, {100.0f, 0.0f, 37, 0},  {100.0f, 0.5f, 37, 19},
        {50.0f, 1.0f, 60, 60},  // P = 160: K1 = 74 and K2 = 74 limited to 60
        {500.0f, 1.0f, 7, 7},   {64.0f, 0.2f, 57, 12},
        {4000.0f, 1.0f, 1, 1},  // P = 2 would give K1 = 0: one harmonic is kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        auto t = test::makeTestCore(1);
        DecoderCore& core = t->core;
        setFrame(core, c.pitch, c.voicing, 1.0f);
        ASSERT_EQ(synthFrame(core), 0);
        EXPECT_EQ(core.harmonicCount, c.k1);
        EXPECT_EQ(core.voicedHarmonicCount, c.k2);
        EXPECT_EQ(driver(core).pitchPeriod, 8000.0f / c.pitch);
        EXPECT_TRUE(std::isfinite(core.frameGain));
        for (int k = c.k2; k < kMaxHarmonics; ++k) EXPECT_EQ(driver(core).harmonicAmplitude[k], 0.0f) << k;
    }
}

TEST(SynthDriver, GainPerMethod) {
    // Log gain 1.0 at 100 Hz fully voiced: K1 = K2 = 37.
    const float perHarmonic[] = {10.0f / std::sqrt(37.0f), 6.0f / std::sqrt(37.0f), 6.0f / std::sqrt(37.0f)};
    const float amplitudeFactor[] = {1.0f, 2.4f, 2.4f};
    for (std::uint16_t method = 1; method <= 3; ++method) {
        SCOPED_TRACE(method);
        auto t = test::makeTestCore(method);
        DecoderCore& core = t->core;
        setFrame(core, 100.0f, 1.0f, 1.0f);
        ASSERT_EQ(synthFrame(core), 0);
        const float g = perHarmonic[method - 1];
        EXPECT_FLOAT_EQ(core.frameGain, g);
        // Shaping may move amplitudes between harmonics but keeps their sum.
        float sum = 0.0f;
        for (int k = 0; k < 37; ++k) sum += driver(core).harmonicAmplitude[k];
        EXPECT_NEAR(sum / (37.0f * amplitudeFactor[method - 1] * g), 1.0f, 1e-4f);
        for (int k = 37; k < kMaxHarmonics; ++k) EXPECT_EQ(driver(core).harmonicAmplitude[k], 0.0f);
    }
}

TEST(SynthDriver, MethodZeroBecomesThreeAndOthersAreRefused) {
    auto t = test::makeTestCore(0);
    DecoderCore& core = t->core;
    setFrame(core, 100.0f, 1.0f, 1.0f);
    EXPECT_EQ(synthFrame(core), 0);
    EXPECT_EQ(core.synthesisMethod, 3);
    EXPECT_EQ(core.synth->fixed->exponent, 8);  // the method-3 path ran: 32768 / 87.6 = 374
    setFrame(core, 100.0f, 1.0f, 1.0f);
    EXPECT_EQ(synthFrame(core), 0);
    EXPECT_EQ(core.synthesisMethod, 3);

    for (std::uint16_t method : {4, 7, 65535}) {
        SCOPED_TRACE(method);
        auto r = test::makeTestCore(method);
        DecoderCore& c = r->core;
        c.blockLength = 123;
        setFrame(c, 100.0f, 1.0f, 1.0f);
        EXPECT_EQ(synthFrame(c), DCMP_E_SYNTH_METHOD);
        EXPECT_EQ(c.synthesisMethod, method);
        EXPECT_EQ(c.blockLength, 123);
        EXPECT_EQ(driver(c).blockLength, 0);
        EXPECT_EQ(c.frameGain, 1.0f);
        EXPECT_EQ(c.harmonicCount, 0);
    }
}

TEST(SynthDriver, GateRefusesOtherCodecs) {
    auto t = test::makeTestCore(1);
    DecoderCore& core = t->core;
    setFrame(core, 100.0f, 1.0f, 1.0f);
    core.stream.codecId = kCodec11k;
    EXPECT_EQ(synthGate(core), DCMP_E_CODEC_FRAME);
    EXPECT_EQ(core.frameGain, 1.0f);
    EXPECT_EQ(driver(core).blockLength, 0);
    core.stream.codecId = kCodec8k;
    EXPECT_EQ(synthGate(core), 0);
    EXPECT_EQ(driver(core).blockLength, 180);
}

TEST(SynthDriver, MethodThreeExponentsAndSignalShift) {
    auto t = test::makeTestCore(3);
    DecoderCore& core = t->core;
    FixedHarmonicState& f = *core.synth->fixed;
    const DriverState& d = driver(core);
    // Log gain 0: g = 0.6, q = 10, headroom shift 3. Amplitudes 2.4 * 0.6 /
    // sqrt(37) on 37 harmonics sum to about 8.76: 32768 / 8.76 = 3741 gives
    // exponent 11. The first frame is held at the initial exponent 0.
    setFrame(core, 100.0f, 1.0f, 0.0f);
    ASSERT_EQ(synthFrame(core), 0);
    EXPECT_EQ(f.exponent, 11);
    EXPECT_EQ(f.prevExponent, 0);
    EXPECT_EQ(d.signalShift, 0);
    std::int32_t mantissaSum = 0;
    for (int k = 0; k < kMaxHarmonics; ++k) mantissaSum += f.mantissa[k];
    float amplitudeSum = 0.0f;
    for (int k = 0; k < 37; ++k) amplitudeSum += d.harmonicAmplitude[k];
    EXPECT_NEAR(mantissaSum, amplitudeSum * 2048.0f, 37.0f);
    for (int k = 37; k < kMaxHarmonics; ++k) EXPECT_EQ(f.mantissa[k], 0);

    setFrame(core, 100.0f, 1.0f, 0.0f);
    ASSERT_EQ(synthFrame(core), 0);
    EXPECT_EQ(d.signalShift, 3);
    const std::int16_t held = f.mantissa[0];

    // Unvoiced: K2 = 0 gives exponent 15 and zero mantissas.
    setFrame(core, 100.0f, 0.0f, 0.0f);
    ASSERT_EQ(synthFrame(core), 0);
    EXPECT_EQ(core.voicedHarmonicCount, 0);
    EXPECT_EQ(f.exponent, 15);
    EXPECT_EQ(f.prevExponent, 11);
    EXPECT_EQ(f.prevMantissa[0], held);
    for (int k = 0; k < kMaxHarmonics; ++k) EXPECT_EQ(f.mantissa[k], 0);
    EXPECT_EQ(d.signalShift, 3);
}

TEST(SynthDriver, AmplitudeExponentFromTheSum) {
    // e halves trunc(32768 / S), at most 13000, down to 1; S of 13000 or
    // more (or 0) gives 0, no voiced harmonic gives 15.
    struct Case {
        std::vector<float> amplitudes;
        std::uint16_t exponent;
        std::int16_t firstMantissa;
    };
    const Case cases[] = {
        {{1.0f, 2.0f, 5.0f}, 12, 4096},   // 32768 / 8 = 4096: 12 halvings
        {{8.001f}, 11, 16386},            // trunc(4095.5): one halving fewer
        {{0.001f}, 13, 8},                // 32768000 limited to 13000
        {{12999.0f}, 1, 25998},           // trunc(2.52) = 2
        {{13000.0f}, 0, 13000},
        {{4.0f}, 13, 32767},              // exactly 32768 saturates
        {{}, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exponent);
        auto t = test::makeTestCore(3);
        DecoderCore& core = t->core;
        FixedHarmonicState& f = *core.synth->fixed;
        f.exponent = 9;
        f.mantissa[0] = 77;
        DriverState& d = driver(core);
        d.signalShift = 4;
        for (int k = 0; k < kMaxHarmonics; ++k) d.harmonicAmplitude[k] = 0.0f;
        for (std::size_t k = 0; k < c.amplitudes.size(); ++k) d.harmonicAmplitude[k] = c.amplitudes[k];
        setAmplitudeMantissas(core, static_cast<int>(c.amplitudes.size()));
        EXPECT_EQ(f.exponent, c.exponent);
        EXPECT_EQ(f.prevExponent, 9);
        EXPECT_EQ(f.prevMantissa[0], 77);
        EXPECT_EQ(f.mantissa[0], c.firstMantissa);
        EXPECT_EQ(d.signalShift, std::min<std::uint16_t>(4, c.exponent));
    }
}

TEST(SynthDriver, HeadroomShiftFollowsTheGain) {
    // g = 0.6 * 10^log gain; q = trunc(6 / g); shift: 3..4 -> 1, 5..8 -> 2,
    // 9..16 -> 3, 17..32 -> 4; q of 2 or less, or g of 6 or more, leave 0.
    struct Case {
        float g;
        std::uint16_t shift;
    };
    const Case cases[] = {{1.8f, 1}, {1.45f, 1}, {1.0f, 2}, {0.7f, 2}, {0.65f, 3}, {0.38f, 3},
                          {0.36f, 3}, {0.34f, 4}, {2.5f, 0}, {7.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.g);
        for (std::uint16_t method : {2, 3}) {
            auto t = test::makeTestCore(method);
            DecoderCore& core = t->core;
            for (int frame = 0; frame < 2; ++frame) {  // the second frame is past the initial exponent
                setFrame(core, 100.0f, 1.0f, std::log10(c.g / 0.6f));
                ASSERT_EQ(synthFrame(core), 0);
            }
            EXPECT_EQ(driver(core).signalShift, method == 3 ? c.shift : 0) << method;
        }
    }
}

// Output of a run of frames through the whole synthesis of one method.
struct Stream {
    std::vector<float> pcm;
    std::vector<int> blockPeak;
};

Stream synthesise(std::uint16_t method, int voicedFrames, int unvoicedFrames, int silentFrames) {
    auto t = test::makeTestCore(method);
    DecoderCore& core = t->core;
    const float lsf[10] = {250, 550, 900, 1300, 1700, 2100, 2500, 2900, 3300, 3650};
    Stream s;
    const int total = voicedFrames + unvoicedFrames + silentFrames;
    for (int f = 0; f < total; ++f) {
        for (int i = 0; i < 10; ++i) core.params->lsf[i] = lsf[i];
        const bool voiced = f < voicedFrames;
        core.pitchFrequency = 100.0f;
        core.voicingFraction = voiced ? 1.0f : 0.0f;
        core.voicingIndex = voiced ? 15 : 0;
        core.frameGain = f < voicedFrames + unvoicedFrames ? 1.8f : -100.0f;
        EXPECT_EQ(synthFrame(core), 0);
        int peak = 0;
        for (int n = 0; n < core.blockLength; ++n) {
            s.pcm.push_back(t->output[n]);
            peak = std::max(peak, std::abs(static_cast<int>(t->output[n])));
        }
        s.blockPeak.push_back(peak);
    }
    return s;
}

double rms(const std::vector<float>& x, int from, int to) {
    double e = 0.0;
    for (int n = from; n < to; ++n) e += static_cast<double>(x[n]) * x[n];
    return std::sqrt(e / (to - from));
}

// Normalised autocorrelation of x[from, to) at a lag.
double correlation(const std::vector<float>& x, int from, int to, int lag) {
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (int n = from; n + lag < to; ++n) {
        xy += static_cast<double>(x[n]) * x[n + lag];
        xx += static_cast<double>(x[n]) * x[n];
        yy += static_cast<double>(x[n + lag]) * x[n + lag];
    }
    return xy / std::sqrt(xx * yy);
}

TEST(SynthDriver, EveryMethodSoundsLikeTheSameSpeech) {
    // 8 voiced frames at 100 Hz, 4 unvoiced, 4 silent (gain 10^-100).
    double voicedLevel[4] = {};
    for (std::uint16_t method = 1; method <= 3; ++method) {
        SCOPED_TRACE(method);
        const Stream s = synthesise(method, 8, 4, 4);
        // Voiced: periodic at the pitch period, 80 samples (lags up to 1.5 periods).
        int bestLag = 0;
        double best = -1.0;
        for (int lag = 40; lag <= 120; ++lag) {
            const double c = correlation(s.pcm, 360, 1440, lag);
            if (c > best) best = c, bestLag = lag;
        }
        EXPECT_EQ(bestLag, 80);
        EXPECT_GT(best, 0.9);
        voicedLevel[method] = rms(s.pcm, 360, 1440);
        EXPECT_GT(voicedLevel[method], 30.0);

        // Blocks join without clicks: no second difference straddling a
        // boundary exceeds those inside the blocks.
        float inside = 0.0f, boundary = 0.0f;
        for (int n = 182; n < 1440; ++n) {
            const float d2 = std::fabs(s.pcm[n] - 2.0f * s.pcm[n - 1] + s.pcm[n - 2]);
            float& worst = n % 180 < 2 ? boundary : inside;
            worst = std::max(worst, d2);
        }
        EXPECT_LE(boundary, inside);

        // Unvoiced: noise, audible and not periodic at the old pitch.
        EXPECT_GT(rms(s.pcm, 9 * 180, 12 * 180), 10.0);
        EXPECT_LT(std::fabs(correlation(s.pcm, 9 * 180, 12 * 180, 80)), 0.5);

        // Silence after the fade-out block. The fixed-point filter may settle
        // on a small constant (its shifts round toward minus infinity); it
        // stays far below hearing.
        for (int f = 13; f < 16; ++f) EXPECT_LE(s.blockPeak[f], method == 1 ? 0 : 8) << f;
    }
    // The fixed-point methods play at 0.6 times the level of method 1.
    EXPECT_NEAR(voicedLevel[2] / voicedLevel[1], 0.6, 0.15);
    EXPECT_NEAR(voicedLevel[3] / voicedLevel[1], 0.6, 0.15);
}

TEST(SynthDriver, NoAllocationPerFrame) {
    for (std::uint16_t method = 1; method <= 3; ++method) {
        auto t = test::makeTestCore(method);
        DecoderCore& core = t->core;
        setFrame(core, 120.0f, 0.6f, 1.5f);
        synthFrame(core);  // tables built on first use
        const long before = platform::allocationCount();
        for (int frame = 0; frame < 5; ++frame) {
            setFrame(core, 120.0f + frame, frame % 2 ? 0.0f : 0.8f, 1.5f);
            ASSERT_EQ(synthFrame(core), 0);
        }
        EXPECT_EQ(platform::allocationCount(), before) << method;
    }
}

}  // namespace
}  // namespace zorvik
