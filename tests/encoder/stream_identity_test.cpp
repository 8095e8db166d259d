// The public encoder against the whole-input analysis it is built from:
// the same container bytes for every input that fits one analysis run of
// the stream (longer inputs: stream_test.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "analyse.h"
#include "container_writer.h"
#include "signals.h"
#include "stream_analyser.h"
#include "support/record.h"
#include "zorvik/enc.h"

namespace zorvik::enc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The whole input analysed in one run and written in one piece.
Bytes wholeInput(const test::Samples& s, unsigned form) {
    const std::uint32_t n = frameCount(s.size());
    std::vector<ZencFrame> frames(n ? n : 1);
    EXPECT_EQ(analyse(s.data(), s.size(), frames.data(), n), ZENC_OK);
    Bytes out(outputSize(n, form));
    std::size_t written = 0;
    EXPECT_EQ(writeOutput(frames.data(), n, form, out.data(), out.size(), &written), ZENC_OK);
    out.resize(written);
    return out;
}

Bytes encoded(const test::Samples& s, unsigned form) {
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(zencEncode(s.data(), s.size(), form, &bytes, &size), ZENC_OK);
    Bytes out(bytes, bytes + size);
    zencFree(bytes);
    return out;
}

void expectIdentical(const test::Samples& s, const std::string& what) {
    for (unsigned form : {ZENC_OUTPUT_CONTAINER, ZENC_OUTPUT_WAVE})
        ASSERT_EQ(encoded(s, form), wholeInput(s, form)) << what << ", form " << form;
}

test::Samples spoken(const std::string& options, const std::string& text) {
    zorvik::test::TempDir dir;
    const std::string wav = dir.file("spoken.wav");
    const std::string command = "espeak-ng " + options + " -w '" + wav + "' '" + text + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    const auto bytes = zorvik::test::readFileBytes(wav);
    std::int16_t* samples = nullptr;
    std::size_t count = 0;
    if (zencReadAudio(bytes.data(), bytes.size(), nullptr, &samples, &count) != ZENC_OK) return {};
    test::Samples s(samples, samples + count);
    zencFree(samples);
    return s;
}

TEST(StreamIdentity, SpokenSentencesAsTheWholeInputEncoderWritesThem) {
    // examples/hello.txt as tools/README.md speaks it, and the round-trip
    // sentences of tools/espeak-sentences.sh with their voices.
    struct Case {
        const char* options;
        const char* text;
    };
    const Case cases[] = {
        {"-v en-us", "Hello. This is zorvik, speaking at twenty four hundred bits per second."},
        {"-v en -p 40 -s 160", "The quick brown fox jumps over the lazy dog."},
        {"-v en+f3 -p 60 -s 150", "Please call Stella and ask her to bring these things with her from the store."},
        {"-v en-us -p 50 -s 170", "A decoder alone cannot make its own test material."},
        {"-v en-us+f2 -p 70 -s 155", "She sells sea shells by the sea shore on a sunny morning."},
        {"-v en -p 40 -s 160", "My phone number is four, one, five, seven, two, nine, zero."},
    };
    int spokenCount = 0;
    for (const Case& c : cases) {
        const test::Samples s = spoken(c.options, c.text);
        if (s.empty()) continue;
        ++spokenCount;
        expectIdentical(s, c.text);
    }
    if (spokenCount == 0) GTEST_SKIP() << "espeak-ng is not available";
}

TEST(StreamIdentity, EveryLengthWithinAFrame) {
    // A vowel between noise, cut at each of the 180 positions of its last frame.
    test::Samples base = test::whiteNoise(300.0, 2000, 3);
    const test::Samples v = test::vowel(120, 150, 6000);
    base.insert(base.end(), v.begin(), v.end());
    const test::Samples tail = test::whiteNoise(800.0, 3000, 5);
    base.insert(base.end(), tail.begin(), tail.end());
    for (std::size_t cut = 0; cut < ZENC_FRAME_SAMPLES; ++cut) {
        const test::Samples s(base.begin(), base.end() - static_cast<std::ptrdiff_t>(cut));
        expectIdentical(s, "cut " + std::to_string(cut));
    }
    for (std::size_t n : {0u, 1u, 179u, 180u, 181u, 511u})
        expectIdentical(test::Samples(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(n)),
                        "length " + std::to_string(n));
    // The longest input that one analysis run of the stream covers.
    test::Samples longest;
    while (longest.size() < (kSegmentFrames + kContextFrames) * ZENC_FRAME_SAMPLES)
        longest.insert(longest.end(), base.begin(), base.end());
    longest.resize((kSegmentFrames + kContextFrames) * ZENC_FRAME_SAMPLES);
    expectIdentical(longest, "the longest single run");
}

}  // namespace
}  // namespace zorvik::enc
