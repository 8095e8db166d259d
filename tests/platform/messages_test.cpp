/*
 * Drives the window and message calls and checks what comes out of a thread's queue. The fixture
 * registers a class whose procedure appends each message it is called with to g_seen, so a test
 * posts, takes messages out with peekMessage or getMessage, passes them to dispatchMessage and
 * then reads the record. Queues, window counts and window ownership belong to the creating thread,
 * which several tests check from a second thread. A test has to destroy its windows before it
 * ends, because the class cannot be unregistered while one exists.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/attach.h"
#include "platform/messages.h"
#include "support/capabilities.h"
#include "zorvik/platform.h"

using namespace zorvik::platform;

namespace {

// Filled by whichever thread runs the procedure and not locked. The tests read it only after their
// other threads have been joined.
std::vector<MSG> g_seen;
constexpr UINT kUser = 0x400;

LRESULT recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back(MSG{window, message, wParam, lParam});
    // A value other than 0 tells a dispatch that reached the procedure from one that was dropped,
    // which returns 0.
    return 7;
}

class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        WNDCLASS c{};
        c.lpfnWndProc = recordingProc;
        // Where LONG_PTR has eight bytes this is room for two values, at index 0 and index 8.
        c.cbWndExtra = 16;
        c.lpszClassName = kClass;
        ASSERT_TRUE(registerClass(c));
    }
    void TearDown() override {
        MSG m;
        // Messages left by one test would otherwise be the first the next one takes, since the
        // queue belongs to the thread and not to the fixture.
        while (peekMessage(m)) {
        }
        EXPECT_TRUE(unregisterClass(kClass, nullptr));
    }
    static HWND make() { return createWindow(0, kClass, "", 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr); }
    static constexpr const char* kClass = "TestRecorder";
};

TEST_F(Messages, PostedFromOtherThreadsArriveInOrder) {
    ZORVIK_NEEDS_THREADS();
    const HWND window = make();
    ASSERT_NE(window, 0u);
    constexpr int kPerThread = 2000;
    // Message numbers of the application's own range (from 0x400): Windows
    // gives the low ones meanings of its own.
    std::thread a([&] {
        // wParam carries the sender's own count, from which the order is checked after the loop.
        for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(postMessage(window, kUser + 1, static_cast<WPARAM>(i), 0));
    });
    std::thread b([&] {
        for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(postMessage(window, kUser + 2, static_cast<WPARAM>(i), 0));
    });
    MSG m;
    // Runs while the senders may still be posting, so getMessage has to wait for messages that are
    // not there yet. Exactly 4000 are taken, and the empty queue afterwards shows that none was
    // added or doubled.
    for (int i = 0; i < 2 * kPerThread; ++i) {
        getMessage(m);
        EXPECT_EQ(dispatchMessage(m), 7);
    }
    a.join();
    b.join();
    EXPECT_FALSE(peekMessage(m));
    WPARAM next[3] = {0, 0, 0};
    // The two senders may interleave in any way; only the order within each is fixed. Message
    // 0x401 uses next[1] and 0x402 uses next[2], so a lost, repeated or overtaken message shows as
    // a wParam that differs from the count reached so far.
    for (const MSG& seen : g_seen) {
        ASSERT_EQ(seen.hwnd, window);
        ASSERT_TRUE(seen.message == kUser + 1 || seen.message == kUser + 2) << seen.message;
        ASSERT_EQ(seen.wParam, next[seen.message - kUser]) << "sender " << seen.message;
        next[seen.message - kUser] += 1;
    }
    EXPECT_EQ(next[1], static_cast<WPARAM>(kPerThread));
    EXPECT_EQ(next[2], static_cast<WPARAM>(kPerThread));
    EXPECT_TRUE(destroyWindow(window));
}

TEST_F(Messages, ExtraBytesHoldPointerSizedValuesWithinTheirRange) {
    const HWND window = make();
    const HWND other = make();
    ASSERT_NE(window, other);
    EXPECT_EQ(getWindowLong(window, 0), 0);
    // A write returns the value it replaces: first the initial 0, then -12345.
    EXPECT_EQ(setWindowLong(window, 0, -12345), 0);
    EXPECT_EQ(setWindowLong(window, 0, 99), -12345);
    const LONG_PTR pointer = reinterpret_cast<LONG_PTR>(&g_seen);
    setWindowLong(window, 8, pointer);
    EXPECT_EQ(getWindowLong(window, 8), pointer);
    EXPECT_EQ(getWindowLong(window, 0), 99);
    EXPECT_EQ(getWindowLong(other, 0), 0) << "each window has its own bytes";
    // 16 extra bytes: index 9 would reach past them, a negative one before them.
    EXPECT_EQ(setWindowLong(window, 16 - static_cast<int>(sizeof(LONG_PTR)) + 1, 5), 0);
    EXPECT_EQ(getWindowLong(window, 16 - static_cast<int>(sizeof(LONG_PTR)) + 1), 0);
    EXPECT_EQ(setWindowLong(window, -1, 5), 0);
    // With eight-byte values the refused index 9 lies inside the value at 8 to 15, so even a
    // partly done write would show here.
    EXPECT_EQ(getWindowLong(window, 8), pointer) << "refused writes change nothing";
    EXPECT_TRUE(destroyWindow(window));
    EXPECT_TRUE(destroyWindow(other));
}

TEST_F(Messages, WindowsBelongToTheirThread) {
    ZORVIK_NEEDS_THREADS();
    const HWND mine = make();
    bool destroyedTheirs = false;
    int countThere = -1;
    UINT arrivedThere = 0;
    std::thread t([&] {
        const HWND theirs = make();
        // One window, although the main thread's is alive at the same time.
        countThere = windowCount(kClass);
        postMessage(theirs, kUser + 3, 0, 0);
        MSG m;
        // Taken out but not dispatched: its arrival in this thread's queue is all that matters
        // here.
        getMessage(m);
        arrivedThere = m.message;
        destroyedTheirs = destroyWindow(theirs);
    });
    t.join();
    EXPECT_EQ(countThere, 1) << "windows are counted per thread";
    EXPECT_EQ(arrivedThere, kUser + 3);
    EXPECT_TRUE(destroyedTheirs);
    MSG m;
    EXPECT_FALSE(peekMessage(m)) << "another thread's messages never reach this one";
    EXPECT_EQ(windowCount(kClass), 1);
    EXPECT_FALSE(unregisterClass(kClass, nullptr)) << "a window of the class exists";
    EXPECT_TRUE(destroyWindow(mine));
}

// Windows refuses DestroyWindow across threads: the window is emptied at
// once and goes at its owner's next dispatch, its procedure never called
// again.
TEST_F(Messages, ADestroyFromAnotherThreadEmptiesTheWindowAndEndsItOnItsOwnThread) {
    ZORVIK_NEEDS_THREADS();
    const HWND mine = make();
    const LONG_PTR address = reinterpret_cast<LONG_PTR>(&g_seen);
    setWindowLong(mine, 0, address);
    // Queued before the destroy, so it is still waiting when the window is emptied and must not
    // reach the procedure.
    ASSERT_TRUE(postMessage(mine, kUser + 1, 0, 0));
    bool destroyed = false;
    std::thread([&] { destroyed = destroyWindow(mine); }).join();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(getWindowLong(mine, 0), 0) << "no address is left in the extra bytes";
    EXPECT_EQ(windowCount(kClass), 1) << "still there until its thread dispatches";
    g_seen.clear();
    MSG m;
    // Bounded, so that a window that never goes fails the check below instead of hanging the test.
    for (int i = 0; i < 100 && isWindow(mine); ++i) {
        while (peekMessage(m)) dispatchMessage(m);
    }
    EXPECT_FALSE(isWindow(mine));
    EXPECT_EQ(windowCount(kClass), 0);
    for (const MSG& seen : g_seen) EXPECT_NE(seen.message, kUser + 1) << "the procedure was called after the destroy";
}

TEST_F(Messages, MessagesForADestroyedWindowAreDropped) {
    const HWND window = make();
    ASSERT_TRUE(postMessage(window, 5, 1, 2));
    ASSERT_TRUE(destroyWindow(window));
    EXPECT_FALSE(isWindow(window));
    EXPECT_FALSE(postMessage(window, 5, 1, 2));
    EXPECT_EQ(getWindowLong(window, 0), 0);
    // The stand-in drops the message at dispatch; Windows takes it out of
    // the queue with the window.
    MSG m;
    if (peekMessage(m)) {
        // 0 and not the procedure's 7: the procedure was not called.
        EXPECT_EQ(dispatchMessage(m), 0);
    }
    EXPECT_FALSE(peekMessage(m));
    // Windows sends the procedure messages of its own (WM_DESTROY, ...).
    for (const MSG& seen : g_seen) EXPECT_NE(seen.message, 5u);
    const HWND next = make();
    EXPECT_NE(next, window) << "handles are not reused";
    EXPECT_TRUE(destroyWindow(next));
    // Only the name has to match for the refusal; this class asks for no extra bytes, unlike the
    // registered one.
    WNDCLASS again{};
    again.lpfnWndProc = recordingProc;
    again.lpszClassName = kClass;
    EXPECT_FALSE(registerClass(again)) << "a name is registered once";
    EXPECT_EQ(createWindow(0, "NoSuchClass", "", 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr), 0u);
}

// An application's keys reach its windows as characters while the library's
// loops run, as in a standard loop (Windows only: the stand-in has no
// keyboard input to translate).
TEST_F(Messages, TheLibrarysLoopsTranslateKeysIntoCharacters) {
#if defined(_WIN32)
    const HWND window = make();
    constexpr UINT kKeyDown = 0x0100, kChar = 0x0102;  // WM_KEYDOWN, WM_CHAR
    ASSERT_TRUE(postMessage(window, kKeyDown, 'A', 0x001E0001));  // key A, scan code 0x1E, pressed once
    dcmpPlatformDispatchPending();
    bool character = false;
    // Lower case, because no shift key is down. One dispatch call has to deal with both the key
    // and the character made from it.
    for (const MSG& seen : g_seen) character |= seen.message == kChar && seen.wParam == 'a';
    EXPECT_TRUE(character) << "no WM_CHAR for the key";
    EXPECT_TRUE(destroyWindow(window));
#else
    GTEST_SKIP() << "no keyboard input to translate";
#endif
}

// Needs no fixture: the class is the library's own, and its windows are counted by
// dcmpPlatformPlayWindowCount.
TEST(PlayWindowClass, IsRegisteredAtAttachWithRoomForAnAddress) {
    ASSERT_TRUE(playWindowClassRegistered());
    EXPECT_EQ(dcmpPlatformPlayWindowCount(), 0);
    const HWND window = createWindow(0, kPlayWindowClass, "", 0, 0, 0, 0, 0, 0, nullptr, libraryModule(), nullptr);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(dcmpPlatformPlayWindowCount(), 1);
    const LONG_PTR address = reinterpret_cast<LONG_PTR>(&window);
    setWindowLong(window, 0, address);
    EXPECT_EQ(getWindowLong(window, 0), address);
    EXPECT_EQ(setWindowLong(window, 1, address), 0) << "exactly one address fits";
    // Messages the window does not know go to the default procedure.
    ASSERT_TRUE(postMessage(window, 0x400, 1, 2));
    // The result is the number of messages dispatched, here the one just posted.
    EXPECT_EQ(dcmpPlatformDispatchPending(), 1);
    EXPECT_TRUE(destroyWindow(window));
    EXPECT_EQ(dcmpPlatformPlayWindowCount(), 0);
    // Must follow the destroy: the loop's immediate return depends on there being no play window.
    EXPECT_EQ(dcmpPlatformRunMessageLoop(), 0) << "returns at once without play windows";
}

}  // namespace
