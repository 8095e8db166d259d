// Index choice against the decoder's tables. The table rows are copied here
// from the format's definition, so that a drift in either side shows.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "decoder_rules.h"
#include "quantise.h"

namespace zorvik::enc {
namespace {

constexpr float kRows[10][16] = {
    {80.80548f, 140.46552f, 190.94318f, 240.89359f, 297.91757f, 364.15842f, 444.56192f, 566.94147f},
    {42.4258f, 76.44569f, 105.0078f, 131.09227f, 156.55367f, 183.17581f, 212.99562f, 245.06671f, 280.23215f,
     318.77032f, 359.7907f, 403.71802f, 452.89203f, 511.13358f, 584.199f, 704.9366f},
    {80.33781f, 125.25934f, 163.80519f, 201.09778f, 239.37903f, 279.07138f, 320.79263f, 365.9244f, 413.21405f,
     459.36673f, 505.48013f, 553.2943f, 608.33685f, 680.3369f, 787.9999f, 977.8154f},
    {103.333305f, 161.58682f, 210.8453f, 256.58514f, 299.2824f, 340.30722f, 379.58286f, 419.81064f, 463.40643f,
     511.86145f, 566.432f, 628.294f, 701.4046f, 790.52856f, 891.5164f, 1035.945f},
    {95.787346f, 150.02533f, 205.81956f, 260.63586f, 312.9144f, 361.19305f, 407.2965f, 454.95715f, 504.73895f,
     561.2385f, 628.5579f, 705.4868f, 791.7115f, 890.48553f, 1009.0026f, 1176.9664f},
    {92.85644f, 140.93011f, 187.3949f, 233.96873f, 279.68353f, 323.2771f, 365.17007f, 408.6743f, 456.0718f,
     510.32788f, 574.56067f, 648.2565f, 737.8907f, 842.92444f, 984.4561f, 1195.975f},
    {164.66591f, 272.7147f, 361.44086f, 443.84937f, 537.1674f, 660.35803f, 819.9426f, 1060.9612f},
    {122.973495f, 207.98709f, 287.15408f, 358.93423f, 434.98935f, 532.70795f, 674.91785f, 912.5349f},
    {172.44257f, 281.88065f, 369.7658f, 453.90656f, 554.3737f, 684.2807f, 855.3133f, 1147.0659f},
    {108.666855f, 180.2156f, 246.128f, 308.18143f, 376.5828f, 461.6828f, 581.67737f, 755.255f}};

using Indices = std::array<std::uint8_t, kOrder>;

// The frequencies of ten indices without the top-end repair.
std::array<float, kOrder> cumulative(const Indices& i) {
    std::array<float, kOrder> f{};
    f[0] = kRows[0][i[0]];
    for (int k = 1; k < kOrder; ++k) f[k] = f[k - 1] + kRows[k][i[k]];
    return f;
}

TEST(DecoderRules, StepsAndLevelsAreTheDecodersTables) {
    const DecoderRules& rules = decoderRules();
    for (int k = 0; k < kOrder; ++k) {
        EXPECT_EQ(rules.lsfLevels[k], (k == 0 || k >= 6) ? 8 : 16) << "field " << k;
        for (int j = 0; j < rules.lsfLevels[k]; ++j) EXPECT_NEAR(rules.lsfStep[k][j], kRows[k][j], 1e-3f);
    }
    EXPECT_FLOAT_EQ(rules.gainLog10[0], -0.3537996f);
    EXPECT_FLOAT_EQ(rules.gainLog10[63], 3.0357473f);
    EXPECT_FLOAT_EQ(rules.pitchHz[0], 64.0f);
    EXPECT_FLOAT_EQ(rules.pitchHz[255], 500.0f);
}

TEST(QuantiseLsf, RecoversTheIndicesOfDecodableTargets) {
    const Indices cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {3, 7, 5, 8, 2, 9, 4, 1, 5, 1},
        {7, 15, 0, 9, 0, 12, 0, 4, 0, 3},
        {1, 2, 3, 4, 5, 6, 7, 0, 1, 2},
        {5, 4, 2, 12, 0, 10, 2, 3, 4, 1},
    };
    for (const auto& indices : cases) {
        const auto target = cumulative(indices);
        ASSERT_LE(target[9], 3900.0f);
        EXPECT_EQ(quantiseLsf(target.data()), indices);
    }
}

TEST(QuantiseLsf, JudgesPathsOnTheRepairedFrequencies) {
    // All indices at their largest run far past 3900 Hz; the decoder clamps
    // the top five to 3700..3900 Hz. A target equal to that outcome must be
    // met exactly, whatever indices reach it.
    const Indices top = {7, 15, 15, 15, 15, 15, 7, 7, 7, 7};
    float target[kOrder];
    decodedLsf(top, target);
    EXPECT_FLOAT_EQ(target[9], 3900.0f);
    EXPECT_FLOAT_EQ(target[4], 3700.0f);
    float decoded[kOrder];
    decodedLsf(quantiseLsf(target), decoded);
    for (int k = 0; k < kOrder; ++k) EXPECT_FLOAT_EQ(decoded[k], target[k]) << k;
}

TEST(QuantiseLsf, EachIndexAgainstTheQuantisedFrequencyBelow) {
    // A target whose steps fall between table entries: a choice made on the
    // unquantised steps would drift; the chosen path stays within half a
    // table step of every target frequency.
    const float target[kOrder] = {250, 520, 900, 1300, 1700, 2150, 2600, 3000, 3400, 3750};
    const auto indices = quantiseLsf(target);
    float decoded[kOrder];
    decodedLsf(indices, decoded);
    for (int k = 0; k < kOrder; ++k) {
        EXPECT_LT(indices[k], 1u << kFieldWidths[kLsfField + k]);
        EXPECT_LT(std::fabs(decoded[k] - target[k]), 60.0f) << "frequency " << k;
    }
}

TEST(ScalarIndices, InvertTheDecoder) {
    const DecoderRules& rules = decoderRules();
    for (int i = 0; i < kPitchLevels; ++i) EXPECT_EQ(pitchIndex(rules.pitchHz[i]), i);
    for (int i = 0; i < kGainLevels; ++i) EXPECT_EQ(gainIndex(rules.gainLog10[i]), i);
    // Just beside an entry, nearest on a log scale.
    EXPECT_EQ(pitchIndex(rules.pitchHz[100] * 1.0005f), 100);
    EXPECT_EQ(gainIndex(rules.gainLog10[10] + 0.001f), 10);
}

TEST(ScalarIndices, StayInsideTheirFields) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        int pitch, gain;
    } cases[] = {{nan, 0, 0}, {-inf, 0, 0}, {-1.0f, 0, 0}, {10.0f, 0, 63}, {1e6f, 255, 63}, {inf, 255, 63}};
    for (const auto& c : cases) {
        EXPECT_EQ(pitchIndex(c.value), c.pitch) << c.value;
        EXPECT_EQ(gainIndex(c.value), c.gain) << c.value;
    }
    EXPECT_EQ(voicingIndex(nan), 0);
    EXPECT_EQ(voicingIndex(-0.5f), 0);
    EXPECT_EQ(voicingIndex(0.5f), 8);   // 7.5 rounds up
    EXPECT_EQ(voicingIndex(1.0f / 15.0f), 1);
    EXPECT_EQ(voicingIndex(2.0f), 15);
}

}  // namespace
}  // namespace zorvik::enc
