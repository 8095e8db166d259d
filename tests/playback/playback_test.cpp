// Playback from start to end through the capture device: what is played
// must be what a file conversion of the same input yields.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "instance/instance.h"
#include "platform/attach.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/waveout.h"
#include "playback/play_window.h"
#include "playback/soundout.h"
#include "record/record.h"
#include "support/capabilities.h"
#include "support/frames.h"
#include "support/record.h"
#include "zorvik/platform.h"

using namespace zorvik;
using namespace zorvik::platform;
using test::Bytes;

namespace {

// Both the capture file and the converted file carry this header, so comparing samples means
// dropping 44 bytes from the front of each.
constexpr std::uint32_t kWaveHeader = 44;
// Holds for 16-bit output only: 22 x 360 = 7920, and a 23rd block would need 8280 bytes. An 8-bit
// block is half as long, so 45 of them fit.
constexpr std::uint32_t kFramesPerBuffer = 22;  // 22 blocks of 360 bytes fit in 8192

// The result depends on the frame count alone, so a playback and a conversion can be fed the same
// bytes. The three parameters cycle with periods 12, 90 and 25, which keeps the frames of a
// 100-frame input different from one another; a lost or doubled frame then shows up in the
// samples.
Bytes speech(int frames) {
    std::vector<test::Frame> list;
    for (int i = 0; i < frames; ++i) list.push_back(test::makeFrame(2 + i % 12, 30 + (i * 7) % 90, 20 + i % 25));
    return test::makeContainer(list);
}

// What the application's notify routine saw.
struct Notes {
    // events and details grow together, one entry each per event, so index 1 in both means the
    // same event.
    std::vector<std::uint32_t> events;   // without the frame events
    std::vector<std::uint32_t> details;  // detail at each of those events
    int frames = 0;
    // Counted from 1. The default 0 matches no frame, because the counter is raised before it is
    // compared.
    int stopAtFrame = 0;                 // answer non-zero to this frame event
    // Both ends are included and counted from 1; with 0 and 0 no frame is bad.
    int badFrom = 0, badTo = 0;          // frames whose time scale is out of range
};
Notes g_notes;

// Runs inside the library's decoding, so what it writes to the record and what it returns act on
// the frame being announced.
std::uint16_t DCMP_STDCALL takeNotes(std::uint32_t, std::uint32_t event, DcmpParamBlock* record) {
    if (event == DCMP_EVENT_FRAME) {
        ++g_notes.frames;
        const bool bad = g_notes.frames >= g_notes.badFrom && g_notes.frames <= g_notes.badTo;
        // Set at each frame rather than only at bad ones; otherwise the 10.0 of one bad frame
        // would stay in the record and spoil the frames after it.
        record->timeScale = bad ? 10.0f : 1.0f;
        return g_notes.frames == g_notes.stopAtFrame ? 3 : 0;
    }
    g_notes.events.push_back(event);
    // Copied now because later steps of the playback may change the record's detail before the
    // test looks at it.
    g_notes.details.push_back(record->detail);
    return 0;
}

// An input that runs dry: it answers reads with 94 while `dry` is set and
// otherwise reveals the rest of the memory buffer.
struct Tap {
    // The instance's own input handler, saved before tapInput takes its place; it still serves the
    // commands other than reads.
    StreamHandler real = nullptr;
    // The stream's valid length before the test lowered it, which is how far a read may raise it
    // again.
    std::uint32_t fullLength = 0;
    bool dry = false;
    int pauses = 0;
};
Tap g_tap;

// What has arrived when the tap first runs dry: the frames of the three
// first buffers, a few more and the first bits of the next one.
constexpr int kArrivedFrames = 3 * kFramesPerBuffer + 4;
// A frame takes 54 bits: 70 x 54 / 8 = 472 whole bytes, and one more makes 473 bytes or 3784 bits.
// The 70 frames use 3780 of them, so 4 bits of frame 71 have arrived and must survive the pause.
std::uint32_t arrivedBytes() { return kArrivedFrames * 54 / 8 + 1; }

std::uint16_t tapInput(DcmpParamBlock* record, std::uint16_t command) {
    if (command != kCommandRead) return g_tap.real(record, command);
    if (g_tap.dry) {
        ++g_tap.pauses;
        return DCMP_S_ROUTINE_PAUSE;
    }
    InputStream& in = *instanceOf(record)->streams.inputStream;
    if (in.valid == g_tap.fullLength) return DCMP_S_END_OF_INPUT;
    in.valid = g_tap.fullLength;
    return 0;
}

// Each test starts with cleared notes and an untouched tap, plays into a capture file of its own,
// and is checked for leftovers when it ends.
class Playback : public ::testing::Test {
protected:
    void SetUp() override {
        g_notes = Notes{};
        g_tap = Tap{};
        capture_ = dir_.file("played.wav");
        ASSERT_EQ(dcmpPlatformSelectDevice(("capture:" + capture_).c_str()), 0);
        // Taken after the device is selected, so anything the selection allocates belongs to the
        // baseline and is not mistaken for a leak.
        blocksBefore_ = liveBlocks();
    }
    void TearDown() override {
        // Switches that a test armed but did not use up would otherwise strike in the next test.
        clearWaveOutFailures();
        EXPECT_EQ(liveBlocks(), blocksBefore_) << "nothing stays allocated";
        EXPECT_EQ(dcmpPlatformPlayWindowCount(), 0);
        EXPECT_EQ(openWaveOutDevices(), 0);
        dcmpPlatformSelectDevice("null");
    }

