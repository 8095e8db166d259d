/*
 * Runs the conversion driver and the incremental calls on hand-built instances, so that each
 * result can be traced to the sizes and handler answers a test chose. Packed frames go in through
 * the input stream, each becomes a block of 360 bytes at normal speed, and the output handler is
 * called when the next block does not fit. The handlers are plain functions, so they share their
 * counters and answers through one static record, which each new harness resets. A test therefore
 * builds its harness first, changes types, handlers or answers next, and converts last.
 */
#include <gtest/gtest.h>

#include "harness.h"

namespace zorvik {
namespace {

using test::Bytes;
using test::Frame;
using test::Harness;
using test::makeFrame;
using test::notifyLog;
using test::packFrames;

// Handlers that behave like the memory-buffer and file handlers toward the
// driver: a memory input has nothing more to give, a memory output is full,
// a file output takes the bytes and empties its staging buffer.
struct Written {
    int writes = 0;
    std::uint32_t bytes = 0;
    // What the input handler answers to a read. A test that wants a failing read replaces it after
    // building the harness, whose constructor would set it back.
    std::uint16_t readStatus = DCMP_S_END_OF_INPUT;
};
// One object for the whole process, since a handler gets only the record and a command and has no
// place for a test's own data.
Written& written() {
    static Written w;
    return w;
}

// A read supplies no bytes, so the frames given by setInput are all there is; other commands
// succeed without effect.
std::uint16_t memoryInput(DcmpParamBlock*, std::uint16_t command) {
    return command == kCommandRead ? written().readStatus : 0;
}
// Leaves the buffer as it is and reports it full, which makes the driver stop instead of trying
// the block again.
std::uint16_t memoryOutput(DcmpParamBlock*, std::uint16_t command) {
    return command == kCommandWrite ? DCMP_S_BUFFER_FULL : 0;
}
std::uint16_t stagingOutput(DcmpParamBlock* record, std::uint16_t command) {
    if (command != kCommandWrite) return 0;
    OutputStream* out = outputStreamOf(instanceOf(record));
    ++written().writes;
    written().bytes += out->count;
    // Emptying the buffer is what lets the driver go on: with the old count the block that did not
    // fit would still not fit.
    out->count = 0;
    return 0;
}

// An instance with memory handlers on both sides and `frames` equal frames as input.
// `framesRemaining` matches that number, so the driver can finish by count. Output space is left
// to the test.
struct DriverHarness : Harness {
    explicit DriverHarness(int frames) {
        written() = Written{};
        instance.streams.inputHandler = memoryInput;
        instance.streams.outputHandler = memoryOutput;
        record.inputType = DCMP_IN_CONTAINER_BUFFER;
        record.outputType = DCMP_OUT_RAW_BUFFER;
        record.framesRemaining = static_cast<std::uint32_t>(frames);
        setInput(packFrames(std::vector<Frame>(static_cast<std::size_t>(frames), makeFrame(12, 90, 30))));
    }
};

TEST(ConvertDriver, WholeInputIntoAMemoryBuffer) {
    DriverHarness h(3);
    h.setOutput(4000);
    EXPECT_EQ(convertDriver(&h.record), 0);
    // 180 samples of 2 bytes make a block of 360 bytes, so three frames fill 1080 of the 4000.
    EXPECT_EQ(h.output.count, 3u * 360u);
    EXPECT_EQ(h.output.finished, 1);
    EXPECT_EQ(h.record.framesRemaining, 0u);
}

TEST(ConvertDriver, FullMemoryBufferEndsThePass) {
    DriverHarness h(3);
    // 820 bytes hold two blocks and leave 100 over; the third block must not be written in part.
    h.setOutput(2 * 360 + 100);
    EXPECT_EQ(convertDriver(&h.record), DCMP_S_BUFFER_FULL);
    EXPECT_EQ(h.output.count, 2u * 360u);
    EXPECT_EQ(h.output.finished, 0);
    EXPECT_EQ(h.record.detail, 92u);
}

TEST(ConvertDriver, StagingOutputIsWrittenWheneverFull) {
    DriverHarness h(5);
    h.instance.streams.outputHandler = stagingOutput;
    h.record.outputType = DCMP_OUT_RAW_FILE;
    h.setOutput(1000);  // two blocks a buffer
    EXPECT_EQ(convertDriver(&h.record), 0);
    // Blocks 1 and 2 fill 720 of 1000 bytes and force a write before block 3; the same happens
    // before block 5. That block then stays in the buffer when the driver returns, so 1440 bytes
    // are written and 360 are left.
    EXPECT_EQ(written().writes, 2);
    EXPECT_EQ(written().bytes + h.output.count, 5u * 360u);
    EXPECT_EQ(h.output.finished, 1);
}

TEST(ConvertDriver, OutputThatCannotHoldOneBlockFailsInsteadOfSpinning) {
    DriverHarness h(2);
    h.instance.streams.outputHandler = stagingOutput;
    h.record.outputType = DCMP_OUT_RAW_ROUTINE;
    // Both copies are set because the driver is called directly; taking the record's value over
    // into the core is seen in ControlFieldsAreTakenFromTheRecord.
    h.record.timeScale = h.core().timeScale = 2.0f;  // 720-byte blocks
    h.setOutput(512);
    EXPECT_EQ(convertDriver(&h.record), DCMP_E_FRAME);
    EXPECT_EQ(h.record.detail, 92u);
    // The first refusal leads to one write of an empty buffer. When the block does not fit after
    // that either, the driver gives up, since further writes could not help.
    EXPECT_EQ(written().writes, 1);
}

// A block that outgrows an emptied buffer because the time scale is out of
// range can never be decoded: the refusal names the time scale.
TEST(ConvertDriver, BlockOfAnOutOfRangeTimeScaleThatNeverFitsNamesTheTimeScale) {
    DriverHarness h(2);
    h.instance.streams.outputHandler = stagingOutput;
    h.record.outputType = DCMP_OUT_RAW_ROUTINE;
    h.record.timeScale = h.core().timeScale = 6.0f;  // 2160-byte blocks
    h.setOutput(2048);
    EXPECT_EQ(convertDriver(&h.record), DCMP_E_FRAME);
    EXPECT_EQ(h.record.detail, static_cast<std::uint32_t>(DCMP_E_SPEED_HIGH));
    // The refused block has not used up its frame: both are still to be decoded.
    EXPECT_EQ(h.record.framesRemaining, 2u);
}

TEST(ConvertDriver, Failures) {
    {
        DriverHarness h(1);
        h.setOutput(4000);
        h.record.outputType = DCMP_OUT_DEVICE_WAVE;
        EXPECT_EQ(convertDriver(&h.record), DCMP_E_DEVICE_OUTPUT);
        EXPECT_EQ(h.record.detail, DCMP_OUT_DEVICE_WAVE);
    }
    {
        DriverHarness h(1);
        h.setOutput(4000);
        // Only the core's time scale is changed, and that is enough for the refusal.
        h.core().timeScale = 0.1f;
        EXPECT_EQ(convertDriver(&h.record), DCMP_E_FRAME);
        EXPECT_EQ(h.record.detail, static_cast<std::uint32_t>(DCMP_E_SPEED_LOW));  // the stage's status survives
        EXPECT_EQ(h.output.finished, 0);
    }
    {
        DriverHarness h(2);
        h.setOutput(4000);
        h.logEvents();
        // An answer other than 0 from the notification stops the conversion, and the record's
        // detail passes that answer on to the caller.
        notifyLog().answer = 3;
        EXPECT_EQ(convertDriver(&h.record), DCMP_E_STOPPED);
        EXPECT_EQ(h.record.detail, 3u);
    }
    {
        DriverHarness h(2);
        h.setOutput(4000);
        // Starts from a finished mark as an earlier pass would leave it; a pass that fails must
        // clear it.
        h.output.finished = 1;
        written().readStatus = DCMP_E_READ;
        EXPECT_EQ(convertDriver(&h.record), DCMP_E_READ);
        EXPECT_EQ(h.output.finished, 0);
    }
}

// Incremental calls on a hand-made instance (set-up is not involved).
struct IncrementalHarness : DriverHarness {
    // The filler byte shows whether anything was written beyond the expected end.
    Bytes callerOutput = Bytes(4000, 0xEE);
    IncrementalHarness() : DriverHarness(0) {
        record.outputTarget = test::addressOf(callerOutput.data());
        record.outputCapacity = static_cast<std::uint32_t>(callerOutput.size());
        record.outputCount = 0;
    }
    // Copies the bytes into the harness before taking their address, because the tests pass
    // temporaries that are gone by the time of the conversion.
    void callerInput(const Bytes& bytes, std::uint32_t position = 0) {
        in = bytes;
        record.inputSource = test::addressOf(in.data());
        record.inputLength = static_cast<std::uint32_t>(in.size());
        record.inputPosition = position;
    }
};

TEST(QelConvert, BuffersFromTheCallerAcrossASplitFrame) {
    const std::vector<Frame> frames = {makeFrame(3, 40, 20), makeFrame(14, 200, 50)};
    const Bytes stream = packFrames(frames);
    IncrementalHarness h;
    h.logEvents();

    // 8 bytes are 64 bits: one frame of 54 and 10 bits of the next. Only the whole frame is
    // decoded.
    h.callerInput(Bytes(stream.begin(), stream.begin() + 8));
    EXPECT_EQ(dcmpQelConvert(&h.record), 0);
    EXPECT_EQ(h.record.outputCount, 360u);
    EXPECT_EQ(h.record.inputPosition, 6u);  // the second frame starts in byte 6
    // One less than 65535: the call sets its own frame count and does not use the 0 of the
    // harness.
    EXPECT_EQ(h.record.framesRemaining, 65534u);

    // The caller sends again from the byte in which the second frame starts; the core remembers
    // that 6 bits of it are used. 6 + 54 = 60 bits end inside byte 7, hence the position below.
    h.callerInput(Bytes(stream.begin() + 6, stream.end()));
    EXPECT_EQ(dcmpQelConvert(&h.record), 0);
    // The count goes on from the first call, and the second block lands behind the first.
    EXPECT_EQ(h.record.outputCount, 720u);
    EXPECT_EQ(h.record.inputPosition, 7u);
    ASSERT_EQ(notifyLog().events, 2);
    EXPECT_EQ(notifyLog().fields, frames);
    EXPECT_EQ(h.callerOutput[720], 0xEE);
    EXPECT_EQ(h.output.finished, 1);
}

TEST(QelConvert, FullOutputIsSuccess) {
    IncrementalHarness h;
    h.callerInput(packFrames(std::vector<Frame>(3, makeFrame(3, 40, 20))));
    h.record.outputCapacity = 500;
    // The driver's buffer-full status is no error for an incremental call: the caller finds one
    // block of 360 in the 500 bytes and may call again.
    EXPECT_EQ(dcmpQelConvert(&h.record), 0);
    EXPECT_EQ(h.record.outputCount, 360u);
    EXPECT_EQ(h.output.finished, 1);
}

TEST(QelConvert, ControlFieldsAreTakenFromTheRecord) {
    IncrementalHarness h;
    h.callerInput(packFrames({makeFrame(3, 40, 20)}));
    h.record.timeScale = 2.0f;
    h.record.monotoneSwitch = 1;
    h.record.monotonePitch = 90.0f;
    h.record.pitchShift = -2.0f;
    EXPECT_EQ(dcmpQelConvert(&h.record), 0);
    EXPECT_EQ(h.record.outputCount, 720u);
    EXPECT_EQ(h.core().monotoneSwitch, 1);
    EXPECT_EQ(h.core().monotonePitch, 90.0f);
    EXPECT_EQ(h.core().pitchShift, -2.0f);
}

TEST(QelConvert, StreamHeaderBuffersStartOnAByte) {
    IncrementalHarness h;
    h.record.inputType = DCMP_IN_STREAM_BUFFERS;
    // A left-over offset that must be dropped for this input type. Kept, it would need 5 + 54 = 59
    // bits, more than the 56 in the 7 bytes given.
    h.core().bitOffset = 5;
    h.callerInput(packFrames({makeFrame(3, 40, 20)}));
    EXPECT_EQ(dcmpQelConvert(&h.record), 0);
    EXPECT_EQ(h.record.outputCount, 360u);
    EXPECT_EQ(h.core().bitOffset, 6);  // 54 bits from bit 0
}

TEST(QelConvert, FileAndRoutineStreamsKeepTheirOwnBuffers) {
    IncrementalHarness h;
    h.record.inputType = DCMP_IN_CONTAINER_FILE;
    h.record.outputType = DCMP_OUT_RAW_FILE;
    h.instance.streams.outputHandler = stagingOutput;
    h.input.callerBuffer = h.output.callerBuffer = 0;  // streams of files: their buffers are their own
    h.setInput(packFrames(std::vector<Frame>(2, makeFrame(3, 40, 20))));
    h.setOutput(1000);
    Bytes unrelated(3, 0);
    h.record.inputSource = test::addressOf(unrelated.data());  // what a file input's record holds is no buffer
    // Three bytes could not hold a frame, so the two decoded blocks prove that the stream's own
    // buffer was read.
    h.record.inputLength = 3;
    h.record.outputTarget = 0;
    h.record.outputCapacity = 0;
    EXPECT_EQ(dcmpQelConvert(&h.record), 0);
    EXPECT_EQ(h.input.data, h.in.data());
    EXPECT_EQ(h.output.data, h.out.data());
    EXPECT_EQ(h.output.count, 720u);
    // The record still reports the bytes produced, although its own capacity is 0.
    EXPECT_EQ(h.record.outputCount, 720u);
}

TEST(QelCalls, WithoutRecordOrInstance) {
    EXPECT_EQ(dcmpQelConvert(nullptr), DCMP_E_NO_INSTANCE);
    EXPECT_EQ(dcmpQelFree(nullptr), DCMP_E_NO_INSTANCE);
    DcmpParamBlock record = test::makeRecord();
    // Without an instance the detail holds the low 32 bits of the record's address.
    const auto low = static_cast<std::uint32_t>(test::addressOf(&record));
    EXPECT_EQ(dcmpQelConvert(&record), DCMP_E_NO_INSTANCE);
    EXPECT_EQ(record.detail, low);
    // Cleared so that the next check sees what dcmpQelFree wrote, not what dcmpQelConvert left.
    record.detail = 0;
    EXPECT_EQ(dcmpQelFree(&record), DCMP_E_NO_INSTANCE);
    EXPECT_EQ(record.detail, low);
}

TEST(QelCalls, WrongTags) {
    const struct {
        const char* name;
        void (*spoil)(Harness&);
        std::uint16_t status;
    } cases[] = {
        {"instance", [](Harness& h) { h.instance.streams.tag = 1; }, DCMP_E_INSTANCE_TAG},
        {"input", [](Harness& h) { h.input.tag = 2; }, DCMP_E_INPUT_TAG},
        {"output", [](Harness& h) { h.output.tag = 3; }, DCMP_E_OUTPUT_TAG},
    };
    for (const auto& c : cases) {
        // A fresh harness for each case, so only one tag is wrong at a time and the status can be
        // tied to it.
        IncrementalHarness h;
        c.spoil(h);
        EXPECT_EQ(dcmpQelConvert(&h.record), c.status) << c.name;
    }
    // Free refuses a foreign instance; an instance whose streams are missing
    // or spoilt is still torn down (see the allocation-failure sweeps).
    IncrementalHarness h;
    h.instance.streams.tag = 1;
    EXPECT_EQ(dcmpQelFree(&h.record), DCMP_E_INSTANCE_TAG);
}

}  // namespace
}  // namespace zorvik
