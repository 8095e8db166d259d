#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "support/synth_core.h"
#include "synth/noise_tables.h"

namespace zorvik {
namespace {

double rmsOf(const std::int16_t* x, int n) {
    double e = 0.0;
    for (int i = 0; i < n; ++i) e += static_cast<double>(x[i]) * x[i];
    return std::sqrt(e / n);
}

// Fraction of the energy of a 3200-sample table in DFT bins below `hz`
// (2.5 Hz per bin), by direct DFT.
double energyFractionBelow(const std::int16_t* x, double hz) {
    constexpr int n = kNoiseTableLength;
    static std::vector<double> cosines, sines;
    if (cosines.empty()) {
        for (int i = 0; i < n; ++i) {
            cosines.push_back(std::cos(2.0 * std::numbers::pi * i / n));
            sines.push_back(std::sin(2.0 * std::numbers::pi * i / n));
        }
    }
    double total = 0.0;
    for (int i = 0; i < n; ++i) total += static_cast<double>(x[i]) * x[i];
    const int lastBin = static_cast<int>(hz / 2.5);
    double below = 0.0;
    for (int k = 0; k < lastBin; ++k) {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i) {
            const int p = static_cast<int>((static_cast<long>(k) * i) % n);
            re += x[i] * cosines[p];
            im -= x[i] * sines[p];
        }
        // Bins k and n - k both carry this energy; Parseval: sum |X|^2 = n * sum x^2.
        below += (k == 0 ? 1.0 : 2.0) * (re * re + im * im) / n;
    }
    return below / total;
}

TEST(NoiseTables, LevelsBandEdgesAndSilentLastTable) {
    const NoiseTableSet& set = noiseTableSet();
    EXPECT_EQ(&set, &noiseTableSet());  // built once

    EXPECT_NEAR(rmsOf(set.samples[0], kNoiseTableLength), 18800.0, 200.0);
    EXPECT_GT(energyFractionBelow(set.samples[0], 1000.0), 0.2);  // full band
    for (int v = 1; v <= 14; ++v) {
        SCOPED_TRACE(v);
        const double rms = rmsOf(set.samples[v], kNoiseTableLength);
        EXPECT_GE(rms, 7400.0);
        EXPECT_LE(rms, 10350.0);
        const double edge = v * 4000.0 / 15.0;
        EXPECT_LT(energyFractionBelow(set.samples[v], edge), 0.001);
        // The band starts at the edge: the lower half of it holds a fair share.
        const double lowerHalf = energyFractionBelow(set.samples[v], (edge + 4000.0) / 2);
        EXPECT_GT(lowerHalf, 0.3);
        EXPECT_LT(lowerHalf, 0.6);
    }
    for (int i = 0; i < kNoiseTableLength; ++i) ASSERT_EQ(set.samples[15][i], 0) << i;
}

TEST(NoiseTables, TablesAreStationary) {
    const NoiseTableSet& set = noiseTableSet();
    for (int v : {0, 1, 7, 14}) {
        const double first = rmsOf(set.samples[v], kNoiseTableLength / 2);
        const double second = rmsOf(set.samples[v] + kNoiseTableLength / 2, kNoiseTableLength / 2);
        EXPECT_NEAR(first / second, 1.0, 0.1) << v;
    }
}

TEST(NoiseBank, InitAndDivisors) {
    NoiseBank bank{};
    ASSERT_TRUE(initNoiseBank(bank));
    EXPECT_EQ(bank.tableCount, 16);
    EXPECT_EQ(bank.tableLength, 3200);
    EXPECT_EQ(bank.readPosition, 0);
    EXPECT_EQ(noiseDivisor(bank, 0), 16085.962890625f);
    EXPECT_EQ(noiseDivisor(bank, 5), 12265.0263671875f);
    EXPECT_EQ(noiseDivisor(bank, 12), 705096.5625f);
    EXPECT_EQ(noiseDivisor(bank, 14), 4180806.25f);
    EXPECT_EQ(noiseDivisor(bank, 15), 1.0f);
    EXPECT_EQ(noiseDivisor(bank, -1), 16085.962890625f);
    EXPECT_EQ(noiseDivisor(bank, 16), 16085.962890625f);
}

TEST(ReadNoise, WrapsAtTheEndAndAdvancesWithStepBack) {
    NoiseBank bank{};
    initNoiseBank(bank);
    const std::int16_t* t3 = bank.tables[3];
    std::int16_t out[200];

    bank.readPosition = 3150;
    readNoise(out, 115, bank, 3, 0);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(out[i], t3[3150 + i]) << i;
    for (int i = 0; i < 65; ++i) ASSERT_EQ(out[50 + i], t3[i]) << i;
    EXPECT_EQ(bank.readPosition, 65);

    // One block at unit time scale: old segment steps back over the overlap.
    bank.readPosition = 1000;
    readNoise(out, 115, bank, 3, 50);
    EXPECT_EQ(bank.readPosition, 1065);
    readNoise(out, 115, bank, 3, 0);
    EXPECT_EQ(bank.readPosition, 1180);
    EXPECT_EQ(out[0], t3[1065]);

    // Step back across the start of the table.
    bank.readPosition = 10;
    readNoise(out, 20, bank, 3, 50);
    EXPECT_EQ(bank.readPosition, 3180);

    // Out-of-range tables read table 0.
    for (int table : {-1, 16}) {
        bank.readPosition = 7;
        readNoise(out, 4, bank, table, 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], bank.tables[0][7 + i]);
    }
}

