// A record that holds a job (an incremental conversion or a playback) meets
// a call that would start or touch another one: the call is refused, and the
// job goes on to its end as if the call had never been made.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/waveout.h"
#include "support/capabilities.h"
#include "support/frames.h"
#include "support/record.h"
#include "zorvik/platform.h"

namespace zorvik::test {
namespace {

constexpr std::uint32_t kWaveHeader = 44;
constexpr int kFrames = 100;  // longer than the three device buffers

Bytes speech() {
    std::vector<Frame> list;
    for (int i = 0; i < kFrames; ++i) list.push_back(makeFrame(2 + i % 12, 30 + (i * 7) % 90, 20 + i % 25));
    return makeContainer(list);
}

// The whole job's samples of `input`: what either job must deliver.
Bytes reference(const Bytes& input) {
    Bytes out(1u << 20);
    DcmpParamBlock r = makeRecord();
    r.inputType = DCMP_IN_CONTAINER_BUFFER;
    r.inputSource = addressOf(input.data());
    r.inputLength = static_cast<std::uint32_t>(input.size());
    r.outputType = DCMP_OUT_RAW_BUFFER;
    r.outputTarget = addressOf(out.data());
    r.outputCapacity = static_cast<std::uint32_t>(out.size());
    EXPECT_EQ(dcmpZorvikDecompress(&r), 0);
    out.resize(r.outputCount);
    return out;
}

std::vector<std::uint32_t> g_events;  // every event but the frame events

std::uint16_t DCMP_STDCALL noteEvent(std::uint32_t, std::uint32_t event, DcmpParamBlock*) {
    if (event != DCMP_EVENT_FRAME) g_events.push_back(event);
    return 0;
}

// Dispatches until no play window is left; false when that takes so long
// that playback will never end.
bool pumpUntilNoPlayWindow() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dcmpPlatformPlayWindowCount() > 0) {
        if (dcmpPlatformDispatchPending() == 0) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

// Dispatches one message at a time until the first played buffer has come
// back and been refilled: the playback is under way, far from its end
// (DispatchPending could take a fast device through all of it).
void dispatchFirstRefill() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    platform::MSG message;
    while (std::chrono::steady_clock::now() < giveUp) {
        if (!platform::peekMessage(message)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        platform::dispatchMessage(message);
        if (message.message == platform::MM_WOM_DONE) return;
    }
    ADD_FAILURE() << "no buffer comes back";
}

enum class Job { Incremental, Playback };
enum class Call { Init, WholeJob, Convert, Play };

std::uint16_t make(Call call, DcmpParamBlock* r) {
    switch (call) {
        case Call::Init: return dcmpQelInit(r);
        case Call::WholeJob: return dcmpZorvikDecompress(r);
        case Call::Convert: return dcmpQelConvert(r);
        case Call::Play: return dcmpZorvikPlay(r);
    }
    return 0;
}

class BusyRecord : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        capture_ = dir_.file("played.wav");
        output_ = dir_.file("out.raw");
        ASSERT_EQ(dcmpPlatformSelectDevice(("capture:" + capture_).c_str()), 0);
        live_ = platform::liveBlocks();
    }
    void TearDown() override {
        EXPECT_EQ(platform::liveBlocks(), live_) << "nothing stays allocated";
        EXPECT_EQ(dcmpPlatformPlayWindowCount(), 0) << "no window outlives its instance";
        dcmpPlatformSelectDevice("null");
    }

    // An incremental conversion into a file, or a playback, of `input`.
    DcmpParamBlock record(Job job, const Bytes& input) const {
        DcmpParamBlock r = makeRecord();
        r.inputType = DCMP_IN_CONTAINER_BUFFER;
        r.inputSource = addressOf(input.data());
        r.inputLength = static_cast<std::uint32_t>(input.size());
        r.outputType = job == Job::Playback ? DCMP_OUT_DEVICE : DCMP_OUT_RAW_FILE;
        r.outputTarget = job == Job::Playback ? 0 : addressOf(output_.c_str());
        r.notifyRoutine = reinterpret_cast<DcmpAddress>(&noteEvent);
        return r;
    }

