/*
 * Checks setUp and tearDown as a pair: what a refused record reports, what a successful one gets
 * written back, which events are sent, and that no memory block stays behind. Faults found by
 * validation leave the record without an instance. Later failures, such as an unknown type or an
 * output that cannot be created, leave a partly built instance that the caller must still tear
 * down. Many tests therefore call tearDown even after an error. The closing fixtures cover file
 * segments and compressed containers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "record/record.h"
#include "instance/instance.h"
#include "platform/memory.h"
#include "streams/handlers.h"
#include "support/frames.h"
#include "support/setup_records.h"

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Written into a field before a call to tell "left alone" from "set to zero", since zero is itself
// a valid detail.
constexpr std::uint32_t kSentinel = 0xDEADBEEFu;

std::vector<std::uint8_t> g_input = countingBytes(400);

// One change to an otherwise valid memory-to-memory record, with the status and detail it must
// give.
struct ValidationCase {
    const char* name;
    void (*change)(DcmpParamBlock&);
    std::uint16_t status;
    std::uint32_t detail;
};

// A container carries its own format, so a sample size or rate in the record is a fault of its
// own. Both are cleared here to leave the fault under test as the only one.
void compressedBuffer(DcmpParamBlock& r) {
    r.inputType = DCMP_IN_CONTAINER_BUFFER;
    r.inputSampleBytes = 0;
    r.inputSampleRate = 0;
}

// Range faults report a detail of 0; faults of size, rate or reserved field report the offending
// value. Some cases carry several faults to fix the order of the checks: with time scale, pitch
// shift and reserved field all wrong, the time scale is named. The time scale is judged only for
// compressed input, and the pitch shift only while the monotone switch is off.
const ValidationCase kValidationCases[] = {
    {"holds an instance", [](DcmpParamBlock& r) { r.instance = 1; }, DCMP_E_HAS_INSTANCE, 0},
    {"time scale above 5", [](DcmpParamBlock& r) { compressedBuffer(r); r.timeScale = 5.01f; },
     DCMP_E_TIME_SCALE_HIGH, 0},
    {"time scale negative", [](DcmpParamBlock& r) { compressedBuffer(r); r.timeScale = -1.0f; },
     DCMP_E_TIME_SCALE_LOW, 0},
    {"time scale NaN",
     [](DcmpParamBlock& r) { compressedBuffer(r); r.timeScale = std::numeric_limits<float>::quiet_NaN(); },
     DCMP_E_TIME_SCALE_LOW, 0},
    {"monotone above 400",
     [](DcmpParamBlock& r) { compressedBuffer(r); r.monotoneSwitch = 1; r.monotonePitch = 400.5f; },
     DCMP_E_MONOTONE_HIGH, 0},
    {"monotone below 70",
     [](DcmpParamBlock& r) { compressedBuffer(r); r.monotoneSwitch = 1; r.monotonePitch = 69.0f; },
     DCMP_E_MONOTONE_LOW, 0},
    {"monotone switch ignores the shift",
     [](DcmpParamBlock& r) { compressedBuffer(r); r.monotoneSwitch = 1; r.monotonePitch = 0; r.pitchShift = 99; },
     DCMP_E_MONOTONE_LOW, 0},
    {"shift above 24", [](DcmpParamBlock& r) { compressedBuffer(r); r.pitchShift = 24.5f; },
     DCMP_E_PITCH_SHIFT_HIGH, 0},
    {"shift below -24", [](DcmpParamBlock& r) { compressedBuffer(r); r.pitchShift = -24.5f; },
     DCMP_E_PITCH_SHIFT_LOW, 0},
    {"time scale checked first",
     [](DcmpParamBlock& r) { compressedBuffer(r); r.timeScale = 9; r.pitchShift = 99; r.reserved100 = 1; },
     DCMP_E_TIME_SCALE_HIGH, 0},
    {"PCM ignores the time scale", [](DcmpParamBlock& r) { r.timeScale = 0; r.inputSampleBytes = 3; },
     DCMP_E_INPUT_SAMPLE_BYTES, 3},
    {"sample bytes with a header", [](DcmpParamBlock& r) { r.inputType = DCMP_IN_WAVE_BUFFER; },
     DCMP_E_SAMPLE_BYTES_WITH_HEADER, 2},
    {"sample bytes for compressed",
     [](DcmpParamBlock& r) { compressedBuffer(r); r.inputSampleBytes = 1; }, DCMP_E_SAMPLE_BYTES_FOR_COMPRESSED, 1},
    {"no sample bytes for headerless PCM", [](DcmpParamBlock& r) { r.inputSampleBytes = 0; },
     DCMP_E_NO_INPUT_SAMPLE_BYTES, 0},
    {"output sample bytes 3", [](DcmpParamBlock& r) { r.outputSampleBytes = 3; }, DCMP_E_OUTPUT_SAMPLE_BYTES, 3},
    {"reserved field", [](DcmpParamBlock& r) { r.reserved100 = 7; }, DCMP_E_RESERVED_FIELD, 7},
    {"rate with a header",
     [](DcmpParamBlock& r) { r.inputType = DCMP_IN_AIFF_BUFFER; r.inputSampleBytes = 0; },
     DCMP_E_RATE_WITH_HEADER, 8000},
    {"rate for compressed", [](DcmpParamBlock& r) { compressedBuffer(r); r.inputSampleRate = 8000; },
     DCMP_E_RATE_FOR_COMPRESSED, 8000},
    {"rate not accepted", [](DcmpParamBlock& r) { r.inputSampleRate = 8001; }, DCMP_E_INPUT_RATE, 8001},
    {"whole hertz of a fixed-point rate", [](DcmpParamBlock& r) { r.inputSampleRate = 11127; },
     DCMP_E_INPUT_RATE, 11127},
    {"no rate for headerless PCM", [](DcmpParamBlock& r) { r.inputSampleRate = 0; },
     DCMP_E_NO_INPUT_SAMPLE_RATE, 0},
    {"output rate not accepted", [](DcmpParamBlock& r) { r.outputSampleRate = 12345; }, DCMP_E_OUTPUT_RATE, 12345},
};

TEST(SetUpValidation, EachFaultHasItsStatusAndDetailAndCreatesNothing) {
    std::vector<std::uint8_t> output(64);
    for (const ValidationCase& c : kValidationCases) {
        SCOPED_TRACE(c.name);
        DcmpParamBlock record = memoryToMemory(g_input, output);
        c.change(record);
        // Many cases expect a detail of 0, so the sentinel shows that set-up really writes the
        // field.
        record.detail = kSentinel;
        // One case starts with a non-zero instance, so the field is compared with its earlier
        // value, not with zero.
        const DcmpAddress instanceBefore = record.instance;
        const long blocks = platform::liveBlocks();
        EXPECT_EQ(setUp(&record, 0), c.status);
        EXPECT_EQ(record.detail, c.detail);
        EXPECT_EQ(record.instance, instanceBefore);
        // Validation comes before the first allocation, so the block count has not moved.
        EXPECT_EQ(platform::liveBlocks(), blocks);
    }
}

TEST(SetUpValidation, TheEightRatesAreAcceptedAsPlainIntegers) {
    std::vector<std::uint8_t> output(64);
    // The last two are fixed-point rates with 16 fraction bits: 729236945 / 65536 is about
    // 11127.27. They are matched as whole integers, which is why plain 11127 is refused in the
    // table above.
    for (std::uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 729236945u, 1458473891u}) {
        SCOPED_TRACE(rate);
        DcmpParamBlock record = memoryToMemory(g_input, output);
        record.inputSampleRate = rate;
        record.outputSampleRate = rate;
        ASSERT_EQ(setUp(&record, 0), DCMP_OK);
        EXPECT_EQ(record.outputSampleRate, rate);
        EXPECT_EQ(tearDown(&record), DCMP_OK);
    }
}

// The limits themselves are inside the ranges: whatever set-up answers for a
// compressed input at the limits, it is not a range fault.
TEST(SetUpValidation, RangeLimitsPassValidation) {
    // The record takes the address of these bytes, so the container is declared outside the loop
    // and outlives each set-up.
    const Bytes container = makeContainer({makeFrame(8, 100, 20)});
    std::vector<std::uint8_t> output(4096);
    struct Limits {
        float timeScale, pitchShift, monotonePitch;
        std::uint16_t monotone;
    };
    for (const Limits& l : {Limits{5.0f, 24.0f, 0, 0}, Limits{0.2f, -24.0f, 0, 0}, Limits{1.0f, 0, 400.0f, 1},
                            Limits{1.0f, 0, 70.0f, 1}}) {
        DcmpParamBlock record = memoryToMemory(g_input, output);
        compressedBuffer(record);
        record.inputSource = addressOf(container.data());
        record.inputLength = static_cast<std::uint32_t>(container.size());
        record.timeScale = l.timeScale;
        record.pitchShift = l.pitchShift;
        record.monotonePitch = l.monotonePitch;
        record.monotoneSwitch = l.monotone;
        const std::uint16_t status = setUp(&record, 0);
        // Relies on the range faults having consecutive codes between these two. Success is not
        // demanded, because a container may be refused for other reasons.
        EXPECT_FALSE(status >= DCMP_E_TIME_SCALE_HIGH && status <= DCMP_E_PITCH_SHIFT_LOW) << status;
        // A set-up that fails after validation may still have left an instance.
        if (record.instance != 0) tearDown(&record);
    }
}

TEST(SetUpRecord, SizesOutsideTheKnownFormsAreRefusedWithoutDetail) {
    EXPECT_EQ(setUp(nullptr, 0), DCMP_E_NO_RECORD);
    std::vector<std::uint8_t> output(64);
    // One above the current size, one below the oldest, and zero.
    for (std::uint16_t size : {static_cast<std::uint16_t>(DCMP_RECORD_SIZE + 1),
                               static_cast<std::uint16_t>(DCMP_RECORD_SIZE_V1 - 1), std::uint16_t{0}}) {
        SCOPED_TRACE(size);
        DcmpParamBlock record = memoryToMemory(g_input, output);
        record.recordSize = size;
        record.detail = kSentinel;
        EXPECT_EQ(setUp(&record, 0), DCMP_E_RECORD_SIZE);
        // The size tells which fields the record has, so with an unknown size not even detail may
        // be written.
        EXPECT_EQ(record.detail, kSentinel);
        EXPECT_EQ(record.instance, 0u);
    }
}

// An older record is taken without validation, and the fields beyond its end
// (lastEvent, synthesisMethod, segment) are neither read nor written.
TEST(SetUpRecord, OlderRecordSkipsValidationAndKeepsItsTail) {
    TempDir dir;
    const std::string in = dir.file("in.raw"), out = dir.file("out.raw");
    writeFileBytes(in, countingBytes(100));
    DcmpParamBlock record = fileToFile(in, out);
    record.recordSize = DCMP_RECORD_SIZE_V1;
    record.outputSampleBytes = 2;
    // At the current size this value would be refused; the older record has to get past it.
    record.reserved100 = 5;
    record.lastEvent = kSentinel;
    // Version 2 is a fault as well, so success below shows that the segment was not read.
    const DcmpSegment badSegment{2, 24, 0, 0, 0, 0, 0};
    record.segment = addressOf(&badSegment);
    EventLog log;
    ScopedEventLog scoped(record, log);

    ASSERT_EQ(setUp(&record, 0), DCMP_OK);
    EXPECT_EQ(tearDown(&record), DCMP_OK);
    EXPECT_EQ(log.events, (std::vector<std::uint32_t>{DCMP_EVENT_CONVERT_START, DCMP_EVENT_CONVERT_END}));
    // Both events were sent, yet lastEvent lies beyond the end of the older record and stays as it
    // was.
    EXPECT_EQ(record.lastEvent, kSentinel);

    // The same record at the current size reads the segment.
    record.recordSize = DCMP_RECORD_SIZE;
    // Cleared so that validation passes and the segment's version is the fault reported.
    record.reserved100 = 0;
    EXPECT_EQ(setUp(&record, 0), DCMP_E_SEGMENT_VERSION);
    EXPECT_EQ(record.detail, 2u);
    tearDown(&record);
}

TEST(SetUp, SuccessLinksTheInstanceAndWritesBackTheFormat) {
    std::vector<std::uint8_t> input = countingBytes(300);
    std::vector<std::uint8_t> output(64);
    DcmpParamBlock record = memoryToMemory(input, output);
    record.inputSampleBytes = 1;
    record.inputSampleRate = 16000;
    ASSERT_EQ(setUp(&record, 1), DCMP_OK);
    auto* instance = instanceOf(&record);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->streams.tag, kInstanceTag);
    EXPECT_EQ(instance->streams.record, &record);
    EXPECT_NE(instance->effects, nullptr);
    EXPECT_EQ(instance->core.coreBuilt, 0);  // PCM input has no decoder core
    // The second argument of setUp arrives as this flag of the output stream.
    EXPECT_EQ(outputStreamOf(instance)->incremental, 1);
    // The output format follows the input here: 16000 Hz and one byte per sample.
    EXPECT_EQ(record.outputSampleRate, 16000u);
    EXPECT_EQ(record.outputSampleBytes, 1u);
    // For PCM the count is in samples: 300 bytes at one byte each.
    EXPECT_EQ(record.framesRemaining, 300u);
    EXPECT_EQ(tearDown(&record), DCMP_OK);
    EXPECT_EQ(record.instance, 0u);
}

// Unlike the validation faults, an unknown type is noticed only when its stream is to be opened.
// The instance is linked by then, so the caller has to tear it down to get the memory back.
TEST(SetUp, UnknownTypeCodesAreRefusedAfterTheInstanceExists) {
    std::vector<std::uint8_t> output(64);
    struct Case {
        std::uint32_t inputType, outputType;
        std::uint16_t status;
        std::uint32_t detail;
    };
    for (const Case& c : {Case{0x20300, DCMP_OUT_RAW_BUFFER, DCMP_E_INPUT_TYPE, 0x20300},
                          Case{0x20400, DCMP_OUT_RAW_BUFFER, DCMP_E_INPUT_TYPE, 0x20400},
                          Case{DCMP_IN_RAW_BUFFER, 0x20201, DCMP_E_OUTPUT_TYPE, 0x20201},
                          Case{DCMP_IN_RAW_BUFFER, 0x30400, DCMP_E_OUTPUT_TYPE, 0x30400}}) {
        SCOPED_TRACE(c.detail);
        DcmpParamBlock record = memoryToMemory(g_input, output);
        record.inputType = c.inputType;
        record.outputType = c.outputType;
        const long blocks = platform::liveBlocks();
        EXPECT_EQ(setUp(&record, 0), c.status);
        EXPECT_EQ(record.detail, c.detail);
        EXPECT_NE(record.instance, 0u);
        tearDown(&record);
        EXPECT_EQ(platform::liveBlocks(), blocks);
    }
}

// Events 13/14 bracket a conversion; the start is reported before the
// output opens, so a failing output still sees both.
TEST(SetUpEvents, StartAndEndEventsFollowTheSteps) {
    TempDir dir;
    const std::string in = dir.file("in.raw"), out = dir.file("out.raw");
    // The directories in the second path do not exist, so the output file cannot be created.
    const std::string missing = dir.file("missing.raw"), noDir = dir.file("no/such/dir.raw");
    writeFileBytes(in, countingBytes(100));
    const std::vector<std::uint32_t> none, start{13}, both{13, 14};
    struct Case {
        const char* name;
        const std::string* input;
        const std::string* output;
        std::uint16_t stopAnswer;
        std::uint16_t status;
        const std::vector<std::uint32_t>* afterSetUp;
    };
    // The input opens before the start event, so a missing input sends nothing. Once the start has
    // been reported the end must follow, even when the output fails or the routine stops the
    // conversion.
    const Case cases[] = {
        {"success", &in, &out, 0, DCMP_OK, &start},
        {"input fails", &missing, &out, 0, DCMP_E_OPEN_INPUT, &none},
        {"output fails", &in, &noDir, 0, DCMP_E_CREATE_OUTPUT, &start},
        {"notify stops", &in, &out, 7, DCMP_E_STOPPED, &start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DcmpParamBlock record = fileToFile(*c.input, *c.output);
        EventLog log;
        log.stopOn = DCMP_EVENT_CONVERT_START;
        log.stopAnswer = c.stopAnswer;
        ScopedEventLog scoped(record, log);
        EXPECT_EQ(setUp(&record, 0), c.status);
        EXPECT_EQ(log.events, *c.afterSetUp);
        // Zero lets set-up go on; any other answer ends it and is handed back in detail.
        if (c.stopAnswer != 0) {
            EXPECT_EQ(record.detail, c.stopAnswer);
            EXPECT_EQ(instanceOf(&record)->streams.outputStream, nullptr);  // stopped before the output opened
            EXPECT_FALSE(std::filesystem::exists(out));
        }
        tearDown(&record);
        // The end event comes from tear-down, and only if a start event went before it.
        EXPECT_EQ(log.events, c.afterSetUp->empty() ? none : both);
        EXPECT_EQ(record.lastEvent, c.afterSetUp->empty() ? 0u : 14u);
    }
}

TEST(SetUpEvents, SoundDeviceOutputReportsPlaybackEvents) {
    std::vector<std::uint8_t> output(64);
    DcmpParamBlock record = memoryToMemory(g_input, output);
    record.outputType = DCMP_OUT_DEVICE;
    EventLog log;
    ScopedEventLog scoped(record, log);
    // The result is not checked, since a machine may have no sound device. The start event has to
    // come either way, because it is sent before the output opens.
    setUp(&record, 0);
    EXPECT_EQ(log.events, (std::vector<std::uint32_t>{DCMP_EVENT_PLAY_START}));
    tearDown(&record);
    EXPECT_EQ(log.events, (std::vector<std::uint32_t>{DCMP_EVENT_PLAY_START, DCMP_EVENT_PLAY_END}));
    EXPECT_EQ(record.lastEvent, DCMP_EVENT_PLAY_END);
}

// Each allocation of set-up fails in turn: each gives its status, and tear-down
// leaves no block behind.
TEST(SetUpMemory, EveryAllocationFailureIsReportedAndLeaksNothing) {
    TempDir dir;
    const std::string in = dir.file("in.raw"), out = dir.file("out.raw");
    writeFileBytes(in, countingBytes(100));
    struct Expected {
        std::uint16_t status;
        std::uint32_t detail;
    };
    // In the order in which set-up allocates: instance, input side, output side. The detail is the
    // number of bytes asked for, and the name copy has one more than the name for its terminating
    // zero.
    const Expected expected[] = {
        {DCMP_E_NO_MEMORY_INSTANCE, 1080},
        {DCMP_E_NO_MEMORY_INPUT_STREAM, sizeof(InputStream)},
        {DCMP_E_NO_MEMORY_FILE_STREAM, sizeof(FileStream)},
        {DCMP_E_NO_MEMORY_FILE_BUFFER, 8192},
        {DCMP_E_NO_MEMORY_OUTPUT_STREAM, sizeof(OutputStream)},
        {DCMP_E_NO_MEMORY_STAGING_BUFFER, 8192},
        {DCMP_E_NO_MEMORY_FILE_STREAM, sizeof(FileStream)},
        {DCMP_E_NO_MEMORY_FILE_STREAM, static_cast<std::uint32_t>(out.size() + 1)},  // the name copy
        {DCMP_E_NO_MEMORY_FILE_BUFFER, kFileWriteBufferSize},  // the output file's C-stream buffer
    };
    const long blocks = platform::liveBlocks();
    long n = 1;
    // The bound only stops a set-up that never succeeds; normally the loop ends at the first
    // success.
    for (; n < 20; ++n) {
        SCOPED_TRACE(n);
        DcmpParamBlock record = fileToFile(in, out);
        // Makes the n-th allocation from here fail. The call with 0 after set-up disarms it, so
        // that nothing later is hit.
        platform::failAllocation(n);
        const std::uint16_t status = setUp(&record, 0);
        platform::failAllocation(0);
        if (status == DCMP_OK) {
            // The effect state comes last and is optional.
            EXPECT_EQ(instanceOf(&record)->effects, nullptr);
            tearDown(&record);
            EXPECT_EQ(platform::liveBlocks(), blocks);
            break;
        }
        // Guards the table lookups below. More allocations than entries means that set-up has
        // gained one and the table needs it too.
        ASSERT_LE(n, static_cast<long>(std::size(expected)));
        EXPECT_EQ(status, expected[n - 1].status);
        EXPECT_EQ(record.detail, expected[n - 1].detail);
        // When the instance itself could not be allocated, there is nothing to tear down.
        if (record.instance != 0) tearDown(&record);
        EXPECT_EQ(platform::liveBlocks(), blocks);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // Nine failures, then success at n = 10, where only the effect state is missing. Any other
    // number means that the table and the allocations no longer agree.
    EXPECT_EQ(n, static_cast<long>(std::size(expected)) + 1);
}

TEST(TearDown, RefusesWhatIsNotAnInstance) {
    EXPECT_EQ(tearDown(nullptr), DCMP_E_NO_INSTANCE);
    DcmpParamBlock record = makeRecord();
    EXPECT_EQ(tearDown(&record), DCMP_E_NO_INSTANCE);
    // The detail is the record's own address, cut to 32 bits by the cast.
    EXPECT_EQ(record.detail, static_cast<std::uint32_t>(reinterpret_cast<DcmpAddress>(&record)));
    Instance foreign{};
    foreign.streams.tag = 0x1234;
    record.instance = addressOf(&foreign);
    EXPECT_EQ(tearDown(&record), DCMP_E_INSTANCE_TAG);
    EXPECT_EQ(record.detail, 0x1234u);
    // A foreign instance stays linked in the record: tear-down takes nothing apart that does not
    // bear its tag.
    EXPECT_EQ(record.instance, addressOf(&foreign));

    // Too short to hold an instance: nothing is read or written.
    record.recordSize = 40;
    record.detail = kSentinel;
    EXPECT_EQ(tearDown(&record), DCMP_E_NO_INSTANCE);
    EXPECT_EQ(record.detail, kSentinel);
}

// File-to-file set-up with a segment. The record holds the address of the segment member, so a
// test changes the segment first and calls setUp afterwards.
class SegmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        input = dir.file("in.raw");
        output = dir.file("out.raw");
        writeFileBytes(input, countingBytes(20000));
        record = fileToFile(input, output);
        record.segment = addressOf(&segment);
    }
    void TearDown() override {
        // Some tests never get an instance or have already torn it down.
        if (record.instance != 0) tearDown(&record);
    }
    InputStream& stream() { return *instanceOf(&record)->streams.inputStream; }

    TempDir dir;
    std::string input, output;
    // Version 1 and size 24 are the accepted values. An endByte of 0 sets no end, so a test may
    // give a start alone.
    DcmpSegment segment{1, 24, 0, 0, 0, 0, 0};
    DcmpParamBlock record{};
};

TEST_F(SegmentTest, DescriptionFaults) {
    segment.version = 2;
    EXPECT_EQ(setUp(&record, 0), DCMP_E_SEGMENT_VERSION);
    EXPECT_EQ(record.detail, 2u);
    tearDown(&record);
    segment.version = 1;
    segment.size = 20;
    EXPECT_EQ(setUp(&record, 0), DCMP_E_SEGMENT_SIZE);
    // The detail is the size required, not the 20 that was given; the version fault above reports
    // the value found.
    EXPECT_EQ(record.detail, 24u);
}

TEST_F(SegmentTest, InputStartsAtTheSegmentAndEndsAtItsEnd) {
    // Lies past the first 8192-byte buffer of the file, so reading has to begin at the segment
    // itself.
    segment.firstByte = 9000;
    segment.endByte = 9030;
    segment.bitOffset = 5;
    ASSERT_EQ(setUp(&record, 0), DCMP_OK);
    EXPECT_EQ(stream().position, 0u);
    // The end byte is not part of the segment: 9030 - 9000 = 30 bytes, already loaded by set-up.
    ASSERT_EQ(stream().valid, 30u);
    // The file repeats the values 0 to 250, so the byte tells its own place: 9000 % 251 = 215.
    EXPECT_EQ(stream().data[0], 9000 % 251);
    EXPECT_EQ(stream().atEnd, 1);
    EXPECT_EQ(instanceOf(&record)->core.bitOffset, 5);
    // The file goes on for thousands of bytes, but reading has to stop at the end of the segment.
    EXPECT_EQ(streamInputHandler(&record, kCommandRead), DCMP_S_END_OF_INPUT);
}

TEST_F(SegmentTest, WholeBytesOfALargeBitOffsetMoveTheStart) {
    segment.firstByte = 100;
    // 19 bits are 2 whole bytes and 3 bits, so reading starts at byte 102 with a bit offset of 3.
    segment.bitOffset = 19;
    ASSERT_EQ(setUp(&record, 0), DCMP_OK);
    EXPECT_EQ(stream().data[0], 102);
    EXPECT_EQ(instanceOf(&record)->core.bitOffset, 3);
}

TEST_F(SegmentTest, StartBeyondTheFileLeavesNothingToRead) {
    // The file has 20000 bytes. Set-up loads the first buffer itself, so an empty read already
    // fails there.
    segment.firstByte = 50000;
    EXPECT_EQ(setUp(&record, 0), DCMP_E_READ);
}

TEST_F(SegmentTest, MemoryInputIgnoresTheSegment) {
    std::vector<std::uint8_t> bytes = countingBytes(100), out(16);
    record = memoryToMemory(bytes, out);
    // A version that a file input would refuse, so success shows that the segment was not looked
    // at.
    segment.version = 9;
    record.segment = addressOf(&segment);
    EXPECT_EQ(setUp(&record, 0), DCMP_OK);
}

}  // namespace

namespace {

// Set-up of a compressed container in memory. These need the container reader
// and the decoder core; where a build has neither, they are skipped.
class CompressedSetUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        record = memoryToMemory(g_input, output);
        compressedBuffer(record);
        record.inputSource = addressOf(container.data());
        record.inputLength = static_cast<std::uint32_t>(container.size());
    }
    void TearDown() override {
        if (record.instance != 0) tearDown(&record);
    }
    // GTEST_SKIP leaves only the function it stands in, so this helper just sets a flag and the
    // test body does the skipping. The missing part shows either as the status itself or, when it
    // is the core that fails, in detail.
    std::uint16_t setUpOrSkip() {
        const std::uint16_t status = setUp(&record, 0);
        if (status == DCMP_E_INPUT_TYPE || (status == DCMP_E_CORE && record.detail == DCMP_E_INPUT_TYPE)) {
            skipped = true;
        }
        return status;
    }

    Bytes container = makeContainer({makeFrame(8, 100, 20), makeFrame(8, 100, 20)});
    std::vector<std::uint8_t> output = std::vector<std::uint8_t>(4096);
    DcmpParamBlock record{};
    bool skipped = false;
};

TEST_F(CompressedSetUpTest, BuildsTheCoreAndWritesBackTheFormat) {
    const std::uint16_t status = setUpOrSkip();
    if (skipped) GTEST_SKIP() << "no container reader or decoder core in this build";
    ASSERT_EQ(status, DCMP_OK);
    EXPECT_EQ(instanceOf(&record)->core.coreBuilt, 1);
    EXPECT_EQ(record.outputSampleRate, 8000u);
    EXPECT_EQ(record.outputSampleBytes, 2u);
    // For compressed input the count is in frames, and the container holds two.
    EXPECT_EQ(record.framesRemaining, 2u);
}

// Pitch controls that pass validation are still refused once the core is being set up. The shift
// of 0.5 and the monotone pitch of 120 lie inside their ranges, so the range checks cannot be what
// stops them.
TEST_F(CompressedSetUpTest, PitchEffectsAtSetUpAreRefused) {
    const DcmpPitchMapping mapping{{}, 100.0f};
    struct Case {
        const char* name;
        std::uint16_t monotone;
        float shift;
        const DcmpPitchMapping* mapping;
        std::uint16_t status;
    };
    for (const Case& c : {Case{"monotone", 1, 0.0f, nullptr, DCMP_E_PITCH_EFFECT_AT_SETUP},
                          Case{"shift", 0, 0.5f, nullptr, DCMP_E_PITCH_EFFECT_AT_SETUP},
                          Case{"negative zero is no shift", 0, -0.0f, nullptr, DCMP_OK},
                          Case{"mapping", 0, 0.0f, &mapping, DCMP_E_PITCH_EFFECT_AT_SETUP}}) {
        SCOPED_TRACE(c.name);
        if (record.instance != 0) tearDown(&record);
        // Rebuilds the record, which clears the controls left by the previous case.
        SetUp();
        record.monotoneSwitch = c.monotone;
        record.monotonePitch = 120.0f;
        record.pitchShift = c.shift;
        record.pitchMapping = addressOf(c.mapping);
        const std::uint16_t status = setUpOrSkip();
        if (skipped) GTEST_SKIP() << "no container reader or decoder core in this build";
        EXPECT_EQ(status, c.status);
        if (c.status != DCMP_OK) {
            EXPECT_EQ(record.detail, 1284u);
        }
        if (c.mapping != nullptr) {  // the mapping's value is taken from the stream's mean pitch (120 Hz)
            // 120 Hz less the 100 Hz given in the mapping. The offset is worked out before the
            // refusal, and the instance is still there to be read.
            EXPECT_FLOAT_EQ(instanceOf(&record)->core.pitchOffset, 20.0f);
        }
    }
}

}  // namespace