    // The record holds the address of the input's bytes, not a copy, so the caller must keep the
    // input alive until playback has ended.
    DcmpParamBlock record(const Bytes& input, std::uint16_t sampleBytes = 2) {
        DcmpParamBlock r = test::makeRecord();
        r.inputType = DCMP_IN_CONTAINER_BUFFER;
        r.inputSource = test::addressOf(input.data());
        r.inputLength = static_cast<std::uint32_t>(input.size());
        r.outputType = DCMP_OUT_DEVICE;
        r.outputSampleBytes = sampleBytes;
        r.notifyRoutine = reinterpret_cast<DcmpAddress>(&takeNotes);
        return r;
    }

    // A file conversion of the same input: the whole WAVE file.
    Bytes convertedFile(const Bytes& input, std::uint16_t sampleBytes) const {
        // The record keeps only the address of this string's characters; the local lives until the
        // conversion has returned. takeNotes is not installed here, so a conversion neither counts
        // frames nor meets the stops and bad time scales set up for the playback.
        const std::string path = dir_.file("converted.wav");
        DcmpParamBlock r = test::makeRecord();
        r.inputType = DCMP_IN_CONTAINER_BUFFER;
        r.inputSource = test::addressOf(input.data());
        r.inputLength = static_cast<std::uint32_t>(input.size());
        r.outputType = DCMP_OUT_WAVE_FILE;
        r.outputTarget = test::addressOf(path.c_str());
        r.outputSampleBytes = sampleBytes;
        EXPECT_EQ(dcmpZorvikDecompress(&r), 0);
        return test::readFileBytes(path);
    }
    // Its samples.
    Bytes converted(const Bytes& input, std::uint16_t sampleBytes) const {
        const Bytes file = convertedFile(input, sampleBytes);
        EXPECT_GE(file.size(), kWaveHeader);
        // EXPECT_GE reports a short file but does not stop the function, so the empty result keeps
        // begin() + 44 from running past the end.
        return file.size() < kWaveHeader ? Bytes{} : Bytes(file.begin() + kWaveHeader, file.end());
    }

    Bytes playedFile() const { return test::readFileBytes(capture_); }
    Bytes played() const {
        const Bytes file = playedFile();
        EXPECT_GE(file.size(), kWaveHeader);
        return file.size() < kWaveHeader ? Bytes{} : Bytes(file.begin() + kWaveHeader, file.end());
    }