    // Starts the job and takes it part of the way.
    void start(Job job, DcmpParamBlock& r, const Bytes& input) {
        if (job == Job::Playback) {
            ASSERT_EQ(dcmpZorvikPlay(&r), 0);
            dispatchFirstRefill();
            return;
        }
        r.inputLength = static_cast<std::uint32_t>(input.size() / 2);
        ASSERT_EQ(dcmpQelInit(&r), 0);
        ASSERT_EQ(dcmpQelConvert(&r), 0);
    }

    // Takes the job to its end; what it delivered.
    Bytes finish(Job job, DcmpParamBlock& r, const Bytes& input) {
        if (job == Job::Playback) {
            EXPECT_TRUE(pumpUntilNoPlayWindow()) << "playback does not end";
            const Bytes file = readFileBytes(capture_);
            return file.size() < kWaveHeader ? Bytes{} : Bytes(file.begin() + kWaveHeader, file.end());
        }
        r.inputLength = static_cast<std::uint32_t>(input.size());
        EXPECT_EQ(dcmpQelConvert(&r), 0);
        EXPECT_EQ(dcmpQelFree(&r), 0);
        if (!std::filesystem::exists(output_)) return {};
        return readFileBytes(output_);
    }

    TempDir dir_;
    std::string capture_, output_;
    long live_ = 0;
};

TEST_F(BusyRecord, ASecondCallIsRefusedAndTheJobGoesOnToItsEnd) {
    ZORVIK_NEEDS_THREADS();  // the device plays on a thread of its own
    const Bytes input = speech();
    const Bytes expected = reference(input);
    ASSERT_EQ(expected.size(), kFrames * 360u);
    struct Case {
        const char* name;
        Job job;
        Call call;
        std::uint16_t status;
        std::uint32_t detail;
    } cases[] = {
        {"Init on an incremental job", Job::Incremental, Call::Init, DCMP_E_HAS_INSTANCE, 0},
        {"Init on a playback", Job::Playback, Call::Init, DCMP_E_HAS_INSTANCE, 0},
        {"whole job on an incremental job", Job::Incremental, Call::WholeJob, DCMP_E_HAS_INSTANCE, 0},
        {"whole job on a playback", Job::Playback, Call::WholeJob, DCMP_E_HAS_INSTANCE, 0},
        {"Convert on a playback", Job::Playback, Call::Convert, DCMP_E_DEVICE_OUTPUT, DCMP_OUT_DEVICE},
        {"Play on an incremental job", Job::Incremental, Call::Play, DCMP_E_NOT_DEVICE_OUTPUT, DCMP_OUT_RAW_FILE},
        {"Play on a playback", Job::Playback, Call::Play, DCMP_E_HAS_INSTANCE, 0},
    };
    // A short record skips the checks of its values, not the one that keeps
    // two jobs apart.
    for (const std::uint16_t size : {DCMP_RECORD_SIZE, DCMP_RECORD_SIZE_V1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", record size " << size);
            g_events.clear();
            DcmpParamBlock r = record(c.job, input);
            start(c.job, r, input);
            const DcmpAddress instance = r.instance;
            ASSERT_NE(instance, 0u);
            const std::uint32_t frames = r.framesRemaining, position = r.inputPosition;

            r.recordSize = size;
            EXPECT_EQ(make(c.call, &r), c.status);
            r.recordSize = DCMP_RECORD_SIZE;
            EXPECT_EQ(r.detail, c.detail);
            EXPECT_EQ(r.instance, instance);
            EXPECT_EQ(r.framesRemaining, frames);
            EXPECT_EQ(r.inputPosition, position);
            const std::uint32_t startEvent =
                c.job == Job::Playback ? DCMP_EVENT_PLAY_START : DCMP_EVENT_CONVERT_START;
            const std::uint32_t endEvent = c.job == Job::Playback ? DCMP_EVENT_PLAY_END : DCMP_EVENT_CONVERT_END;
            EXPECT_EQ(g_events, (std::vector<std::uint32_t>{startEvent})) << "the job has not ended";

            EXPECT_EQ(finish(c.job, r, input), expected);
            EXPECT_EQ(r.instance, 0u);
            EXPECT_EQ(g_events, (std::vector<std::uint32_t>{startEvent, endEvent}));
            EXPECT_EQ(r.lastEvent, endEvent);
        }
    }
}

