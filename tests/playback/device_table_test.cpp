// Playback reaches the wave-out service through a table: a test can put its
// own in front of the device, and on Windows the same switches reach the
// system's own device.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "instance/instance.h"
#include "platform/memory.h"
#include "platform/waveout.h"
#include "platform/waveout_services.h"
#include "support/capabilities.h"
#include "support/frames.h"
#include "support/record.h"
#include "zorvik/platform.h"

using namespace zorvik;
using namespace zorvik::platform;

namespace {

// The events other than the frame events, with the detail at each.
std::vector<std::pair<std::uint32_t, std::uint32_t>> g_events;

std::uint16_t DCMP_STDCALL noteEvent(std::uint32_t, std::uint32_t event, DcmpParamBlock* record) {
    if (event != DCMP_EVENT_FRAME) g_events.emplace_back(event, std::uint32_t{record->detail});
    return 0;
}

test::Bytes speech(int frames) {
    std::vector<test::Frame> list;
    for (int i = 0; i < frames; ++i) list.push_back(test::makeFrame(3 + i % 10, 40 + i % 70, 25 + i % 20));
    return test::makeContainer(list);
}

DcmpParamBlock playRecord(const test::Bytes& input) {
    DcmpParamBlock r = test::makeRecord();
    r.inputType = DCMP_IN_CONTAINER_BUFFER;
    r.inputSource = test::addressOf(input.data());
    r.inputLength = static_cast<std::uint32_t>(input.size());
    r.outputType = DCMP_OUT_DEVICE;
    r.notifyRoutine = reinterpret_cast<DcmpAddress>(&noteEvent);
    return r;
}

// The calls that reached the table, by name; they come from the play
// window's thread only, but the lock keeps the test honest about it.
std::mutex g_lock;
std::vector<std::string> g_calls;

void note(const char* name) {
    std::lock_guard guard(g_lock);
    g_calls.emplace_back(name);
}

const WaveOutServices& soft() { return softwareWaveOut(); }

const WaveOutServices kRecording{
    [](HWAVEOUT* d, UINT id, const WAVEFORMATEX* f, std::uintptr_t cb, std::uintptr_t ci, std::uint32_t fl) {
        note("open");
        return soft().open(d, id, f, cb, ci, fl);
    },
    [](HWAVEOUT d, WAVEHDR* h, UINT s) { note("prepare"); return soft().prepareHeader(d, h, s); },
    [](HWAVEOUT d, WAVEHDR* h, UINT s) { note("unprepare"); return soft().unprepareHeader(d, h, s); },
    [](HWAVEOUT d, WAVEHDR* h, UINT s) { note("write"); return soft().write(d, h, s); },
    [](HWAVEOUT d) { note("pause"); return soft().pause(d); },
    [](HWAVEOUT d) { note("restart"); return soft().restart(d); },
    [](HWAVEOUT d) { note("reset"); return soft().reset(d); },
    [](HWAVEOUT d) { note("close"); return soft().close(d); },
};

class DeviceTable : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_events.clear();
        blocksBefore_ = liveBlocks();
    }
    void TearDown() override {
        replaceWaveOutServices(nullptr);
        clearWaveOutFailures();
        dcmpPlatformSelectDevice("null");
        EXPECT_EQ(liveBlocks(), blocksBefore_) << "nothing stays allocated";
        EXPECT_EQ(openWaveOutDevices(), 0);
        EXPECT_EQ(dcmpPlatformPlayWindowCount(), 0);
    }
    long blocksBefore_ = 0;
};