    // Dispatches until the play window is gone, noting the drain count after
    // each completion. Gives up after a long while so that a playback that
    // never ends fails the test instead of hanging it.
    std::vector<int> pumpToEnd(DcmpParamBlock& r) {
        std::vector<int> drainAfterDone;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        MSG m;
        // The window count decides, not an empty queue: completions arrive while the device plays,
        // so the queue can be empty for a while in the middle of a playback.
        while (dcmpPlatformPlayWindowCount() > 0) {
            if (!peekMessage(m)) {
                if (std::chrono::steady_clock::now() > giveUp) {
                    ADD_FAILURE() << "playback does not end";
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            dispatchMessage(m);
            // The instance is looked at after the dispatch, since handling a completion can tear
            // it down and clear r.instance. A completion that does so is left out of the result.
            if (m.message == MM_WOM_DONE && r.instance != 0) drainAfterDone.push_back(instanceOf(&r)->drainCount);
        }
        return drainAfterDone;
    }

    // Dispatches until the input has run dry and every buffer is queued
    // with the (then paused) device.
    static bool pumpUntilPausedWithAllQueued(DcmpParamBlock& r) {
        // The deadline is only looked at when no message is waiting, so a slow run that still
        // makes progress is not cut off between messages.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        MSG m;
        for (;;) {
            DeviceStream* stream = deviceStreamOf(instanceOf(&r));
            // Queued buffers alone prove nothing, as the buffers are also all queued right after
            // the start. At least one refused read must have happened as well.
            bool all = g_tap.pauses > 0;
            for (WAVEHDR* h : stream->headers) all = all && (h->dwFlags & WHDR_INQUEUE) != 0;
            if (all) return true;
            if (peekMessage(m))
                dispatchMessage(m);
            else if (std::chrono::steady_clock::now() > giveUp)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    test::TempDir dir_;
    std::string capture_;
    long blocksBefore_ = 0;
};

TEST_F(Playback, PlaysExactlyWhatAConversionYields) {
    ZORVIK_NEEDS_THREADS();
    struct Case {
        int frames;
        std::uint16_t sampleBytes;
        std::uint32_t silentTail;  // bytes of the 2-byte silent buffers that had nothing to play
    };
    const Case cases[] = {
        {100, 2, 0},                    // longer than the three buffers
        {5, 2, 4},                      // shorter than one buffer: buffers 1 and 2 play 2 silent bytes
        {kFramesPerBuffer, 2, 4},       // ends as buffer 0 is full
        {kFramesPerBuffer + 1, 2, 2},   // buffer 0 full (92), the last frame goes to buffer 1
        {0, 2, 6},                      // nothing decodes: every buffer plays 2 silent bytes
        {100, 1, 0},
        {5, 1, 4},
        {46, 1, 2},                     // 8-bit: 45 blocks of 180 bytes fill buffer 0
        {0, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.sampleBytes << " bytes per sample");
        g_notes = Notes{};
        const Bytes input = speech(c.frames);
        const Bytes expected = converted(input, c.sampleBytes);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(c.frames) * 180 * c.sampleBytes);
        const std::uint8_t silence = c.sampleBytes == 1 ? 0x80 : 0x00;
        if (c.frames > 0) {
            ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [&](std::uint8_t b) { return b != silence; }))
                << "the comparison needs speech, not silence";
        }

        DcmpParamBlock r = record(input, c.sampleBytes);
        r.detail = 1234;
        ASSERT_EQ(dcmpZorvikPlay(&r), 0);
        EXPECT_EQ(r.detail, 0u);
        EXPECT_EQ(dcmpPlatformPlayWindowCount(), 1);
        const std::vector<int> drains = pumpToEnd(r);

        Bytes tail = expected;
        tail.resize(expected.size() + c.silentTail, silence);
        EXPECT_EQ(played(), tail);
        // The device was opened with the format the file was written in.
        const Bytes file = convertedFile(input, c.sampleBytes), capture = playedFile();
        ASSERT_GE(capture.size(), kWaveHeader);
        EXPECT_EQ(Bytes(capture.begin() + 20, capture.begin() + 36), Bytes(file.begin() + 20, file.begin() + 36));
        // The last buffer of speech is queued (1), then three completions.
        ASSERT_GE(drains.size(), 3u);
        EXPECT_EQ(std::vector<int>(drains.end() - 3, drains.end()), (std::vector<int>{2, 3, 4}));
        EXPECT_EQ(std::count(drains.begin(), drains.end(), 1), 1);
        EXPECT_EQ(r.instance, 0u);
        EXPECT_EQ(r.lastEvent, DCMP_EVENT_PLAY_END);
        EXPECT_EQ(g_notes.events, (std::vector<std::uint32_t>{DCMP_EVENT_PLAY_START, DCMP_EVENT_PLAY_END}));
        EXPECT_EQ(g_notes.frames, c.frames);
    }
}

TEST_F(Playback, RunMessageLoopReturnsWhenPlaybackHasEnded) {
    ZORVIK_NEEDS_THREADS();
    const Bytes input = speech(80);  // no silent buffer
    DcmpParamBlock r = record(input);
    ASSERT_EQ(dcmpPlayQelBuffer(&r), 0);
    EXPECT_GT(dcmpPlatformRunMessageLoop(), 0);
    EXPECT_EQ(r.instance, 0u);
    EXPECT_EQ(played(), converted(input, 2));
}

// Calls for one record may come from any thread, one at a time: a free
// from another thread than the one that plays still removes the window, and
// that thread's message loop then returns.
TEST_F(Playback, AFreeFromAnotherThreadRemovesThePlayWindow) {
    ZORVIK_NEEDS_THREADS();
    const Bytes input = speech(100);
    DcmpParamBlock r = record(input);
    ASSERT_EQ(dcmpZorvikPlay(&r), 0);
    const HWND window = deviceStreamOf(instanceOf(&r))->window;
    ASSERT_EQ(getWindowLong(window, 0), static_cast<LONG_PTR>(r.instance));
    // Into the middle of playback: two buffers refilled.
    MSG m;
    for (int done = 0; done < 2 && r.instance != 0;) {
        getMessage(m);
        dispatchMessage(m);
        done += m.message == MM_WOM_DONE;
    }
    ASSERT_NE(r.instance, 0u);
    std::uint16_t freed = 1;
    std::thread([&] { freed = dcmpQelFree(&r); }).join();
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(r.instance, 0u);
    EXPECT_EQ(g_notes.events, (std::vector<std::uint32_t>{DCMP_EVENT_PLAY_START, DCMP_EVENT_PLAY_END}));
    EXPECT_EQ(getWindowLong(window, 0), 0) << "the window no longer holds the freed instance";
    // Bounded, so that a window that stays fails the test instead of hanging it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (dcmpPlatformPlayWindowCount() > 0 && std::chrono::steady_clock::now() < giveUp) {
        if (dcmpPlatformDispatchPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(dcmpPlatformPlayWindowCount(), 0);
    EXPECT_FALSE(isWindow(window));
    if (dcmpPlatformPlayWindowCount() == 0) {
        EXPECT_EQ(dcmpPlatformRunMessageLoop(), 0);
    }
}

// An application that quits during playback (PostQuitMessage on Windows)
// gets its quit back from the library's loops, with its exit code, so that
// its own loop ends; playback goes on meanwhile.
TEST_F(Playback, TheMessageLoopsLeaveTheApplicationsQuitToIt) {
    ZORVIK_NEEDS_THREADS();
    ASSERT_EQ(dcmpPlatformSelectDevice("null:realtime"), 0);  // the queue runs empty between buffers
    const Bytes input = speech(100);
    DcmpParamBlock r = record(input);
    ASSERT_EQ(dcmpZorvikPlay(&r), 0);
    MSG m;
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "dcmpPlatformDispatchPending" : "dcmpPlatformRunMessageLoop");
        const int code = pending ? 7 : 42;
        postQuitMessage(code);
        if (pending) {
            dcmpPlatformDispatchPending();
        } else {
            dcmpPlatformRunMessageLoop();
        }
        EXPECT_NE(r.instance, 0u) << "returned only when playback had ended";
        bool quit = false;
        while (!quit && peekMessage(m)) {
            quit = m.message == kQuitMessage && m.hwnd == 0;
            if (quit) {
                EXPECT_EQ(m.wParam, static_cast<WPARAM>(code));
            } else {
                dispatchMessage(m);
            }
        }
        EXPECT_TRUE(quit) << "the quit is posted again";
    }
    EXPECT_EQ(dcmpQelFree(&r), 0);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (dcmpPlatformPlayWindowCount() > 0 && std::chrono::steady_clock::now() < giveUp) dcmpPlatformDispatchPending();
}

TEST_F(Playback, AStopFromTheNotifyRoutineEndsPlaybackAtOnce) {
    ZORVIK_NEEDS_THREADS();
    struct Case {
        int stopAtFrame;
        int playableFrames;        // decoded into buffers that went to the device
        std::uint32_t silentBytes; // buffers that went with nothing decoded
    };
    const Case cases[] = {
        // While the first returned buffer is refilled: the stop counts that
        // buffer, those handed back by the reset only count; the refilled
        // buffer is never played.
        {3 * kFramesPerBuffer + 4, 3 * kFramesPerBuffer, 0},
        // While the first buffers are filled: honoured at the first completion.
        {10, 9, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopAtFrame);
        g_notes = Notes{};
        const Bytes input = speech(100);
        DcmpParamBlock r = record(input);
        g_notes.stopAtFrame = c.stopAtFrame;
        ASSERT_EQ(dcmpZorvikPlay(&r), 0);
        EXPECT_EQ(pumpToEnd(r), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(r.instance, 0u);
        EXPECT_EQ(g_notes.frames, c.stopAtFrame) << "nothing is decoded after the stop";
        const Bytes expected = converted(input, 2);
        const Bytes got = played();
        const std::size_t speechBytes = static_cast<std::size_t>(c.playableFrames) * 360;
        EXPECT_LE(got.size(), speechBytes + c.silentBytes);
        const std::size_t compared = std::min(got.size(), speechBytes);
        EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(compared)),
                  Bytes(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(compared)));
        EXPECT_EQ(g_notes.events, (std::vector<std::uint32_t>{DCMP_EVENT_PLAY_START, DCMP_EVENT_PLAY_END}));
    }
}

