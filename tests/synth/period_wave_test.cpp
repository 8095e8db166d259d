#include "synth/period_wave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "support/synth_core.h"
#include "synth/period_wave_tables.h"

namespace zorvik {
namespace {

using test::makeTestCore;
using test::TestCore;

constexpr double kTwoPi = 6.283185307179586;

// One frame as the driver leaves it for the method-2 stage at unit time
// scale: `voiced` harmonics of equal amplitude.
void nextFrame(TestCore& t, float pitch, int voiced, float voicing, float amplitude) {
    DriverState& d = t.buffers->driver;
    d.blockLength = 180;
    d.overlapLength = 50;
    d.halfSpan = 115;
    d.pitchPeriod = 8000.0f / pitch;
    for (int h = 0; h < kMaxHarmonics; ++h) d.harmonicAmplitude[h] = h < voiced ? amplitude : 0.0f;
    t.core.pitchFrequency = pitch;
    t.core.voicingFraction = voicing;
    t.core.voicedHarmonicCount = static_cast<std::uint16_t>(voiced);
}

int peak(const std::int16_t* x, int from, int to) {
    int m = 0;
    for (int i = from; i < to; ++i) m = std::max(m, std::abs(static_cast<int>(x[i])));
    return m;
}

// Distances between successive sign changes: half periods of a sine.
std::vector<int> halfPeriods(const std::int16_t* x, int count) {
    std::vector<int> crossings;
    for (int i = 1; i < count; ++i) {
        if ((x[i - 1] < 0) != (x[i] < 0)) crossings.push_back(i);
    }
    std::vector<int> spans;
    for (std::size_t i = 1; i < crossings.size(); ++i) spans.push_back(crossings[i] - crossings[i - 1]);
    return spans;
}

TEST(PeriodWaveTables, TrigonometricTablesTruncate) {
    for (int i = 0; i < kWaveTrigSize; ++i) {
        ASSERT_EQ(waveCosTable[i], static_cast<std::int32_t>(65536.0 * std::cos(kTwoPi * i / 1024))) << i;
        ASSERT_EQ(waveSinTable[i], static_cast<std::int32_t>(65536.0 * std::sin(kTwoPi * i / 1024))) << i;
    }
    const std::array<std::int32_t, 16> cosines{65536, 64276, 60547, 54491, 46340, 36409, 25079, 12785,
                                               0,     -12785, -25079, -36409, -46340, -54491, -60547, -64276};
    for (int k = 0; k < kFftTwiddles; ++k) {
        EXPECT_EQ(fftTwiddleCos[k], cosines[k]) << k;
        EXPECT_EQ(fftTwiddleSin[k], waveSinTable[32 * k]) << k;
    }
}

TEST(PeriodWaveTables, PreEmphasisAndKernel) {
    EXPECT_NEAR(preEmphasisTable[0], 1.0004017f, 1e-7f);
    EXPECT_NEAR(preEmphasisTable[30], 1.4824060f, 1e-6f);
    EXPECT_TRUE(std::is_sorted(preEmphasisTable.begin(), preEmphasisTable.end()));

    EXPECT_EQ(splineKernel[0], (std::array<std::int16_t, 4>{42, 170, 42, 0}));
    EXPECT_EQ(splineKernel[32], (std::array<std::int16_t, 4>{5, 122, 122, 5}));
    for (int p = 0; p < kKernelRows; ++p) {
        const int sum = splineKernel[p][0] + splineKernel[p][1] + splineKernel[p][2] + splineKernel[p][3];
        EXPECT_GE(sum, 253) << "row " << p;  // four weights summing to 256, each rounded down
        EXPECT_LE(sum, 256) << "row " << p;
        for (int j = 0; j < 4; ++j) EXPECT_GE(splineKernel[p][j], 0) << "row " << p;
        // Mirror rows hold the same weights in reverse, within rounding.
        if (p > 0) {
            EXPECT_NEAR(splineKernel[p][0], splineKernel[64 - p][3], 1) << "row " << p;
        }
    }
}

TEST(PeriodWave, SingleHarmonicIsOnePeriodOfASine) {
    std::array<float, 31> amplitudes{};
    amplitudes[0] = 1000.0f;
    std::array<std::uint16_t, 31> offsets{};
    offsets.fill(768);
    std::array<std::int16_t, 68> wave{};
    buildPeriodWave(amplitudes.data(), 1, offsets.data(), wave.data());
    EXPECT_FLOAT_EQ(amplitudes[0], 1000.0f * preEmphasisTable[0]) << "pre-emphasised in place";
    for (int i = 0; i < 64; ++i) {
        EXPECT_NEAR(wave[1 + i], 1000.0 * 1.0004017 * std::sin(kTwoPi * i / 64), 2.0) << i;
    }
    EXPECT_EQ(wave[0], wave[64]);
    EXPECT_EQ(wave[65], wave[1]);
    EXPECT_EQ(wave[66], wave[2]);
    EXPECT_EQ(wave[67], wave[3]);
}

TEST(PeriodWave, TableIsTheSumOfTheHarmonics) {
    std::array<float, 31> amplitudes{};
    std::array<std::uint16_t, 31> offsets{};
    std::array<double, 31> expectedAmplitude{};
    for (int h = 0; h < 31; ++h) {
        amplitudes[h] = 100.0f + 37.0f * static_cast<float>((h * 7) % 11);
        offsets[h] = static_cast<std::uint16_t>((h * 397 + 51) % 2048);  // above 1023 too
        expectedAmplitude[h] = amplitudes[h] * static_cast<double>(preEmphasisTable[h]);
    }
    std::array<std::int16_t, 68> wave{};
    buildPeriodWave(amplitudes.data(), 31, offsets.data(), wave.data());
    double worst = 0.0;
    for (int i = 0; i < 64; ++i) {
        double sample = 0.0;
        for (int h = 0; h < 31; ++h) {
            sample += expectedAmplitude[h] * std::cos(kTwoPi * (h + 1) * i / 64 + kTwoPi * (offsets[h] % 1024) / 1024);
        }
        worst = std::max(worst, std::abs(wave[1 + i] - sample));
    }
    // The pre-emphasised sum is about 10000, which leaves the scale at 1; the
    // truncations of the amplitudes, the packing and the butterflies then
    // cost up to a few units per harmonic. A wrong bin, sign or twiddle would
    // cost hundreds.
    EXPECT_LT(worst, 60.0);
}

// The table written out with the transform in its recursive form: two
// half-size transforms, then the twiddled butterflies, products in 64 bits
// wrapped to 32 before their shift, every value kept in 16 bits.
struct Bin {
    std::int16_t re, im;
};

std::int32_t wrapTo32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

void referenceFft(const Bin* in, int stride, int count, Bin* out) {
    if (count == 1) {
        out[0] = in[0];
        return;
    }
    const int half = count / 2;
    referenceFft(in, 2 * stride, half, out);
    referenceFft(in + stride, 2 * stride, half, out + half);
    for (int k = 0; k < half; ++k) {
        const std::int64_t c = fftTwiddleCos[k * 32 / count];
        const std::int64_t s = fftTwiddleSin[k * 32 / count];
        const Bin even = out[k];
        const Bin odd = out[k + half];
        const std::int32_t wr = wrapTo32(odd.re * c + odd.im * s) >> 16;
        const std::int32_t wi = wrapTo32(odd.im * c - odd.re * s) >> 16;
        out[k] = {static_cast<std::int16_t>(even.re + wr), static_cast<std::int16_t>(even.im + wi)};
        out[k + half] = {static_cast<std::int16_t>(even.re - wr), static_cast<std::int16_t>(even.im - wi)};
    }
}

std::array<std::int16_t, 68> referencePeriodWave(std::array<float, 31> amplitudes, int count,
                                                 const std::array<std::uint16_t, 31>& offsets) {
    float sum = 0.0f;
    for (int h = 0; h < count; ++h) {
        amplitudes[h] *= preEmphasisTable[h];
        sum += amplitudes[h];
    }
    int shift = 0;
    float scale = 28000.0f / sum;
    if (sum < 28000.0f) {
        int exponent = 0;
        std::frexp(sum, &exponent);
        shift = 14 - exponent;
        scale = std::ldexp(1.0f, shift);
    }
    Bin bins[32] = {};
    auto add = [](Bin& b, std::int64_t re, std::int64_t im) {
        b.re = static_cast<std::int16_t>(b.re + re);
        b.im = static_cast<std::int16_t>(b.im + im);
    };
    for (int h = 0; h < count; ++h) {
        const int k = h + 1;
        const int phi = offsets[h] % 1024;
        const std::int64_t a = static_cast<std::int16_t>(static_cast<std::int32_t>(amplitudes[h] * scale)) >> 1;
        const std::int64_t re = (waveCosTable[phi] * a) >> 16;
        const std::int64_t im = (-waveSinTable[phi] * a) >> 16;
        add(bins[k], re, im);
        add(bins[31 - h], re, -im);
        const std::int64_t c = waveCosTable[16 * k];
        const std::int64_t sn = -waveSinTable[16 * k];
        const std::int64_t p = wrapTo32(c * re - sn * im) >> 16;
        const std::int64_t q = wrapTo32(sn * re + c * im) >> 16;
        add(bins[k], -q, p);
        add(bins[31 - h], q, p);
    }
    Bin out[32];
    referenceFft(bins, 1, 32, out);
    std::array<std::int16_t, 68> wave{};
    for (int m = 0; m < 32; ++m) {
        std::int32_t pair[2] = {out[m].re, out[m].im};
        for (int j = 0; j < 2; ++j) {
            std::int32_t v = pair[j];
            if (scale != 1.0f) v = shift > 0 ? v >> std::min(shift, 31) : v * (1 << -shift);
            wave[1 + 2 * m + j] = static_cast<std::int16_t>(v);
        }
    }
    wave[0] = wave[64];
    for (int i = 0; i < 3; ++i) wave[65 + i] = wave[1 + i];
    return wave;
}

// Holds the stage to its baseline builds for the life of the object.
struct BaselineBuild {
    explicit BaselineBuild(bool force) { forceBaselinePeriodWave(force); }
    ~BaselineBuild() { forceBaselinePeriodWave(false); }
};

// Random spectra, quiet and loud (sums far above the 28000 limit, where the
// bins and butterflies wrap), every harmonic count, offsets above one turn.
TEST(PeriodWave, TableMatchesTheRecursiveTransformBitForBit) {
    for (const bool avx2 : {false, true}) {
        if (avx2 && !periodWaveHasAvx2()) continue;
        const BaselineBuild build(!avx2);
        std::mt19937 rng(32);
        std::uniform_int_distribution<int> offset(0, 2047), count(0, 31);
        std::uniform_real_distribution<float> level(0.0f, 1.0f);
        const float peaks[] = {3.0f, 400.0f, 5000.0f, 30000.0f, 200000.0f};
        for (int round = 0; round < 200; ++round) {
            std::array<float, 31> amplitudes{};
            std::array<std::uint16_t, 31> offsets{};
            const float peak = peaks[round % 5];
            for (int h = 0; h < 31; ++h) {
                amplitudes[h] = peak * level(rng);
                offsets[h] = static_cast<std::uint16_t>(offset(rng));
            }
            const int n = round < 32 ? round : count(rng);
            const std::array<std::int16_t, 68> want = referencePeriodWave(amplitudes, n, offsets);
            std::array<std::int16_t, 68> wave{};
            buildPeriodWave(amplitudes.data(), n, offsets.data(), wave.data());
            ASSERT_EQ(wave, want) << (avx2 ? "AVX2" : "baseline") << " round " << round << " harmonics " << n;
        }
    }
}

TEST(PeriodWave, ScalesLoudSumsTo28000) {
    struct Case {
        float perHarmonic;  // four harmonics in phase: sample 0 is their pre-emphasised sum
        double expectedPeak;
    };
    const Case cases[] = {
        {250.0f, 1000.0 * 1.0030},    // scaled up by 2^4 for precision, then back
        {5000.0f, 20000.0 * 1.0030},  // scaled by 1/2, then back up
        {10000.0f, 28000.0},          // limited
    };
    for (const Case& c : cases) {
        std::array<float, 31> amplitudes{};
        std::fill_n(amplitudes.begin(), 4, c.perHarmonic);
        std::array<std::uint16_t, 31> offsets{};
        std::array<std::int16_t, 68> wave{};
        buildPeriodWave(amplitudes.data(), 4, offsets.data(), wave.data());
        EXPECT_NEAR(wave[1], c.expectedPeak, c.expectedPeak * 0.002) << c.perHarmonic;
        EXPECT_EQ(peak(wave.data(), 1, 65), wave[1]) << c.perHarmonic;
        EXPECT_LE(wave[1], 28000);
    }
}

TEST(PeriodWave, TinyAmplitudesGiveASilentTable) {
    // A sum of 1e-7 asks for a shift of 37: held to 31, the table is silent
    // (0 or -1) instead of shifting past the width of the value.
    std::array<float, 31> amplitudes{};
    amplitudes[0] = 1e-7f;
    std::array<std::uint16_t, 31> offsets{};
    offsets.fill(768);
    std::array<std::int16_t, 68> wave{};
    buildPeriodWave(amplitudes.data(), 1, offsets.data(), wave.data());
    for (int i = 0; i < 68; ++i) {
        EXPECT_GE(wave[i], -1) << i;
        EXPECT_LE(wave[i], 0) << i;
    }
}

TEST(PeriodWave, WavetableReadInterpolatesAndAdvancesQuadratically) {
    std::array<std::int16_t, 68> wave{};
    for (int i = 0; i < 64; ++i) wave[1 + i] = static_cast<std::int16_t>(100 * i);
    wave[0] = wave[64];
    for (int i = 0; i < 3; ++i) wave[65 + i] = wave[1 + i];

    std::array<std::int16_t, 4> out{};
    std::uint32_t phase = 0;
    wavetableRead(out.data(), 4, wave.data(), 63, 0, 65536, phase);
    EXPECT_EQ(out[0], (42 * 6300 + 170 * 0 + 42 * 100) >> 8);  // position 0 reads sample 63 before it
    EXPECT_EQ(out[1], (42 * 0 + 170 * 100 + 42 * 200) >> 8);
    EXPECT_EQ(out[3], (42 * 200 + 170 * 300 + 42 * 400) >> 8);
    EXPECT_EQ(phase, 4u * 65536u);

    // Half a position in: the symmetric row 32.
    phase = 5u * 65536u + 32768u;
    wavetableRead(out.data(), 1, wave.data(), 63, 0, 0, phase);
    EXPECT_EQ(out[0], (5 * 400 + 122 * 500 + 122 * 600 + 5 * 700) >> 8);

    // Phase after n samples: phase0 + n*s0 + n*n*d, also with a falling step.
    phase = 1000;
    wavetableRead(out.data(), 4, wave.data(), 63, -7, 30000, phase);
    EXPECT_EQ(phase, 1000u + 4u * 30000u - 16u * 7u);
}

// The read written out sample by sample, the phase after i samples as
// phase0 + i*s0 + i*i*d modulo 2^32.
std::vector<std::int16_t> referenceRead(int count, const std::array<std::int16_t, 68>& wave, std::int32_t step,
                                        std::int32_t start, std::uint32_t phase0, std::uint32_t& phaseOut) {
    std::vector<std::int16_t> out;
    for (std::uint64_t i = 0; i <= static_cast<std::uint64_t>(count); ++i) {
        const auto p = static_cast<std::uint32_t>(phase0 + i * static_cast<std::uint32_t>(start) +
                                                  i * i * static_cast<std::uint32_t>(step));
        if (i == static_cast<std::uint64_t>(count)) {
            phaseOut = p;
            break;
        }
        const int position = static_cast<int>((p >> 16) & 63);
        const auto& taps = splineKernel[(p & 65535) >> 10];
        std::int32_t sum = 0;
        for (int j = 0; j < 4; ++j) sum += taps[j] * wave[position + j];
        out.push_back(static_cast<std::int16_t>(sum >> 8));
    }
    return out;
}

// Random tables over the whole 16-bit range, every third one crowded with
// its extremes; random phases, pitches and sweeps both ways, and counts that
// leave every remainder of four.
TEST(PeriodWave, WavetableReadMatchesTheSampleBySampleReference) {
    for (const bool avx2 : {false, true}) {
        if (avx2 && !periodWaveHasAvx2()) continue;
        const BaselineBuild build(!avx2);
        std::mt19937 rng(64);
        std::uniform_int_distribution<int> sample(-32768, 32767), extreme(0, 3), count(0, 131);
        std::uniform_int_distribution<std::uint32_t> phase;
        std::uniform_int_distribution<std::int32_t> start(0, 300000), step(-400, 400);
        for (int round = 0; round < 300; ++round) {
            std::array<std::int16_t, 68> wave{};
            for (int i = 0; i < 64; ++i) {
                const int e = extreme(rng);
                const int extremeValue = e == 1 ? -32768 : 32767;
                wave[1 + i] = static_cast<std::int16_t>(round % 3 == 0 && e > 0 ? extremeValue : sample(rng));
            }
            wave[0] = wave[64];
            for (int i = 0; i < 3; ++i) wave[65 + i] = wave[1 + i];
            const int n = round < 8 ? round : count(rng);
            const std::uint32_t phase0 = phase(rng);
            const std::int32_t s0 = start(rng);
            const std::int32_t d = round % 4 == 1 ? 0 : step(rng);

            std::uint32_t wantPhase = 0;
            const std::vector<std::int16_t> want = referenceRead(n, wave, d, s0, phase0, wantPhase);
            std::vector<std::int16_t> got(static_cast<std::size_t>(n) + 1, 12345);
            std::uint32_t p = phase0;
            wavetableRead(got.data(), n, wave.data(), 63, d, s0, p);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(got[i], want[i]) << (avx2 ? "AVX2" : "baseline") << " round " << round << " sample " << i;
            }
            EXPECT_EQ(got[n], 12345) << "writes past the count";
            EXPECT_EQ(p, wantPhase) << round;
        }
    }
    // A flat table at either extreme under the symmetric row (taps summing
    // to 254): the sum is exact and shifted down, not saturated or rounded.
    std::array<std::int16_t, 68> flat{};
    for (const std::int16_t v : {std::int16_t{-32768}, std::int16_t{32767}}) {
        flat.fill(v);
        std::array<std::int16_t, 8> out{};
        std::uint32_t p = 32768;
        wavetableRead(out.data(), 8, flat.data(), 63, 0, 65536, p);
        for (const std::int16_t x : out) EXPECT_EQ(x, (254 * v) >> 8) << v;
    }
}

TEST(PeriodWave, SmallPitchChangeSweepsLargeOneJumps) {
    const float threshold = 40.0f / (0.03f * 8000.0f * 8000.0f);
    WaveIncrements oldSegment{};
    WaveIncrements newSegment{};
    segmentIncrements(100.0f / 8000.0f, 130.0f / 8000.0f, 180, threshold, oldSegment, newSegment);
    EXPECT_EQ(oldSegment.start, 52428);
    EXPECT_EQ(oldSegment.step, 43);
    EXPECT_EQ(newSegment.start, 52428) << "the new segment restarts the sweep from 100 Hz";
    EXPECT_EQ(newSegment.step, 43);

    segmentIncrements(100.0f / 8000.0f, 170.0f / 8000.0f, 180, threshold, oldSegment, newSegment);
    EXPECT_EQ(oldSegment.start, 52428);
    EXPECT_EQ(oldSegment.step, 0);
    EXPECT_EQ(newSegment.start, 89128);
    EXPECT_EQ(newSegment.step, 0);
}

TEST(PeriodWave, PitchOfTheTwoSegments) {
    // 100 -> 170 Hz: old segment at 100 Hz, new at 170 Hz.
    auto jump = makeTestCore(2);
    nextFrame(*jump, 100.0f, 1, 1.0f, 8000.0f);
    periodWaveSynth(jump->core);
    nextFrame(*jump, 170.0f, 1, 1.0f, 8000.0f);
    periodWaveSynth(jump->core);
    for (int span : halfPeriods(jump->buffers->oldVoiced16, 115)) EXPECT_NEAR(span, 40, 1);
    for (int span : halfPeriods(jump->buffers->newVoiced16, 115)) EXPECT_NEAR(span, 23.5, 1);

    // 100 -> 130 Hz: the new segment starts again from 100 Hz and rises.
    auto sweep = makeTestCore(2);
    nextFrame(*sweep, 100.0f, 1, 1.0f, 8000.0f);
    periodWaveSynth(sweep->core);
    nextFrame(*sweep, 130.0f, 1, 1.0f, 8000.0f);
    periodWaveSynth(sweep->core);
    const std::vector<int> spans = halfPeriods(sweep->buffers->newVoiced16, 115);
    ASSERT_GE(spans.size(), 2u);
    EXPECT_NEAR(spans.front(), 39, 2);
    EXPECT_LT(spans.back(), spans.front());
}

TEST(PeriodWave, SteadyPitchPlaysOneContinuousWave) {
    // Eight voiced harmonics, so that only the eighth gets a random phase,
    // and only the first sounding: every frame builds the same sine table.
    auto t = makeTestCore(2);
    SynthBuffers& b = *t->buffers;
    std::vector<int> joined;
    for (int block = 0; block < 2; ++block) {
        nextFrame(*t, 100.0f, 8, 1.0f, 0.0f);
        b.driver.harmonicAmplitude[0] = 3000.0f;
        periodWaveSynth(t->core);
        if (block == 0) joined.assign(b.newVoiced16, b.newVoiced16 + 115);
    }
    joined.insert(joined.end(), b.oldVoiced16, b.oldVoiced16 + 115);

    // The segments coincide in the overlap...
    for (int i = 0; i < 50; ++i) ASSERT_EQ(b.oldVoiced16[65 + i], b.newVoiced16[i]) << i;
    // ...and each block carries on where the previous one ended: no step
    // larger than the steepest slope of the sine (2 pi / 80 of its peak).
    int steepest = 0;
    for (std::size_t i = 1; i < joined.size(); ++i) steepest = std::max(steepest, std::abs(joined[i] - joined[i - 1]));
    EXPECT_GT(peak(b.oldVoiced16, 0, 115), 2900);
    EXPECT_LT(steepest, 250);
}

TEST(PeriodWave, PhaseOffsetsFromTheGenerator) {
    auto t = makeTestCore(2);
    nextFrame(*t, 100.0f, 31, 0.5f, 300.0f);
    periodWaveSynth(t->core);
    const std::uint16_t* offsets = t->wave.phaseOffsets;
    for (int h = 0; h < 23; ++h) EXPECT_EQ(offsets[h], 768) << h;
    // 23..26 jittered by half (1 - v), 27..30 fully, from 41, 18467, 6334, ...
    const std::array<std::uint16_t, 8> expected{513, 800, 612, 925, 854, 748, 615, 1173};
    for (int h = 23; h < 31; ++h) EXPECT_EQ(offsets[h], expected[h - 23]) << h;

    // An unvoiced frame leaves them as they were.
    nextFrame(*t, 100.0f, 0, 0.0f, 0.0f);
    periodWaveSynth(t->core);
    for (int h = 23; h < 31; ++h) EXPECT_EQ(offsets[h], expected[h - 23]) << h;
}

TEST(PeriodWave, VoicingStartsFromSilenceAndPlaysOut) {
    auto t = makeTestCore(2);
    SynthBuffers& b = *t->buffers;
    const std::int16_t* x = b.filter.excitation16;

    nextFrame(*t, 0.0f, 0, 0.0f, 0.0f);
    periodWaveSynth(t->core);
    EXPECT_EQ(peak(x, 0, 180), 0) << "unvoiced after unvoiced: no voiced sound";

    for (int round = 0; round < 2; ++round) {
        // Voiced after unvoiced: silent old segment, new table faded in.
        nextFrame(*t, 125.0f, 3, 1.0f, 3000.0f);
        periodWaveSynth(t->core);
        EXPECT_EQ(peak(b.oldVoiced16, 0, 115), 0) << round;
        EXPECT_EQ(peak(x, 0, 66), 0) << round;
        EXPECT_LT(peak(x, 66, 80), peak(x, 100, 115)) << round;
        EXPECT_GT(peak(x, 115, 180), 5000) << round;

        // Unvoiced after voiced: the old table plays out, the new is silent.
        nextFrame(*t, 0.0f, 0, 0.0f, 0.0f);
        periodWaveSynth(t->core);
        EXPECT_GT(peak(x, 0, 65), 5000) << round;
        EXPECT_EQ(peak(b.newVoiced16, 0, 115), 0) << round;
        EXPECT_EQ(peak(x, 115, 180), 0) << round;
        EXPECT_EQ(t->wave.prevRatio, 0.0f) << round;
    }
}

}  // namespace
}  // namespace zorvik
