// Encoding and decoding with the decoder itself: the level and the pitch
// survive, and both output forms decode alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "roundtrip_metrics.h"
#include "signals.h"
#include "support/record.h"
#include "zorvik/dcmp.h"
#include "zorvik/enc.h"

namespace zorvik::enc {
namespace {

// Copies the result into a vector so that the library's buffer can be released here. ASSERT_EQ
// needs a void function, so a bad status is only recorded.
std::vector<std::uint8_t> encode(const std::vector<std::int16_t>& s, unsigned form) {
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(zencEncode(s.data(), s.size(), form, &bytes, &size), ZENC_OK);
    std::vector<std::uint8_t> out(bytes, bytes + size);
    zencFree(bytes);
    return out;
}

// A failed ASSERT leaves only this helper, not the test that called it, so callers have it as
// their last step.
void expectFaithful(const std::vector<std::int16_t>& input, const char* what) {
    std::vector<std::int16_t> decoded;
    // Method 1, the one the encoder is calibrated on, whatever set-up would
    // choose for this processor (method 3 where it knows none, as in WebAssembly).
    ASSERT_EQ(roundtrip::decodeContainer(encode(input, ZENC_OUTPUT_CONTAINER), 1, decoded), 0) << what;
    // Output comes in whole frames of 180 samples, so an input of 12000 cannot come back at
    // exactly its own length. Longer is accepted, shorter is not.
    ASSERT_GE(decoded.size(), input.size()) << what;
    const auto f = roundtrip::compare(input, decoded);
    EXPECT_NEAR(f.levelDifferenceDb, 0.0, 1.0) << what;
    // Without this floor the next check would hold trivially for no voiced frames, as 0 >= 0.
    ASSERT_GT(f.voicedFrames, 20) << what;
    // Integer arithmetic rounds the bound down: 21 voiced frames need 16 compared ones.
    EXPECT_GE(f.comparedPitchFrames, f.voicedFrames * 8 / 10) << what;
    // Strictly under one in twenty: of 40 compared frames one gross error passes (20 < 40) and two
    // fail (40 < 40).
    EXPECT_LT(f.grossPitchErrors * 20, f.comparedPitchFrames) << what << ": under 5 %";
    EXPECT_LT(f.logSpectralDistanceDb, 4.0) << what;
}

TEST(RoundTrip, SyntheticVowelKeepsLevelAndPitch) {
    expectFaithful(test::vowel(110, 160, 12000, 8000), "vowel glide");
}

TEST(RoundTrip, SpokenSentenceKeepsLevelAndPitch) {
    zorvik::test::TempDir dir;
    // The third sentence of tools/espeak-sentences.sh, spoken the same way.
    const std::string wav = dir.file("sentence.wav");
    const std::string command = "espeak-ng -v en-us -p 50 -s 170 -w '" + wav +
                                "' 'A decoder alone cannot make its own test material.' 2>/dev/null";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "espeak-ng is not available";
    const auto bytes = zorvik::test::readFileBytes(wav);
    std::int16_t* samples = nullptr;
    std::size_t count = 0;
    const std::uint16_t status = zencReadAudio(bytes.data(), bytes.size(), nullptr, &samples, &count);
    // Tested before the ASSERT below, so that a build lacking the resampler skips instead of
    // failing.
    if (status == ZENC_E_RESAMPLER) GTEST_SKIP() << "this build has no resampler";
    ASSERT_EQ(status, ZENC_OK);
    std::vector<std::int16_t> input(samples, samples + count);
    zencFree(samples);
    expectFaithful(input, "espeak-ng sentence");
}

TEST(RoundTrip, WaveFormDecodesLikeTheContainer) {
    const auto input = test::vowel(200, 180, 6000);
    std::vector<std::int16_t> fromContainer;
    ASSERT_EQ(roundtrip::decodeContainer(encode(input, ZENC_OUTPUT_CONTAINER), 0, fromContainer), 0);

    const auto wave = encode(input, ZENC_OUTPUT_WAVE);
    // One frame of room beyond the container's result, so that a surplus frame would show as a
    // difference in length.
    std::vector<std::int16_t> fromWave(fromContainer.size() + 180);
    DcmpParamBlock record = zorvik::test::makeRecord();
    record.inputType = DCMP_IN_WAVE_BUFFER_COMPRESSED;
    // The record holds bare addresses, so neither vector may be resized or destroyed before the
    // decoder returns.
    record.inputSource = zorvik::test::addressOf(wave.data());
    record.inputLength = static_cast<std::uint32_t>(wave.size());
    record.outputType = DCMP_OUT_RAW_BUFFER;
    record.outputTarget = zorvik::test::addressOf(fromWave.data());
    // Capacity and outputCount are in bytes, two to a sample, hence the doubling here and the
    // halving after the call.
    record.outputCapacity = static_cast<std::uint32_t>(fromWave.size() * 2);
    ASSERT_EQ(dcmpZorvikDecompress(&record), 0) << record.detail;
    fromWave.resize(record.outputCount / 2);
    EXPECT_EQ(fromWave, fromContainer);
}

}  // namespace
}  // namespace zorvik::enc

namespace zorvik::enc {
namespace {

TEST(Example, BothFormsDecodeToTheSameSpeech) {
    const auto container = zorvik::test::readFileBytes(ZORVIK_SOURCE_DIR "/examples/hello.qel");
    const auto wave = zorvik::test::readFileBytes(ZORVIK_SOURCE_DIR "/examples/hello-wave.wav");
    // Also keeps the reads of bytes 20 and 21 below in range.
    ASSERT_GT(container.size(), 56u);
    std::vector<std::int16_t> speech;
    ASSERT_EQ(roundtrip::decodeContainer(container, 0, speech), 0);
    // Low byte first: 0x2C, 0x01 is 300 frames, which must decode to 54000 samples.
    const std::uint32_t frames = container[20] | container[21] << 8;
    EXPECT_EQ(speech.size(), frames * 180u);
    // The WAVE twin holds the same container.
    ASSERT_GE(wave.size(), 56u + container.size());
    EXPECT_EQ(std::vector<std::uint8_t>(wave.begin() + 56, wave.begin() + 56 + static_cast<std::ptrdiff_t>(container.size())),
              container);
    double power = 0;
    // The cast makes product and sum double; two full-scale squares of 2^30 would already overflow
    // a 32-bit int.
    for (auto v : speech) power += static_cast<double>(v) * v;
    // Mean power against full scale: an RMS of about 3277, a tenth of 32768, gives -20 dB, inside
    // the range allowed below.
    const double levelDb = 10 * std::log10(power / static_cast<double>(speech.size()) / (32768.0 * 32768.0));
    EXPECT_GT(levelDb, -30.0);
    EXPECT_LT(levelDb, -15.0);
}

}  // namespace
}  // namespace zorvik::enc
