// The encoder gives the same bytes whatever floating-point environment the
// caller's thread is in, and leaves that environment as it found it.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <vector>

#include "signals.h"
#include "support/fp_environments.h"
#include "zorvik/enc.h"

using namespace zorvik::test;

namespace {

// What one run leaves behind, kept so the comparisons can be made later. The statuses start at
// 0xFFFF, which is not ZENC_OK, so a status never filled in cannot pass for success.
struct Encoded {
    std::uint16_t encodeStatus = 0xFFFF, readStatus = 0xFFFF;
    std::vector<std::uint8_t> container;
    std::vector<std::int16_t> resampled;
    FpControl after;
    int flagsAfter = 0;
};

// The raw image is read at 11025 Hz, so that resampling runs where it is built in.
Encoded encodeIn(const FpEnvironmentCase& e, const zorvik::enc::test::Samples& speech,
                 const std::vector<std::uint8_t>& raw) {
    Encoded out;
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    std::int16_t* samples = nullptr;
    std::size_t count = 0;
    const ZencRawFormat format{11025, 1, 2};
    {
        // The block bounds the life of the environment under test. Control word and flags are read
        // while it still holds, so they show what the two calls left behind; the vectors are
        // filled after it ends.
        InFpEnvironment in(e);
        out.encodeStatus = zencEncode(speech.data(), speech.size(), ZENC_OUTPUT_CONTAINER, &bytes, &size);
        out.readStatus = zencReadAudio(raw.data(), raw.size(), &format, &samples, &count);
        out.after = readFpControl();
        out.flagsAfter = std::fetestexcept(FE_ALL_EXCEPT);
    }
    if (bytes != nullptr) out.container.assign(bytes, bytes + size);
    if (samples != nullptr) out.resampled.assign(samples, samples + count);
    zencFree(bytes);
    zencFree(samples);
    return out;
}

TEST(EncoderFpEnvironment, TheSameBytesInEveryEnvironment) {
    const auto speech = zorvik::enc::test::vowel(110.0, 180.0, 8000);
    const auto tone = zorvik::enc::test::tone(440.0, 8000.0, 11025);
    std::vector<std::uint8_t> raw;
    // Low byte first, two bytes a sample, to suit the format in encodeIn: -2 is 0xFFFE and goes in
    // as FE, FF.
    for (const std::int16_t v : tone) {
        raw.push_back(static_cast<std::uint8_t>(v & 0xFF));
        raw.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    // The first case is the yardstick and is run again in the loop, which also checks that a
    // repeated run gives equal bytes.
    const Encoded reference = encodeIn(fpEnvironmentCases()[0], speech, raw);
    ASSERT_EQ(reference.encodeStatus, ZENC_OK);
    ASSERT_FALSE(reference.container.empty());
    for (const FpEnvironmentCase& e : fpEnvironmentCases()) {
        SCOPED_TRACE(e.name);
        const Encoded got = encodeIn(e, speech, raw);
        EXPECT_EQ(got.encodeStatus, ZENC_OK);
        EXPECT_EQ(got.container, reference.container);
        // Compared with the reference, not with ZENC_OK: a build without a resampler may refuse
        // 11025 Hz, but must then do so in every environment.
        EXPECT_EQ(got.readStatus, reference.readStatus);
        EXPECT_EQ(got.resampled, reference.resampled);
        EXPECT_TRUE(got.after == fpControlOf(e)) << "the caller's environment after return";
        EXPECT_EQ(got.flagsAfter, 0);
    }
}

}  // namespace
