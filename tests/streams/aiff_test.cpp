/*
 * Checks the AIFF and AIFF-C header code in both directions on byte images held in memory. Writer
 * tests let the header go into the fixture's buffer and compare exact bytes or big-endian fields
 * at fixed offsets. Reader tests build an image from chunks, pass it through readAiff and look at
 * status, detail and format. A refused image gives status 306 with a tag in detail and a data
 * length of 0. The damaged images are made from a good one by cutting it or overwriting a size
 * field, and the last test reads back what the writer wrote.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "streams/aiffio.h"
#include "streams/header_fixture.h"
#include "support/images.h"

namespace zorvik::test {
namespace {

// detail is worth comparing only when status is not 0; for an accepted image the tests look at
// format instead.
struct ReadResult {
    std::uint16_t status;
    std::uint32_t detail;
    StreamFormat format;
};

// The reader gets a heap block of exactly `length` bytes (sanitizer build
// catches reads beyond it); the format starts with a non-zero dataLength to
// show that a failure clears it.
ReadResult readAiff(const Bytes& image, std::size_t length) {
    // A length of 0 is allowed: new[] then still gives a valid pointer, just one that must not be
    // read.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[length]);
    // length must not exceed the image's size, since the copy takes that many bytes from its
    // front.
    std::copy(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length), exact.get());
    DcmpParamBlock record = makeRecord();
    StreamFormat format{};
    format.dataLength = 0xDEAD;
    const std::uint16_t status = readAiffHeader(&record, exact.get(), static_cast<std::uint32_t>(length), format);
    return {status, record.detail, format};
}

ReadResult readAiff(const Bytes& image) { return readAiff(image, image.size()); }

// The values run 1, 8, 15 and so on, and do not repeat within 256 bytes, so an offset that is
// wrong by even one byte fails the comparison.
Bytes rampSamples(std::size_t bytes) {
    Bytes out(bytes);
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return out;
}

TEST(AiffWriter, HeaderOfAnEightThousandSampleFileIsExact) {
    HeaderWriterFixture f;
    // Begins in the middle of the buffer to show that the header goes to the current count and
    // moves it on by 86.
    f.output.count = 3;
    // The total is the whole file: 86 header bytes and 8000 samples of 2 bytes. From it come the
    // FORM size 16086 - 8 = 16078 (0x3ECE) and the SSND size 16000 + 8 = 16008 (0x3E88).
    ASSERT_EQ(writeAiffHeader(&f.record, 16086), 0);
    EXPECT_EQ(f.output.count, 3u + 86u);
    const std::array<std::uint8_t, 86> expected = {
        'F', 'O', 'R', 'M', 0x00, 0x00, 0x3E, 0xCE, 'A', 'I', 'F', 'C',            // 0
        'F', 'V', 'E', 'R', 0x00, 0x00, 0x00, 0x04, 0xA2, 0x80, 0x51, 0x40,        // 12
        'C', 'O', 'M', 'M', 0x00, 0x00, 0x00, 0x26, 0x00, 0x01,                    // 24
        0x00, 0x00, 0x1F, 0x40, 0x00, 0x10,                                        // 34: frames, bits
        0x40, 0x0B, 0xFA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                // 40: rate
        'N', 'O', 'N', 'E', 14,                                                    // 50
        'n', 'o', 't', ' ', 'c', 'o', 'm', 'p', 'r', 'e', 's', 's', 'e', 'd', 0,   // 55
        'S', 'S', 'N', 'D', 0x00, 0x00, 0x3E, 0x88,                                // 70
        0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), f.buffer.begin() + 3));
    // The bytes just before and just after the header, at 2 and at 3 + 86 = 89, must keep their
    // fill value.
    EXPECT_EQ(f.buffer[2], 0xEE);
    EXPECT_EQ(f.buffer[89], 0xEE);
}

// The offsets read below follow the layout spelled out in the test above: FORM size at 4, channels
// at 32, frames at 34, bits at 38 and SSND size at 74.
TEST(AiffWriter, SizesAndFrameCount) {
    struct Case {
        const char* name;
        std::uint16_t sampleBytes, channels;
        std::uint32_t total;
        // Derived from the total: formSize is total - 8, soundSize is total - 78, and frames is
        // (total - 86) / (channels x sampleBytes). For 886 bytes of 16-bit stereo that is 878, 808
        // and 800 / 4 = 200. A total of 0 wraps around in 32 bits, and 0 channels give 0 frames
        // instead of a division by zero.
        std::uint32_t formSize, frames, soundSize;
    } cases[] = {
        {"provisional, 16-bit", 2, 1, 0, 0xFFFFFFF8u, 0xFFFFFFAAu / 2, 0xFFFFFFB2u},
        {"8-bit mono", 1, 1, 1086, 1078, 1000, 1008},
        {"16-bit stereo", 2, 2, 886, 878, 200, 808},
        {"no channels: no frames claimed", 2, 0, 886, 878, 0, 808},
    };
    for (const Case& c : cases) {
        HeaderWriterFixture f(128, c.sampleBytes);
        f.input.channels = c.channels;
        ASSERT_EQ(writeAiffHeader(&f.record, c.total), 0) << c.name;
        EXPECT_EQ(getBe32(&f.buffer[4]), c.formSize) << c.name;
        EXPECT_EQ(getBe16(&f.buffer[32]), c.channels) << c.name;
        EXPECT_EQ(getBe32(&f.buffer[34]), c.frames) << c.name;
        EXPECT_EQ(getBe16(&f.buffer[38]), 8 * c.sampleBytes) << c.name;
        EXPECT_EQ(getBe32(&f.buffer[74]), c.soundSize) << c.name;
    }
}

TEST(ExtendedRate, CommonRatesBothWays) {
    // Includes both ends of the exact range: 2 has the exponent word 0x4000, and 0xFFFFFFFF needs
    // all 32 mantissa bits.
    for (std::uint32_t rate : {8000u, 11025u, 22050u, 44100u, 2u, 48000u, 96000u, 0xFFFFFFFFu}) {
        std::array<std::uint8_t, 10> written{};
        writeExtendedRate(rate, written.data());
        const Bytes expected = extendedRate(rate);
        // The writer keeps 32 bits of mantissa; the rest is 0.
        EXPECT_TRUE(std::equal(written.begin(), written.begin() + 6, expected.begin())) << rate;
        EXPECT_TRUE(std::all_of(written.begin() + 6, written.end(), [](std::uint8_t b) { return b == 0; })) << rate;
        EXPECT_EQ(readExtendedRate(expected.data()), rate) << rate;
    }
    std::array<std::uint8_t, 10> bytes{};
    // 8000 lies between 2^12 and 2^13, so the exponent word is 0x3FFF + 12 = 0x400B, and the
    // mantissa is 8000 shifted up until its top bit is set, 0xFA00. In the same way 44100 gives
    // 0x3FFF + 15 = 0x400E and 0xAC44.
    writeExtendedRate(8000, bytes.data());
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 10>{0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}));
    writeExtendedRate(44100, bytes.data());
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 10>{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
}

// Only the low byte of the exponent word counts, which is exact for rates
// from 2 to 2^32 - 1; anything that lands outside 32 bits reads as 0.
TEST(ExtendedRate, OutOfRangeValuesReadAsZero) {
    const std::array<std::uint8_t, 10> huge = {0x40, 0x40, 0x80, 0, 0, 0, 0, 0, 0, 0};      // 2^65
    const std::array<std::uint8_t, 10> twoTo32 = {0x40, 0x1F, 0x80, 0, 0, 0, 0, 0, 0, 0};   // 2^32
    const std::array<std::uint8_t, 10> fraction = {0x3F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0};  // 0.5: word below 0x4000
    EXPECT_EQ(readExtendedRate(huge.data()), 0u);
    EXPECT_EQ(readExtendedRate(twoTo32.data()), 0u);
    // The low byte of 0x3FFE is 0xFE, which reads as a very large power of two rather than a
    // negative one, so the fraction ends as 0 in the same way as the two large values.
    EXPECT_EQ(readExtendedRate(fraction.data()), 0u);
}

TEST(AiffReader, ReadsAiffAndAiffC) {
    for (bool aifc : {true, false}) {
        AiffFormat format;
        format.frames = 5;
        format.aifc = aifc;
        format.sampleRate = 11025;
        const Bytes samples = rampSamples(10);
        const Bytes image = makeAiff(format, samples);
        const ReadResult r = readAiff(image);
        ASSERT_EQ(r.status, 0) << aifc;
        EXPECT_EQ(r.format.formatTag, 714);
        EXPECT_EQ(r.format.channels, 1);
        EXPECT_EQ(r.format.bitsPerSample, 16);
        EXPECT_EQ(r.format.frameCount, 5u);
        EXPECT_EQ(r.format.sampleRate, 11025u);
        EXPECT_EQ(r.format.dataLength, 10u);
        // 11025 frames a second x 1 channel x 2 bytes.
        EXPECT_EQ(r.format.bytesPerSecond, 22050u);
        // The samples are the last 10 bytes of this image, so the offset can be worked out from
        // its size.
        EXPECT_EQ(r.format.dataOffset, image.size() - 10);
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), image.begin() + r.format.dataOffset));
    }
}

TEST(AiffReader, ChunkOrderAndSkippedChunksDoNotMatter) {
    AiffFormat format;
    format.frames = 3;
    format.channels = 2;
    format.bitsPerSample = 8;
    format.aifc = false;
    const Bytes samples = rampSamples(6);
    // The chunk states 3 bytes but takes up 4. A reader that stepped by the stated size would look
    // for the next tag one byte too early.
    const Bytes oddText = iffChunk("NAME", {'s', 'p', 'k'});  // pad byte follows
    const Bytes markers = iffChunk("MARK", {0, 0});
    const Bytes images[] = {
        makeAiff(format, samples),
        makeAiff(format, samples, true),
        makeAiff(format, samples, false, {oddText}),
        makeAiff(format, samples, true, {oddText, markers}),
    };
    for (const Bytes& image : images) {
        const ReadResult r = readAiff(image);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.format.channels, 2);
        EXPECT_EQ(r.format.bitsPerSample, 8);
        EXPECT_EQ(r.format.frameCount, 3u);
        EXPECT_EQ(r.format.sampleRate, 8000u);
        // 3 frames x 2 channels x 1 byte; the byte rate below is 8000 x 2.
        EXPECT_EQ(r.format.dataLength, 6u);
        EXPECT_EQ(r.format.bytesPerSecond, 16000u);
        // An assertion, because the comparison on the next line reads 6 bytes from this offset.
        ASSERT_LE(r.format.dataOffset + 6u, image.size());
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), image.begin() + r.format.dataOffset));
    }
}

TEST(AiffReader, RefusesWith306AndTheTag) {
    // One channel, 2 frames of 16 bits at 8000 a second, as plain AIFF. The variants below change
    // only the fields that matter to them.
    const AiffFormat plain{1, 2, 16, 8000, false};
    // No frame count and none to derive: the only refusal of such a COMM.
    AiffFormat noChannels = plain;
    noChannels.channels = 0;
    noChannels.frames = 0;
    AiffFormat fourBits = plain;
    // Less than a whole byte per sample, so a missing frame count cannot be derived by dividing
    // the data length.
    fourBits.bitsPerSample = 4;
    fourBits.frames = 0;
    const Bytes comm = aiffCommChunk(plain);
    const Bytes sound = aiffSsndChunk(rampSamples(4));
    const Bytes riff = riffImage({riffChunk("data", {})});
    struct Case {
        const char* name;
        Bytes image;
        // For a wrong container this is the tag that was found; for the other cases it names the
        // chunk that is repeated, unusable or absent. When both COMM and SSND are absent, as in
        // the empty form, COMM is the one reported.
        std::uint32_t detail;
    } cases[] = {
        {"RIFF given as AIFF", riff, 0x46464952},
        {"FORM of another type", formImage({comm, sound}, "WAVE"), tagValue("WAVE")},
        {"repeated COMM", formImage({comm, comm, sound}, "AIFF"), tagValue("COMM")},
        {"repeated SSND", formImage({sound, sound, comm}, "AIFF"), tagValue("SSND")},
        {"repeated FVER", formImage({aiffFverChunk(), aiffFverChunk(), comm, sound}), tagValue("FVER")},
        {"repeated MARK", formImage({iffChunk("MARK", {}), iffChunk("MARK", {}), comm, sound}), tagValue("MARK")},
        {"short COMM", formImage({iffChunk("COMM", Bytes(16, 1)), sound}, "AIFF"), tagValue("COMM")},
        {"zero channels, no frame count", makeAiff(noChannels, rampSamples(4)), tagValue("COMM")},
        {"4-bit samples, no frame count", makeAiff(fourBits, rampSamples(4)), tagValue("COMM")},
        {"no SSND", formImage({comm}, "AIFF"), tagValue("SSND")},
        {"no COMM", formImage({sound}, "AIFF"), tagValue("COMM")},
        {"empty form", formImage({}, "AIFF"), tagValue("COMM")},
    };
    for (const Case& c : cases) {
        const ReadResult r = readAiff(c.image);
        EXPECT_EQ(r.status, 306) << c.name;
        EXPECT_EQ(r.detail, c.detail) << c.name;
        // readAiff put 0xDEAD here beforehand, so 0 shows that the refusal cleared it.
        EXPECT_EQ(r.format.dataLength, 0u) << c.name;
    }
}

// A COMM with 0 channels or samples under 8 bits but a frame count needs no
// division: it is read as it stands.
TEST(AiffReader, ReadsAFrameCountWhateverTheChannelsAndSampleSize) {
    // The 4-bit row expects 0 because a sample counts as 4 / 8 = 0 whole bytes before it is
    // multiplied by the 7 frames; 28 bits rounded down would have given 3.
    struct Case {
        const char* name;
        std::uint16_t channels, bits;
        std::uint32_t dataLength;  // frames x bits / 8 x channels
    } cases[] = {
        {"zero channels", 0, 16, 0},
        {"4-bit samples", 1, 4, 0},
        {"zero channels, 0-bit samples", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const AiffFormat format{c.channels, 7, c.bits, 8000, true};
        const ReadResult r = readAiff(makeAiff(format, rampSamples(4)));
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.format.frameCount, 7u) << c.name;
        EXPECT_EQ(r.format.channels, c.channels) << c.name;
        EXPECT_EQ(r.format.bitsPerSample, c.bits) << c.name;
        EXPECT_EQ(r.format.dataLength, c.dataLength) << c.name;
    }
}

// Every prefix of a complete image: the reader fails until the first sample
// byte's offset is within the bytes, then reads what the whole image gives.
TEST(AiffReader, TruncationAtEveryByte) {
    AiffFormat format;
    format.frames = 8;
    const Bytes image = makeAiff(format, rampSamples(16), false, {iffChunk("ANNO", {'x'})});
    const ReadResult whole = readAiff(image);
    ASSERT_EQ(whole.status, 0);
    // Runs from an empty block to the complete image, both included.
    for (std::size_t length = 0; length <= image.size(); ++length) {
        const ReadResult r = readAiff(image, length);
        // A length equal to the data offset is accepted: the header is then complete even though
        // no sample byte follows it.
        if (length < whole.format.dataOffset) {
            EXPECT_EQ(r.status, 306) << length;
            EXPECT_EQ(r.format.dataLength, 0u) << length;
        } else {
            ASSERT_EQ(r.status, 0) << length;
            EXPECT_EQ(r.format.dataOffset, whole.format.dataOffset);
            // Comes from the frame count, 8 x 2 bytes, and not from the bytes at hand, so a cut
            // among the samples does not change it.
            EXPECT_EQ(r.format.dataLength, 16u);
        }
    }
    EXPECT_EQ(readAiff(image, 30).detail, tagValue("COMM"));                       // inside COMM
    EXPECT_EQ(readAiff(image, whole.format.dataOffset - 4).detail, tagValue("SSND"));  // SSND fields cut
}

// Every size field of the image at 0 and at 0xFFFFFFFF.
TEST(AiffReader, HostileSizeFields) {
    // FORM(12) FVER(8+4) COMM(8+38) ANNO(8+2) SSND(8+8+4): sizes at 4, 16, 28, 74, 84.
    AiffFormat format;
    format.frames = 2;
    const Bytes image = makeAiff(format, rampSamples(4), false, {iffChunk("ANNO", {'h', 'i'})});
    // Pins the layout given above; if the image builder changed, the offsets in the table would
    // hit other fields.
    ASSERT_EQ(image.size(), 100u);
    const std::uint32_t comm = tagValue("COMM");
    const std::uint32_t ssnd = tagValue("SSND");
    // A wrong FVER size makes the reader miss COMM, whether it steps too short or past the end. A
    // COMM size of 0 is too small for its fields, while a huge one still lets COMM be read but
    // carries the reader past SSND. ANNO at 74 hides SSND in the same two ways.
    struct Case {
        std::size_t at;
        std::uint32_t size;
        std::uint16_t status;
        std::uint32_t detail;
    } cases[] = {
        {4, 0, 0, 0},         {4, 0xFFFFFFFF, 0, 0},  // the FORM size is not examined
        {16, 0, 306, comm},   {16, 0xFFFFFFFF, 306, comm},
        {28, 0, 306, comm},   {28, 0xFFFFFFFF, 306, ssnd},
        {74, 0, 306, ssnd},   {74, 0xFFFFFFFF, 306, ssnd},
        {84, 0, 0, 0},        {84, 0xFFFFFFFF, 0, 0},  // the SSND size is not used
    };
    for (const Case& c : cases) {
        Bytes hostile = image;
        // Overwrites the four bytes with the highest first, the order in which IFF sizes are
        // stored.
        for (int i = 0; i < 4; ++i) hostile[c.at + i] = static_cast<std::uint8_t>(c.size >> (24 - 8 * i));
        const ReadResult r = readAiff(hostile);
        EXPECT_EQ(r.status, c.status) << "size at " << c.at << " = " << c.size;
        if (c.status != 0) {
            EXPECT_EQ(r.detail, c.detail) << "size at " << c.at << " = " << c.size;
        } else {
            // The SSND chunk starts at 80; its 8-byte chunk header and 8 bytes of fields put the
            // samples at 96.
            EXPECT_EQ(r.format.dataOffset, 96u);
            EXPECT_EQ(r.format.dataLength, 4u);
        }
    }
}

TEST(AiffReader, HugeFrameCountIsCappedAtTheAddressableLength) {
    AiffFormat format;
    format.frames = 0xFFFFFFFF;
    format.channels = 2;
    const ReadResult r = readAiff(makeAiff(format, rampSamples(4)));
    ASSERT_EQ(r.status, 0);
    // The count is reported as the file gives it; only the data length derived from it is limited.
    EXPECT_EQ(r.format.frameCount, 0xFFFFFFFFu);
    // Added in 64 bits, so that a sum which overflowed 32 bits could not pass for the limit.
    EXPECT_EQ(static_cast<std::uint64_t>(r.format.dataOffset) + r.format.dataLength, 0xFFFFFFFFu);
}

TEST(AiffReader, ReadsTheHeaderOfOurOwnWriter) {
    HeaderWriterFixture f;
    ASSERT_EQ(writeAiffHeader(&f.record, 16086), 0);
    // Only the 86 header bytes are handed over. That is enough, because the data length is worked
    // out from the 8000 frames of 2 bytes and the samples themselves are not needed.
    const ReadResult r = readAiff(Bytes(f.buffer.begin(), f.buffer.begin() + 86));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.format.dataOffset, 86u);
    EXPECT_EQ(r.format.frameCount, 8000u);
    EXPECT_EQ(r.format.sampleRate, 8000u);
    EXPECT_EQ(r.format.dataLength, 16000u);
}

}  // namespace
}  // namespace zorvik::test
