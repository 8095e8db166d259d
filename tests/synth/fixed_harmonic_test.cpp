/*
 * Tests the integer voiced synthesis from its parts up to whole blocks: tables, phase tracks,
 * oscillators, the cross-fade and then the full stage. Phases and increments are 16-bit numbers in
 * which 65536 is one turn, so wrapping is part of the expected results. Amplitudes are mantissas
 * divided by 2 to the power of a shared exponent. The block tests call nextFrame and then
 * fixedHarmonicSynth, in that order: the first moves the last amplitudes to the previous set, the
 * second carries pitch and phases on in the same state.
 */
#include "synth/fixed_harmonic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/fp_environment.h"
#include "support/synth_core.h"
#include "synth/fixed_harmonic_tables.h"
#include "synth/segment_mix.h"

namespace zorvik {
namespace {

using test::makeTestCore;
using test::TestCore;

// One frame as the driver leaves it for the method-3 stage at unit time
// scale: geometry, counts, and the mantissas moved to "previous".
void nextFrame(TestCore& t, float pitchPeriod, int voicedCount, std::int16_t mantissa, std::uint16_t exponent) {
    DriverState& d = t.buffers->driver;
    d.blockLength = 180;
    d.overlapLength = 50;
    // Half of block plus overlap, (180 + 50) / 2 = 115. The old segment covers samples 0 to 114
    // and the new one 65 to 179, so they share the 50 samples from 65 to 114.
    d.halfSpan = 115;
    d.pitchPeriod = pitchPeriod;
    FixedHarmonicState& s = t.fixed;
    // This copy must come before the new mantissas are written, or the previous set would equal
    // the current one.
    std::copy(std::begin(s.mantissa), std::end(s.mantissa), s.prevMantissa);
    s.prevExponent = s.exponent;
    for (int h = 0; h < kMaxHarmonics; ++h) s.mantissa[h] = h < voicedCount ? mantissa : 0;
    s.exponent = exponent;
    // The smaller exponent stands for the larger scale. Aligning both frames to it takes right
    // shifts, which cannot overflow.
    d.signalShift = std::min(s.exponent, s.prevExponent);
    t.core.voicedHarmonicCount = static_cast<std::uint16_t>(voicedCount);
    t.core.harmonicCount = static_cast<std::uint16_t>(std::min(60, static_cast<int>(pitchPeriod * 0.5f * 0.9254f)));
    t.core.voicingFraction = voicedCount > 0 ? 1.0f : 0.0f;
}

int peak(const std::int16_t* x, int from, int to) {
    int m = 0;
    for (int i = from; i < to; ++i) m = std::max(m, std::abs(static_cast<int>(x[i])));
    return m;
}

TEST(FixedHarmonicTables, SineTableTruncatesTowardZero) {
    // Entry i is 32767 sin(2 pi i / 1024) cut to an integer. Entry 1023 tells truncation from
    // rounding down: -201.06 must become -201, not -202.
    const std::array<std::pair<int, int>, 9> expected{
        {{0, 0}, {1, 201}, {2, 402}, {3, 603}, {4, 804}, {256, 32767}, {512, 0}, {768, -32767}, {1023, -201}}};
    for (auto [i, value] : expected) EXPECT_EQ(fixedSineTable[i], value) << "entry " << i;
}

TEST(FixedHarmonicTables, PhaseOffsetsKeepLeadingValuesAndSpreadEvenly) {
    const std::array<int, 8> leading{31201, -18090, -22960, -2913, 20716, -24683, -15772, 32045};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(phaseOffsetTable[i], leading[i]);

    std::array<int, 8> histogram{};
    long neighbourDistance = 0;
    for (int i = 0; i < kPhaseOffsetSize; ++i) {
        // Moves the range -32768..32767 up to 0..65535 and cuts it into eight bins of 8192. An
        // even spread of 300 entries would put 37.5 in each, so the limits 34 and 42 are a narrow
        // band around it.
        ++histogram[(phaseOffsetTable[i] + 32768) / 8192];
        if (i > 0) neighbourDistance += std::abs(phaseOffsetTable[i] - phaseOffsetTable[i - 1]);
    }
    for (int count : histogram) {
        EXPECT_GE(count, 34);
        EXPECT_LE(count, 42);
    }
    EXPECT_LE(*std::min_element(phaseOffsetTable.begin(), phaseOffsetTable.end()), -32000);
    EXPECT_GE(*std::max_element(phaseOffsetTable.begin(), phaseOffsetTable.end()), 32000);
    // In random order: neighbours are about a third of the range apart, not
    // a step of a sorted ramp.
    EXPECT_GT(neighbourDistance / (kPhaseOffsetSize - 1), 15000);
}

TEST(FixedHarmonicInit, InitialPatternFromGenerator) {
    FixedHarmonicState s;
    initFixedHarmonicState(s);
    for (int h = 0; h < 6; ++h) EXPECT_EQ(s.initialPattern[h], 0);
    EXPECT_EQ(s.initialPattern[6], 7787);
    EXPECT_EQ(s.initialPattern[7], 1318);
    EXPECT_EQ(s.initialPattern[14], 6108);
    EXPECT_EQ(s.initialPattern[15], 11206);
    EXPECT_EQ(s.initialPattern[59], 2813);
    // As phases, these limits are an eighth of a turn for entries 6 to 14 and a quarter of a turn
    // from entry 15 on.
    for (int h = 6; h < 15; ++h) EXPECT_LT(s.initialPattern[h], 8192) << h;
    for (int h = 15; h < kMaxHarmonics; ++h) EXPECT_LT(s.initialPattern[h], 16384) << h;
    EXPECT_TRUE(std::equal(std::begin(s.masterPhase), std::end(s.masterPhase), std::begin(s.initialPattern)));
    EXPECT_EQ(s.omega, 0);
    EXPECT_EQ(s.randomPosition, 0);
}

TEST(FixedHarmonicPhases, AdvancePhasesWrapsModulo65536) {
    struct Case {
        std::int16_t n;
        std::uint16_t w1, w2;
        int harmonic;
        std::uint16_t input, expected;
    };
    // The advance is (harmonic + 1) * ((n * (w1 + w2)) >> 1), the mean increment over n samples,
    // added to the input modulo 65536. Third row: 147420 + 65000 = 212420, less 3 * 65536, is
    // 15812.
    const Case cases[] = {
        {180, 819, 819, 0, 0, 16348},       // 180 * 819 mod 65536
        {180, 819, 819, 1, 0, 32696},       // twice that
        {180, 819, 819, 0, 65000, 15812},
        {180, 819, 1638, 2, 0, 8030},       // 3 * ((2457 * 180) >> 1)
        {-115, 1638, 1638, 0, 0, 8238},     // backwards: -188370 mod 65536
        {-115, 1638, 1638, 4, 0, 41190},
    };
    for (const Case& c : cases) {
        std::array<std::uint16_t, kMaxHarmonics> in{};
        std::array<std::uint16_t, kMaxHarmonics> out{};
        out.fill(7);
        in[c.harmonic] = c.input;
        advancePhases(c.n, in.data(), out.data(), c.w1, c.w2, c.harmonic, c.harmonic + 1);
        EXPECT_EQ(out[c.harmonic], c.expected) << "n " << c.n << " harmonic " << c.harmonic;
        EXPECT_EQ(out[c.harmonic == 0 ? 1 : 0], 7) << "outside the range";
    }
}

// The increment as it was computed in extended precision, at 64 bits:
// what every stream has decoded to so far.
std::uint16_t extendedIncrement(float pitchPeriod) {
    // The two constants multiply to about 65536, so this is 65536 / period: a period of 80 gives
    // 819.2, cut to 819.
    const long double value = (6.283185306L / pitchPeriod) * 10430.378352428621L;
    // The negated test also catches NaN. Both limits must come before the cast, because converting
    // an out-of-range floating value to an integer is undefined.
    if (!(value >= 0.0L)) return 0;
    if (value > 65535.0L) return 65535;
    return static_cast<std::uint16_t>(value);
}

// Decoded and shifted pitches lie in 64..500 Hz, so every period the
// synthesis sees is a float in [16, 125]: all of them, and the clamps.
TEST(FixedHarmonicPhases, FundamentalIncrementEqualsTheExtendedOneForEveryReachablePeriod) {
    if (std::numeric_limits<long double>::digits != 64) GTEST_SKIP() << "long double is not the x87 format here";
    const platform::LibraryFpScope fp;  // 64-bit x87 precision for the reference
    long differing = 0;
    float first = 0.0f;
    // Visits each float from 16 to 125, nearly 25 million. The target 126 lies above the limit so
    // that the step from 125 still goes up; aimed at 125, the loop would never end.
    for (float p = 16.0f; p <= 125.0f; p = std::nextafter(p, 126.0f)) {
        if (fundamentalIncrement(p) != extendedIncrement(p) && differing++ == 0) first = p;
    }
    EXPECT_EQ(differing, 0) << "first at " << std::hexfloat << first;
    // Zero and the denormal run into the upper limit, -1 and NaN give 0, and 0x1.00008p0f gives
    // about 65535.5, barely past 65535.
    for (const float p : {0.0f, -1.0f, 1.0f, 0x1.00008p0f, 65536.0f, 1e30f, std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()}) {
        EXPECT_EQ(fundamentalIncrement(p), extendedIncrement(p)) << std::hexfloat << p;
    }
}

TEST(FixedHarmonicPhases, FundamentalIncrementAndJoinChoice) {
    EXPECT_EQ(fundamentalIncrement(80.0f), 819);          // 100 Hz
    EXPECT_EQ(fundamentalIncrement(40.0f), 1638);         // 200 Hz
    EXPECT_EQ(fundamentalIncrement(8000.0f / 110.0f), 901);
    EXPECT_EQ(fundamentalIncrement(125.0f), 524);         // 64 Hz
    EXPECT_EQ(fundamentalIncrement(16.0f), 4096);         // 500 Hz, exactly
    EXPECT_EQ(fundamentalIncrement(0.0f), 65535);         // held in range, not undefined

    struct Case {
        std::uint16_t prev, now;
        bool sweep;
    };
    // A sweep is chosen when the pitch falls, or rises by at most now >> 3. The eighth is taken
    // from the new value: 1000 >> 3 = 125 just admits the rise from 875, while 875 >> 3 = 109
    // would not.
    const Case cases[] = {
        {819, 1638, false},  // 100 -> 200 Hz: 819 > 204
        {1638, 819, true},   // falling
        {819, 901, true},    // 100 -> 110 Hz: 82 <= 112
        {875, 1000, true},   // a rise of exactly 1000 >> 3
        {874, 1000, false},  // one more
        {0, 524, false},     // the first frame after construction
    };
    for (const Case& c : cases) EXPECT_EQ(joinsBySweep(c.prev, c.now), c.sweep) << c.prev << " -> " << c.now;
}

TEST(FixedHarmonicPhases, PerturbationGrowsWithHarmonicAndUnvoicedPart) {
    auto t = makeTestCore(3);
    std::array<std::uint16_t, kMaxHarmonics> master{};
    for (int h = 0; h < kMaxHarmonics; ++h) master[h] = static_cast<std::uint16_t>(1000 * h);
    t->core.harmonicCount = 40;          // lo = 10, mid = 30
    t->core.voicedHarmonicCount = 40;

    // Fully voiced: only the top quarter moves, by the table itself.
    t->core.voicingFraction = 1.0f;
    std::array<std::uint16_t, kMaxHarmonics> start{};
    perturbPhases(t->core, master.data(), start.data());
    for (int h = 0; h < 30; ++h) EXPECT_EQ(start[h], master[h]) << h;
    // Harmonic h reads the table at randomPosition + h - lo, so harmonic 30 reads entry 20 in this
    // first call. The cast wraps the sum into 0..65535, as phases need.
    for (int h = 30; h < 40; ++h) {
        EXPECT_EQ(start[h], static_cast<std::uint16_t>(master[h] + phaseOffsetTable[h - 10])) << h;
    }
    EXPECT_EQ(start[40], 0) << "entries at or above K2 are left alone";
    EXPECT_EQ(t->fixed.randomPosition, 40);

    // Voicing 0.75: the middle half moves by the table times sqrt(0.25).
    t->core.voicingFraction = 0.75f;
    perturbPhases(t->core, master.data(), start.data());
    // The square root of 0.25 as a 15-bit fraction: 0.5 * 32767 = 16383.5, cut to 16383.
    const int g = 16383;
    EXPECT_EQ(start[9], master[9]);
    EXPECT_EQ(start[10], static_cast<std::uint16_t>(master[10] + ((phaseOffsetTable[40] * g) >> 15)));
    EXPECT_EQ(start[29], static_cast<std::uint16_t>(master[29] + ((phaseOffsetTable[59] * g) >> 15)));
    EXPECT_EQ(start[30], static_cast<std::uint16_t>(master[30] + phaseOffsetTable[60]));
    EXPECT_EQ(t->fixed.randomPosition, 80);

    // A read that would pass entry 299 starts again at 0.
    t->fixed.randomPosition = 270;
    t->core.voicingFraction = 1.0f;
    perturbPhases(t->core, master.data(), start.data());
    // The restart holds for the whole call: harmonic 30 reads entry 0 + 30 - 10 = 20, where going
    // on from 270 would have read entry 290.
    EXPECT_EQ(start[30], static_cast<std::uint16_t>(master[30] + phaseOffsetTable[20]));
    EXPECT_EQ(t->fixed.randomPosition, 40);
}

TEST(FixedHarmonicOscillators, SteadyAddsHarmonicsFromTheInputPhase) {
    const std::int16_t mantissas[2] = {32767, -16384};
    const std::uint16_t input[2] = {16384, 16384};
    std::uint16_t output[2] = {};
    std::int16_t segment[4] = {100, 100, 100, 100};
    // Phase 16384 is a quarter turn, so both sines start at their peak of 32767, and (32767 *
    // 32767) >> 15 gives 32766. The first harmonic steps by 4096 and the second by 8192, so three
    // samples later their phases are 28672 and 40960.
    oscillateSteady(mantissas, input, output, 4096, 3, 2, segment);
    // Samples are added to what the segment already holds, hence the 100. The shift rounds down,
    // so the second harmonic's -16383.5 becomes -16384.
    EXPECT_EQ(segment[0], 100 + 32766 - 16384);
    EXPECT_EQ(segment[1], 100 + 30271 - 11585);
    EXPECT_EQ(segment[2], 100 + 23168 + 0);
    EXPECT_EQ(segment[3], 100);
    EXPECT_EQ(output[0], 28672);
    EXPECT_EQ(output[1], 40960);

    oscillateSteady(mantissas, input, output, 4096, 3, 0, segment);
    EXPECT_EQ(segment[0], 100 + 32766 - 16384) << "no harmonics, no change";
}

TEST(FixedHarmonicOscillators, SweepWithoutChangeMatchesSteady) {
    std::array<std::int16_t, kMaxHarmonics> mantissas{};
    std::array<std::uint16_t, kMaxHarmonics> input{};
    for (int h = 0; h < 12; ++h) {
        // The twelve mantissas fall from 3000 to 800 and add up to 22800, so the summed samples
        // stay within 16 bits.
        mantissas[h] = static_cast<std::int16_t>(3000 - 200 * h);
        input[h] = static_cast<std::uint16_t>(5000 * h + 77);
    }
    // The same amplitude at exponents 4 and 6 (mantissa x 4): aligned to 4.
    std::array<std::int16_t, kMaxHarmonics> previous{};
    for (int h = 0; h < kMaxHarmonics; ++h) previous[h] = static_cast<std::int16_t>(mantissas[h] * 4);

    std::array<std::int16_t, 180> steady{};
    std::array<std::int16_t, 180> swept{};
    std::array<std::uint16_t, kMaxHarmonics> steadyEnd{};
    std::array<std::uint16_t, kMaxHarmonics> sweptEnd{};
    // A value the sweep must overwrite with the common exponent, min(4, 6) = 4. Shifting the
    // previous mantissas right by 2 to reach it undoes their factor of 4 without loss.
    std::uint16_t exponent = 99;
    oscillateSteady(mantissas.data(), input.data(), steadyEnd.data(), 819, 180, 12, steady.data());
    oscillateSweep(mantissas.data(), previous.data(), 4, 6, input.data(), sweptEnd.data(), 819, 819, 180, 12,
                   swept.data(), exponent);
    EXPECT_EQ(exponent, 4);
    EXPECT_EQ(swept, steady);
    EXPECT_EQ(sweptEnd, steadyEnd);
}

TEST(FixedHarmonicOscillators, SweepMovesFrequencyAndAmplitude) {
    std::array<std::int16_t, kMaxHarmonics> now{};
    std::array<std::int16_t, kMaxHarmonics> before{};
    std::array<std::uint16_t, kMaxHarmonics> input{};
    std::array<std::uint16_t, kMaxHarmonics> end{};
    now[0] = 16000;  // fades in from zero
    std::array<std::int16_t, 180> segment{};
    std::uint16_t exponent = 0;
    oscillateSweep(now.data(), before.data(), 3, 3, input.data(), end.data(), 901, 819, 180, 1, segment.data(),
                   exponent);
    // The amplitude grows evenly from 0 to 16000: it is 4000 after 45 of the 180 samples and 12000
    // after 135.
    EXPECT_LT(peak(segment.data(), 0, 45), 4100);
    EXPECT_GT(peak(segment.data(), 135, 180), 11500);
    // The phase advances by 180 * (819 + 901) / 2 = 154800 = 23728 mod 65536,
    // up to the rounding of the frequency slope.
    EXPECT_NEAR(end[0], 23728, 16);
}

TEST(FixedHarmonicMix, CrossFadesOverTheOverlap) {
    // Fifty samples have 49 steps between them, and 65536 / 49 is cut to 1337. The last weight is
    // therefore 49 * 1337 = 65513, which is 23 short of full.
    EXPECT_EQ(crossFadeStep(50), 1337);
    auto t = makeTestCore(3);
    nextFrame(*t, 80.0f, 0, 0, 0);
    SynthBuffers& b = *t->buffers;
    std::fill_n(b.oldVoiced16, 115, std::int16_t{4000});  // >> 2 = 1000
    std::fill_n(b.newVoiced16, 180, std::int16_t{16000});
    std::fill_n(b.noise.old16, 115, std::int16_t{0});
    std::fill_n(b.noise.new16, 115, std::int16_t{2000});
    // Each voiced block is shifted right by its exponent less signalShift: 3 - 1 = 2 for the old
    // block and the sweep, 4 - 1 = 3 for the new one. The signalShift set here replaces the value
    // from nextFrame.
    t->fixed.prevExponent = 3;
    t->fixed.exponent = 4;
    t->fixed.sweepExponent = 3;
    b.driver.signalShift = 1;

    // Two segments: old 1000 fading out over x[65..114], new 2000 + 16000 >> 3.
    mixFixedExcitation(t->core, kJoinTwoSegments);
    const std::int16_t* x = b.filter.excitation16;
    EXPECT_EQ(x[0], 1000);
    EXPECT_EQ(x[64], 1000);
    EXPECT_EQ(x[65], 1000);
    // Sample 90 is 25 steps into the overlap. The old and new products are each shifted before
    // they are added; shifting their sum instead could differ by one.
    EXPECT_EQ(x[90], ((1000 * (65536 - 25 * 1337)) >> 16) + ((4000 * 25 * 1337) >> 16));
    EXPECT_EQ(x[114], 0 + ((4000 * 49 * 1337) >> 16));  // old weighed by 23/65536
    EXPECT_EQ(x[115], 4000);
    EXPECT_EQ(x[179], 4000);

    // Sweep: the voiced block runs through, only the noise is cross-faded.
    mixFixedExcitation(t->core, kJoinSweep);
    EXPECT_EQ(x[0], 16000 >> 2);
    EXPECT_EQ(x[90], 4000 + ((2000 * 25 * 1337) >> 16));
    EXPECT_EQ(x[114], 4000 + ((2000 * 49 * 1337) >> 16));
    // The new noise segment starts at sample 65, so its 115 values reach sample 179 and have full
    // weight from here on.
    EXPECT_EQ(x[115], 4000 + 2000);
}

TEST(FixedHarmonicSynth, FirstBlockJoinsByTwoSegmentsWithSilentOldSegment) {
    auto t = makeTestCore(3);
    nextFrame(*t, 80.0f, 1, 16384, 0);
    fixedHarmonicSynth(t->core);
    const SynthBuffers& b = *t->buffers;
    EXPECT_EQ(t->fixed.prevOmega, 0);
    EXPECT_EQ(t->fixed.omega, 819);
    // There are no earlier amplitudes, and a rise from 0 to 819 is more than an eighth, so two
    // segments are joined and the old one is silent.
    EXPECT_EQ(peak(b.oldVoiced16, 0, 115), 0);
    EXPECT_EQ(peak(b.filter.excitation16, 0, 65), 0);
    EXPECT_NEAR(peak(b.filter.excitation16, 115, 180), 16384, 2);
    // Master phases advance from 0 to 819 over the block: 90 * 819 per harmonic.
    EXPECT_EQ(t->fixed.masterPhase[0], static_cast<std::uint16_t>(t->fixed.initialPattern[0] + 73710));
    EXPECT_EQ(t->fixed.masterPhase[7], static_cast<std::uint16_t>(t->fixed.initialPattern[7] + 8 * 73710));
    // Harmonic 1 ends its block where its master track is.
    EXPECT_EQ(t->fixed.endPhase[0], t->fixed.masterPhase[0]);
}

TEST(FixedHarmonicSynth, SteadyPitchContinuesAcrossBlocks) {
    auto t = makeTestCore(3);
    const std::int16_t* x = t->buffers->filter.excitation16;
    std::vector<int> joined;
    for (int block = 0; block < 3; ++block) {
        nextFrame(*t, 80.0f, 1, 16000, 0);
        fixedHarmonicSynth(t->core);
        // The first block is taken from sample 115, where its fade-in from silence is over; later
        // blocks are taken whole, so that both block edges lie inside the joined signal. The
        // samples are copied because the next block overwrites the buffer.
        joined.insert(joined.end(), x + (block == 0 ? 115 : 0), x + 180);
    }
    int steepest = 0;
    for (std::size_t i = 1; i < joined.size(); ++i) steepest = std::max(steepest, std::abs(joined[i] - joined[i - 1]));
    EXPECT_GT(peak(x, 0, 180), 15000);
    // A sine of amplitude 16000 and period 80 moves by at most 2 pi / 80 * 16000 = 1257 per
    // sample, so the limit leaves little room for a jump.
    EXPECT_LT(steepest, 1300);  // 2 pi / 80 of the peak, no jump at block edges
}

TEST(FixedHarmonicSynth, RiseJoinsBySegmentsFallBySweep) {
    // 100 -> 200 Hz: the old segment carries the 100 Hz harmonics on.
    auto rise = makeTestCore(3);
    nextFrame(*rise, 80.0f, 10, 3000, 2);
    fixedHarmonicSynth(rise->core);
    nextFrame(*rise, 40.0f, 10, 3000, 2);
    fixedHarmonicSynth(rise->core);
    EXPECT_GT(peak(rise->buffers->oldVoiced16, 0, 115), 1000);
    EXPECT_EQ(rise->fixed.sweepExponent, 0) << "no sweep ran";

    // 200 -> 100 Hz: one sweep covers the block in the new voiced segment.
    auto fall = makeTestCore(3);
    nextFrame(*fall, 40.0f, 10, 3000, 2);
    fixedHarmonicSynth(fall->core);
    nextFrame(*fall, 80.0f, 10, 3000, 3);
    fixedHarmonicSynth(fall->core);
    EXPECT_EQ(peak(fall->buffers->oldVoiced16, 0, 115), 0);
    EXPECT_GT(peak(fall->buffers->newVoiced16, 0, 65), 1000);
    EXPECT_GT(peak(fall->buffers->newVoiced16, 115, 180), 1000);
    EXPECT_EQ(fall->fixed.sweepExponent, 2);
}

TEST(FixedHarmonicSynth, UnvoicedFrameAfterVoicedFadesThePreviousHarmonics) {
    // Same pitch: a sweep down to zero amplitude.
    auto t = makeTestCore(3);
    nextFrame(*t, 80.0f, 1, 16000, 0);
    fixedHarmonicSynth(t->core);
    nextFrame(*t, 80.0f, 0, 0, 15);
    fixedHarmonicSynth(t->core);
    const std::int16_t* v = t->buffers->newVoiced16;
    // The fade runs evenly from 16000 to 0 over 180 samples, which leaves about 12400 at sample 40
    // and 3600 at sample 140.
    EXPECT_GT(peak(v, 0, 40), 12000);
    EXPECT_LT(peak(v, 140, 180), 4000);
    EXPECT_LE(std::abs(v[179]), 200);

    // Pitch rising by more than an eighth: full amplitude in the first
    // segment, gone after the cross-fade.
    auto jump = makeTestCore(3);
    nextFrame(*jump, 80.0f, 1, 16000, 0);
    fixedHarmonicSynth(jump->core);
    nextFrame(*jump, 40.0f, 0, 0, 15);
    fixedHarmonicSynth(jump->core);
    const std::int16_t* x = jump->buffers->filter.excitation16;
    EXPECT_GT(peak(x, 0, 65), 15000);
    EXPECT_EQ(peak(x, 115, 180), 0);
}

TEST(FixedHarmonicSynth, PhaseTracksRestartAfterTwoUnvoicedFrames) {
    auto t = makeTestCore(3);
    nextFrame(*t, 80.0f, 10, 3000, 2);
    fixedHarmonicSynth(t->core);
    nextFrame(*t, 80.0f, 0, 0, 15);
    fixedHarmonicSynth(t->core);
    // One unvoiced frame: the track carries on (two blocks at 819 from 0).
    const FixedHarmonicState& s = t->fixed;
    // The first block advances by 180 * (0 + 819) / 2 = 73710 and the second by 180 * 819 =
    // 147420.
    EXPECT_EQ(s.masterPhase[0], static_cast<std::uint16_t>(s.initialPattern[0] + 73710 + 147420));

    nextFrame(*t, 40.0f, 0, 0, 15);
    fixedHarmonicSynth(t->core);
    // Restored, then advanced by this block: (819 + 1638) * 180 / 2 per harmonic.
    for (int h : {0, 6, 20, 59}) {
        // A period of 40 gives 18 harmonics, yet entries 20 and 59 advance as well. The restart
        // resets the phases but not the previous increment, so 819 still counts in the mean.
        EXPECT_EQ(s.masterPhase[h], static_cast<std::uint16_t>(s.initialPattern[h] + (h + 1) * 221130)) << h;
    }
}

}  // namespace
}  // namespace zorvik
