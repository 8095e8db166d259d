// Raising the noise band of an envelope: the all-pole fit lifts the band
// above the edge by the factor asked relative to the band below it (a monic
// predictor's log response has mean 0, so the level itself is the gain's).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "lsf.h"
#include "noise_band.h"

namespace zorvik::enc {
namespace {

// Power response in dB of y = x + sum a_i y[n-i] at `hz`.
double responseDb(const double a[kOrder], double hz) {
    std::complex<double> sum = 1.0;
    for (int i = 0; i < kOrder; ++i) sum -= a[i] * std::polar(1.0, -2.0 * M_PI * hz * (i + 1) / 8000.0);
    return -10.0 * std::log10(std::norm(sum));
}

// Mean difference in dB between two envelopes over [low, high) Hz.
double meanDifferenceDb(const double a[kOrder], const double b[kOrder], double low, double high) {
    double sum = 0.0;
    int count = 0;
    for (double hz = low; hz < high; hz += 31.25, ++count) sum += responseDb(b, hz) - responseDb(a, hz);
    return sum / count;
}

TEST(NoiseBand, RaisesTheBandAboveTheEdgeOnly) {
    // A vowel-like envelope and a flat one; edges where the decoder puts the
    // noise of voicing indices 4 and 8.
    const float vowel[kOrder] = {250, 320, 900, 1200, 1700, 2150, 2500, 3000, 3300, 3800};
    float flat[kOrder];
    flatLsf(flat);
    for (const float* lsf : {vowel, static_cast<const float*>(flat)}) {
        double a[kOrder];
        lsfToLpc(lsf, a);
        for (float edge : {1066.7f, 2133.3f}) {
            for (double factor : {1.0, 1.7, 2.88}) {
                double raised[kOrder];
                ASSERT_TRUE(raiseNoiseBand(a, edge, factor, raised));
                const double wanted = 10.0 * std::log10(factor);
                const double below = meanDifferenceDb(a, raised, 100.0, edge - 300.0);
                const double above = meanDifferenceDb(a, raised, edge + 400.0, 3900.0);
                EXPECT_NEAR(above - below, wanted, 0.5) << edge << " " << factor;
            }
        }
    }
}

}  // namespace
}  // namespace zorvik::enc
