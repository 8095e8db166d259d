#include "speech_stream.h"

#include <cmath>
#include <cstdint>

namespace zorvik::bench {

namespace {

// Pitch index of a period in samples (the decoder maps index i to a period
// of 125 - 0.42745 i samples).
int pitchIndexFor(double hertz) {
    const double period = 8000.0 / hertz;
    const int index = static_cast<int>((125.0 - period) / 0.42745098039215684 + 0.5);
    return index < 0 ? 0 : (index > 255 ? 255 : index);
}

}  // namespace

// Sentences of about 3 s alternate between a lower (about 110 Hz) and a
// higher voice (about 210 Hz). A sentence is syllables of 8 to 15 frames: an
// unvoiced or partly voiced onset, a voiced nucleus with a falling-rising
// pitch contour and a gain that rises and decays, and now and then a pause.
// The envelope indices move by small steps within a syllable and jump
// between syllables, as formants do.
namespace {

struct Voices {
    double lowHertz;     // the lower voice's mean pitch
    double highHertz;    // the higher voice's
    double contour;      // relative swing of the slow pitch contour
    int pauseEvery;      // every n-th syllable is a pause
    int onsetFrames;     // unvoiced or partly voiced frames at a syllable's start
    double minHertz;     // the pitch is held within these
    double maxHertz;
};

std::vector<test::Frame> speechFrames(int count, const Voices& voices) {
    std::vector<test::Frame> frames;
    frames.reserve(static_cast<std::size_t>(count));
    std::uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(range));
    };
    std::uint8_t envelope[10] = {};
    int syllableLength = 0, inSyllable = 0, syllableCount = 0;
    bool pause = false;
    for (int i = 0; i < count; ++i) {
        if (inSyllable == syllableLength) {
            inSyllable = 0;
            syllableLength = 8 + next(8);
            pause = ++syllableCount % voices.pauseEvery == 0;
            for (int k = 0; k < 10; ++k) {
                const int mid = (1 << test::kFieldWidths[3 + k]) / 2 - 1;
                envelope[k] = static_cast<std::uint8_t>(mid + next(5) - 2);
            }
        }
        const bool highVoice = (i / 133) % 2 == 1;
        const double base = highVoice ? voices.highHertz : voices.lowHertz;
        const double position = static_cast<double>(inSyllable) / syllableLength;
        double hertz = base * (1.0 + voices.contour * std::sin(i * 0.045) + 0.08 * std::sin(position * 3.1)) +
                       next(7) - 3;
        hertz = hertz < voices.minHertz ? voices.minHertz : (hertz > voices.maxHertz ? voices.maxHertz : hertz);

        int voicing = 12 + next(4);
        if (inSyllable < voices.onsetFrames) voicing = next(6);  // consonant onset
        int gain = 38 + static_cast<int>(16.0 * std::sin(position * 3.14159)) + next(6);
        if (pause) {
            voicing = 0;
            gain = 2 + next(4);
        }

        test::Frame f{};
        f[0] = static_cast<std::uint8_t>(voicing);
        f[1] = static_cast<std::uint8_t>(pitchIndexFor(hertz));
        f[2] = static_cast<std::uint8_t>(gain);
        for (int k = 0; k < 10; ++k) {
            // Formants wander around the middle of each index's range; the
            // extremes make resonances far sharper than a vocal tract's.
            const int mid = (1 << test::kFieldWidths[3 + k]) / 2 - 1;
            const int reach = test::kFieldWidths[3 + k] == 4 ? 3 : 2;
            int value = envelope[k] + next(3) - 1;
            value = value < mid - reach ? mid - reach : (value > mid + reach ? mid + reach : value);
            envelope[k] = static_cast<std::uint8_t>(value);
            f[3 + k] = envelope[k];
        }
        frames.push_back(f);
        ++inSyllable;
    }
    return frames;
}

}  // namespace

std::vector<test::Frame> speechLikeFrames(int count) {
    return speechFrames(count, Voices{110.0, 210.0, 0.15, 9, 2, 0.0, 1e9});
}

// One low voice between 74 and 141 Hz, voiced but for one onset frame per
// syllable and a pause every twentieth: the most harmonics per frame.
std::vector<test::Frame> hardMaleFrames(int count) {
    return speechFrames(count, Voices{105.0, 105.0, 0.25, 20, 1, 74.0, 141.0});
}

test::Bytes speechLikeContainer(int count) { return test::makeContainer(speechLikeFrames(count)); }
test::Bytes hardMaleContainer(int count) { return test::makeContainer(hardMaleFrames(count)); }

}  // namespace zorvik::bench