TEST_F(Playback, AnInputThatRunsDryPausesTheDeviceUntilResumed) {
    ZORVIK_NEEDS_THREADS();
    for (const bool restartFails : {false, true}) {
        SCOPED_TRACE(restartFails ? "restart fails once" : "restart works");
        g_notes = Notes{};
        g_tap = Tap{};
        const Bytes input = speech(100);
        DcmpParamBlock r = record(input);
        ASSERT_EQ(setUp(&r, 0), 0);
        Instance& instance = *instanceOf(&r);
        g_tap.real = instance.streams.inputHandler;
        g_tap.fullLength = instance.streams.inputStream->valid;
        instance.streams.inputStream->valid = instance.streams.inputStream->position + arrivedBytes();
        instance.streams.inputHandler = tapInput;
        g_tap.dry = true;
        ASSERT_EQ(dcmpZorvikPlay(&r), 0);
        ASSERT_TRUE(pumpUntilPausedWithAllQueued(r));
        EXPECT_EQ(g_notes.frames, kArrivedFrames) << "all that had arrived is decoded";
        EXPECT_EQ(dcmpPlatformDispatchPending(), 0) << "a paused device returns no buffer";
        EXPECT_EQ(dcmpPlatformPlayWindowCount(), 1);

        g_tap.dry = false;
        if (restartFails) {
            failWaveOut(WaveOutOperation::Restart, 1);
            EXPECT_EQ(dcmpZorvikResume(&r), 0);
            EXPECT_EQ(r.lastEvent, DCMP_EVENT_DEVICE_FAILED);
            EXPECT_EQ(r.detail, static_cast<std::uint32_t>(DCMP_E_DEVICE_REQUEST));
            EXPECT_EQ(dcmpPlatformDispatchPending(), 0) << "still paused";
        }
        EXPECT_EQ(dcmpZorvikResume(&r), 0);
        pumpToEnd(r);
        EXPECT_EQ(r.instance, 0u);
        EXPECT_EQ(played(), converted(input, 2)) << "the pause loses nothing";
        std::vector<std::uint32_t> events{DCMP_EVENT_PLAY_START, DCMP_EVENT_PLAY_END};
        if (restartFails) events.insert(events.begin() + 1, DCMP_EVENT_DEVICE_FAILED);
        EXPECT_EQ(g_notes.events, events);
    }
}

