// The decoded level around onsets and offsets, judged per 45 samples on
// what the decoder itself plays: silence before a burst and after it stays
// quiet, and a steady sound keeps its level.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "level_track.h"
#include "roundtrip_metrics.h"
#include "signals.h"
#include "zorvik/enc.h"

namespace zorvik::enc {
namespace {

using test::Samples;

Samples decodeOf(const Samples& input) {
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(zencEncode(input.data(), input.size(), ZENC_OUTPUT_CONTAINER, &bytes, &size), ZENC_OK);
    std::vector<std::uint8_t> container(bytes, bytes + size);
    zencFree(bytes);
    Samples decoded;
    EXPECT_EQ(roundtrip::decodeContainer(container, 1, decoded), 0);
    return decoded;
}

// Mean square of s[from, from + 135), three blocks, in dB.
double levelDb(const Samples& s, std::size_t from) {
    double sum = 0.0;
    for (std::size_t i = from; i < from + 3 * kLevelBlock; ++i) sum += static_cast<double>(s[i]) * s[i];
    return 10.0 * std::log10(sum / (3 * kLevelBlock) + 1e-3);
}

TEST(LevelTrack, DecodedBurstStartsAndEndsWithTheInput) {
    // A noise burst of 6000 samples after 3000 of silence, its onset at each
    // quarter of a frame. The frames whose windows reach into the burst from
    // either side must not play it into the silence: the 17 ms before the
    // onset and after the offset stay 8 dB under the burst (with each
    // frame's power taken over its own window they came out 1 to 11 dB
    // under it, by the onset's position in the frame; fitted, 10 to 28 dB).
    for (std::size_t phase = 0; phase < 180; phase += 45) {
        const std::size_t onset = 3000 + phase, offset = onset + 6000;
        Samples input(offset + 3000, 0);
        const Samples burst = test::whiteNoise(1000, offset - onset);
        std::copy(burst.begin(), burst.end(), input.begin() + static_cast<std::ptrdiff_t>(onset));
        const Samples decoded = decodeOf(input);
        ASSERT_GE(decoded.size(), input.size());
        const double inside = levelDb(decoded, onset + 3000);
        EXPECT_LT(levelDb(decoded, onset - 3 * kLevelBlock), inside - 8.0) << "phase " << phase;
        EXPECT_LT(levelDb(decoded, offset), inside - 8.0) << "phase " << phase;
    }
}

TEST(LevelTrack, SteadyContourKeepsItsPower) {
    // Block levels that wander by 2 dB around a constant (pitch pulses in a
    // vowel) are within what the fit ignores: every frame keeps its power.
    std::vector<double> blocks(40 * kBlocksPerFrame);
    for (std::size_t j = 0; j < blocks.size(); ++j) blocks[j] = 1e6 * std::pow(10.0, 0.2 * std::sin(1.3 * j));
    std::vector<double> floor(blocks.size()), frames(40, 1e6), fitted = frames;
    maskedFloor(blocks.data(), blocks.size(), 1.0, floor.data());
    fitLevelTrack(blocks.data(), floor.data(), blocks.size(), fitted.data(), fitted.size());
    for (std::size_t f = 0; f < frames.size(); ++f) EXPECT_DOUBLE_EQ(fitted[f], frames[f]) << f;
}

}  // namespace
}  // namespace zorvik::enc
