// File and memory streams with WAVE and AIFF-C headers. These need the header
// readers and writers; where a build has neither, they are skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/record.h"
#include "instance/instance.h"
#include "streams/handlers.h"
#include "support/frames.h"
#include "support/setup_records.h"

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Header readers and writers that are missing from a build refuse the type code.
bool headersMissing(std::uint16_t status) { return status == DCMP_E_INPUT_TYPE || status == DCMP_E_OUTPUT_TYPE; }

// A macro and not a function, because GTEST_SKIP and ASSERT_EQ return from the function they stand
// in; inside a helper they would end only the helper and the test would run on. The record is torn
// down before a skip, but after a match that is left to the test, even when the expected status is
// a refusal.
#define SET_UP_OR_SKIP(record, incremental, expected)                                    \
    do {                                                                                 \
        const std::uint16_t status_ = setUp(&(record), (incremental));                   \
        if (headersMissing(status_)) {                                                   \
            tearDown(&(record));                                                         \
            GTEST_SKIP() << "no WAVE/AIFF header code in this build";                    \
        }                                                                                \
        ASSERT_EQ(status_, (expected));                                                  \
    } while (0)

// A 16-bit mono PCM WAVE image at 8000 Hz: the samples, then a trailing chunk.
Bytes waveImage(const Bytes& samples, std::uint16_t formatTag = 1, std::uint16_t bits = 16) {
    Bytes trailer = makeChunk("LIST", Bytes(10, 'x'));
    Bytes out;
    putTag(out, "RIFF");
    // The RIFF size leaves out its own 8 bytes of tag and length. The 36 is 4 for "WAVE", 24 for
    // the fmt chunk with its header, and 8 for the data chunk's header, which puts the first
    // sample at offset 44. No pad byte follows the samples, so their length must be even.
    putU32(out, static_cast<std::uint32_t>(36 + samples.size() + trailer.size()));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    putU32(out, 16);
    putU16(out, formatTag);
    putU16(out, 1);
    putU32(out, 8000);
    // Byte rate and block alignment stay at their 16-bit values whatever width is passed in, so a
    // caller that changes the width gets a fmt chunk that contradicts itself.
    putU32(out, 16000);
    putU16(out, 2);
    putU16(out, bits);
    putTag(out, "data");
    putU32(out, static_cast<std::uint32_t>(samples.size()));
    out.insert(out.end(), samples.begin(), samples.end());
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

InputStream& inputOf(DcmpParamBlock& record) { return *instanceOf(&record)->streams.inputStream; }
OutputStream& outputOf(DcmpParamBlock& record) { return *outputStreamOf(instanceOf(&record)); }

DcmpParamBlock waveBufferInput(const Bytes& image, std::vector<std::uint8_t>& output) {
    DcmpParamBlock record = memoryToMemory(image, output);
    record.inputType = DCMP_IN_WAVE_BUFFER;
    // Size and rate are cleared so that the values found after set-up can only have come from the
    // WAVE header.
    record.inputSampleBytes = 0;
    record.inputSampleRate = 0;
    return record;
}

// Bytes behind the data chunk are never handed out as samples.
TEST(HeadedInput, WaveMemoryImageEndsWithItsDataChunk) {
    const Bytes image = waveImage(countingBytes(100));
    std::vector<std::uint8_t> output(64);
    DcmpParamBlock record = waveBufferInput(image, output);
    SET_UP_OR_SKIP(record, 0, DCMP_OK);
    InputStream& stream = inputOf(record);
    // Reading starts behind the 44 header bytes and stops at 44 + 100 = 144, although the image
    // goes on with the LIST chunk. At 2 bytes a mono sample, the 100 bytes make 50 frames.
    EXPECT_EQ(stream.position, 44u);
    EXPECT_EQ(stream.valid, 144u);
    EXPECT_EQ(stream.dataEnd, 144u);
    EXPECT_EQ(stream.frameCount, 50u);
    EXPECT_EQ(record.framesRemaining, 50u);
    EXPECT_EQ(record.inputSampleRate, 8000u);
    EXPECT_EQ(record.inputSampleBytes, 2u);
    tearDown(&record);
}

TEST(HeadedInput, WaveFileEndsWithItsDataChunk) {
    TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.raw");
    writeFileBytes(in, waveImage(countingBytes(100)));
    DcmpParamBlock record = fileToFile(in, out);
    record.inputType = DCMP_IN_WAVE_FILE;
    record.inputSampleBytes = 0;
    record.inputSampleRate = 0;
    SET_UP_OR_SKIP(record, 0, DCMP_OK);
    EXPECT_EQ(inputOf(record).valid, 144u);
    // The file still has the LIST chunk to offer, yet the stream already counts as at its end, and
    // a further read reports end of input instead of fetching those bytes.
    EXPECT_EQ(inputOf(record).atEnd, 1);
    EXPECT_EQ(streamInputHandler(&record, kCommandRead), DCMP_S_END_OF_INPUT);
    tearDown(&record);
}

TEST(HeadedInput, CompressedWaveUnderAPcmCodeIsRefused) {
    // Only the format tag differs from the accepted image, so the refusal must come from it.
    const Bytes image = waveImage(countingBytes(100), kFormatTagCompressed);
    std::vector<std::uint8_t> output(64);
    DcmpParamBlock record = waveBufferInput(image, output);
    SET_UP_OR_SKIP(record, 0, DCMP_E_COMPRESSED_AS_PCM);
    tearDown(&record);
}

TEST(HeadedInput, SamplesNarrowerThanAByteAreRefused) {
    const Bytes image = waveImage(countingBytes(100), 1, 4);
    std::vector<std::uint8_t> output(64);
    DcmpParamBlock record = waveBufferInput(image, output);
    SET_UP_OR_SKIP(record, 0, DCMP_E_WAVE_FMT_SIZE);
    tearDown(&record);
}

// Reads four bytes without a bounds check, so the vector must reach at least to at + 4.
std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at) { return getU32(bytes.data() + at); }