TEST_F(Playback, DeviceFailuresWindPlaybackUpAndReportTheirEvent) {
    ZORVIK_NEEDS_THREADS();
    struct Case {
        const char* what;
        WaveOutOperation operation;
        long nth;
        std::vector<std::uint32_t> events;
        std::uint32_t detail;            // at the failure event
        std::uint32_t maxFramesPlayed;
    };
    const std::vector<Case> cases = {
        {"second prepare", WaveOutOperation::Prepare, 2, {15, 10, 16}, DCMP_E_DEVICE_PREPARE, 0},
        {"second queueing at open", WaveOutOperation::Write, 2, {15, 10, 16}, DCMP_E_DEVICE_REQUEST,
         kFramesPerBuffer},
        {"queueing a refilled buffer", WaveOutOperation::Write, 4, {15, 507, 16}, DCMP_E_DEVICE_REQUEST,
         3 * kFramesPerBuffer},
        // A device that will not close would keep the instance forever.
        {"closing at the end", WaveOutOperation::Close, 1, {15, 507, 16}, DCMP_E_DEVICE_REQUEST, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_notes = Notes{};
        const Bytes input = speech(100);
        DcmpParamBlock r = record(input);
        failWaveOut(c.operation, c.nth);
        ASSERT_EQ(dcmpZorvikPlay(&r), 0);
        pumpToEnd(r);
        clearWaveOutFailures();
        EXPECT_EQ(r.instance, 0u);
        EXPECT_EQ(g_notes.events, c.events);
        ASSERT_EQ(g_notes.details.size(), c.events.size());
        EXPECT_EQ(g_notes.details[1], c.detail);
        const Bytes expected = converted(input, 2);
        const Bytes got = played();
        EXPECT_LE(got.size(), c.maxFramesPlayed * 360u);
        EXPECT_EQ(got, Bytes(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(got.size())));
    }
}

TEST_F(Playback, AFrameThatFailsIsSkippedButAFailureThatRepeatsEndsTheStream) {
    ZORVIK_NEEDS_THREADS();
    struct Case {
        const char* what;
        int badTo;
        int framesAnnounced;
    };
    // Frame 70 is decoded while the first returned buffer is refilled.
    const Case cases[] = {
        {"one failing frame", 70, 100},
        {"every frame fails from then on", 1000, 71},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_notes = Notes{};
        g_notes.badFrom = 70;
        g_notes.badTo = c.badTo;
        const Bytes input = speech(100);
        DcmpParamBlock r = record(input);
        ASSERT_EQ(dcmpZorvikPlay(&r), 0);
        const std::vector<int> drains = pumpToEnd(r);
        EXPECT_EQ(r.instance, 0u) << "playback ends by itself";
        EXPECT_EQ(g_notes.frames, c.framesAnnounced);
        EXPECT_EQ(r.detail, static_cast<std::uint32_t>(DCMP_E_FRAME)) << "the refill's status is kept";
        EXPECT_EQ(std::vector<int>(drains.end() - 3, drains.end()), (std::vector<int>{2, 3, 4}));
        const Bytes expected = converted(input, 2);
        const Bytes got = played();
        const std::size_t beforeFailure = 69 * 360;
        ASSERT_GE(got.size(), beforeFailure);
        EXPECT_EQ(Bytes(got.begin(), got.begin() + beforeFailure), Bytes(expected.begin(), expected.begin() + beforeFailure));
        EXPECT_EQ(g_notes.events, (std::vector<std::uint32_t>{DCMP_EVENT_PLAY_START, DCMP_EVENT_PLAY_END}));
    }
}

TEST_F(Playback, AFailedPauseLetsTheQueuedBuffersPlayOut) {
    ZORVIK_NEEDS_THREADS();
    const Bytes input = speech(100);
    DcmpParamBlock r = record(input);
    ASSERT_EQ(setUp(&r, 0), 0);
    Instance& instance = *instanceOf(&r);
    g_tap.real = instance.streams.inputHandler;
    g_tap.fullLength = instance.streams.inputStream->valid;
    instance.streams.inputStream->valid = instance.streams.inputStream->position + arrivedBytes();
    instance.streams.inputHandler = tapInput;
    g_tap.dry = true;
    failWaveOut(WaveOutOperation::Pause, 1);
    ASSERT_EQ(dcmpZorvikPlay(&r), 0);
    const std::vector<int> drains = pumpToEnd(r);
    EXPECT_EQ(r.instance, 0u) << "ends without a resume";
    EXPECT_EQ(g_notes.events, (std::vector<std::uint32_t>{15, 507, 16}));
    EXPECT_EQ(g_notes.details[1], static_cast<std::uint32_t>(DCMP_E_DEVICE_REQUEST));
    EXPECT_EQ(drains, (std::vector<int>{1, 2, 3, 4}));
    const Bytes expected = converted(input, 2);
    EXPECT_EQ(played(), Bytes(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(played().size())));
}

// Each block takes a start that cannot succeed. The caller gets the status from the call itself
// and is left with no instance to clean up.
TEST_F(Playback, StartFailuresAreReturnedAndTearTheInstanceDown) {
    const Bytes input = speech(10);
    {
        SCOPED_TRACE("device refuses the format");
        DcmpParamBlock r = record(input);
        failWaveOut(WaveOutOperation::Open, 1, WAVERR_BADFORMAT);
        EXPECT_EQ(dcmpZorvikPlay(&r), DCMP_E_DEVICE_OPEN);
        // The device's own error code is passed on in detail, while the status only says that
        // opening failed.
        EXPECT_EQ(r.detail, WAVERR_BADFORMAT);
        EXPECT_EQ(r.instance, 0u);
        EXPECT_EQ(dcmpPlatformPlayWindowCount(), 0);
    }
    {
        SCOPED_TRACE("no window");
        g_notes = Notes{};
        DcmpParamBlock r = record(input);
        // Without its class the play window cannot be created, which makes the start fail at that
        // step.
        ASSERT_TRUE(unregisterClass(kPlayWindowClass, libraryModule()));
        const std::uint16_t status = dcmpZorvikPlay(&r);
        // The class is registered again before the results are checked, so that later playbacks
        // find it whatever the checks say. The extra room holds one pointer-sized value per
        // window.
        WNDCLASS playClass{};
        playClass.lpfnWndProc = playWindowProc;
        playClass.cbWndExtra = sizeof(LONG_PTR);
        playClass.lpszClassName = kPlayWindowClass;
        ASSERT_TRUE(registerClass(playClass));
        EXPECT_EQ(status, DCMP_E_NO_WINDOW);
        EXPECT_EQ(r.instance, 0u);
        // The start had already been announced when the window failed, so the end is announced too
        // and the application sees a matched pair.
        EXPECT_EQ(g_notes.events, (std::vector<std::uint32_t>{15, 16}));
    }
    {
        SCOPED_TRACE("not the sound device");
        DcmpParamBlock r = record(input);
        // Ample for 10 frames, which need 3600 bytes, so a small buffer cannot be the cause of the
        // refusal.
        Bytes out(100000);
        r.outputType = DCMP_OUT_RAW_BUFFER;
        r.outputTarget = test::addressOf(out.data());
        r.outputCapacity = static_cast<std::uint32_t>(out.size());
        EXPECT_EQ(dcmpZorvikPlay(&r), DCMP_E_NOT_DEVICE_OUTPUT);
        EXPECT_EQ(r.detail, DCMP_OUT_RAW_BUFFER);
        EXPECT_EQ(r.instance, 0u);
    }
    {
        SCOPED_TRACE("a set-up that fails before it creates an instance");
        DcmpParamBlock r = record(input);
        r.timeScale = 9.0f;
        r.detail = 77;
        // Copied before the first call, so both calls begin with the same time scale and the same
        // leftover detail of 77.
        DcmpParamBlock whole = r;
        EXPECT_EQ(dcmpZorvikPlay(&r), DCMP_E_TIME_SCALE_HIGH);
        EXPECT_EQ(dcmpZorvikDecompress(&whole), DCMP_E_TIME_SCALE_HIGH);
        EXPECT_EQ(r.detail, whole.detail) << "set-up's detail, as the whole job keeps it";
        EXPECT_EQ(r.detail, 0u);
    }
}

// A second start of a record that is playing is refused, and nothing else
// changes: the playback under way plays to its end.
TEST_F(Playback, ASecondStartIsRefusedAndThePlaybackGoesOn) {
    ZORVIK_NEEDS_THREADS();
    const Bytes input = speech(100);
    DcmpParamBlock r = record(input);
    ASSERT_EQ(dcmpZorvikPlay(&r), 0);
    const DcmpAddress instance = r.instance;
    EXPECT_EQ(dcmpZorvikPlay(&r), DCMP_E_HAS_INSTANCE);
    EXPECT_EQ(r.instance, instance);
    EXPECT_EQ(openWaveOutDevices(), 1);
    EXPECT_EQ(dcmpPlatformPlayWindowCount(), 1);
    EXPECT_EQ(g_notes.events, (std::vector<std::uint32_t>{DCMP_EVENT_PLAY_START}));
    pumpToEnd(r);
    EXPECT_EQ(played(), converted(input, 2));
    EXPECT_EQ(g_notes.events, (std::vector<std::uint32_t>{DCMP_EVENT_PLAY_START, DCMP_EVENT_PLAY_END}));
    EXPECT_EQ(g_notes.frames, 100);
}

TEST_F(Playback, AllocationFailuresAtTheStartLeakNothing) {
    ZORVIK_NEEDS_THREADS();
    const Bytes input = speech(30);
    // Count the allocations of a whole start, then fail each one in turn.
    long allocations = 0;
    {
        DcmpParamBlock r = record(input);
        const long before = allocationCount();
        ASSERT_EQ(dcmpZorvikPlay(&r), 0);
        allocations = allocationCount() - before;
        pumpToEnd(r);
    }
    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        DcmpParamBlock r = record(input);
        failAllocation(n);
        const std::uint16_t status = dcmpZorvikPlay(&r);
        failAllocation(0);
        if (status == 0) pumpToEnd(r);
        EXPECT_EQ(r.instance, 0u);
        EXPECT_EQ(liveBlocks(), blocksBefore_);
        EXPECT_EQ(dcmpPlatformPlayWindowCount(), 0);
    }
}

