#include "speech_stream.h"

#include <cmath>
#include <cstdint>

namespace zorvik::bench {

std::vector<test::Frame> speechLikeFrames(int count) {
    std::vector<test::Frame> frames;
    std::uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(range));
    };
    for (int i = 0; i < count; ++i) {
        const int syllable = (i / 12) % 8;
        const int inSyllable = i % 12;
        int voicing = 15 - next(4);
        if (inSyllable < 2) voicing = next(5);        // consonant onset
        if (syllable == 7 && inSyllable > 8) voicing = 0;  // pause
        const double contour = 60 + 40 * std::sin(i * 0.05) + 10 * std::sin(i * 0.37);
        const int pitch = static_cast<int>(contour) + next(8);
        int gain = 35 + next(12) - (inSyllable > 9 ? 10 : 0);
        if (syllable == 7 && inSyllable > 8) gain = 5;
        test::Frame f{};
        f[0] = static_cast<std::uint8_t>(voicing);
        f[1] = static_cast<std::uint8_t>(pitch);
        f[2] = static_cast<std::uint8_t>(gain);
        for (int k = 0; k < 10; ++k) {
            const int width = test::kFieldWidths[3 + k];
            f[3 + k] = static_cast<std::uint8_t>((syllable * 3 + k + next(3)) % (1 << width));
        }
        frames.push_back(f);
    }
    return frames;
}

test::Bytes speechLikeContainer(int count) { return test::makeContainer(speechLikeFrames(count)); }

}  // namespace zorvik::bench
