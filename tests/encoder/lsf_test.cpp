// Line spectral frequencies: the root search against the decoder's conversion.
#include <gtest/gtest.h>

#include <cmath>

#include "lpc_analysis.h"
#include "lsf.h"

namespace zorvik::enc {
namespace {

TEST(Lsf, RoundTripThroughTheDecodersConversion) {
    // The last set has pairs only 60 Hz apart (500 and 560), where a root search with steps too
    // wide would miss both roots at once.
    const float sets[][kOrder] = {
        {300, 700, 1100, 1500, 1900, 2300, 2700, 3100, 3500, 3900},
        {250, 320, 900, 1200, 1700, 2150, 2500, 3000, 3300, 3800},
        {80, 160, 500, 560, 1500, 1600, 2900, 3000, 3850, 3950},
    };
    for (const auto& set : sets) {
        double a[kOrder];
        lsfToLpc(set, a);
        float back[kOrder];
        ASSERT_TRUE(lpcToLsf(a, back));
        for (int k = 0; k < kOrder; ++k) EXPECT_NEAR(back[k], set[k], 0.05f) << k;
    }
}

TEST(Lsf, FlatFilterGivesEvenSpacing) {
    const double flat[kOrder] = {};
    float lsf[kOrder];
    ASSERT_TRUE(lpcToLsf(flat, lsf));
    // With all coefficients zero, the ten frequencies split 0 to 4000 Hz into eleven equal parts
    // of about 363.6 Hz.
    float even[kOrder];
    flatLsf(even);
    for (int k = 0; k < kOrder; ++k) EXPECT_NEAR(lsf[k], even[k], 0.05f);
}

TEST(Lsf, UnstableFilterIsRefused) {
    // A pole outside the unit circle: y = x + 1.5 y[n-1].
    double a[kOrder] = {1.5};
    // Recognisable values, to show that a refusal leaves the caller's array alone.
    float lsf[kOrder] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_FALSE(lpcToLsf(a, lsf));
    EXPECT_EQ(lsf[0], 1.0f);
}

TEST(LpcAnalysis, FindsAResonance) {
    // A decaying 1000 Hz resonance excited by pulses: the envelope's lowest
    // frequencies straddle it.
    float x[kLpcWindow] = {};
    // A pole radius below 1 makes the ringing die away; the angle is 1000 Hz at 8000 samples a
    // second.
    const double r = 0.97, w = 2.0 * M_PI * 1000.0 / 8000.0;
    double y1 = 0, y2 = 0;
    for (int n = 0; n < kLpcWindow; ++n) {
        // One pulse every 80 samples, a pitch of 100 Hz.
        const double in = (n % 80 == 0) ? 1000.0 : 0.0;
        const double y = in + 2 * r * std::cos(w) * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        x[n] = static_cast<float>(y);
    }
    double a[kOrder];
    ASSERT_TRUE(lpcAnalysis(x, a));
    float lsf[kOrder];
    ASSERT_TRUE(lpcToLsf(a, lsf));
    int below = 0;
    while (below < kOrder && lsf[below] < 1000.0f) ++below;
    // These two checks keep both indices in the last line within the array.
    ASSERT_GT(below, 0);
    ASSERT_LT(below, kOrder);
    EXPECT_LT(lsf[below] - lsf[below - 1], 150.0f);   // a close pair marks the formant
}

TEST(LpcAnalysis, SilenceGivesAFlatEnvelope) {
    const float zeros[kLpcWindow] = {};
    // Filled with ones to show that lpcAnalysis writes the flat filter even when it returns false,
    // unlike lpcToLsf, which leaves its output untouched.
    double a[kOrder] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(lpcAnalysis(zeros, a));
    for (double v : a) EXPECT_EQ(v, 0.0);
}

}  // namespace
}  // namespace zorvik::enc
