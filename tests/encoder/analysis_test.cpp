// The analysis end to end: robustness on hostile input, and what it finds
// in signals whose pitch and voicing are known.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decoder_rules.h"
#include "signals.h"
#include "voicing.h"
#include "zorvik/enc.h"

namespace zorvik::enc {
namespace {

using test::Samples;

// Gives the analysis exactly as many frames as zencFrameCount asks for. A failed call is reported
// without stopping, so the caller still receives the frames.
std::vector<ZencFrame> analyse(const Samples& s) {
    std::vector<ZencFrame> frames(zencFrameCount(s.size()));
    EXPECT_EQ(zencAnalyse(s.data(), s.size(), frames.data(), frames.size()), ZENC_OK);
    return frames;
}

// A field of width w must stay below 2 to the power w: four bits allow 0 to 15. The assertion
// leaves only this helper at the first bad field, and the calling test goes on with its next case.
void expectFieldsInRange(const std::vector<ZencFrame>& frames, const std::string& what) {
    for (std::size_t f = 0; f < frames.size(); ++f)
        for (std::size_t i = 0; i < kFieldWidths.size(); ++i)
            ASSERT_LT(frames[f].fields[i], 1u << kFieldWidths[i]) << what << ": frame " << f << " field " << i;
}

struct Hostile {
    std::string name;
    Samples samples;
};

TEST(Analysis, HostileInputStaysInsideEveryField) {
    Samples square(8000), impulses(8000, 0), alternating(8000), clippedVowel = test::vowel(120, 120, 8000, 200000);
    for (std::size_t i = 0; i < square.size(); ++i) {
        // The square wave changes sign every 20 samples, which is 200 Hz at 8000 samples a second;
        // the alternating signal changes at every sample, the highest frequency that rate can
        // hold.
        square[i] = (i / 20) % 2 ? 32767 : -32768;
        alternating[i] = i % 2 ? 32767 : -32768;
        if (i % 1000 == 0) impulses[i] = 32767;
    }
    const std::vector<Hostile> cases = {
        {"silence", Samples(8000, 0)},
        {"full-scale square", square},
        {"Nyquist", alternating},
        {"clipped vowel", clippedVowel},
        {"DC offset", Samples(8000, 12000)},
        {"negative full-scale DC", Samples(8000, -32768)},
        {"tone 50 Hz", test::tone(50, 20000, 8000)},
        {"tone 440 Hz", test::tone(440, 20000, 8000)},
        {"tone 1000 Hz", test::tone(1000, 30000, 8000)},
        {"tone 3990 Hz", test::tone(3990, 30000, 8000)},
        {"tone on DC", test::tone(200, 10000, 8000, 15000)},
        {"white noise", test::whiteNoise(8000, 8000)},
        {"loud noise", test::whiteNoise(30000, 8000)},
        {"impulses", impulses},
        {"one sample", Samples(1, 32767)},
        {"179 samples", test::tone(300, 10000, 179)},
        {"180 samples", test::tone(300, 10000, 180)},
        {"181 samples", test::tone(300, 10000, 181)},
    };
    for (const auto& c : cases) {
        const auto frames = analyse(c.samples);
        // A partial last frame counts as a whole one: 1, 179 and 180 samples give one frame and
        // 181 give two, which is why those lengths are among the cases.
        EXPECT_EQ(frames.size(), (c.samples.size() + 179) / 180) << c.name;
        expectFieldsInRange(frames, c.name);
        for (const auto& f : frames) {
            // The integer fields can look normal while the estimates behind them are infinite or
            // not a number, so these are checked separately.
            EXPECT_TRUE(std::isfinite(f.pitchHz) && std::isfinite(f.levelDb)) << c.name;
            EXPECT_EQ(f.fields[13], 0u) << c.name;
        }
    }
}

// A constant offset carries no sound, so even a level of 20000 must give voicing 0 and the lowest
// gain index, as silence does.
TEST(Analysis, SilenceAndDcAreQuietAndUnvoiced) {
    for (const Samples& s : {Samples(4000, 0), Samples(4000, 20000), Samples(4000, -5)}) {
        const auto frames = analyse(s);
        for (std::size_t f = 0; f < frames.size(); ++f) {
            EXPECT_EQ(frames[f].fields[0], 0u) << f;
            EXPECT_EQ(frames[f].fields[2], 0u) << f;
        }
    }
}

TEST(Analysis, NoiseIsUnvoicedAndLoudNoiseGetsALargeGain) {
    const auto frames = analyse(test::whiteNoise(3000, 16000));
    int voiced = 0;
    for (const auto& f : frames) voiced += f.fields[0] != 0;
    // Allows a few false detections: 16000 samples make 89 frames, of which at most 4 may be
    // voiced.
    EXPECT_LE(voiced, static_cast<int>(frames.size()) / 20);
    const auto quiet = analyse(test::whiteNoise(300, 16000));
    // Frame 40 lies well inside both signals, so their ends play no part in the comparison.
    EXPECT_GT(frames[40].fields[2], quiet[40].fields[2]);
}

TEST(Analysis, FindsThePitchOfVowels) {
    // Steady vowels across the range and a glide; frames away from the ends.
    struct Case {
        double start, end;
    } cases[] = {{70, 70}, {100, 100}, {150, 150}, {240, 240}, {400, 400}, {100, 200}};
    for (const auto& c : cases) {
        const auto frames = analyse(test::vowel(c.start, c.end, 16000));
        int checked = 0, good = 0, strongVoicing = 0;
        // With 16000 samples this checks frames 2 to 85, 84 in all. In the glide from 100 to 200
        // Hz, frame 43 is centred on sample 7920, where the true pitch is 149.5 Hz.
        for (std::size_t f = 2; f + 3 < frames.size(); ++f) {
            // Frame f is centred on sample 180 (f + 1).
            const double truth = c.start + (c.end - c.start) * 180.0 * (f + 1) / 16000.0;
            ++checked;
            // The 3 percent window is narrow enough that an estimate at half or twice the true
            // pitch counts as a miss.
            good += std::fabs(frames[f].pitchHz - truth) < 0.03 * truth;
            strongVoicing += frames[f].fields[0] == kVoicingCap;
            EXPECT_LE(frames[f].fields[0], kVoicingCap);
            // The pitch field follows the estimate.
            const float decoded = decoderRules().pitchHz[frames[f].fields[1]];
            // A frame without a pitch estimate has nothing for its pitch field to follow.
            if (frames[f].pitchHz > 0) {
                EXPECT_NEAR(decoded, frames[f].pitchHz, 0.01f * frames[f].pitchHz);
            }
        }
        // Of the 84 frames checked, at least 79 must have the right pitch and at least 75 the
        // highest voicing, which leaves room for isolated misses.
        EXPECT_GE(good, checked * 95 / 100) << c.start << " to " << c.end << " Hz";
        EXPECT_GE(strongVoicing, checked * 9 / 10) << c.start << " to " << c.end << " Hz";
    }
}

TEST(Analysis, AVowelAfterABurstStartsWithNoise) {
    // Aspiration (50 ms of noise) running straight into a vowel that starts
    // within the decoder's fade-in of the first voiced frame (115 to 65
    // samples before its centre): those harmonics would sound over the
    // noise, so that frame's voicing is judged there too and stays below the
    // vowel's. (Judged at the centre alone it was the vowel's, 8.)
    const auto burst = test::whiteNoise(1500, 400);
    const auto vowel = test::vowel(120, 120, 6000);
    for (std::size_t start : {1340u, 1355u, 1370u}) {
        // The leading silence is shortened by the length of the burst, so the vowel begins exactly
        // at start: for 1340, 940 zeros and then 400 samples of noise.
        Samples input(start - burst.size(), 0);
        input.insert(input.end(), burst.begin(), burst.end());
        input.insert(input.end(), vowel.begin(), vowel.end());
        const auto frames = analyse(input);
        std::size_t first = 0;
        while (first < frames.size() && frames[first].pitchHz <= 0.0f) ++first;
        // Stops the test if no voiced frame was found or if it comes too late for the look at
        // first + 3 below.
        ASSERT_LT(first + 4, frames.size()) << "vowel at " << start;
        const std::size_t centre = 180 * (first + 1);
        // Confirms that the signal sets up the intended situation before voicing is judged. With
        // frame 7 as the first voiced one the centre is 1440, and the vowel must start between
        // 1325 and 1375, as all three positions do.
        ASSERT_TRUE(start > centre - 115 && start < centre - 65) << "vowel at " << start << ", first voiced frame at " << centre;
        EXPECT_LT(frames[first].fields[0], kVoicingCap) << "vowel at " << start;
        // Three frames later the burst is well past, so the cap is expected again; this shows that
        // the low value belongs to the onset and not to the vowel.
        EXPECT_EQ(frames[first + 3].fields[0], kVoicingCap) << "vowel at " << start;
    }
}

TEST(Analysis, LouderInputGetsALargerGain) {
    const auto soft = analyse(test::vowel(120, 120, 8000, 2000));
    const auto loud = analyse(test::vowel(120, 120, 8000, 16000));
    // 18 dB apart: the gain table steps about 0.75 dB in this range.
    const auto& table = decoderRules().gainLog10;
    for (std::size_t f = 5; f < 40; ++f) {
        // The table holds base-10 logarithms, so an input eight times larger should differ by
        // 0.903. The tolerance of 0.06 is 1.2 dB, enough for both gains being rounded to steps of
        // 0.75 dB.
        const float difference = table[loud[f].fields[2]] - table[soft[f].fields[2]];
        EXPECT_NEAR(difference, std::log10(8.0f), 0.06f) << f;
    }
}

TEST(Analysis, RefusesBadArguments) {
    Samples s(400, 0);
    std::vector<ZencFrame> frames(3);
    EXPECT_EQ(zencAnalyse(nullptr, 400, frames.data(), 3), ZENC_E_ARGUMENT);
    EXPECT_EQ(zencAnalyse(s.data(), 400, nullptr, 3), ZENC_E_ARGUMENT);
    // 400 samples need three frames, so room for two is refused with a code of its own. Null
    // pointers are accepted only together with zero lengths, as the next check shows.
    EXPECT_EQ(zencAnalyse(s.data(), 400, frames.data(), 2), ZENC_E_OUTPUT_SPACE);
    EXPECT_EQ(zencAnalyse(nullptr, 0, nullptr, 0), ZENC_OK);
    EXPECT_EQ(zencFrameCount(0), 0u);
    EXPECT_EQ(zencFrameCount(180), 1u);
    EXPECT_EQ(zencFrameCount(361), 3u);
}

TEST(Encode, ProducesTheContainerOfTheAnalysis) {
    const auto s = test::vowel(110, 130, 4000);
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(zencEncode(s.data(), s.size(), ZENC_OUTPUT_CONTAINER, &bytes, &size), ZENC_OK);
    ASSERT_NE(bytes, nullptr);
    const auto frames = analyse(s);
    // 4000 samples give 23 frames, the last one partly filled. The expected bytes are built from a
    // separate analysis, so this also requires the analysis to give the same result twice.
    std::vector<std::uint8_t> expected(zencOutputSize(23, ZENC_OUTPUT_CONTAINER));
    std::size_t written = 0;
    ASSERT_EQ(zencWriteOutput(frames.data(), 23, ZENC_OUTPUT_CONTAINER, expected.data(), expected.size(), &written),
              ZENC_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + size), expected);
    // The buffer was allocated by zencEncode and goes back through zencFree.
    zencFree(bytes);

    // Starts from a non-null pointer, so finding null afterwards proves that the failed call reset
    // it. The address is just a marker and is neither read nor freed.
    std::uint8_t* untouched = reinterpret_cast<std::uint8_t*>(&size);
    EXPECT_EQ(zencEncode(s.data(), s.size(), 5, &untouched, &size), ZENC_E_ARGUMENT);
    EXPECT_EQ(untouched, nullptr);
    EXPECT_EQ(zencEncode(s.data(), s.size(), ZENC_OUTPUT_WAVE, nullptr, &size), ZENC_E_ARGUMENT);
}

}  // namespace
}  // namespace zorvik::enc