TEST_F(DeviceTable, AReplacedTableServesTheWholePlayback) {
    ZORVIK_NEEDS_THREADS();
    ASSERT_EQ(dcmpPlatformSelectDevice("null"), 0);
    ASSERT_EQ(replaceWaveOutServices(&kRecording), nullptr);
    const test::Bytes input = speech(90);  // four buffers of speech
    DcmpParamBlock r = playRecord(input);
    ASSERT_EQ(dcmpZorvikPlay(&r), 0);
    dcmpPlatformRunMessageLoop();
    EXPECT_EQ(r.instance, 0u);
    EXPECT_EQ(r.lastEvent, DCMP_EVENT_PLAY_END);

    // Open, the three buffers prepared and queued in order, a refill queued
    // per completion until the speech ends, and the wind-up.
    ASSERT_GE(g_calls.size(), 9u);
    const std::vector<std::string> start(g_calls.begin(), g_calls.begin() + 7);
    EXPECT_EQ(start, (std::vector<std::string>{"open", "prepare", "prepare", "prepare", "write", "write", "write"}));
    EXPECT_EQ(std::vector<std::string>(g_calls.end() - 2, g_calls.end()), (std::vector<std::string>{"reset", "close"}));
    for (std::size_t i = 7; i + 2 < g_calls.size(); ++i) EXPECT_EQ(g_calls[i], "write") << i;
}

TEST_F(DeviceTable, TheFailureSwitchesActInFrontOfAReplacedTable) {
    ASSERT_EQ(dcmpPlatformSelectDevice("null"), 0);
    replaceWaveOutServices(&kRecording);
    failWaveOut(WaveOutOperation::Open, 1, WAVERR_BADFORMAT);
    const test::Bytes input = speech(10);
    DcmpParamBlock r = playRecord(input);
    EXPECT_EQ(dcmpZorvikPlay(&r), DCMP_E_DEVICE_OPEN);
    EXPECT_EQ(r.detail, WAVERR_BADFORMAT);
    EXPECT_TRUE(g_calls.empty()) << "the failing call never reached the table";
}

#if defined(_WIN32)
// The system's wave-out device (under Wine in CI: ALSA's file device).
class SystemWaveOut : public DeviceTable {
protected:
    void SetUp() override {
        DeviceTable::SetUp();
        ASSERT_EQ(dcmpPlatformSelectDevice("waveout"), 0);
    }
    // Starts playing; false when this machine has no wave-out device.
    static bool start(DcmpParamBlock& r, std::uint16_t& status) {
        status = dcmpZorvikPlay(&r);
        return !(status == DCMP_E_DEVICE_OPEN && (r.detail == MMSYSERR_BADDEVICEID || r.detail == 6 /* no driver */));
    }
};

TEST_F(SystemWaveOut, PlaysToTheEnd) {
    const test::Bytes input = speech(30);
    DcmpParamBlock r = playRecord(input);
    std::uint16_t status = 0;
    if (!start(r, status)) GTEST_SKIP() << "no wave-out device here (detail " << r.detail << ")";
    ASSERT_EQ(status, 0);
    EXPECT_GT(dcmpPlatformRunMessageLoop(), 0);
    EXPECT_EQ(r.instance, 0u);
    EXPECT_EQ(r.lastEvent, DCMP_EVENT_PLAY_END);
}

TEST_F(SystemWaveOut, AFailedQueueingAtOpenEndsPlaybackWithEvent10) {
    failWaveOut(WaveOutOperation::Write, 2);  // the second buffer at the device's open message
    const test::Bytes input = speech(30);
    DcmpParamBlock r = playRecord(input);
    std::uint16_t status = 0;
    if (!start(r, status)) GTEST_SKIP() << "no wave-out device here (detail " << r.detail << ")";
    ASSERT_EQ(status, 0);
    dcmpPlatformRunMessageLoop();
    EXPECT_EQ(r.instance, 0u) << "torn down after the device closed";
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {DCMP_EVENT_PLAY_START, 0}, {DCMP_EVENT_PLAY_FAILED, DCMP_E_DEVICE_REQUEST}, {DCMP_EVENT_PLAY_END, DCMP_E_DEVICE_REQUEST}};
    EXPECT_EQ(g_events, expected);
}
#endif

}  // namespace
