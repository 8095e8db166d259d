// The pitch track at the edges of voiced runs: no leap to a sub-multiple,
// no stray run an octave off, no bridge between pitches that disagree.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "pitch.h"
#include "signals.h"
#include "zorvik/enc.h"

namespace zorvik::enc {
namespace {

PitchCandidates only(float lag, float score) {
    PitchCandidates c{};
    c.lag[0] = lag;
    c.score[0] = score;
    c.count = 1;
    c.best = score;
    return c;
}

TEST(PitchTrack, ARingingTailAtASubMultipleEndsUnvoiced) {
    // A vowel at lag 80 whose last three frames correlate only at a quarter
    // of the period (formant ringing as it decays), then silence: the track
    // never leaps between them, and the mended track leaves the tail unvoiced.
    std::vector<PitchCandidates> frames;
    for (int f = 0; f < 6; ++f) frames.push_back(only(80.0f, 0.9f));
    for (int f = 0; f < 3; ++f) frames.push_back(only(20.0f, 0.9f));
    for (int f = 0; f < 3; ++f) frames.push_back(PitchCandidates{});
    const std::size_t n = frames.size();
    std::array<bool, 12> audible, bridged;
    audible.fill(true);
    std::vector<float> lag(n);
    std::vector<int> backtrack(n * (kMaxCandidates + 1));
    trackPitch(frames.data(), audible.data(), n, lag.data(), backtrack.data());
    for (std::size_t f = 1; f < n; ++f) {
        if (lag[f] > 0.0f && lag[f - 1] > 0.0f) {
            EXPECT_NEAR(std::log2(lag[f] / lag[f - 1]), 0.0, 0.5) << f;
        }
    }
    mendTrack(lag.data(), audible.data(), n, bridged.data());
    for (std::size_t f = 0; f < 5; ++f) EXPECT_FLOAT_EQ(lag[f], 80.0f) << f;
    for (std::size_t f = 6; f < n; ++f) EXPECT_EQ(lag[f], 0.0f) << f;
}

TEST(PitchTrack, MendsTheEdgesOfVoicedRuns) {
    struct Case {
        std::string what;
        std::vector<float> lag, mended;
        int bridgedFrame;            // -1: none
        std::vector<bool> audible;   // empty: every frame audible
    } cases[] = {
        {"a short run at four times the pitch before a vowel is unvoiced",
         {20, 20, 0, 80, 80, 80, 80}, {0, 0, 0, 80, 80, 80, 80}, -1, {}},
        {"and after it, two frames away",
         {80, 80, 80, 80, 0, 0, 24, 0}, {80, 80, 80, 80, 0, 0, 0, 0}, -1, {}},
        {"a short run near the vowel's pitch stays",
         {80, 80, 80, 80, 0, 0, 76, 74}, {80, 80, 80, 80, 0, 0, 76, 74}, -1, {}},
        {"two short runs an octave apart, neither longer, stay",
         {20, 20, 0, 80, 80}, {20, 20, 0, 80, 80}, -1, {}},
        {"a gap between agreeing neighbours is bridged",
         {80, 80, 0, 72, 72}, {80, 80, std::sqrt(80.0f * 72.0f), 72, 72}, 2, {}},
        {"a gap between pitches an octave apart is not",
         {80, 80, 80, 0, 40, 40, 40}, {80, 80, 80, 0, 40, 40, 40}, -1, {}},
        {"nor an inaudible gap",
         {80, 80, 0, 80, 80}, {80, 80, 0, 80, 80}, -1, {1, 1, 0, 1, 1}},
        {"a short run far off the speaker's recent pitch, however far from the vowel, is unvoiced",
         {80, 80, 80, 80, 0, 0, 0, 16, 16, 0, 0, 0, 25, 0}, {80, 80, 80, 80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1, {}},
        {"within an octave of it, it stays",
         {80, 80, 80, 80, 0, 0, 0, 44, 44, 0}, {80, 80, 80, 80, 0, 0, 0, 44, 44, 0}, -1, {}},
        {"and with no longer run before it, it stays",
         {0, 16, 16, 0, 0, 0, 80, 80, 80, 80}, {0, 16, 16, 0, 0, 0, 80, 80, 80, 80}, -1, {}},
    };
    for (auto& c : cases) {
        std::array<bool, 16> audible, bridged;
        ASSERT_LE(c.lag.size(), audible.size());
        for (std::size_t f = 0; f < c.lag.size(); ++f) audible[f] = c.audible.empty() || c.audible[f];
        bridged.fill(true);
        mendTrack(c.lag.data(), audible.data(), c.lag.size(), bridged.data());
        for (std::size_t f = 0; f < c.lag.size(); ++f) {
            EXPECT_FLOAT_EQ(c.lag[f], c.mended[f]) << c.what << ": frame " << f;
            EXPECT_EQ(bridged[f], static_cast<int>(f) == c.bridgedFrame) << c.what << ": frame " << f;
        }
    }
}

TEST(PitchTrack, AVowelWithRingingEdgesKeepsItsPitch) {
    // A 90 Hz vowel whose onset and offset ring at 400 Hz for two frames,
    // as a formant does when the voice starts and stops: the 400 Hz
    // correlation there must not pull the track to a sub-multiple, nor a
    // bridge between 400 and 90 Hz make a 190 Hz frame.
    test::Samples ring(400);
    for (std::size_t i = 0; i < ring.size(); ++i)
        ring[i] = test::clip(6000.0 * std::exp(-static_cast<double>(i) / 80.0) * std::sin(2.0 * M_PI * 400.0 * i / 8000.0));
    test::Samples s(900, 0);
    for (std::size_t i = ring.size(); i-- > 0;) s.push_back(static_cast<std::int16_t>(ring[i] * 6 / 10));
    const auto vowel = test::vowel(90, 90, 6000);
    s.insert(s.end(), vowel.begin(), vowel.end());
    s.insert(s.end(), ring.begin(), ring.end());
    s.insert(s.end(), 900, 0);

    std::vector<ZencFrame> frames(zencFrameCount(s.size()));
    ASSERT_EQ(zencAnalyse(s.data(), s.size(), frames.data(), frames.size()), ZENC_OK);
    int voiced = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (frames[f].pitchHz <= 0.0f) continue;
        ++voiced;
        EXPECT_NEAR(frames[f].pitchHz, 90.0f, 18.0f) << "frame " << f;
    }
    EXPECT_GE(voiced, 30);
}

}  // namespace
}  // namespace zorvik::enc