TEST(NoiseExcitationFixed, MultiplierPrecision) {
    struct Case {
        float oldGain, newGain;
        int q;
    };
    const Case cases[] = {
        {0.125f, 0.0f, 15}, {0.0f, 0.2f, 15},  {0.124f, 0.0f, 18},      {0.0078125f, 0.0f, 18},
        {0.0f, 0.01f, 18},  {0.007f, 0.0f, 22}, {0.0f, 0.0078f, 22},    {0.0f, 0.0f, 22},
        {0.5f, 0.001f, 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(noiseMultiplierPrecision(c.oldGain, c.newGain), c.q) << c.oldGain << " " << c.newGain;
    }
}

// Unit time scale geometry, set by hand so the noise stage runs alone.
void setUnitGeometry(DecoderCore& core, float pitchPeriod) {
    core.repeatCount = 1;
    core.timeScale = 1.0f;
    setBlockGeometry(core);
    driver(core).pitchPeriod = pitchPeriod;
}

TEST(NoiseExcitationFixed, OldSegmentScaledAtChosenPrecision) {
    // The previous noise scale alone drives the old segment; the new one is
    // silent (table 15). Multipliers: 0.5 at q 15, 0.05 at q 18, 0.005 at
    // q 22, and 1.5 at q 15 does not fit 16 bits and saturates (-1.5 too,
    // at q 22). The signal shifts take the net shift to 16 and to 0, where
    // the product wraps in 16 bits.
    struct Case {
        float gain;
        std::int32_t multiplier;
        int q;
        std::uint16_t signalShift;
    };
    const Case cases[] = {
        {0.5f, 16384, 15, 0}, {0.05f, 13107, 18, 0}, {0.005f, 20971, 22, 0}, {1.5f, 32767, 15, 0},
        {0.05f, 13107, 18, 3}, {-1.5f, -32768, 22, 0}, {0.05f, 13107, 18, 2}, {0.5f, 16384, 15, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        auto t = test::makeTestCore(3);
        DecoderCore& core = t->core;
        setUnitGeometry(core, 80.0f);
        NoiseState& ns = buffers(core).noise;
        ns.prevNoiseScale = c.gain;
        ns.prevNoiseTable = 2;
        core.voicingIndex = 15;
        core.frameGain = 0.3f;
        driver(core).signalShift = c.signalShift;
        noiseExcitationFixed(37, core);

        const std::int16_t* t2 = core.synth->noiseBank->tables[2];
        for (int j = 0; j < 115; ++j) {
            const std::int32_t expected = (t2[j] * c.multiplier) >> (c.q - c.signalShift);
            ASSERT_EQ(ns.old16[j], static_cast<std::int16_t>(expected)) << j;
            ASSERT_EQ(ns.new16[j], 0) << j;
        }
        EXPECT_EQ(ns.prevNoiseScale, 0.0f);
        EXPECT_EQ(ns.prevNoiseTable, 15);
        EXPECT_EQ(core.synth->noiseBank->readPosition, 180);
    }
}

// Mean power of the new segment over its H samples, at unit scale.
double newSegmentPower(const NoiseState& ns, int half, int signalShift) {
    double e = 0.0;
    for (int j = 0; j < half; ++j) e += static_cast<double>(ns.new16[j]) * ns.new16[j];
    return e / half / std::pow(4.0, signalShift);
}

TEST(NoiseExcitationFixed, NewSegmentPowerFollowsUnvoicedHarmonics) {
    // Method 3 measures the segment: power = G^2 * Ku (times 4^signalShift).
    // Method 2 divides by the table's divisor instead.
    for (std::uint16_t shift : {0, 2}) {
        auto t = test::makeTestCore(3);
        DecoderCore& core = t->core;
        setUnitGeometry(core, 80.0f);
        driver(core).signalShift = shift;
        core.voicingIndex = 4;  // Kv = 10 of K1 = 37 at P = 80
        core.frameGain = 20.0f;
        noiseExcitationFixed(37, core);
        const double expected = 20.0 * 20.0 * 27;
        EXPECT_NEAR(newSegmentPower(buffers(core).noise, 115, shift) / expected, 1.0, 0.08) << shift;
        EXPECT_EQ(buffers(core).noise.prevUnvoicedCount, 27);
    }
    auto t = test::makeTestCore(2);
    DecoderCore& core = t->core;
    setUnitGeometry(core, 80.0f);
    core.voicingIndex = 4;
    core.frameGain = 20.0f;
    noiseExcitationFixed(37, core);
    EXPECT_FLOAT_EQ(buffers(core).noise.prevNoiseScale, 20.0f * std::sqrt(27.0f) / 12447.576171875f);
}

TEST(NoiseExcitation, SegmentsCarryTheUnvoicedPower) {
    auto t = test::makeTestCore(1);
    DecoderCore& core = t->core;
    setUnitGeometry(core, 80.0f);
    NoiseState& ns = buffers(core).noise;
    core.voicingIndex = 0;  // Ku = K1
    const float gain = 20.0f;
    // The first block has no previous gain: its old segment is silent.
    core.frameGain = gain;
    noiseExcitation(37, core);
    for (int n = 0; n < 65; ++n) ASSERT_EQ(ns.noise[n], 0.0f) << n;

    // Steady unvoiced frames: each windowed segment has mean power G^2 * Ku
    // over its H samples. Old and new read the same bank positions, so in the
    // overlap they add up coherently to the unwindowed noise: the block runs
    // at G^2 * Ku * H / (windowed length of a segment).
    const float* w = driver(core).crossFadeWindow;
    double windowed = 65.0;
    for (int t = 0; t < 50; ++t) windowed += static_cast<double>(w[180 + t]) * w[180 + t];
    double e = 0.0;
    double overlap = 0.0;
    for (int block = 0; block < 8; ++block) {
        noiseExcitation(37, core);
        for (int n = 0; n < 180; ++n) e += static_cast<double>(ns.noise[n]) * ns.noise[n];
        for (int n = 65; n < 115; ++n) overlap += static_cast<double>(ns.noise[n]) * ns.noise[n];
    }
    const double expected = gain * gain * 37 * 115 / windowed;
    EXPECT_NEAR(e / (8 * 180) / expected, 1.0, 0.1);
    EXPECT_NEAR(overlap / (8 * 50) / expected, 1.0, 0.15);  // no dip at the cross-fade

    // Fewer unvoiced harmonics, lower level.
    core.voicingIndex = 4;  // Ku = 27
    noiseExcitation(37, core);
    e = 0.0;
    for (int block = 0; block < 8; ++block) {
        noiseExcitation(37, core);
        for (int n = 0; n < 180; ++n) e += static_cast<double>(ns.noise[n]) * ns.noise[n];
    }
    EXPECT_NEAR(e / (8 * 180) / (gain * gain * 27 * 115 / windowed), 1.0, 0.1);
}

TEST(NoiseExcitation, FullyVoicedFrameOnlyFadesTheOldNoiseOut) {
    for (std::uint16_t method : {1, 3}) {
        SCOPED_TRACE(method);
        auto t = test::makeTestCore(method);
        DecoderCore& core = t->core;
        setUnitGeometry(core, 80.0f);
        NoiseState& ns = buffers(core).noise;
        core.voicingIndex = 0;
        core.frameGain = 5.0f;
        auto run = [&] { method == 1 ? noiseExcitation(37, core) : noiseExcitationFixed(37, core); };
        run();
        core.voicingIndex = 15;  // Ku = 0, silent table
        run();
        // Method 1 gives the mixed block, methods 2 and 3 the two segments.
        bool oldAudible = false;
        if (method == 1) {
            for (int n = 0; n < 65; ++n) oldAudible = oldAudible || ns.noise[n] != 0.0f;
            for (int n = 115; n < 180; ++n) ASSERT_EQ(ns.noise[n], 0.0f) << n;
        } else {
            for (int n = 0; n < 115; ++n) {
                oldAudible = oldAudible || ns.old16[n] != 0;
                ASSERT_EQ(ns.new16[n], 0) << n;
            }
        }
        EXPECT_TRUE(oldAudible);
        EXPECT_EQ(ns.prevUnvoicedCount, 0);
    }
}

}  // namespace
}  // namespace zorvik
