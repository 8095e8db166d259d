#include "synth/segment_mix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace zorvik {
namespace {

// The join written out with running weights: down from 65536 and up from 0
// by the step per sample of the overlap.
std::vector<std::int16_t> referenceMix(const std::vector<std::int16_t>& oldVoiced,
                                       const std::vector<std::int16_t>& oldNoise,
                                       const std::vector<std::int16_t>& newVoiced,
                                       const std::vector<std::int16_t>& newNoise, int halfSpan, int overlap,
                                       int oldShift, int newShift) {
    auto oldAt = [&](int j) { return static_cast<std::int16_t>((oldVoiced[j] >> oldShift) + oldNoise[j]); };
    auto newAt = [&](int t) { return static_cast<std::int16_t>((newVoiced[t] >> newShift) + newNoise[t]); };
    const int oldOnly = halfSpan - overlap;
    std::vector<std::int16_t> x;
    for (int j = 0; j < oldOnly; ++j) x.push_back(oldAt(j));
    const std::int32_t step = overlap < 2 ? 65536 : static_cast<std::int32_t>(65536.0 / (overlap - 1));
    std::int32_t down = 65536;
    std::int32_t up = 0;
    for (int t = 0; t < overlap; ++t) {
        const auto out = static_cast<std::int16_t>((oldAt(oldOnly + t) * down) >> 16);
        const auto in = static_cast<std::int16_t>((newAt(t) * up) >> 16);
        x.push_back(static_cast<std::int16_t>(out + in));
        down -= step;
        up += step;
    }
    for (int t = 0; t < oldOnly; ++t) x.push_back(newAt(overlap + t));
    return x;
}

// Full-range segments (their sums wrap in 16 bits), the overlaps of every
// time scale and the degenerate ones, with and without shifts (up to past
// the width of a sample). Overlaps 3, 17 and 129 have steps that divide
// 32768, so weights of exactly 32768 and 65536 occur.
TEST(MixSegments, MatchesRunningWeightsBitForBit) {
    struct Case {
        int halfSpan, overlap, oldShift, newShift;
    };
    const Case cases[] = {{115, 50, 0, 0}, {575, 250, 0, 0}, {58, 26, 3, 1}, {173, 76, 0, 4},
                          {20, 2, 2, 2},   {20, 1, 0, 0},    {20, 0, 0, 0}, {10, 10, 5, 0},
                          {40, 3, 1, 0},   {60, 17, 0, 2},   {300, 129, 0, 0}, {33, 20, 16, 31}};
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    for (const Case& c : cases) {
        auto segment = [&] {
            std::vector<std::int16_t> v(static_cast<std::size_t>(c.halfSpan));
            for (auto& s : v) s = static_cast<std::int16_t>(sample(rng));
            return v;
        };
        const auto oldVoiced = segment(), oldNoise = segment(), newVoiced = segment(), newNoise = segment();
        const int length = 2 * c.halfSpan - c.overlap;
        std::vector<std::int16_t> x(static_cast<std::size_t>(length) + 1, 777);
        mixSegments(x.data(), oldVoiced.data(), oldNoise.data(), newVoiced.data(), newNoise.data(), c.halfSpan,
                    c.overlap, c.oldShift, c.newShift);
        const auto want =
            referenceMix(oldVoiced, oldNoise, newVoiced, newNoise, c.halfSpan, c.overlap, c.oldShift, c.newShift);
        for (int n = 0; n < length; ++n) ASSERT_EQ(x[n], want[n]) << "overlap " << c.overlap << " n " << n;
        EXPECT_EQ(x[length], 777) << "overlap " << c.overlap;
    }
}

}  // namespace
}  // namespace zorvik