// The play window ends its own playback, whatever the record holds by then:
// a caller that has cleared `instance` (or put another value in it) still
// hears everything, and the window, the device and the instance all go.
TEST_F(BusyRecord, ThePlayWindowEndsItsOwnInstance) {
    ZORVIK_NEEDS_THREADS();  // the device plays on a thread of its own
    const Bytes input = speech();
    const Bytes expected = reference(input);
    for (const DcmpAddress overwritten : {DcmpAddress{0}, addressOf(&g_events)}) {
        SCOPED_TRACE(overwritten == 0 ? "cleared" : "another value");
        g_events.clear();
        DcmpParamBlock r = record(Job::Playback, input);
        ASSERT_EQ(dcmpZorvikPlay(&r), 0);
        dispatchFirstRefill();
        ASSERT_NE(r.instance, 0u) << "still playing";
        r.instance = overwritten;
        EXPECT_EQ(finish(Job::Playback, r, input), expected);
        EXPECT_EQ(r.instance, overwritten) << "the caller's value stays";
        EXPECT_EQ(g_events, (std::vector<std::uint32_t>{DCMP_EVENT_PLAY_START, DCMP_EVENT_PLAY_END}));
    }
}

// The end event matches the start: a playback ends with 16 even when the
// caller has changed the record's output type meanwhile (found by the call
// sequence fuzzer: the event said 14, a conversion's end).
TEST_F(BusyRecord, APlaybackEndsWithThePlaybackEndEvent) {
    ZORVIK_NEEDS_THREADS();  // the device plays on a thread of its own
    const Bytes input = speech();
    DcmpParamBlock r = record(Job::Playback, input);
    ASSERT_EQ(dcmpZorvikPlay(&r), 0);
    dispatchFirstRefill();
    r.outputType = DCMP_OUT_RAW_BUFFER;
    EXPECT_EQ(dcmpQelFree(&r), 0);
    EXPECT_EQ(g_events, (std::vector<std::uint32_t>{DCMP_EVENT_PLAY_START, DCMP_EVENT_PLAY_END}));
    EXPECT_EQ(r.lastEvent, DCMP_EVENT_PLAY_END);
    EXPECT_EQ(r.instance, 0u);
}

// 64-bit records have exactly the two sizes of dcmp.h; 32-bit ones any size
// from the older form's up to the current one (only that one validated).
TEST(RecordSize, SetUpAcceptsTheSizesOfItsTarget) {
    const Bytes input = speech();
    std::vector<std::uint16_t> refused = {0, DCMP_RECORD_SIZE_V1 - 1, DCMP_RECORD_SIZE + 1, 0xFFFF};
    std::vector<std::uint16_t> unvalidated = {DCMP_RECORD_SIZE_V1};
    if (sizeof(DcmpAddress) > 4) {
        refused.insert(refused.end(), {90, 126, DCMP_RECORD_SIZE_V1 + 1, DCMP_RECORD_SIZE - 1});
    } else {
        unvalidated.insert(unvalidated.end(), {DCMP_RECORD_SIZE_V1 + 1, DCMP_RECORD_SIZE - 1});
    }
    Bytes out(1u << 20);
    const auto job = [&](std::uint16_t size) {
        DcmpParamBlock r = makeRecord();
        r.recordSize = size;
        r.inputType = DCMP_IN_CONTAINER_BUFFER;
        r.inputSource = addressOf(input.data());
        r.inputLength = static_cast<std::uint32_t>(input.size());
        r.outputType = DCMP_OUT_RAW_BUFFER;
        r.outputTarget = addressOf(out.data());
        r.outputCapacity = static_cast<std::uint32_t>(out.size());
        r.reserved100 = 1;  // refused by validation (1001)
        r.detail = 77;
        const std::uint16_t status = dcmpZorvikDecompress(&r);
        EXPECT_EQ(r.instance, 0u);
        return std::pair<std::uint16_t, std::uint32_t>{status, std::uint32_t{r.detail}};
    };
    for (const std::uint16_t size : refused) {
        SCOPED_TRACE(size);
        EXPECT_EQ(job(size), (std::pair<std::uint16_t, std::uint32_t>{DCMP_E_RECORD_SIZE, 77}));
    }
    for (const std::uint16_t size : unvalidated) {
        SCOPED_TRACE(size);
        EXPECT_EQ(job(size).first, 0);
    }
    EXPECT_EQ(job(DCMP_RECORD_SIZE), (std::pair<std::uint16_t, std::uint32_t>{DCMP_E_RESERVED_FIELD, 1}));
}

}  // namespace
}  // namespace zorvik::test
