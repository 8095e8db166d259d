/*
 * Checks what an output stream leaves behind, in a file or in a caller's buffer, once tearDown or
 * a close command ends it. Most tests put bytes at stream.data, set stream.count and then
 * stream.finished, which stands in for the frame loop. The finished flag decides the outcome: with
 * it, the data is padded and the count or header is settled; without it, a file is deleted and a
 * buffer's outputCount stays as it was. The SampleOrder tests at the end skip setUp and call the
 * handler or the conversion functions directly on hand-made state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "record/record.h"
#include "instance/instance.h"
#include "streams/handlers.h"
#include "support/images.h"
#include "support/setup_records.h"

using namespace zorvik;
using namespace zorvik::test;

namespace {

OutputStream& outputOf(DcmpParamBlock& record) { return *outputStreamOf(instanceOf(&record)); }

TEST(FileOutput, AnUnfinishedOutputIsDeletedAtClose) {
    TempDir dir;
    const std::string in = dir.file("in.raw"), out = dir.file("out.raw");
    writeFileBytes(in, countingBytes(10));
    DcmpParamBlock record = fileToFile(in, out);
    ASSERT_EQ(setUp(&record, 0), DCMP_OK);
    // setUp already creates the file, so its absence after the close shows a deletion and not an
    // output that was never opened. The later tearDown must accept a stream that is already
    // closed.
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(streamOutputHandler(&record, kCommandClose), DCMP_OK);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(tearDown(&record), DCMP_OK);
}

// An odd length is padded by one zero byte; the input's block alignment is 2
// here.
TEST(FileOutput, AFinishedOutputIsWrittenAndPaddedToTheBlockAlignment) {
    TempDir dir;
    const std::string in = dir.file("in.raw"), out = dir.file("out.raw");
    writeFileBytes(in, countingBytes(10));
    // The counts cover an empty output, an odd one, an even one and one of 8193 bytes meant to
    // overrun the staging buffer. 3 bytes become 4 in the file and 8193 become 8194, while 0 and 4
    // stay as they are.
    for (std::uint32_t count : {0u, 3u, 4u, 8193u}) {
        SCOPED_TRACE(count);
        DcmpParamBlock record = fileToFile(in, out);
        ASSERT_EQ(setUp(&record, 0), DCMP_OK);
        OutputStream& stream = outputOf(record);
        const std::vector<std::uint8_t> samples = countingBytes(count);
        std::uint32_t first = std::min<std::uint32_t>(count, stream.capacity);
        std::copy_n(samples.begin(), first, stream.data);
        // The handler writes only what count announces, so count has to be set after the copy and
        // before the command or the teardown.
        stream.count = first;
        if (first < count) {  // a full staging buffer goes out through write first
            ASSERT_EQ(streamOutputHandler(&record, kCommandWrite), DCMP_OK);
            std::copy(samples.begin() + first, samples.end(), stream.data);
            stream.count = count - first;
        }
        // Without this flag tearDown would treat the output as unfinished and delete the file.
        stream.finished = 1;
        EXPECT_EQ(tearDown(&record), DCMP_OK);
        std::vector<std::uint8_t> expected = samples;
        if (count % 2 != 0) expected.push_back(0);
        EXPECT_EQ(readFileBytes(out), expected);
    }
}

// A headed output of stereo samples whose last sample frame is partial is
// completed with the zero bytes that frame lacks (the complement of what it
// has, none when it is whole), and its header counts them: the data ends on
// a whole frame of the output (2 bytes of 8-bit stereo, 4 of 16-bit).
TEST(HeadedOutput, APartialLastFrameIsCompletedWithZeros) {
    TempDir dir;
    const std::string out = dir.file("out");
    for (const std::uint16_t bits : {8, 16}) {
        WaveFormat format;
        format.channels = 2;
        format.bitsPerSample = bits;
        const std::vector<std::uint8_t> input = makeWave(format, countingBytes(64));
        // Bytes in one stereo sample frame: 8 / 8 * 2 = 2, or 16 / 8 * 2 = 4.
        const std::uint32_t frame = bits / 8 * 2;
        for (const std::uint32_t type :
             {DCMP_OUT_WAVE_FILE, DCMP_OUT_AIFF_FILE, DCMP_OUT_WAVE_BUFFER, DCMP_OUT_AIFF_BUFFER}) {
            for (const std::uint32_t samples : {0u, 1u, 2u, 3u, 4u, 5u, 4097u}) {
                SCOPED_TRACE(testing::Message() << bits << "-bit, type " << type << ", " << samples << " bytes");
                std::vector<std::uint8_t> buffer(8192);
                DcmpParamBlock record = makeRecord();
                record.inputType = DCMP_IN_WAVE_BUFFER;
                record.inputSource = addressOf(input.data());
                record.inputLength = static_cast<std::uint32_t>(input.size());
                record.outputType = type;
                const bool memory = DCMP_TYPE_MEDIUM(type) == DCMP_MEDIUM_BUFFER;
                record.outputTarget = memory ? addressOf(buffer.data()) : addressOf(out.c_str());
                record.outputCapacity = static_cast<std::uint32_t>(buffer.size());
                ASSERT_EQ(setUp(&record, 0), DCMP_OK);
                OutputStream& stream = outputOf(record);
                const std::uint32_t fileHeader = DCMP_TYPE_FORMAT(type) == DCMP_FORMAT_WAVE ? 44 : 86;
                // In a caller's buffer the header stays in place, so count after setUp is its
                // length. For a file the fixed header size is used instead, because count speaks
                // only of the staging buffer.
                const std::uint32_t header = memory ? stream.count : fileHeader;
                // Samples go behind whatever the stream already holds, so a header in the buffer
                // is not overwritten. The nonzero fill keeps sample bytes distinct from the zeros
                // added later.
                std::fill_n(stream.data + stream.count, samples, 0x55);
                stream.count += samples;
                stream.finished = 1;
                EXPECT_EQ(tearDown(&record), DCMP_OK);

                // Rounds up to a whole frame: 5 bytes with a frame of 4 give (5 + 3) / 4 * 4 = 8,
                // so three zeros are expected; with a frame of 2 they give 6 and one zero.
                const std::uint32_t padded = (samples + frame - 1) / frame * frame;
                const std::vector<std::uint8_t> image =
                    memory ? std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + record.outputCount)
                           : readFileBytes(out);
                ASSERT_EQ(image.size(), header + padded);
                for (std::uint32_t i = samples; i < padded; ++i) EXPECT_EQ(image[header + i], 0) << i;
                if (DCMP_TYPE_FORMAT(type) == DCMP_FORMAT_WAVE) {
                    // The WAVE data size is a little-endian field at offset 40, put together here
                    // byte by byte; it counts the padding but not the 44 header bytes.
                    EXPECT_EQ(image[40] | image[41] << 8 | image[42] << 16 | image[43] << 24, static_cast<int>(padded));
                } else {
                    // An AIFF sound data chunk begins with two 4-byte fields, offset and block
                    // size, which its size includes; hence 8 more than the padded samples. The
                    // size is big-endian.
                    EXPECT_EQ(getBe32(&image[74]), 8 + padded) << "the sound data chunk's size";
                }
            }
        }
    }
}

TEST(MemoryOutput, OpenZeroFillsTheWholeCapacityOnly) {
    std::vector<std::uint8_t> input = countingBytes(10), output(32, 0xAA);
    DcmpParamBlock record = memoryToMemory(input, output);
    // The capacity is set below the vector's real 32 bytes, so the last 8 show whether the zero
    // fill stops where the record says.
    record.outputCapacity = 24;
    ASSERT_EQ(setUp(&record, 0), DCMP_OK);
    EXPECT_EQ(std::count(output.begin(), output.begin() + 24, 0), 24);
    EXPECT_EQ(std::count(output.begin() + 24, output.end(), 0xAA), 8);
    EXPECT_EQ(outputOf(record).count, 0u);
    // A memory output has nowhere to drain to, so a write reports a full buffer even while count
    // is 0.
    EXPECT_EQ(streamOutputHandler(&record, kCommandWrite), DCMP_S_BUFFER_FULL);
    tearDown(&record);
}

// The final count includes the pad byte only where the buffer has room for it.
TEST(MemoryOutput, FinishedCountIsPaddedWithinTheCapacity) {
    std::vector<std::uint8_t> input = countingBytes(10);
    struct Case {
        std::uint32_t capacity, count, outputCount;
    };
    // 5 bytes in 16 grow to 6 and 6 are already even. 15 in 15 would need a 16th byte that the
    // buffer lacks, so the odd count stands; 0 needs no padding.
    for (const Case& c : {Case{16, 5, 6}, Case{16, 6, 6}, Case{15, 15, 15}, Case{16, 0, 0}}) {
        SCOPED_TRACE(c.count);
        // The extra byte lies just past the stated capacity and must still be 0xAA after tearDown.
        std::vector<std::uint8_t> output(c.capacity + 1, 0xAA);
        DcmpParamBlock record = memoryToMemory(input, output);
        record.outputCapacity = c.capacity;
        ASSERT_EQ(setUp(&record, 0), DCMP_OK);
        OutputStream& stream = outputOf(record);
        std::fill_n(stream.data, c.count, 0x11);
        stream.count = c.count;
        stream.finished = 1;
        EXPECT_EQ(tearDown(&record), DCMP_OK);
        EXPECT_EQ(record.outputCount, c.outputCount);
        EXPECT_EQ(output[c.capacity], 0xAA);
        if (c.outputCount > c.count) {
            EXPECT_EQ(output[c.count], 0);
        }
    }
}

TEST(MemoryOutput, AnUnfinishedOutputLeavesTheCountAlone) {
    std::vector<std::uint8_t> input = countingBytes(10), output(16);
    DcmpParamBlock record = memoryToMemory(input, output);
    // An arbitrary value that tearDown must leave alone, because finished is never set in this
    // test.
    record.outputCount = 1234;
    ASSERT_EQ(setUp(&record, 0), DCMP_OK);
    outputOf(record).count = 5;
    EXPECT_EQ(tearDown(&record), DCMP_OK);
    EXPECT_EQ(record.outputCount, 1234u);
}

TEST(MemoryOutput, ABufferTooSmallForTheHeaderIsFull) {
    std::vector<std::uint8_t> input = countingBytes(10), output(90);
    for (auto [type, needed] : {std::pair{DCMP_OUT_WAVE_BUFFER, 44u}, std::pair{DCMP_OUT_AIFF_BUFFER, 86u}}) {
        SCOPED_TRACE(type);
        DcmpParamBlock record = memoryToMemory(input, output);
        record.outputType = type;
        // One byte short of the header, 43 or 85. setUp then reports a full buffer and puts the
        // size it needs in detail, so the caller can tell how much to provide.
        record.outputCapacity = needed - 1;
        EXPECT_EQ(setUp(&record, 0), DCMP_S_BUFFER_FULL);
        EXPECT_EQ(record.detail, needed);
        tearDown(&record);
    }
}

TEST(MemoryOutput, ANullBufferHasNoRoom) {
    std::vector<std::uint8_t> input = countingBytes(10), output(16);
    DcmpParamBlock record = memoryToMemory(input, output);
    record.outputTarget = 0;
    ASSERT_EQ(setUp(&record, 0), DCMP_OK);
    // The null target overrides the capacity given in the record. setUp still succeeds, and the
    // stream simply has no room.
    EXPECT_EQ(outputOf(record).capacity, 0u);
    tearDown(&record);
}

// A hand-made instance with an AIFF output over a local buffer.
struct AiffOutput {
    // Links record, instance and stream by hand with the tags the handlers check, so no setUp or
    // tearDown is involved. The instance holds a plain pointer to the stream member, so an object
    // of this type must stay where it was built.
    explicit AiffOutput(std::uint16_t bytesPerSample) {
        record.outputType = DCMP_OUT_AIFF_BUFFER;
        instance->streams.tag = kInstanceTag;
        instance->streams.facts = &instance->core.stream;
        instance->core.stream.bytesPerSample = bytesPerSample;
        instance->streams.outputStream = &stream;
        stream.tag = kOutputStreamTag;
        stream.callerBuffer = 1;
        record.instance = addressOf(instance.get());
    }
    DcmpParamBlock record = makeRecord();
    std::unique_ptr<Instance> instance = std::make_unique<Instance>();
    OutputStream stream{};
};

TEST(SampleOrder, OutputToAiffIsConvertedOnceAndOnlyWhatTheFrameLoopAdded) {
    AiffOutput aiff(2);
    std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    takeOutputBuffer(aiff.stream, bytes, sizeof bytes, 2);  // two bytes already the caller's
    // Only bytes 2 to 5 are new: the first two were there when the buffer was taken over, and the
    // last two lie beyond count. So 3, 4, 5, 6 become 4, 3, 6, 5, and the second write must not
    // swap them back.
    aiff.stream.count = 6;
    EXPECT_EQ(streamOutputHandler(&aiff.record, kCommandWrite), DCMP_S_BUFFER_FULL);
    EXPECT_EQ(streamOutputHandler(&aiff.record, kCommandWrite), DCMP_S_BUFFER_FULL);
    const std::uint8_t expected[8] = {1, 2, 4, 3, 6, 5, 7, 8};
    EXPECT_TRUE(std::equal(bytes, bytes + 8, expected));
}

TEST(SampleOrder, OutputConversions) {
    struct Case {
        std::uint32_t outputType;
        std::uint16_t bytesPerSample;
        std::vector<std::uint8_t> after;
    };
    const std::vector<std::uint8_t> before = {0x00, 0x7F, 0x80, 0xFF, 0x12};
    // One-byte samples for AIFF change between unsigned and signed by flipping the top bit, so
    // 0x00 becomes 0x80 and 0x12 becomes 0x92. Two-byte samples swap in pairs, and the fifth byte,
    // having no partner, is left alone. WAVE and raw outputs keep their bytes.
    for (const Case& c : {Case{DCMP_OUT_AIFF_FILE, 1, {0x80, 0xFF, 0x00, 0x7F, 0x92}},
                          Case{DCMP_OUT_AIFF_FILE, 2, {0x7F, 0x00, 0xFF, 0x80, 0x12}},
                          Case{DCMP_OUT_WAVE_FILE, 1, before}, Case{DCMP_OUT_RAW_BUFFER, 2, before}}) {
        SCOPED_TRACE(c.outputType + c.bytesPerSample);
        AiffOutput aiff(c.bytesPerSample);
        aiff.record.outputType = c.outputType;
        std::vector<std::uint8_t> bytes = before;
        convertOutputSamples(&aiff.record, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        EXPECT_EQ(bytes, c.after);
    }
}

TEST(SampleOrder, InputConversions) {
    struct Case {
        std::uint32_t inputType;
        std::uint16_t swapBytes, sampleBytes;
        std::vector<std::uint8_t> after;
    };
    const std::vector<std::uint8_t> before = {0x00, 0x7F, 0x80, 0xFF, 0x12};
    // The AIFF rows mirror the output conversions. The last row sets swapBytes on a compressed
    // WAVE input and still expects no change, so the flag alone does not decide: the input type
    // matters too.
    for (const Case& c : {Case{DCMP_IN_AIFF_FILE, 1, 2, {0x7F, 0x00, 0xFF, 0x80, 0x12}},
                          Case{DCMP_IN_AIFF_BUFFER, 1, 1, {0x80, 0xFF, 0x00, 0x7F, 0x92}},
                          Case{DCMP_IN_WAVE_FILE, 0, 1, before}, Case{DCMP_IN_WAVE_FILE, 0, 2, before},
                          Case{DCMP_IN_WAVE_FILE_COMPRESSED, 1, 2, before}}) {
        SCOPED_TRACE(c.inputType + c.sampleBytes);
        DcmpParamBlock record = makeRecord();
        record.inputType = c.inputType;
        InputStream stream{};
        stream.swapBytes = c.swapBytes;
        stream.sampleBytes = c.sampleBytes;
        std::vector<std::uint8_t> bytes = before;
        convertInputSamples(&record, stream, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        EXPECT_EQ(bytes, c.after);
    }
}

}  // namespace
