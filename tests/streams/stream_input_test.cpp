/*
 * Drives an instance's input stream by hand, over a temporary file or over caller memory, by
 * setting stream.position as a frame loop would and then calling streamInputHandler. For a file,
 * setUp already loads up to 8192 bytes, and later reads move the unread tail to the front and
 * refill behind it. For memory, the stream points straight at the caller's bytes, so a read can
 * only report the end, and tearDown copies the position back into the record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/record.h"
#include "instance/instance.h"
#include "streams/handlers.h"
#include "support/setup_records.h"

using namespace zorvik;
using namespace zorvik::test;

namespace {

InputStream& inputOf(DcmpParamBlock& record) { return *instanceOf(&record)->streams.inputStream; }

class FileInputTest : public ::testing::Test {
protected:
    void open(std::size_t size) {
        bytes = countingBytes(size);
        writeFileBytes(input, bytes);
        record = fileToFile(input, output);
        ASSERT_EQ(setUp(&record, 0), DCMP_OK);
    }
    void TearDown() override {
        // The record starts zeroed, so a test that never called open() has no instance and skips
        // the release.
        if (record.instance != 0) tearDown(&record);
    }
    // Members are initialised in declaration order, so dir must stay ahead of input and output,
    // which build their paths from it.
    TempDir dir;
    std::string input = dir.file("in.raw"), output = dir.file("out.raw");
    std::vector<std::uint8_t> bytes;
    DcmpParamBlock record{};
};

TEST_F(FileInputTest, HeaderlessFileReportsItsSizeAndFrameCount) {
    open(20001);
    EXPECT_EQ(record.inputLength, 20001u);
    // 20001 / 2 gives 10000 whole two-byte frames; the odd last byte counts in inputLength but not
    // in any frame.
    EXPECT_EQ(inputOf(record).frameCount, 10000u);
    EXPECT_EQ(record.framesRemaining, 10000u);
    EXPECT_EQ(inputOf(record).valid, 8192u);
    EXPECT_EQ(inputOf(record).blockAlign, 2);
    EXPECT_EQ(inputOf(record).dataEnd, 0u);
}

// Reads keep the unconsumed bytes in front of the new ones.
TEST_F(FileInputTest, ReadsContinueWhereTheFrameLoopStopped) {
    open(20000);
    InputStream& stream = inputOf(record);
    std::size_t fileOffset = 0;
    // Consuming 8000 of 8192 leaves 192 bytes to keep, and 8000 new ones refill the buffer.
    // Consuming all 8192 next puts the file offset at 16192, so only 20000 - 16192 = 3808 bytes
    // remain.
    for (std::uint32_t consumed : {8000u, 8192u}) {
        SCOPED_TRACE(consumed);
        stream.position = consumed;
        fileOffset += consumed;
        ASSERT_EQ(streamInputHandler(&record, kCommandRead), DCMP_OK);
        EXPECT_EQ(stream.position, 0u);
        const std::size_t expected = std::min<std::size_t>(8192, bytes.size() - fileOffset);
        ASSERT_EQ(stream.valid, expected);
        EXPECT_TRUE(std::equal(stream.data, stream.data + stream.valid, bytes.begin() + fileOffset));
    }
    EXPECT_EQ(stream.atEnd, 1);
    // The 3808 bytes are still unread here: this status means that no more can be fetched, not
    // that the buffer is empty.
    EXPECT_EQ(streamInputHandler(&record, kCommandRead), DCMP_S_END_OF_INPUT);
}

// A file that ends exactly with a buffer ends the input; it is not a failed read.
TEST_F(FileInputTest, InputEndingAtABufferBoundaryIsTheEnd) {
    open(2 * 8192);
    InputStream& stream = inputOf(record);
    stream.position = stream.valid;
    ASSERT_EQ(streamInputHandler(&record, kCommandRead), DCMP_OK);
    stream.position = stream.valid;
    EXPECT_EQ(streamInputHandler(&record, kCommandRead), DCMP_S_END_OF_INPUT);
}

TEST(MemoryInput, TheBufferIsAllThereIsAndThePositionIsWrittenBack) {
    std::vector<std::uint8_t> input = countingBytes(100), output(16);
    DcmpParamBlock record = memoryToMemory(input, output);
    record.inputPosition = 10;
    ASSERT_EQ(setUp(&record, 0), DCMP_OK);
    InputStream& stream = inputOf(record);
    EXPECT_EQ(stream.data, input.data());
    EXPECT_EQ(stream.position, 10u);
    EXPECT_EQ(stream.valid, 100u);
    EXPECT_EQ(streamInputHandler(&record, kCommandRead), DCMP_S_END_OF_INPUT);
    stream.position = 64;
    EXPECT_EQ(tearDown(&record), DCMP_OK);
    EXPECT_EQ(record.inputPosition, 64u);
}

TEST(MemoryInput, APositionBeyondTheBufferIsRefused) {
    std::vector<std::uint8_t> input = countingBytes(100), output(16);
    DcmpParamBlock record = memoryToMemory(input, output);
    record.inputPosition = 101;
    // With 100 bytes, 101 lies past the end; the refused position is handed back in detail, and
    // tearDown is still called after the failed setUp.
    EXPECT_EQ(setUp(&record, 0), DCMP_E_READ);
    EXPECT_EQ(record.detail, 101u);
    tearDown(&record);
}

TEST(StreamHandlers, UnservedCommandsAndDamagedTags) {
    std::vector<std::uint8_t> input = countingBytes(100), output(16);
    DcmpParamBlock record = memoryToMemory(input, output);
    ASSERT_EQ(setUp(&record, 0), DCMP_OK);
    EXPECT_EQ(streamInputHandler(&record, kCommandWrite), DCMP_E_INPUT_COMMAND);
    EXPECT_EQ(record.detail, kCommandWrite);
    EXPECT_EQ(streamOutputHandler(&record, kCommandRead), DCMP_E_OUTPUT_COMMAND);
    EXPECT_EQ(record.detail, kCommandRead);

    // One tag is damaged at a time and restored before the next check, so each status has a single
    // cause and the closing tearDown finds a valid instance.
    Instance* instance = instanceOf(&record);
    instance->streams.inputStream->tag = 0x51;
    EXPECT_EQ(streamInputHandler(&record, kCommandRead), DCMP_E_INPUT_TAG);
    EXPECT_EQ(record.detail, 0x51u);
    instance->streams.inputStream->tag = kInputStreamTag;
    outputStreamOf(instance)->tag = 0x52;
    EXPECT_EQ(streamOutputHandler(&record, kCommandWrite), DCMP_E_OUTPUT_TAG);
    EXPECT_EQ(record.detail, 0x52u);
    outputStreamOf(instance)->tag = kOutputStreamTag;
    instance->streams.tag = 0x53;
    EXPECT_EQ(streamInputHandler(&record, kCommandRead), DCMP_E_INSTANCE_TAG);
    EXPECT_EQ(record.detail, 0x53u);
    instance->streams.tag = kInstanceTag;
    instance->streams.facts = &instance->core.stream;
    EXPECT_EQ(tearDown(&record), DCMP_OK);
}

}  // namespace
