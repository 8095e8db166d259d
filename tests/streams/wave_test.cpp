/*
 * Checks writeWaveHeader against exact bytes, and readWaveHeader against images built in memory:
 * well-formed, with extra chunks, cut short, and with extreme size fields. Reader cases go through
 * readWave, which gathers the status, the record's detail and the parsed format, so that one table
 * row can state a whole outcome. Writer cases inspect the fixture's buffer and output count after
 * the call. The last test joins the two by reading back a header written with a total length of
 * zero.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "streams/header_fixture.h"
#include "streams/waveio.h"
#include "support/images.h"

namespace zorvik::test {
namespace {

// The reader gets a heap block of exactly `length` bytes, so a read beyond
// it is caught by the sanitizer build.
struct ReadResult {
    std::uint16_t status;
    // Copied out of the record, which is local to readWave and gone when it returns.
    std::uint32_t detail;
    StreamFormat format;
};

// length may be shorter than the image, to imitate a truncated input, but must not exceed
// image.size(), since the copy takes that many bytes from it. Zero is allowed.
ReadResult readWave(const Bytes& image, std::size_t length) {
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[length]);
    std::copy(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length), exact.get());
    DcmpParamBlock record = makeRecord();
    StreamFormat format{};
    const std::uint16_t status = readWaveHeader(&record, exact.get(), static_cast<std::uint32_t>(length), format);
    return {status, record.detail, format};
}

ReadResult readWave(const Bytes& image) { return readWave(image, image.size()); }

// The argument counts bytes, not samples: silence16(16000) is 8000 mono samples.
Bytes silence16(std::size_t bytes) { return Bytes(bytes, 0); }

TEST(WaveWriter, HeaderOfAnEightThousandSampleFileIsExact) {
    HeaderWriterFixture f;
    f.output.count = 6;  // the header goes at data[count]
    // 16044 is the whole file. The RIFF size leaves out the first 8 bytes, 16036 = 0x3EA4, and the
    // data size leaves out the 44-byte header, 16000 = 0x3E80.
    ASSERT_EQ(writeWaveHeader(&f.record, 16044), 0);
    EXPECT_EQ(f.output.count, 6u + 44u);

    const std::array<std::uint8_t, 44> expected = {
        'R', 'I', 'F', 'F', 0xA4, 0x3E, 0x00, 0x00, 'W', 'A', 'V', 'E',  //
        'f', 'm', 't', ' ', 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
        0x40, 0x1F, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x02, 0x00, 0x10, 0x00,
        'd', 'a', 't', 'a', 0x80, 0x3E, 0x00, 0x00};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), f.buffer.begin() + 6));
    // Bytes 5 and 50 are the neighbours of the header at 6 to 49; they must keep the buffer's 0xEE
    // fill.
    EXPECT_EQ(f.buffer[5], 0xEE);
    EXPECT_EQ(f.buffer[50], 0xEE);
}

TEST(WaveWriter, FieldsComeFromTheStreamsAndTheCore) {
    HeaderWriterFixture f(64, 1);
    // The channel count and block alignment are taken from the input stream, while the rate comes
    // from the core's output rate, so the test sets them in separate places.
    f.input.channels = 2;
    f.input.blockAlign = 2;
    f.instance.core.stream.outputSampleRate = 11025;
    ASSERT_EQ(writeWaveHeader(&f.record, 1044), 0);
    EXPECT_EQ(getU16(&f.buffer[22]), 2);
    EXPECT_EQ(getU32(&f.buffer[24]), 11025u);
    EXPECT_EQ(getU32(&f.buffer[28]), 22050u);  // 1 byte x 2 channels x rate
    EXPECT_EQ(getU16(&f.buffer[32]), 2);
    EXPECT_EQ(getU16(&f.buffer[34]), 8);
    EXPECT_EQ(getU32(&f.buffer[40]), 1000u);
}

TEST(WaveWriter, TotalLengthZeroGivesProvisionalSizes) {
    HeaderWriterFixture f;
    ASSERT_EQ(writeWaveHeader(&f.record, 0), 0);
    // Both sizes are still total minus 8 and total minus 44, and with a total of 0 the unsigned
    // subtraction wraps around to values near 2^32.
    EXPECT_EQ(getU32(&f.buffer[4]), 0xFFFFFFF8u);
    EXPECT_EQ(getU32(&f.buffer[40]), 0xFFFFFFD4u);
}

TEST(WaveReader, ReadsAPcmImage) {
    const ReadResult r = readWave(makeWave({}, silence16(16000)));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.format.formatTag, 1);
    EXPECT_EQ(r.format.channels, 1);
    EXPECT_EQ(r.format.bitsPerSample, 16);
    EXPECT_EQ(r.format.sampleRate, 8000u);
    EXPECT_EQ(r.format.bytesPerSecond, 16000u);
    EXPECT_EQ(r.format.blockAlign, 2);
    EXPECT_EQ(r.format.dataOffset, 44u);
    EXPECT_EQ(r.format.dataLength, 16000u);
    EXPECT_EQ(r.format.frameCount, 8000u);  // derived: no "fact"
}

// A nonzero "fact" count is taken as it is, even where the data would give 16000 / 2 = 8000. A
// count of zero, or a "fact" chunk too short to hold one, falls back to the data length over the
// frame size: 1000 / 2 = 500 for 8-bit stereo, 10 / 2 = 5 for 16-bit mono.
TEST(WaveReader, FrameCountFromFactOrFromTheDataLength) {
    WaveFormat stereo8;
    stereo8.channels = 2;
    stereo8.bitsPerSample = 8;
    struct Case {
        const char* name;
        Bytes image;
        std::uint32_t frames;
    } cases[] = {
        {"fact wins over the data length", makeWave({}, silence16(16000), 1234), 1234},
        {"fact of zero falls back to the data", makeWave({}, silence16(16000), 0), 8000},
        {"8-bit stereo", makeWave(stereo8, Bytes(1000, 0x80)), 500},
        {"short fact gives no count",
         riffImage({waveFmtChunk(), riffChunk("fact", {1, 2}), riffChunk("data", silence16(10))}), 5},
    };
    for (const Case& c : cases) {
        const ReadResult r = readWave(c.image);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.format.frameCount, c.frames) << c.name;
    }
}

TEST(WaveReader, StepsOverOtherChunksAndPadBytes) {
    // Six bytes of 16-bit mono make three frames, in each row; only the offset of the data moves.
    const Bytes samples = {1, 2, 3, 4, 5, 6};
    Bytes list;
    putTag(list, "INFO");
    list.insert(list.end(), 10, 'x');
    WaveFormat extended;
    extended.extra = {0, 0};  // an 18-byte "fmt " chunk
    // The added offsets are whole chunks with their 8-byte headers: "LIST" is 8 + 4 + 10 = 22,
    // "note" is 8 + 3 and a pad byte = 12, and "junk" is 8 + 1 and a pad byte = 10. A reader that
    // forgot the pad byte would look for the next chunk one byte early.
    struct Case {
        const char* name;
        Bytes image;
        std::uint32_t dataOffset;
    } cases[] = {
        {"plain", makeWave({}, samples), 44},
        {"LIST between fmt and data", makeWave({}, samples, -1, {riffChunk("LIST", list)}), 44 + 22},
        {"odd chunk and its pad byte", makeWave({}, samples, -1, {riffChunk("note", {'a', 'b', 'c'})}), 44 + 12},
        {"chunk before fmt", riffImage({riffChunk("junk", {9}), waveFmtChunk(), riffChunk("data", samples)}),
         44 + 10},
        {"longer fmt", makeWave(extended, samples), 44 + 2},
    };
    for (const Case& c : cases) {
        const ReadResult r = readWave(c.image);
        ASSERT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.format.dataOffset, c.dataOffset) << c.name;
        EXPECT_EQ(r.format.dataLength, 6u) << c.name;
        EXPECT_EQ(r.format.frameCount, 3u) << c.name;
        EXPECT_EQ(r.format.sampleRate, 8000u) << c.name;
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), c.image.begin() + r.format.dataOffset)) << c.name;
    }
}

TEST(WaveReader, CompressedContentNeedsNoSampleSize) {
    const Bytes container = makeContainer(Bytes(27, 0), 4);
    const ReadResult r = readWave(makeCompressedWave(container));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.format.formatTag, 98);
    EXPECT_EQ(r.format.dataLength, container.size());
    EXPECT_EQ(r.format.frameCount, 0u);  // the container gives the count
}

TEST(WaveReader, RefusesWithStatusAndDetail) {
    Bytes rifx = makeWave({}, silence16(4));
    rifx[3] = 'X';
    Bytes notRiff = makeWave({}, silence16(4));
    std::copy_n("FORM", 4, notRiff.begin());
    // The detail tells what was wrong: the unexpected tag, the length of a short "fmt " chunk, or
    // the tag of the chunk that was not found. 0x58464952 is "RIFX" read as a little-endian
    // number. Data before "fmt " gives 0, as both bits and channels are still zero then.
    struct Case {
        const char* name;
        Bytes image;
        std::uint16_t status;
        std::uint32_t detail;
    } cases[] = {
        {"big-endian RIFX", rifx, 303, 0x58464952},
        {"not RIFF", notRiff, 304, tagValue("FORM")},
        {"form type", riffImage({waveFmtChunk(), riffChunk("data", {})}, "AVI "), 204, tagValue("AVI ")},
        {"short fmt", riffImage({riffChunk("fmt ", Bytes(14, 1)), riffChunk("data", {})}), 203, 14},
        {"data before fmt", riffImage({riffChunk("data", {}), waveFmtChunk()}), 203, 0},
        {"no data chunk", riffImage({waveFmtChunk(), riffChunk("LIST", {})}), 204, tagValue("data")},
        {"nothing after the form type", riffImage({}), 204, tagValue("data")},
    };
    for (const Case& c : cases) {
        const ReadResult r = readWave(c.image);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.detail, c.detail) << c.name;
    }
}

// 0 channels or samples under 8 bits leave no frame count to derive: such a
// header is refused (203, detail bits << 16 | channels) only when no "fact"
// chunk gives the count; with one it is read as it stands.
TEST(WaveReader, ZeroChannelsOrNarrowSamplesNeedAFactCount) {
    WaveFormat noChannels;
    noChannels.channels = 0;
    WaveFormat fourBits;
    fourBits.bitsPerSample = 4;
    WaveFormat compressedNoChannels;
    compressedNoChannels.formatTag = 98;
    compressedNoChannels.channels = 0;
    struct Case {
        const char* name;
        WaveFormat format;
        // Bits in the upper half and channels in the lower: 4-bit mono gives (4 << 16) | 1, while
        // a zero channel count leaves just 16 << 16.
        std::uint32_t detail;
    } cases[] = {
        {"zero channels", noChannels, 16u << 16},
        {"4-bit samples", fourBits, (4u << 16) | 1},
        {"compressed, zero channels", compressedNoChannels, 16u << 16},
    };
    for (const Case& c : cases) {
        const ReadResult refused = readWave(makeWave(c.format, silence16(8)));
        EXPECT_EQ(refused.status, 203) << c.name;
        EXPECT_EQ(refused.detail, c.detail) << c.name;
        // The same format with a "fact" count of 8 is accepted, and the odd field values reach the
        // caller unchanged, so code that divides by them must check first.
        const ReadResult read = readWave(makeWave(c.format, silence16(8), 8));
        EXPECT_EQ(read.status, 0) << c.name;
        EXPECT_EQ(read.format.frameCount, 8u) << c.name;
        EXPECT_EQ(read.format.channels, c.format.channels) << c.name;
        EXPECT_EQ(read.format.bitsPerSample, c.format.bitsPerSample) << c.name;
    }
    // Without a "fmt " chunk at all, the count is all there is.
    const ReadResult noFmt = readWave(riffImage({waveFactChunk(8), riffChunk("data", silence16(16))}));
    EXPECT_EQ(noFmt.status, 0);
    EXPECT_EQ(noFmt.format.frameCount, 8u);
}

// Every prefix of a complete image: the reader fails until the "data" chunk
// header is within the bytes, then reads exactly what the whole image gives.
TEST(WaveReader, TruncationAtEveryByte) {
    Bytes list;
    putTag(list, "INFO");
    // Makes the "LIST" payload 5 bytes long, so the prefixes also end right before and after a pad
    // byte.
    list.push_back('z');
    const Bytes image = makeWave({}, silence16(40), 20, {riffChunk("LIST", list)});
    const ReadResult whole = readWave(image);
    ASSERT_EQ(whole.status, 0);
    for (std::size_t length = 0; length <= image.size(); ++length) {
        const ReadResult r = readWave(image, length);
        // Only the headers need to be present. Past this point the data length stays 40 even where
        // fewer sample bytes follow, because it comes from the size field and not from the bytes
        // supplied.
        if (length < whole.format.dataOffset) {
            EXPECT_NE(r.status, 0) << length;
        } else {
            ASSERT_EQ(r.status, 0) << length;
            EXPECT_EQ(r.format.dataOffset, whole.format.dataOffset);
            EXPECT_EQ(r.format.frameCount, 20u);
            EXPECT_EQ(r.format.dataLength, 40u);
        }
    }
    // The cuts fall inside the first tag at 3, inside the form type at 11, and inside the "fmt "
    // fields, which start at 20, at 30. The "fact" count starts at 44, so 46 cuts it in half and
    // the detail names that chunk.
    EXPECT_EQ(readWave(image, 3).status, 304);
    EXPECT_EQ(readWave(image, 11).status, 204);
    EXPECT_EQ(readWave(image, 30).status, 203);  // "fmt " fields cut off
    const ReadResult cutInFact = readWave(image, 46);
    EXPECT_EQ(cutInFact.status, 204);
    EXPECT_EQ(cutInFact.detail, tagValue("fact"));
    const ReadResult cutBeforeData = readWave(image, whole.format.dataOffset - 1);
    EXPECT_EQ(cutBeforeData.status, 204);
    EXPECT_EQ(cutBeforeData.detail, tagValue("data"));
}

// Every size field of the image at 0 and at 0xFFFFFFFF.
TEST(WaveReader, HostileSizeFields) {
    // RIFF(12) fmt(8+16) fact(8+4) LIST(8+4) data(8+8): size fields at 4, 16, 40, 52, 64.
    Bytes list;
    putTag(list, "INFO");
    const Bytes image = makeWave({}, silence16(8), 4, {riffChunk("LIST", list)});
    ASSERT_EQ(image.size(), 76u);
    const std::uint32_t data = tagValue("data");
    struct Case {
        // Offset of the four-byte size field that this row overwrites.
        std::size_t at;
        std::uint32_t size;
        std::uint16_t status;
        std::uint32_t detail;  // checked when the status is not 0
    } cases[] = {
        {4, 0, 0, 0},           {4, 0xFFFFFFFF, 0, 0},     // the RIFF size is not examined
        {16, 0, 203, 0},        {16, 0xFFFFFFFF, 204, data},
        {40, 0, 204, data},     {40, 0xFFFFFFFF, 204, data},  // size 0: the count is read as a chunk
        {52, 0, 204, data},     {52, 0xFFFFFFFF, 204, data},
        {64, 0, 0, 0},          {64, 0xFFFFFFFF, 0, 0},
    };
    for (const Case& c : cases) {
        Bytes hostile = image;
        // Stores the size in little-endian order, lowest byte first, as RIFF fields are.
        for (int i = 0; i < 4; ++i) hostile[c.at + i] = static_cast<std::uint8_t>(c.size >> (8 * i));
        const ReadResult r = readWave(hostile);
        EXPECT_EQ(r.status, c.status) << "size at " << c.at << " = " << c.size;
        if (c.status != 0) {
            EXPECT_EQ(r.detail, c.detail) << "size at " << c.at << " = " << c.size;
        }
    }
    // A data size near 2^32 is capped so that offset + length does not wrap.
    Bytes huge = image;
    // 64 is the size field of the "data" chunk, so its content starts at 68. The length is cut to
    // 0xFFFFFFFF - 68, which makes offset plus length exactly 0xFFFFFFFF; the frame count of 4
    // comes from "fact" and is not affected.
    for (int i = 0; i < 4; ++i) huge[64 + i] = 0xFF;
    const ReadResult r = readWave(huge);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.format.dataOffset, 68u);
    EXPECT_EQ(r.format.dataLength, 0xFFFFFFFFu - 68u);
    EXPECT_EQ(r.format.frameCount, 4u);
}

TEST(WaveReader, ProvisionalHeaderOfOurOwnWriterReads) {
    HeaderWriterFixture f;
    ASSERT_EQ(writeWaveHeader(&f.record, 0), 0);
    const Bytes image(f.buffer.begin(), f.buffer.begin() + 44);
    const ReadResult r = readWave(image);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.format.dataOffset, 44u);
    // The count is derived from the declared size 0xFFFFFFD4, before the cap: the capped length is
    // 0xFFFFFFD3, and half of that would be one frame less.
    EXPECT_EQ(r.format.frameCount, 0xFFFFFFD4u / 2);
    // Added in 64 bits, so that a sum past 2^32 would show up here and not wrap to a small number.
    EXPECT_EQ(static_cast<std::uint64_t>(r.format.dataOffset) + r.format.dataLength, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace zorvik::test
