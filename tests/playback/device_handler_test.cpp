// The sound-device output handler on an instance built by hand, for the
// paths that fail before anything is decoded.
#include <gtest/gtest.h>

#include "instance/instance.h"
#include "platform/attach.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "playback/play_window.h"
#include "playback/soundout.h"
#include "streams/handlers.h"
#include "support/record.h"
#include "zorvik/platform.h"

using namespace zorvik;
using zorvik::platform::liveBlocks;

namespace {

// Stands in for an input that holds no data: a read answers end of input at once, and other
// commands answer 0. The resume test below also installs it as an output handler, where only its
// being a different function from deviceOutputHandler matters.
std::uint16_t idleInput(DcmpParamBlock*, std::uint16_t command) {
    return command == kCommandRead ? DCMP_S_END_OF_INPUT : 0;
}

// Wires an instance, its record and its input stream together by hand, so a test can call the
// handler with single commands and damage single fields in between. TearDown frees just the two
// blocks SetUp allocated. A test that opens the stream must therefore also close it successfully,
// or the block and window counts no longer match.
class DeviceHandler : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before the two allocations below, so the balance in TearDown covers them as
        // well.
        blocksBefore_ = liveBlocks();
        record_ = test::makeRecord();
        record_.outputType = DCMP_OUT_DEVICE;
        instance_ = static_cast<Instance*>(ZV_ALLOC(sizeof(Instance)));
        input_ = static_cast<InputStream*>(ZV_ALLOC(sizeof(InputStream)));
        instance_->streams.tag = kInstanceTag;
        instance_->streams.facts = &instance_->core.stream;
        instance_->streams.record = &record_;
        instance_->streams.outputHandler = deviceOutputHandler;
        instance_->streams.inputHandler = idleInput;
        instance_->streams.inputStream = input_;
        input_->tag = kInputStreamTag;
        // One channel of 2-byte samples gives a block of 1 * 2 = 2 bytes; the four fields have to
        // agree with each other.
        input_->channels = 1;
        input_->sampleRate = 8000;
        input_->sampleBytes = 2;
        input_->blockAlign = 2;
        record_.instance = reinterpret_cast<DcmpAddress>(instance_);
    }
    void TearDown() override {
        ZV_FREE(input_);
        ZV_FREE(instance_);
        EXPECT_EQ(liveBlocks(), blocksBefore_) << "everything the handler made is released";
        EXPECT_EQ(dcmpPlatformPlayWindowCount(), 0);
    }
    // Null before a successful stream allocation and again after close, so tests fetch it anew
    // instead of keeping the pointer.
    DeviceStream* stream() const { return static_cast<DeviceStream*>(instance_->streams.outputStream); }

    DcmpParamBlock record_{};
    Instance* instance_ = nullptr;
    InputStream* input_ = nullptr;
    long blocksBefore_ = 0;
};

TEST_F(DeviceHandler, OpenMakesTheStreamAndAWindowHoldingTheInstance) {
    ASSERT_EQ(deviceOutputHandler(&record_, kCommandOpen), 0);
    ASSERT_NE(stream(), nullptr);
    EXPECT_EQ(stream()->output.tag, kOutputStreamTag);
    EXPECT_EQ(deviceStreamOf(instance_), stream());
    EXPECT_EQ(dcmpPlatformPlayWindowCount(), 1);
    EXPECT_EQ(platform::getWindowLong(stream()->window, 0), reinterpret_cast<platform::LONG_PTR>(instance_));
    // A command number the handler does not know is refused, and the number itself comes back in
    // detail.
    EXPECT_EQ(deviceOutputHandler(&record_, 25), DCMP_E_OUTPUT_COMMAND);
    EXPECT_EQ(record_.detail, 25u);
    EXPECT_EQ(deviceOutputHandler(&record_, kCommandClose), 0);
    EXPECT_EQ(instance_->streams.outputStream, nullptr);
}

TEST_F(DeviceHandler, OpenFailuresGiveTheirStatusAndCloseCleansUp) {
    // Arms the next allocation to fail, which in open is the stream itself; 0 disarms it again.
    platform::failAllocation(1);
    EXPECT_EQ(deviceOutputHandler(&record_, kCommandOpen), DCMP_E_NO_MEMORY_OUTPUT_STREAM);
    platform::failAllocation(0);
    EXPECT_EQ(record_.detail, sizeof(DeviceStream));
    EXPECT_EQ(deviceOutputHandler(&record_, kCommandClose), 0) << "nothing was made";

    // Without the window class no window can be made.
    ASSERT_TRUE(platform::unregisterClass(platform::kPlayWindowClass, platform::libraryModule()));
    // A value that open must overwrite, so that the 0 expected below proves detail was written.
    record_.detail = 77;
    const std::uint16_t status = deviceOutputHandler(&record_, kCommandOpen);
    // The class is registered again before the status is checked, so a failed expectation cannot
    // leave later tests without it. The extra bytes must hold one LONG_PTR, because the window
    // keeps its instance pointer at offset 0.
    platform::WNDCLASS playClass{};
    playClass.lpfnWndProc = playWindowProc;
    playClass.cbWndExtra = sizeof(platform::LONG_PTR);
    playClass.lpszClassName = platform::kPlayWindowClass;
    ASSERT_TRUE(platform::registerClass(playClass));
    EXPECT_EQ(status, DCMP_E_NO_WINDOW);
    EXPECT_EQ(record_.detail, 0u);
    ASSERT_NE(stream(), nullptr) << "the stream stays for close";
    EXPECT_EQ(deviceOutputHandler(&record_, kCommandClose), 0);
}

