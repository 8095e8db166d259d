#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/synth_core.h"
#include "synth/oscillator_tables.h"

namespace zorvik {
namespace {

TEST(OscillatorTables, SineAndSquares) {
    const float* sine = sineTable();
    EXPECT_EQ(sine, sineTable());
    EXPECT_EQ(sine[0], 0.0f);
    EXPECT_EQ(sine[512], 1.0f);
    EXPECT_EQ(sine[1536], -1.0f);
    EXPECT_NEAR(sine[1024], 0.0f, 1e-7f);
    EXPECT_FLOAT_EQ(sine[256], 0.70710678f);
    EXPECT_FLOAT_EQ(sine[2047], -0.0030679568f);
    EXPECT_EQ(squaresTable[0], 0.0f);
    EXPECT_EQ(squaresTable[3], 9.0f);
    EXPECT_EQ(squaresTable[899], 808201.0f);
}

TEST(OscillatorTables, PhaseJitterTable) {
    const float lead[] = {-2.71546f, 1.938296f, -0.234001f, -0.988811f, 1.885547f, -2.970927f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(phaseJitterTable[i], lead[i]) << i;
    EXPECT_EQ(*std::min_element(phaseJitterTable.begin(), phaseJitterTable.end()), -3.140883f);
    EXPECT_EQ(*std::max_element(phaseJitterTable.begin(), phaseJitterTable.end()), 3.116992f);

    // Spread evenly: eight equal bins of the range hold 40 entries each, give or take one.
    int bins[8] = {};
    for (float r : phaseJitterTable) {
        const int b = std::min(7, static_cast<int>((r + 3.140883f) / (3.116992f + 3.140883f) * 8.0f));
        ++bins[b];
    }
    for (int b : bins) EXPECT_NEAR(b, 40, 2);
    // In no order: not sorted, and neighbours are not mostly close.
    EXPECT_FALSE(std::is_sorted(phaseJitterTable.begin(), phaseJitterTable.end()));
    int rising = 0;
    for (int i = 1; i < kPhaseJitterCount; ++i) rising += phaseJitterTable[i] > phaseJitterTable[i - 1];
    EXPECT_GT(rising, 120);
    EXPECT_LT(rising, 200);
}

// Runs the noise and the oscillator stages block by block with the block
// geometry of the driver, amplitudes and voicing set by hand.
struct BankRun {
    std::unique_ptr<test::TestCore> t = test::makeTestCore(1);
    DecoderCore& core = t->core;
    OscillatorState& osc = buffers(core).oscillator;
    std::vector<float> voiced;      // every block's voiced buffer, in order
    std::vector<float> excitation;

    explicit BankRun(float timeScale = 1.0f) {
        core.timeScale = timeScale;
        setBlockGeometry(core);
        core.frameGain = 8.0f;
    }
    int length() const { return t->buffers->driver.blockLength; }
    int half() const { return t->buffers->driver.halfSpan; }

    // One block; amplitudes[k] for harmonic k + 1, the rest 0.
    void block(float pitchPeriod, int voicingIndex, const std::vector<float>& amplitudes, int k1) {
        DriverState& d = driver(core);
        d.pitchPeriod = pitchPeriod;
        core.voicingIndex = static_cast<std::int16_t>(voicingIndex);
        for (int k = 0; k < kMaxHarmonics; ++k) d.harmonicAmplitude[k] = k < static_cast<int>(amplitudes.size()) ? amplitudes[k] : 0.0f;
        noiseExcitation(k1, core);
        oscillatorBank(k1, core);
        voiced.insert(voiced.end(), osc.voiced, osc.voiced + length());
        excitation.insert(excitation.end(), osc.excitation, osc.excitation + length());
    }
};

std::vector<float> falling(int count) {
    std::vector<float> a(count);
    for (int k = 0; k < count; ++k) a[k] = 300.0f / static_cast<float>(k + 1);
    return a;
}

float maxPeriodicError(const std::vector<float>& x, int from, int period) {
    float worst = 0.0f;
    for (std::size_t n = from; n + period < x.size(); ++n) worst = std::max(worst, std::fabs(x[n + period] - x[n]));
    return worst;
}

TEST(OscillatorBank, InitialState) {
    OscillatorState s;
    s.prevFundamental = 1.0f;
    s.jitterPosition = 9;
    s.phaseTrack[3] = 5.0f;
    initOscillatorState(s);
    EXPECT_EQ(s.prevFundamental, 0.062f);
    EXPECT_EQ(s.prevVoicedCount, 47);
    EXPECT_EQ(s.jitterPosition, 0);
    EXPECT_EQ(s.phaseTrack[3], 0.0f);
}

TEST(OscillatorBank, ConstantFullyVoicedPitchIsPeriodicAfterTheFirstBlock) {
    // P = 80: K1 = 37, Kv = 37, 0.75 K1 = 27.75; voicing index 15 gives U = 0.
    BankRun run;
    for (int b = 0; b < 6; ++b) run.block(80.0f, 15, falling(27), 37);
    // Periodic up to the sine table's resolution: the phase increments are
    // rounded, so an index may land one table step off on any harmonic.
    float oneStepEachHarmonic = 0.0f;
    for (float a : falling(27)) oneStepEachHarmonic += a * 6.2831853f / 2048.0f;
    EXPECT_LT(maxPeriodicError(run.voiced, 180, 80), oneStepEachHarmonic);
    // The level is that of the harmonics (peak of the sum well above the error).
    float peak = 0.0f;
    for (std::size_t n = 180; n < run.voiced.size(); ++n) peak = std::max(peak, std::fabs(run.voiced[n]));
    EXPECT_GT(peak, 300.0f);
    // Excitation = voiced * 2.4 (the silent noise table adds nothing).
    for (std::size_t n = 0; n < run.voiced.size(); ++n) {
        const float expected = run.voiced[n] * 2.4f;
        ASSERT_EQ(run.excitation[n], expected) << n;
    }

    // Harmonics from 0.75 K1 up take new random phases every block.
    BankRun jittered;
    for (int b = 0; b < 6; ++b) jittered.block(80.0f, 15, falling(37), 37);
    EXPECT_GT(maxPeriodicError(jittered.voiced, 180, 80), 5.0f * oneStepEachHarmonic);
}

TEST(OscillatorBank, UnvoicedFrameLeavesOnlyNoise) {
    BankRun run;
    run.block(80.0f, 15, falling(20), 37);
    run.block(80.0f, 15, falling(20), 37);
    run.block(80.0f, 0, {}, 37);  // Kv = 0: the old harmonics fade out in the first segment
    run.block(80.0f, 0, {}, 37);
    const NoiseState& noise = buffers(run.core).noise;
    const float* v2 = run.voiced.data() + 2 * 180;
    float fading = 0.0f;
    for (int n = 0; n < 65; ++n) fading = std::max(fading, std::fabs(v2[n]));
    EXPECT_GT(fading, 100.0f);
    for (int n = 115; n < 180; ++n) ASSERT_EQ(v2[n], 0.0f) << n;
    for (int n = 0; n < 180; ++n) {
        ASSERT_EQ(run.voiced[3 * 180 + n], 0.0f) << n;
        ASSERT_EQ(run.excitation[3 * 180 + n], noise.noise[n]) << n;
    }
}

TEST(OscillatorBank, HarmonicsThatStopOrStartFadeOverOneSegment) {
    // P = 80: voicing index 12 gives Kv = 30, index 8 gives Kv = 20.
    // Only harmonics 21..30 carry amplitude.
    std::vector<float> upper(30, 0.0f);
    for (int k = 20; k < 30; ++k) upper[k] = 50.0f;

    BankRun ending;
    ending.block(80.0f, 12, upper, 37);
    ending.block(80.0f, 12, upper, 37);
    ending.block(80.0f, 8, upper, 37);  // harmonics 21..30 end: only the old segment has them
    ASSERT_EQ(ending.osc.prevVoicedCount, 20);
    const float* e = ending.voiced.data() + 2 * 180;
    float before = 0.0f;
    for (int n = 0; n < 65; ++n) before = std::max(before, std::fabs(e[n]));
    EXPECT_GT(before, 50.0f);
    for (int n = 115; n < 180; ++n) ASSERT_EQ(e[n], 0.0f) << n;

    BankRun starting;
    starting.block(80.0f, 8, upper, 37);
    starting.block(80.0f, 8, upper, 37);
    starting.block(80.0f, 12, upper, 37);  // harmonics 21..30 start: only the new segment has them
    const float* s = starting.voiced.data() + 2 * 180;
    for (int n = 0; n < 65; ++n) ASSERT_EQ(s[n], 0.0f) << n;
    float after = 0.0f;
    for (int n = 115; n < 180; ++n) after = std::max(after, std::fabs(s[n]));
    EXPECT_GT(after, 50.0f);
}

TEST(OscillatorBank, PitchJumpsCrossFadeAndSmallChangesGlide) {
    // One harmonic goes from amplitude 100 to 200. A glide ramps the amplitude
    // over the whole block; a cross-fade plays the old sinusoid at exactly 100
    // in the first segment. Samples 20..64 hold more than half a period.
    struct Case {
        float fromPeriod, toPeriod;
        int harmonic;
        bool crossFade;
    };
    const Case cases[] = {
        {80.0f, 60.0f, 0, true},    // fundamental up by more than 10 %: all cross-fade
        {80.0f, 60.0f, 20, true},
        {80.0f, 78.0f, 0, false},   // small change: all glide
        {80.0f, 78.0f, 20, false},
        {24.3f, 22.0f, 0, false},   // change of 0.025 rad/sample or more, under 10 %:
        {24.3f, 22.0f, 7, false},   // harmonics 1..8 glide,
        {24.3f, 22.0f, 9, true},    // harmonics 9 and up cross-fade
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fromPeriod << " -> " << c.toPeriod << " harmonic " << c.harmonic + 1);
        auto k1Of = [](float p) { return static_cast<int>(std::trunc(p * 0.5f + 0.25f) * 0.9254f); };
        std::vector<float> before(c.harmonic + 1, 0.0f), after(c.harmonic + 1, 0.0f);
        before[c.harmonic] = 100.0f;
        after[c.harmonic] = 200.0f;
        BankRun run;
        run.block(c.fromPeriod, 15, before, k1Of(c.fromPeriod));
        run.block(c.fromPeriod, 15, before, k1Of(c.fromPeriod));
        run.block(c.toPeriod, 15, after, k1Of(c.toPeriod));
        ASSERT_GT(run.osc.prevVoicedCount, c.harmonic);
        const float* v = run.voiced.data() + 2 * 180;
        float firstSegment = 0.0f;
        for (int n = 20; n < 65; ++n) firstSegment = std::max(firstSegment, std::fabs(v[n]));
        if (c.crossFade) {
            EXPECT_LE(firstSegment, 100.0f);
            EXPECT_GT(firstSegment, 90.0f);
        } else {
            EXPECT_GT(firstSegment, 105.0f);
        }
    }
}

TEST(OscillatorBank, JitterWindowWrapsOnlyWhenTheRunWouldPassTheEnd) {
    EXPECT_EQ(phaseJitterStart(300, 30), 10);
    EXPECT_EQ(phaseJitterStart(290, 30), 0);   // 320 is past the last entry
    EXPECT_EQ(phaseJitterStart(289, 30), 289);
    EXPECT_EQ(phaseJitterStart(0, 0), 0);

    // Voicing index 12 at P = 80: Kv = 30, K1 = 37, U = 7/37; K1 div 4 = 9.
    BankRun run;
    run.osc.jitterPosition = 300;
    run.block(80.0f, 12, falling(30), 37);
    EXPECT_EQ(run.osc.jitterPosition, 40);
    const float share = 7.0f / 37.0f;
    for (int k = 0; k < 30; ++k) {
        const float offset = run.osc.prevPhase[k] - run.osc.phaseTrack[k];
        const float r = phaseJitterTable[10 + k];
        const float expected = k < 9 ? 0.0f : (k < 28 ? r * share : r);
        EXPECT_NEAR(offset, expected, 1e-4f) << k;
    }
    for (int k = 30; k < kMaxHarmonics; ++k) EXPECT_EQ(run.osc.prevPhase[k], 0.0f) << k;
}

TEST(OscillatorBank, PhaseTracksWrapOnlyInNearlyUnvoicedFrames) {
    for (int voicing : {0, 1, 2}) {
        BankRun run;
        for (int k = 0; k < kMaxHarmonics; ++k) run.osc.phaseTrack[k] = 4194400.0f + 1000.0f * k;
        run.block(80.0f, voicing, {}, 37);
        const float blockAdvance = (6.283185306f / 80.0f + 0.062f) * 90.0f;
        for (int k = 0; k < kMaxHarmonics; k += 7) {
            const float track = run.osc.phaseTrack[k];
            if (voicing <= 1) {
                EXPECT_GE(track, 0.0f) << voicing << " " << k;
                EXPECT_LT(track, 6.3f + (k + 1) * blockAdvance + 1.0f) << voicing << " " << k;
            } else {
                EXPECT_GT(track, 4194304.0f) << k;
            }
        }
    }
}

TEST(OscillatorBank, LongVoicedStretchPastTheIntegerRangeStillSounds) {
    // Voiced frames never wrap the tracks: after minutes of voicing the
    // phase in table steps passes 2^31 (6.6e6 rad) and must still index the
    // table instead of overflowing.
    BankRun run;
    for (int k = 0; k < kMaxHarmonics; ++k) run.osc.phaseTrack[k] = run.osc.prevPhase[k] = 7.0e6f + 1.0e5f * k;
    run.osc.prevFundamental = 6.283185306f / 80.0f;
    run.osc.prevVoicedCount = 37;
    for (int k = 0; k < 10; ++k) run.osc.prevAmplitude[k] = 100.0f;
    run.block(80.0f, 15, std::vector<float>(10, 100.0f), 37);
    float peak = 0.0f;
    for (float x : run.voiced) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 300.0f);
}

// A click is a jump: it shows in the second difference, which for a smooth
// sum of harmonics stays bounded by its curvature. The second differences
// that straddle a block boundary must not exceed those inside the blocks.
void expectSmoothJoins(const std::vector<float>& x, int length) {
    float inside = 0.0f, boundary = 0.0f;
    for (std::size_t n = 2; n < x.size(); ++n) {
        const float d2 = std::fabs(x[n] - 2.0f * x[n - 1] + x[n - 2]);
        const bool straddles = n % length == 0 || n % length == 1;
        float& worst = straddles ? boundary : inside;
        worst = std::max(worst, d2);
    }
    EXPECT_GT(inside, 1.0f);
    EXPECT_LE(boundary, inside);
}

std::vector<float> smooth(int count) {
    std::vector<float> a(count);
    for (int k = 0; k < count; ++k) a[k] = 300.0f / static_cast<float>((k + 1) * (k + 1));
    return a;
}

TEST(OscillatorBank, SteadyAndChangingFramesJoinWithoutClicks) {
    struct Case {
        const char* name;
        std::vector<float> periods;
        float timeScale;
    };
    const Case cases[] = {
        {"steady", {80, 80, 80, 80, 80, 80}, 1.0f},
        {"gliding", {80, 78, 76, 74, 72, 70}, 1.0f},
        {"jumping", {80, 60, 80, 100, 64, 80}, 1.0f},
        {"stretched", {80, 80, 76, 76, 80, 80}, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BankRun run(c.timeScale);
        for (float p : c.periods) {
            const int k1 = static_cast<int>(std::trunc(p * 0.5f + 0.25f) * 0.9254f);
            run.block(p, 15, smooth(10), k1);
        }
        // Skip the first block (fade-in from silence).
        expectSmoothJoins(std::vector<float>(run.voiced.begin() + run.length(), run.voiced.end()), run.length());
    }
}

}  // namespace
}  // namespace zorvik