// A whole job rewrites the header with the final length; an incremental
// instance keeps the header written at open.
TEST(HeadedOutput, WaveMemoryHeaderTakesTheFinalLengthUnlessIncremental) {
    std::vector<std::uint8_t> input = countingBytes(10);
    for (std::uint16_t incremental : {0, 1}) {
        SCOPED_TRACE(incremental);
        std::vector<std::uint8_t> output(200);
        DcmpParamBlock record = memoryToMemory(input, output);
        record.outputType = DCMP_OUT_WAVE_BUFFER;
        SET_UP_OR_SKIP(record, incremental, DCMP_OK);
        OutputStream& stream = outputOf(record);
        ASSERT_EQ(stream.count, 44u);
        // The value equals 0 - 44 modulo 2^32, the data size of a file whose total length is taken
        // as 0; in the same way the RIFF size of 0xFFFFFFF8 is 0 - 8.
        EXPECT_EQ(u32At(output, 40), 0xFFFFFFD4u);  // provisional
        // Stands in for a conversion that produced 100 bytes. With the header that makes 144, so a
        // rewritten header holds 144 - 8 = 136 and 144 - 44 = 100.
        stream.count += 100;
        stream.finished = 1;
        EXPECT_EQ(tearDown(&record), DCMP_OK);
        EXPECT_EQ(record.outputCount, 144u);
        EXPECT_EQ(u32At(output, 4), incremental ? 0xFFFFFFF8u : 136u);
        EXPECT_EQ(u32At(output, 40), incremental ? 0xFFFFFFD4u : 100u);
    }
}

TEST(HeadedOutput, WaveFileIsPaddedAndItsHeaderRewritten) {
    TempDir dir;
    const std::string in = dir.file("in.raw"), out = dir.file("out.wav");
    writeFileBytes(in, countingBytes(10));
    DcmpParamBlock record = fileToFile(in, out);
    record.outputType = DCMP_OUT_WAVE_FILE;
    SET_UP_OR_SKIP(record, 0, DCMP_OK);
    OutputStream& stream = outputOf(record);
    std::fill_n(stream.data, 7, 0x55);
    // Unlike a memory stream, whose count starts at 44, the file stream's buffer holds samples
    // only, so they go in at its start and the count is just 7.
    stream.count = 7;
    stream.finished = 1;
    EXPECT_EQ(tearDown(&record), DCMP_OK);
    const std::vector<std::uint8_t> bytes = readFileBytes(out);
    // The odd 7 bytes gain a zero pad byte: 44 + 7 + 1 = 52. Both sizes include the pad, with 52 -
    // 8 = 44 for RIFF and 52 - 44 = 8 for the data. The last sample byte is at offset 50 and the
    // pad at 51.
    ASSERT_EQ(bytes.size(), 52u);
    EXPECT_EQ(u32At(bytes, 4), 44u);
    EXPECT_EQ(u32At(bytes, 40), 8u);
    EXPECT_EQ(bytes[50], 0x55);
    EXPECT_EQ(bytes[51], 0);
}

// The header at the front of the caller's buffer is never byte-swapped with
// the samples, also when the buffer fills before the input ends.
TEST(HeadedOutput, AiffMemoryHeaderSurvivesTheSampleConversion) {
    std::vector<std::uint8_t> input = countingBytes(10);
    // Room for the 86 header bytes and two 16-bit samples, so the single write below fills the
    // buffer exactly.
    std::vector<std::uint8_t> output(90);
    DcmpParamBlock record = memoryToMemory(input, output);
    record.outputType = DCMP_OUT_AIFF_BUFFER;
    SET_UP_OR_SKIP(record, 0, DCMP_OK);
    OutputStream& stream = outputOf(record);
    ASSERT_EQ(stream.count, 86u);
    const std::vector<std::uint8_t> header(output.begin(), output.begin() + 86);
    EXPECT_EQ(header[0], 'F');  // "FORM"
    const std::uint8_t samples[4] = {0x01, 0x02, 0x03, 0x04};
    std::copy(samples, samples + 4, stream.data + 86);
    stream.count = 90;
    EXPECT_EQ(streamOutputHandler(&record, kCommandWrite), DCMP_S_BUFFER_FULL);
    tearDown(&record);  // not finished: the buffer stays as the write left it
    // AIFF-C samples are big-endian, so each pair is swapped: 01 02 becomes 02 01. Had the swap
    // begun at the front of the buffer, "FORM" would have turned into "OFMR".
    EXPECT_EQ(std::vector<std::uint8_t>(output.begin(), output.begin() + 86), header);
    EXPECT_EQ(std::vector<std::uint8_t>(output.begin() + 86, output.end()),
              (std::vector<std::uint8_t>{0x02, 0x01, 0x04, 0x03}));
}

}  // namespace
