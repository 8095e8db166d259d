/*
 * Plays small buffers through the waveOut calls and checks results, header flags and the messages
 * a device sends back. A device plays on its worker thread and posts to the fixture's window; the
 * test thread pumps those messages, and the window's procedure appends them to g_events. Tests
 * then look events up by position: the open message first, one done message per buffer in the
 * order written, the close message last. A buffer is prepared, written, reported done and only
 * then unprepared, and a device closes only when nothing is queued. The chosen backend and the
 * failure switch outlive a test, so the fixture resets both.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "platform/waveout.h"
#include "support/capabilities.h"
#include "support/frames.h"
#include "support/record.h"
#include "zorvik/platform.h"

using namespace zorvik::platform;
using zorvik::test::getU16;
using zorvik::test::getU32;

namespace {

// 32 bytes; 48 on 64-bit Windows, whose layout the header has there.
constexpr UINT kHeaderBytes = sizeof(WAVEHDR);

// Appended to only when the test thread dispatches, never directly by a device's worker, so it
// needs no lock.
std::vector<MSG> g_events;

LRESULT deviceEventProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_events.push_back(MSG{window, message, wParam, lParam});
    return 0;
}

WAVEFORMATEX pcm(std::uint16_t channels, std::uint16_t bits, std::uint32_t rate) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.wBitsPerSample = bits;
    f.nSamplesPerSec = rate;
    // The two derived fields have to agree with the others or the open is refused: one channel of
    // 16 bits at 8000 gives 2 bytes a block and 16000 bytes a second.
    f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// A header together with the bytes it points to. The device works with the header's address and
// the header with that of the vector's storage, so a Buffer must stay in place, unresized, while
// it is queued. The bytes count up from `first` and wrap at 256: Buffer(2, 200) holds 200 and 201.
struct Buffer {
    explicit Buffer(std::uint32_t size, std::uint8_t first = 0) : bytes(size) {
        for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
        bytes.reserve(1);  // a real address also for an empty buffer
        header.lpData = bytes.data();
        header.dwBufferLength = size;
    }
    std::vector<std::uint8_t> bytes;
    WAVEHDR header{};
};

class WaveOut : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        WNDCLASS c{};
        c.lpfnWndProc = deviceEventProc;
        c.lpszClassName = "TestDeviceEvents";
        ASSERT_TRUE(registerClass(c));
        window_ = createWindow(0, c.lpszClassName, "", 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        ASSERT_TRUE(selectWaveOutDevice("null"));
        // Taken as a baseline, so that TearDown finds a device the test left open.
        devicesBefore_ = openWaveOutDevices();
        ZORVIK_NEEDS_THREADS();  // every device plays on its worker thread
    }
    void TearDown() override {
        // A failure armed but not used up would otherwise hit a call of the next test.
        clearWaveOutFailures();
        EXPECT_EQ(openWaveOutDevices(), devicesBefore_);
        // Goes before the unregistering, which is refused while a window of the class exists.
        destroyWindow(window_);
        EXPECT_TRUE(unregisterClass("TestDeviceEvents", nullptr));
        MSG m;
        while (peekMessage(m)) {  // what is left was for the window just destroyed
        }
        selectWaveOutDevice("null");
    }

    // Names the fixture's window as the receiver, so each device opened here reports into
    // g_events.
    MMRESULT open(HWAVEOUT& device, const WAVEFORMATEX& format) {
        return waveOutOpen(&device, WAVE_MAPPER, &format, window_, 0, CALLBACK_WINDOW);
    }
    // Dispatches until `count` device messages have arrived; gives up after
    // a long while so that a lost message fails the test instead of hanging it.
    static bool pumpUntil(std::size_t count) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        MSG m;
        while (g_events.size() < count) {
            // The clock is read only when the queue is empty. The count is checked after each
            // dispatch, so messages beyond `count` stay queued for a later call.
            if (peekMessage(m))
                dispatchMessage(m);
            else if (std::chrono::steady_clock::now() > giveUp)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // A done message names the device in wParam and the header's address in lParam, so this tells
    // which buffer came back and not just that one did. The first check guards the indexing below
    // it and ends only this helper, not the calling test.
    static void expectDone(std::size_t at, HWAVEOUT device, const WAVEHDR& header) {
        ASSERT_LT(at, g_events.size());
        EXPECT_EQ(g_events[at].message, MM_WOM_DONE) << at;
        EXPECT_EQ(g_events[at].wParam, device) << at;
        EXPECT_EQ(g_events[at].lParam, reinterpret_cast<LPARAM>(&header)) << at;
    }
    // Takes pointers because it is the caller's own headers that must be marked prepared, not
    // copies.
    void prepareAll(HWAVEOUT device, std::vector<Buffer*> buffers) {
        for (Buffer* b : buffers) ASSERT_EQ(waveOutPrepareHeader(device, &b->header, kHeaderBytes), MMSYSERR_NOERROR);
    }

    HWND window_ = 0;
    int devicesBefore_ = 0;
};

TEST_F(WaveOut, PlaysQueuedBuffersInOrderAndReportsOpenDoneClose) {
    // Both backends have to give the same messages in the same order.
    for (const char* backend : {"null", "null:realtime"}) {
        SCOPED_TRACE(backend);
        g_events.clear();
        ASSERT_TRUE(selectWaveOutDevice(backend));
        HWAVEOUT device = 0;
        ASSERT_EQ(open(device, pcm(1, 16, 8000)), MMSYSERR_NOERROR);
        Buffer a(160), empty(0), b(80);
        prepareAll(device, {&a, &empty, &b});
        for (Buffer* x : {&a, &empty, &b}) ASSERT_EQ(waveOutWrite(device, &x->header, kHeaderBytes), MMSYSERR_NOERROR);
        // One open message and three done messages: the empty buffer is reported too, in its turn
        // between the others.
        ASSERT_TRUE(pumpUntil(4));
        EXPECT_EQ(g_events[0].message, MM_WOM_OPEN);
        EXPECT_EQ(g_events[0].wParam, device);
        expectDone(1, device, a.header);
        expectDone(2, device, empty.header);
        expectDone(3, device, b.header);
        // WHDR_INQUEUE is gone once the buffer is done, and unpreparing then takes away
        // WHDR_PREPARED alone.
        EXPECT_EQ(a.header.dwFlags, WHDR_DONE | WHDR_PREPARED);
        EXPECT_EQ(waveOutUnprepareHeader(device, &a.header, kHeaderBytes), MMSYSERR_NOERROR);
        EXPECT_EQ(a.header.dwFlags, WHDR_DONE);
        EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
        ASSERT_TRUE(pumpUntil(5));
        EXPECT_EQ(g_events[4].message, MM_WOM_CLOSE);
        // The header of b is still prepared, so the handle is the only reason left for refusing
        // it.
        EXPECT_EQ(waveOutWrite(device, &b.header, kHeaderBytes), MMSYSERR_INVALHANDLE) << "a closed device is gone";
    }
}

TEST_F(WaveOut, PausedDeviceKeepsItsBuffersUntilRestartedOrReset) {
    HWAVEOUT device = 0;
    ASSERT_EQ(open(device, pcm(1, 8, 8000)), MMSYSERR_NOERROR);
    // Paused before the first write, so no buffer can finish early and the refusals below do not
    // depend on timing.
    ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
    Buffer a(100), b(100), c(100), d(10);
    prepareAll(device, {&a, &b, &c, &d});
    for (Buffer* x : {&a, &b, &c}) ASSERT_EQ(waveOutWrite(device, &x->header, kHeaderBytes), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(device, &a.header, kHeaderBytes), WAVERR_STILLPLAYING) << "already queued";
    EXPECT_EQ(waveOutUnprepareHeader(device, &b.header, kHeaderBytes), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);
    // The one message is that of the open.
    EXPECT_EQ(dcmpPlatformDispatchPending(), 1);
    ASSERT_EQ(g_events.size(), 1u) << "a paused device returns nothing";

    // A reset hands back buffers that were never played, with the same done messages and in the
    // order they were written.
    ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    ASSERT_TRUE(pumpUntil(4));
    expectDone(1, device, a.header);
    expectDone(2, device, b.header);
    expectDone(3, device, c.header);
    EXPECT_EQ(c.header.dwFlags & WHDR_INQUEUE, 0u);

    ASSERT_EQ(waveOutWrite(device, &d.header, kHeaderBytes), MMSYSERR_NOERROR);
    // Makes d play whether or not the reset has ended the pause.
    ASSERT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);
    ASSERT_TRUE(pumpUntil(5));
    expectDone(4, device, d.header);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    // Open, four buffers and close make six.
    ASSERT_TRUE(pumpUntil(6));
}

TEST_F(WaveOut, ResetWhilePlayingReturnsEveryBufferInOrder) {
    ASSERT_TRUE(selectWaveOutDevice("null:realtime"));
    HWAVEOUT device = 0;
    ASSERT_EQ(open(device, pcm(1, 16, 8000)), MMSYSERR_NOERROR);
    Buffer a(8000), b(8000), c(8000);  // half a second each
    prepareAll(device, {&a, &b, &c});
    for (Buffer* x : {&a, &b, &c}) ASSERT_EQ(waveOutWrite(device, &x->header, kHeaderBytes), MMSYSERR_NOERROR);
    // Follows the writes at once, while the three buffers amount to one and a half seconds of
    // sound.
    ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    // Succeeds before a single done message has been dispatched: what counts is the device's
    // queue, not what the window has seen.
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR) << "nothing is queued after a reset";
    ASSERT_TRUE(pumpUntil(5));
    expectDone(1, device, a.header);
    expectDone(2, device, b.header);
    expectDone(3, device, c.header);
    EXPECT_EQ(g_events[4].message, MM_WOM_CLOSE);
}

TEST_F(WaveOut, CaptureWritesEverythingPlayedToAWaveFile) {
    zorvik::test::TempDir dir;
    struct Case {
        std::uint16_t channels, bits;
        std::uint32_t rate;
    };
    // Both formats have blocks of 2 bytes, so the 302 bytes written below are 151 whole blocks in
    // each. The second round uses the same path and has to replace the first file, not add to it.
    for (const Case& k : {Case{1, 16, 8000}, Case{2, 8, 11025}}) {
        g_events.clear();
        const std::string path = dir.file("played.wav");
        ASSERT_TRUE(selectWaveOutDevice(("capture:" + path).c_str()));
        HWAVEOUT device = 0;
        ASSERT_EQ(open(device, pcm(k.channels, k.bits, k.rate)), MMSYSERR_NOERROR);
        // 300, 0 and 2 bytes; the different starting values show in the file where one buffer ends
        // and the next begins.
        Buffer a(300, 1), empty(0), b(2, 200);
        prepareAll(device, {&a, &empty, &b});
        for (Buffer* x : {&a, &empty, &b}) ASSERT_EQ(waveOutWrite(device, &x->header, kHeaderBytes), MMSYSERR_NOERROR);
        ASSERT_TRUE(pumpUntil(4));
        // The file is read only after the close, when nothing more can be added and its length
        // fields have to be final.
        ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);

        const std::vector<std::uint8_t> file = zorvik::test::readFileBytes(path);
        ASSERT_EQ(file.size(), 44u + 302u);
        const std::uint8_t* h = file.data();
        EXPECT_EQ(std::string(h, h + 4), "RIFF");
        // The RIFF length leaves out the first 8 bytes of the file: 346 - 8 = 338 = 36 + 302.
        EXPECT_EQ(getU32(h + 4), 36u + 302u);
        EXPECT_EQ(std::string(h + 8, h + 16), "WAVEfmt ");
        EXPECT_EQ(getU32(h + 16), 16u);
        EXPECT_EQ(getU16(h + 20), 1u);
        EXPECT_EQ(getU16(h + 22), k.channels);
        EXPECT_EQ(getU32(h + 24), k.rate);
        // 8000 * 1 * 16 / 8 = 16000 for the first case and 11025 * 2 * 8 / 8 = 22050 for the
        // second.
        EXPECT_EQ(getU32(h + 28), k.rate * k.channels * k.bits / 8);
        EXPECT_EQ(getU16(h + 32), k.channels * k.bits / 8);
        EXPECT_EQ(getU16(h + 34), k.bits);
        EXPECT_EQ(std::string(h + 36, h + 40), "data");
        EXPECT_EQ(getU32(h + 40), 302u);
        std::vector<std::uint8_t> played(a.bytes);
        played.insert(played.end(), b.bytes.begin(), b.bytes.end());
        EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 44, file.end()), played);
    }
    // Selecting only notes the path; the file is made by the open, which is where the failure
    // appears.
    ASSERT_TRUE(selectWaveOutDevice(("capture:" + dir.file("missing/dir.wav")).c_str()));
    HWAVEOUT device = 0;
    EXPECT_EQ(open(device, pcm(1, 16, 8000)), MMSYSERR_ERROR) << "a file that cannot be made";
}

TEST_F(WaveOut, RefusesBadFormatsArgumentsAndHeaders) {
    struct Case {
        const char* what;
        WAVEFORMATEX format;
    };
    std::vector<Case> cases;
    WAVEFORMATEX f = pcm(1, 16, 8000);
    f.wFormatTag = 3;
    cases.push_back({"not PCM", f});
    cases.push_back({"no channels", pcm(0, 16, 8000)});
    cases.push_back({"three channels", pcm(3, 16, 8000)});
    cases.push_back({"12 bits", pcm(1, 12, 8000)});
    cases.push_back({"no rate", pcm(1, 16, 0)});
    f = pcm(1, 16, 8000);
    // 16 bits on one channel need blocks of 2 bytes.
    f.nBlockAlign = 1;
    cases.push_back({"block size", f});
    f = pcm(1, 16, 8000);
    // 8000 blocks of 2 bytes make 16000 bytes a second, so this is half the right rate.
    f.nAvgBytesPerSec = 8000;
    cases.push_back({"byte rate", f});
    for (const Case& c : cases) {
        HWAVEOUT device = 0;
        EXPECT_EQ(open(device, c.format), WAVERR_BADFORMAT) << c.what;
        // A refused open leaves the caller's handle as it was.
        EXPECT_EQ(device, 0u) << c.what;
    }
    const WAVEFORMATEX good = pcm(1, 16, 8000);
    HWAVEOUT device = 0;
    EXPECT_EQ(waveOutOpen(&device, 3, &good, window_, 0, CALLBACK_WINDOW), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &good, window_, 0, 0x30000), MMSYSERR_INVALFLAG);
    // Window messages were asked for without a window to send them to.
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &good, 0, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, nullptr, window_, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
    EXPECT_EQ(dcmpPlatformDispatchPending(), 0) << "a refused open posts nothing";

    ASSERT_EQ(open(device, good), MMSYSERR_NOERROR);
    Buffer a(10);
    EXPECT_EQ(waveOutWrite(device, &a.header, kHeaderBytes), WAVERR_UNPREPARED);
    // One byte less than the smaller of the two header sizes, so it is too short on either layout.
    EXPECT_EQ(waveOutPrepareHeader(device, &a.header, 31), MMSYSERR_INVALPARAM);
    Buffer noData(0);
    // It is the null address that is refused, not the length of 0: empty buffers with a real
    // address are accepted in the tests above.
    noData.header.lpData = nullptr;
    EXPECT_EQ(waveOutPrepareHeader(device, &noData.header, kHeaderBytes), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutPrepareHeader(0, &a.header, kHeaderBytes), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutPause(device + 1000), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

// failWaveOut takes the operation, which of its coming calls is to fail, and the code that call
// returns. After each failure the test checks that nothing has changed, then that the same call
// works when repeated.
TEST_F(WaveOut, TheFailureSwitchFailsTheChosenCallOnceWithoutEffect) {
    HWAVEOUT device = 0;
    failWaveOut(WaveOutOperation::Open, 1, 77);
    EXPECT_EQ(open(device, pcm(1, 16, 8000)), 77u);
    EXPECT_EQ(openWaveOutDevices(), devicesBefore_);
    ASSERT_EQ(open(device, pcm(1, 16, 8000)), MMSYSERR_NOERROR);

    Buffer a(10), b(10);
    // The 2 lets the first prepare, for a, succeed and fails the second, for b; the third works
    // again.
    failWaveOut(WaveOutOperation::Prepare, 2, 78);
    EXPECT_EQ(waveOutPrepareHeader(device, &a.header, kHeaderBytes), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutPrepareHeader(device, &b.header, kHeaderBytes), 78u);
    EXPECT_EQ(b.header.dwFlags, 0u);
    EXPECT_EQ(waveOutPrepareHeader(device, &b.header, kHeaderBytes), MMSYSERR_NOERROR);

    failWaveOut(WaveOutOperation::Pause, 1, 80);
    EXPECT_EQ(waveOutPause(device), 80u);
    failWaveOut(WaveOutOperation::Write, 1, 79);
    EXPECT_EQ(waveOutWrite(device, &a.header, kHeaderBytes), 79u);
    EXPECT_EQ(a.header.dwFlags & WHDR_INQUEUE, 0u) << "a failed write queues nothing";
    // The failed call did not pause the device, so it is paused here, before the write: a has to
    // stay queued through the failed close, reset and restart below.
    ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &a.header, kHeaderBytes), MMSYSERR_NOERROR);

    failWaveOut(WaveOutOperation::Close, 1, 84);
    // The chosen code comes back and not WAVERR_STILLPLAYING, although a is queued: the switch
    // acts before the call's own check.
    EXPECT_EQ(waveOutClose(device), 84u);
    failWaveOut(WaveOutOperation::Reset, 1, 82);
    EXPECT_EQ(waveOutReset(device), 82u);
    EXPECT_EQ(a.header.dwFlags & WHDR_INQUEUE, WHDR_INQUEUE) << "a failed reset returns nothing";
    failWaveOut(WaveOutOperation::Restart, 1, 81);
    EXPECT_EQ(waveOutRestart(device), 81u);
    ASSERT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);
    // Two messages, the open and a: none of the failed calls posted one.
    ASSERT_TRUE(pumpUntil(2));
    expectDone(1, device, a.header);

    failWaveOut(WaveOutOperation::Unprepare, 1, 83);
    EXPECT_EQ(waveOutUnprepareHeader(device, &a.header, kHeaderBytes), 83u);
    EXPECT_EQ(a.header.dwFlags & WHDR_PREPARED, WHDR_PREPARED);
    // With 0 as the number no call fails, so the close below goes through.
    failWaveOut(WaveOutOperation::Close, 0);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

TEST(WaveOutDevice, SelectionAcceptsOnlyKnownBackends) {
    struct Case {
        const char* name;
        int expected;
    };
    // 0 means accepted and -1 refused. A backend's name alone is not enough: the part after the
    // colon must be there for a capture and must be a known word for null.
    const Case cases[] = {{"null", 0},     {"null:realtime", 0}, {"capture:x.wav", 0}, {"capture:", -1},
                          {"nul", -1},     {"", -1},             {"null:slow", -1},     {"alsa:", -1},
                          {nullptr, -1}};
    for (const Case& c : cases) EXPECT_EQ(dcmpPlatformSelectDevice(c.name), c.expected) << (c.name ? c.name : "null");
    // The loop has left a capture selected, and the selection lasts beyond this test.
    EXPECT_EQ(dcmpPlatformSelectDevice("null"), 0);
}

TEST_F(WaveOut, AlsaPlaysThroughItsNullDevice) {
    if (dcmpPlatformSelectDevice("alsa:null") != 0) GTEST_SKIP() << "built without ALSA";
    HWAVEOUT device = 0;
    ASSERT_EQ(open(device, pcm(1, 16, 8000)), MMSYSERR_NOERROR);
    // The buffer of 2 bytes is a single block, to check that very short writes are reported in
    // their turn too.
    Buffer a(4000), b(2), c(800);
    prepareAll(device, {&a, &b, &c});
    for (Buffer* x : {&a, &b, &c}) ASSERT_EQ(waveOutWrite(device, &x->header, kHeaderBytes), MMSYSERR_NOERROR);
    ASSERT_TRUE(pumpUntil(4));
    expectDone(1, device, a.header);
    expectDone(2, device, b.header);
    expectDone(3, device, c.header);
    // Written again without a new prepare, since a finished buffer stays prepared. Played or
    // handed back by the reset, it gives exactly one more done message.
    ASSERT_EQ(waveOutWrite(device, &a.header, kHeaderBytes), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    // Open, three buffers, a for the second time and close, which is therefore at index 5.
    ASSERT_TRUE(pumpUntil(6));
    EXPECT_EQ(g_events[5].message, MM_WOM_CLOSE);

    // The name is not looked up when it is selected; an unknown ALSA device shows only at the
    // open.
    ASSERT_EQ(dcmpPlatformSelectDevice("alsa:zorvik_no_such_device"), 0);
    EXPECT_EQ(open(device, pcm(1, 16, 8000)), MMSYSERR_BADDEVICEID);
}

}  // namespace
