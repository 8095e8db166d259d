// Reading speech: WAVE, AIFF and raw images, mixing down, resampling, and
// the refusals of damaged headers.
#include <gtest/gtest.h>

#if defined(ZORVIK_HAVE_SOXR)
#include <soxr.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "zorvik/enc.h"

namespace zorvik::enc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, least significant first: le(b, 8000, 4) gives 0x40 0x1F 0 0.
// Higher bytes are dropped, and n must not exceed 4, because a shift by 32 is undefined.
void le(Bytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void be(Bytes& b, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters and no terminator, so t must hold at least four.
void tag(Bytes& b, const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
}

// Builds a WAVE image whose samples start at offset 44, or at 56 with the LIST chunk. Tests patch
// the short form by offset (form type at 8, fmt size at 16, data size at 40), so a change of
// layout here breaks them.
Bytes wave(std::uint16_t formatTag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, const Bytes& data,
           bool listChunk = false) {
    Bytes b;
    tag(b, "RIFF");
    // The RIFF size stays 0, so images that read with ZENC_OK also show that the reader does not
    // rely on it.
    le(b, 0, 4);
    tag(b, "WAVE");
    tag(b, "fmt ");
    le(b, 16, 4);
    le(b, formatTag, 2);
    le(b, channels, 2);
    le(b, rate, 4);
    le(b, rate * channels * bits / 8, 4);
    le(b, channels * bits / 8, 2);
    le(b, bits, 2);
    if (listChunk) {   // odd size: a pad byte follows
        tag(b, "LIST");
        // The size says 3 while 4 bytes are written, since padding is not counted. A reader that
        // skipped only 3 would look for the data chunk one byte early.
        le(b, 3, 4);
        b.insert(b.end(), {'a', 'b', 'c', 0});
    }
    tag(b, "data");
    le(b, static_cast<std::uint32_t>(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// COMM is built apart because its size, 18 bytes or 24 when compressed, has to be written ahead of
// it. The compression tag is used only when compressed is true.
Bytes aiff(bool compressed, const char* compression, std::uint16_t channels, std::uint16_t bits, const Bytes& data) {
    Bytes comm;
    be(comm, channels, 2);
    // Counts frames, not bytes: 4 bytes of mono 16-bit give 4 / 2 = 2. Zero channels would divide
    // by zero.
    be(comm, static_cast<std::uint32_t>(data.size() / (channels * bits / 8)), 4);
    be(comm, bits, 2);
    // 8000 Hz as an 80-bit extended number.
    const std::uint8_t rate[10] = {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};
    // The exponent 0x400B less the bias 16383 is 12 and the mantissa 0xFA00... is 1.953125, so the
    // rate is 1.953125 * 4096 = 8000.
    comm.insert(comm.end(), rate, rate + 10);
    if (compressed) {
        tag(comm, compression);
        comm.push_back(0);
        comm.push_back(0);
    }
    Bytes b;
    tag(b, "FORM");
    be(b, 0, 4);
    tag(b, compressed ? "AIFC" : "AIFF");
    tag(b, "COMM");
    be(b, static_cast<std::uint32_t>(comm.size()), 4);
    b.insert(b.end(), comm.begin(), comm.end());
    tag(b, "SSND");
    // The chunk size includes the two 4-byte fields, offset and block size, that stand before the
    // samples.
    be(b, static_cast<std::uint32_t>(data.size() + 8), 4);
    be(b, 0, 4);
    be(b, 0, 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Reads an image, checks the status and returns a copy of the samples, so that the library's
// buffer can be freed here. The check is an EXPECT because ASSERT cannot be used in a function
// that returns a value. A refusal that leaves null and 0 gives an empty vector.
std::vector<std::int16_t> read(const Bytes& image, const ZencRawFormat* raw = nullptr,
                               std::uint16_t expected = ZENC_OK) {
    std::int16_t* samples = nullptr;
    std::size_t count = 0;
    EXPECT_EQ(zencReadAudio(image.data(), image.size(), raw, &samples, &count), expected);
    std::vector<std::int16_t> out(samples, samples + count);
    zencFree(samples);
    return out;
}

TEST(PcmInput, SampleCodingsAndMixdown) {
    // Stereo 16-bit: the channels are averaged.
    Bytes stereo;
    // The pairs average to 2000, -300 and 32767; the last shows that the sum of two channels does
    // not wrap at 16 bits.
    for (int v : {1000, 3000, -200, -400, 32767, 32767}) le(stereo, static_cast<std::uint16_t>(v), 2);
    EXPECT_EQ(read(wave(1, 2, 8000, 16, stereo, true)), (std::vector<std::int16_t>{2000, -300, 32767}));
    // 8-bit unsigned, 24-bit, 32-bit float.
    EXPECT_EQ(read(wave(1, 1, 8000, 8, {128, 255, 0})), (std::vector<std::int16_t>{0, 32512, -32768}));
    Bytes b24;
    // The top 16 of the 24 bits survive: 0x123456 becomes 0x1234, and 0xFF0000, which is -65536,
    // becomes -256.
    le(b24, 0x123456, 3);
    le(b24, 0xFF0000, 3);
    EXPECT_EQ(read(wave(1, 1, 8000, 24, b24)), (std::vector<std::int16_t>{0x1234, -256}));
    Bytes f32;
    // Full scale is 32768, so 0.5 gives 16384, while 2.0 lies outside the range and has to clamp
    // to 32767.
    for (float v : {0.5f, -1.0f, 2.0f}) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        le(f32, bits, 4);
    }
    EXPECT_EQ(read(wave(3, 1, 8000, 32, f32)), (std::vector<std::int16_t>{16384, -32768, 32767}));
    // AIFF big-endian, AIFF-C "sowt" little-endian.
    Bytes big, little;
    be(big, 0x1234, 2);
    be(big, 0xFFFE, 2);
    le(little, 0x1234, 2);
    le(little, 0xFFFE, 2);
    EXPECT_EQ(read(aiff(false, "", 1, 16, big)), (std::vector<std::int16_t>{0x1234, -2}));
    EXPECT_EQ(read(aiff(true, "NONE", 1, 16, big)), (std::vector<std::int16_t>{0x1234, -2}));
    EXPECT_EQ(read(aiff(true, "sowt", 1, 16, little)), (std::vector<std::int16_t>{0x1234, -2}));
    // Raw, by the caller's description.
    const ZencRawFormat raw{8000, 1, 2};
    EXPECT_EQ(read(little, &raw), (std::vector<std::int16_t>{0x1234, -2}));
}

TEST(PcmInput, DataChunkClaimingMoreThanFollowsIsReadToTheEnd) {
    Bytes image = wave(1, 1, 8000, 16, {1, 0, 2, 0, 3});   // odd byte: half a sample
    // Only the low byte of the size changes, from 5 to 255. The reader must take the two whole
    // samples present and drop the fifth byte.
    image[40] = 0xFF;                                     // data size far beyond the image
    EXPECT_EQ(read(image), (std::vector<std::int16_t>{1, 2}));
}

TEST(PcmInput, Refusals) {
    const Bytes good = wave(1, 1, 8000, 16, {0, 0, 0, 0});
    struct Case {
        std::string name;
        Bytes image;
        std::uint16_t status;
    };
    Bytes shortFmt = good;
    shortFmt[16] = 12;
    // Offset 30 lies inside the fmt body, which spans offsets 20 to 35.
    Bytes truncated(good.begin(), good.begin() + 30);
    Bytes compressedTag = wave(98, 1, 8000, 8, {1, 2, 3});
    Bytes zeroRate = wave(1, 1, 0, 16, {0, 0});
    Bytes noChannels = wave(1, 0, 8000, 16, {0, 0});
    // Assembled by hand because wave() puts fmt ahead of data.
    Bytes dataFirst;
    tag(dataFirst, "RIFF");
    le(dataFirst, 0, 4);
    tag(dataFirst, "WAVE");
    tag(dataFirst, "data");
    le(dataFirst, 2, 4);
    le(dataFirst, 0, 2);
    Bytes notWave = good;
    std::memcpy(notWave.data() + 8, "AVI ", 4);
    Bytes hugeChunk = good;
    // Sets the fmt size to 0x7FFFFFFF. Unlike an oversized data chunk, which is read to the end,
    // this one must be refused.
    hugeChunk[16] = 0xFF;
    hugeChunk[17] = 0xFF;
    hugeChunk[18] = 0xFF;
    hugeChunk[19] = 0x7F;
    const Case cases[] = {
        {"fmt shorter than 16", shortFmt, ZENC_E_TRUNCATED},
        {"header cut short", truncated, ZENC_E_TRUNCATED},
        {"chunk beyond the end", hugeChunk, ZENC_E_TRUNCATED},
        {"compressed WAVE", compressedTag, ZENC_E_SAMPLE_FORMAT},
        {"rate 0", zeroRate, ZENC_E_RATE},
        {"rate 999", wave(1, 1, 999, 16, {0, 0}), ZENC_E_RATE},
        {"rate 1", wave(1, 1, 1, 16, Bytes(20000, 0)), ZENC_E_RATE},
        {"no channels", noChannels, ZENC_E_SAMPLE_FORMAT},
        {"data before fmt", dataFirst, ZENC_E_FORMAT},
        {"RIFF but not WAVE", notWave, ZENC_E_FORMAT},
        {"no magic, no raw format", Bytes(100, 9), ZENC_E_FORMAT},
        {"empty", Bytes(), ZENC_E_FORMAT},
    };
    for (const auto& c : cases) {
        // Both outputs start with wrong values, so the checks below pass only if a refusal resets
        // them. The bogus pointer is compared but not dereferenced or freed.
        std::int16_t* samples = reinterpret_cast<std::int16_t*>(1);
        std::size_t count = 5;
        EXPECT_EQ(zencReadAudio(c.image.data(), c.image.size(), nullptr, &samples, &count), c.status) << c.name;
        EXPECT_EQ(samples, nullptr) << c.name;
        EXPECT_EQ(count, 0u) << c.name;
    }
    // Nine bytes make three whole 3-byte samples, so the refusal comes from the sample width and
    // not from a leftover byte.
    const ZencRawFormat threeBytes{8000, 1, 3};
    read(Bytes(9, 0), &threeBytes, ZENC_E_SAMPLE_FORMAT);
}

TEST(PcmInput, OtherRatesAreResampled) {
    // 1 s of 440 Hz at 44100 Hz, stereo: 8000 samples of the same tone.
    Bytes data;
    for (int n = 0; n < 44100; ++n) {
        // Both channels carry the same value, so mixing down leaves the tone's level unchanged.
        const auto v = static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * 440 * n / 44100.0));
        le(data, static_cast<std::uint16_t>(v), 2);
        le(data, static_cast<std::uint16_t>(v), 2);
    }
    std::int16_t* samples = nullptr;
    std::size_t count = 0;
    const Bytes image = wave(1, 2, 44100, 16, data);
    const std::uint16_t status = zencReadAudio(image.data(), image.size(), nullptr, &samples, &count);
    if (status == ZENC_E_RESAMPLER) GTEST_SKIP() << "this build has no resampler";
    ASSERT_EQ(status, ZENC_OK);
    EXPECT_NEAR(static_cast<double>(count), 8000.0, 2.0);
    // Same level, same frequency (zero crossings in the middle half second).
    double power = 0;
    int crossings = 0;
    // These 4000 samples are half a second away from both ends. A 440 Hz tone crosses zero twice a
    // period, hence 440 crossings, and its RMS is the amplitude over the square root of 2, about
    // 7071.
    for (std::size_t i = 2000; i < 6000; ++i) {
        power += static_cast<double>(samples[i]) * samples[i];
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    }
    zencFree(samples);
    EXPECT_NEAR(std::sqrt(power / 4000), 10000 / std::sqrt(2.0), 100.0);
    EXPECT_NEAR(crossings, 440, 2);
}

#if defined(ZORVIK_HAVE_SOXR)
// Resampling runs in pieces; the result is that of one pass over the whole
// input, bit for bit, including its end.
TEST(PcmInput, ResamplingInPiecesEqualsOnePass) {
    // 1000 Hz is just above the refused 999 and stretches the input eightfold; the other two rates
    // shrink it by uneven ratios.
    for (const std::uint32_t rate : {1000u, 11025u, 44100u}) {
        SCOPED_TRACE(rate);
        const std::size_t n = 5 * 16384 + 1234;  // several pieces and a partial one
        Bytes data;
        std::vector<float> mono;
        std::uint32_t noise = 1;
        for (std::size_t i = 0; i < n; ++i) {
            noise = noise * 1103515245u + 12345u;
            // The noise term spans -2048 to 2047, so with the sine the value stays within about
            // 10048 and fits 16 bits. The fixed seed makes the input the same on every run.
            const auto v = static_cast<std::int16_t>(8000 * std::sin(0.01 * static_cast<double>(i)) +
                                                     static_cast<double>(noise >> 20) - 2048);
            le(data, static_cast<std::uint16_t>(v), 2);
            // Kept at 16-bit scale rather than normalised to 1.0, so the reference compares with
            // the samples without scaling.
            mono.push_back(v);
        }
        const Bytes image = wave(1, 1, rate, 16, data);
        std::int16_t* samples = nullptr;
        std::size_t count = 0;
        ASSERT_EQ(zencReadAudio(image.data(), image.size(), nullptr, &samples, &count), ZENC_OK);
        // At the lowest rate, 1000 Hz, each input sample yields 8 outputs; the 64 extra leave some
        // slack.
        std::vector<float> reference(n * 8 + 64);
        std::size_t used = 0, produced = 0;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        ASSERT_EQ(soxr_oneshot(rate, 8000, 1, mono.data(), n, &used, reference.data(), reference.size(), &produced,
                               &io, &quality, nullptr),
                  nullptr);
        // As long as the input, rounded up to a whole sample.
        ASSERT_EQ(count, std::min<std::size_t>(produced, (n * 8000 + rate - 1) / rate));
        std::size_t differ = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // Rounds first, then clamps before the cast, because converting an out-of-range float
            // to an integer is undefined.
            const float r = std::nearbyint(reference[i]);
            const std::int16_t expected = r >= 32767.0f ? 32767 : r <= -32768.0f ? -32768 : static_cast<std::int16_t>(r);
            differ += samples[i] != expected;
        }
        EXPECT_EQ(differ, 0u);
        zencFree(samples);
    }
}
#endif

TEST(StatusText, EveryCodeHasItsOwnSentence) {
    std::vector<std::string> seen;
    for (std::uint16_t code = 0; code <= ZENC_STATUS_LAST; ++code) {
        const std::string text = zencStatusText(code);
        EXPECT_FALSE(text.empty()) << code;
        // The text is added only after this check, so it is compared with the sentences of lower
        // codes and not with itself.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << code;
        seen.push_back(text);
    }
    EXPECT_STREQ(zencStatusText(ZENC_STATUS_LAST + 1), "Unknown encoder status.");
    EXPECT_STREQ(zencStatusText(0xFFFF), "Unknown encoder status.");
}

}  // namespace
}  // namespace zorvik::enc

namespace zorvik::enc {
namespace {

TEST(PcmInput, DamagedHeadersNeverReadOutside) {
    // Random damage to the header bytes of a WAVE and an AIFF-C image, each
    // copied into a buffer of its exact size so that a sanitizer sees any
    // read past the end.
    Bytes samples;
    for (int i = 0; i < 64; ++i) le(samples, static_cast<std::uint32_t>(i * 997), 2);
    // The headers take 56 bytes in the WAVE image and 60 in the AIFF-C one, and 128 bytes of
    // samples follow each.
    const Bytes originals[] = {wave(1, 2, 16000, 16, samples, true), aiff(true, "sowt", 1, 16, samples)};
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (const auto& original : originals) {
        for (int trial = 0; trial < 3000; ++trial) {
            Bytes image = original;
            const int damage = 1 + static_cast<int>(next() % 4);
            // Offsets 0 to 59 cover both headers completely. The shifts skip the generator's low
            // bits, which repeat after short periods.
            for (int d = 0; d < damage; ++d) image[(next() >> 8) % 60] = static_cast<std::uint8_t>(next() >> 16);
            // Cuts 0 to 39 bytes, which shortens the samples but leaves the header whole, so chunk
            // sizes may claim more than is there.
            image.resize(image.size() - (next() >> 8) % 40);
            std::int16_t* out = nullptr;
            std::size_t count = 0;
            const std::uint16_t status = zencReadAudio(image.data(), image.size(), nullptr, &out, &count);
            EXPECT_LE(status, ZENC_STATUS_LAST);
            // A buffer must come back exactly when the status is ZENC_OK, even if damage leaves no
            // samples to return. zencFree is called either way, so it also receives null.
            EXPECT_EQ(status == ZENC_OK, out != nullptr);
            zencFree(out);
        }
    }
}

}  // namespace
}  // namespace zorvik::enc