// Without threads there is no device: playback is refused at the start, with
// the device's status, and leaves nothing behind (the fixture checks the rest).
TEST_F(Playback, WithoutThreadsTheDeviceRefusesToOpen) {
    if (ZORVIK_HAS_THREADS) GTEST_SKIP() << "this build has threads and the device";
    const Bytes input = speech(10);
    DcmpParamBlock r = record(input);
    EXPECT_EQ(dcmpZorvikPlay(&r), DCMP_E_DEVICE_OPEN);
    EXPECT_EQ(r.detail, MMSYSERR_BADDEVICEID);
    EXPECT_EQ(r.instance, 0u);
}

// This selection replaces the capture device chosen in SetUp, so there are no played bytes to
// compare; only the events and the final drain count are checked.
TEST_F(Playback, TheAlsaNullDevicePlaysToTheEnd) {
    if (dcmpPlatformSelectDevice("alsa:null") != 0) GTEST_SKIP() << "built without ALSA";
    const Bytes input = speech(30);
    DcmpParamBlock r = record(input);
    ASSERT_EQ(dcmpZorvikPlay(&r), 0);
    const std::vector<int> drains = pumpToEnd(r);
    EXPECT_EQ(r.instance, 0u);
    EXPECT_EQ(drains.back(), 4);
    EXPECT_EQ(g_notes.events, (std::vector<std::uint32_t>{15, 16}));
}

}  // namespace