TEST_F(DeviceHandler, TagsAreCheckedInOrder) {
    instance_->streams.tag = 0x1234;
    EXPECT_EQ(deviceOutputHandler(&record_, kCommandOpen), DCMP_E_INSTANCE_TAG);
    EXPECT_EQ(record_.detail, 0x1234u);
    instance_->streams.tag = kInstanceTag;
    instance_->streams.facts = &instance_->core.stream;

    ASSERT_EQ(deviceOutputHandler(&record_, kCommandOpen), 0);
    // Both tags are wrong at once, so the status shows which is checked first: the input's 0x55 is
    // reported, and the output's 0x66 only after the input tag is repaired.
    input_->tag = 0x55;
    stream()->output.tag = 0x66;
    EXPECT_EQ(deviceOutputHandler(&record_, kCommandWrite), DCMP_E_INPUT_TAG);
    EXPECT_EQ(record_.detail, 0x55u);
    input_->tag = kInputStreamTag;
    EXPECT_EQ(deviceOutputHandler(&record_, kCommandWrite), DCMP_E_OUTPUT_TAG);
    EXPECT_EQ(record_.detail, 0x66u);
    // Close refuses a wrong output tag too and leaves the stream in place, so the tag is restored
    // and close repeated to release it.
    EXPECT_EQ(deviceOutputHandler(&record_, kCommandClose), DCMP_E_OUTPUT_TAG);
    stream()->output.tag = kOutputStreamTag;
    EXPECT_EQ(deviceOutputHandler(&record_, kCommandClose), 0);

    DcmpParamBlock bare = test::makeRecord();
    EXPECT_EQ(deviceOutputHandler(&bare, kCommandOpen), DCMP_E_INSTANCE_TAG);
}

TEST_F(DeviceHandler, WriteReportsMissingMemoryForHeadersAndBuffers) {
    struct Case {
        // Which allocation fails, counted from the moment of arming: 1 is the header block, 2 the
        // sample buffer.
        long failing;
        std::uint16_t status;
        std::uint32_t detail;
    };
    // The first header block, then the first sample buffer.
    for (const Case& c : {Case{1, DCMP_E_NO_MEMORY_WAVE_HEADER, kWaveHeaderBytes}, Case{2, DCMP_E_NO_MEMORY_SAMPLE_BUFFER, 8192}}) {
        // Opened before the failure is armed, so that open's own allocations do not shift the
        // count. Each round needs a new stream because the close at its end removes the old one.
        ASSERT_EQ(deviceOutputHandler(&record_, kCommandOpen), 0);
        platform::failAllocation(c.failing);
        EXPECT_EQ(deviceOutputHandler(&record_, kCommandWrite), c.status) << c.failing;
        platform::failAllocation(0);
        // For missing memory, detail carries the size asked for, such as 8192 for a sample buffer.
        EXPECT_EQ(record_.detail, c.detail);
        EXPECT_EQ(stream()->device, 0u) << "no device is opened";
        EXPECT_EQ(deviceOutputHandler(&record_, kCommandClose), 0);
    }
}

// The play calls need a record and report its absence, while resume treats a null record or one
// without an instance as nothing to do and returns 0.
TEST(PlayExports, NullRecordAndMissingInstance) {
    EXPECT_EQ(dcmpZorvikPlay(nullptr), DCMP_E_NO_RECORD);
    EXPECT_EQ(dcmpPlayQelFile(nullptr), DCMP_E_NO_RECORD);
    EXPECT_EQ(dcmpPlayQelBuffer(nullptr), DCMP_E_NO_RECORD);
    EXPECT_EQ(dcmpZorvikResume(nullptr), 0);
    DcmpParamBlock record = test::makeRecord();
    record.detail = 99;
    EXPECT_EQ(dcmpZorvikResume(&record), 0);
    EXPECT_EQ(record.detail, 99u) << "resume without an instance does nothing";
    EXPECT_EQ(record.lastEvent, 0u);
}

TEST_F(DeviceHandler, ResumeChecksTagsAndIgnoresOutputsThatAreNotTheDevice) {
    instance_->streams.tag = 0x42;
    EXPECT_EQ(dcmpZorvikResume(&record_), DCMP_E_INSTANCE_TAG);
    EXPECT_EQ(record_.detail, 0x42u);
    instance_->streams.tag = kInstanceTag;
    instance_->streams.facts = &instance_->core.stream;
    // A missing output stream gets the same status as a wrong tag, with 0 in detail in place of
    // the tag found.
    EXPECT_EQ(dcmpZorvikResume(&record_), DCMP_E_OUTPUT_TAG) << "no output stream";
    EXPECT_EQ(record_.detail, 0u);

    // A file output carries the same tag but has no device behind it.
    OutputStream file{};
    file.tag = kOutputStreamTag;
    instance_->streams.outputStream = &file;
    instance_->streams.outputHandler = idleInput;  // any handler but the device's
    record_.detail = 5;
    EXPECT_EQ(dcmpZorvikResume(&record_), 0);
    EXPECT_EQ(record_.detail, 5u);
    EXPECT_EQ(record_.lastEvent, 0u);
    // The stream lives on this function's stack, so it is detached before it goes out of scope.
    instance_->streams.outputStream = nullptr;
}

}  // namespace
