// Analysis by synthesis of the envelope: the bands follow the decoder's
// harmonic counts, the distance ranks the envelope a frame was made with
// above a wrong one whatever the level, and the choice is the closest candidate.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "envelope_match.h"
#include "lpc_analysis.h"
#include "lsf.h"
#include "signals.h"

namespace zorvik::enc {
namespace {

constexpr float kVowel[kOrder] = {250, 320, 900, 1200, 1700, 2150, 2500, 3000, 3300, 3800};
// The same envelope with its second and third formants 250 Hz higher.
constexpr float kShifted[kOrder] = {250, 320, 1150, 1450, 1950, 2400, 2600, 3000, 3300, 3800};

// 2 * kMatchReach samples of a pulse train (or white noise for pitch 0)
// through the all-pole filter of `lsf`, times `scale`, with the frame
// centre at kMatchReach.
std::vector<float> frame(const float lsf[kOrder], float pitchHz, double scale) {
    double a[kOrder];
    lsfToLpc(lsf, a);
    const int warm = 400, n = warm + 2 * kMatchReach;
    const auto noise = test::whiteNoise(1000.0, n);
    std::vector<double> y(n, 0.0);
    for (int i = 0; i < n; ++i) {
        double x = 0.0;
        if (pitchHz > 0.0f) {
            for (int h = 1; h * pitchHz < 3800.0f; ++h) x += 300.0 * std::cos(2.0 * M_PI * h * pitchHz * i / 8000.0);
        } else {
            x = noise[i];
        }
        for (int k = 0; k < kOrder && k < i; ++k) x += a[k] * y[i - 1 - k];
        y[i] = x;
    }
    std::vector<float> out(2 * kMatchReach);
    for (int i = 0; i < 2 * kMatchReach; ++i) out[i] = static_cast<float>(y[warm + i] * scale);
    return out;
}

TEST(EnvelopeMatch, BandsFollowTheDecodersHarmonicCounts) {
    // pitch, voicing: harmonics played (min of K1 and K2), first noise bin
    // (ceil(v / 15 * 4000 / 31.25)), or none for full voicing.
    struct Case {
        float pitch;
        int voicing, harmonics, noiseFirstBin;
    } cases[] = {{100.0f, 8, 20, 69}, {200.0f, 8, 10, 69}, {100.0f, 0, 0, 1}, {100.0f, 15, 37, -1}, {250.0f, 4, 4, 35}};
    const auto x = frame(kVowel, 125.0f, 1.0);
    for (const auto& c : cases) {
        MatchBands bands;
        matchBands(x.data() + kMatchReach, c.pitch, c.voicing, bands);
        int harmonics = 0, noiseFrom = -1, noiseTo = -1;
        for (int i = 0; i < bands.count; ++i) {
            if (bands.harmonic[i] >= 0) {
                EXPECT_EQ(bands.harmonic[i], harmonics++);
                continue;
            }
            if (noiseFrom < 0) noiseFrom = bands.firstBin[i];
            else EXPECT_EQ(bands.firstBin[i], noiseTo) << "noise bands leave a gap";
            noiseTo = bands.endBin[i];
        }
        EXPECT_EQ(harmonics, c.harmonics) << c.pitch << " Hz, voicing " << c.voicing;
        EXPECT_EQ(noiseFrom, c.noiseFirstBin) << c.pitch << " Hz, voicing " << c.voicing;
        if (noiseFrom >= 0) {
            EXPECT_EQ(noiseTo, 128);
        }
    }
}

TEST(EnvelopeMatch, RanksTheTrueEnvelopeFirstAtAnyLevel) {
    float flat[kOrder];
    flatLsf(flat);
    struct Case {
        float signalPitch, decodedPitch;
        int voicing;
    } cases[] = {{125.0f, 125.0f, 8}, {210.0f, 210.0f, 8}, {0.0f, 100.0f, 0}};
    for (const auto& c : cases) {
        double reference = -1.0;
        for (double scale : {1.0, 0.01}) {
            const auto x = frame(kVowel, c.signalPitch, scale);
            MatchBands bands;
            matchBands(x.data() + kMatchReach, c.decodedPitch, c.voicing, bands);
            for (int method : {1, 2, 3}) {
                const double own = envelopeDistance(bands, kVowel, method);
                EXPECT_LT(own, envelopeDistance(bands, kShifted, method)) << c.signalPitch << " method " << method;
                EXPECT_LT(own, envelopeDistance(bands, flat, method)) << c.signalPitch << " method " << method;
            }
            const double own = envelopeDistance(bands, kVowel);
            // The gain is fitted afterwards: the level of the frame does not count.
            if (reference < 0.0) reference = own;
            else EXPECT_NEAR(own, reference, 1e-3 * reference + 1e-6);
        }
    }
}

TEST(EnvelopeMatch, ChoosesTheClosestOfTheQuantisersPaths) {
    // Frames of a gliding vowel, candidates from the quantiser's beam on
    // each frame's own analysis.
    const auto s = test::vowel(110.0, 160.0, 8000);
    std::vector<float> x(s.begin(), s.end());
    int movedFromFirst = 0;
    for (int centre = 400; centre + 400 < static_cast<int>(x.size()); centre += 180) {
        double a[kOrder];
        float lsf[kOrder];
        ASSERT_TRUE(lpcAnalysis(x.data() + centre - kLpcWindow / 2, a));
        ASSERT_TRUE(lpcToLsf(a, lsf));
        LsfIndices candidates[kLsfBeam];
        const int count = lsfCandidates(lsf, candidates);
        ASSERT_GE(count, 2);
        MatchBands bands;
        matchBands(x.data() + centre, 135.0f, 8, bands);
        double distance;
        const int chosen = closestCandidate(bands, std::span<const LsfIndices>(candidates, count), distance);
        for (int c = 0; c < count; ++c) {
            float decoded[kOrder];
            decodedLsf(candidates[c], decoded);
            EXPECT_LE(distance, envelopeDistance(bands, decoded)) << "candidate " << c;
            if (c == chosen) {
                EXPECT_DOUBLE_EQ(distance, envelopeDistance(bands, decoded));
            }
        }
        movedFromFirst += chosen != 0;
    }
    // The quantiser's own order is not always the decoder's.
    EXPECT_GT(movedFromFirst, 0);
}

TEST(EnvelopeMatch, ALevelOutOfTheGainsReachFavoursTheLouderEnvelope) {
    // Narrower formants: more output power at the same gain.
    constexpr float kNarrow[kOrder] = {250, 262, 900, 915, 1700, 2150, 2500, 3000, 3300, 3800};
    const auto x = frame(kVowel, 125.0f, 1.0);
    MatchBands bands;
    matchBands(x.data() + kMatchReach, 125.0f, 8, bands);
    const double own = envelopeDistance(bands, kVowel), narrow = envelopeDistance(bands, kNarrow);
    EXPECT_LT(own, narrow);
    bands.neededDb = -200.0;   // within reach: the level does not count
    EXPECT_DOUBLE_EQ(envelopeDistance(bands, kVowel), own);
    bands.neededDb = 80.0;     // far out of reach for both
    EXPECT_GT(envelopeDistance(bands, kVowel), envelopeDistance(bands, kNarrow));
}

TEST(EnvelopeMatch, BandwidthCandidatesHaveBroaderFormants) {
    // A formant is a close pair of frequencies: broader, the pair spreads.
    double a[kOrder];
    lsfToLpc(kVowel, a);
    LsfIndices broader[kBandwidthCandidates + 1];
    ASSERT_EQ(bandwidthCandidates(a, broader, kBandwidthCandidates + 1), kBandwidthCandidates);
    float sent[kOrder], wide[kOrder];
    decodedLsf(quantiseLsf(kVowel), sent);
    decodedLsf(broader[0], wide);
    for (int pair : {0, 2}) EXPECT_GT(wide[pair + 1] - wide[pair], sent[pair + 1] - sent[pair]) << pair;
    EXPECT_EQ(bandwidthCandidates(a, broader, 0), 0);
}

}  // namespace
}  // namespace zorvik::enc
