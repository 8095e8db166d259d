// Windows calls application code from inside the window functions the
// library uses: GetMessage and PeekMessage run the thread's message hooks
// and deliver messages sent from other threads straight to their window
// procedures; creating and destroying the play window runs the thread's
// call-window hooks. That code is the caller's and must run in the
// caller's floating-point environment, as the notify routine does.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/fp_environments.h"
#include "support/record.h"
#include "zorvik/dcmp.h"
#include "zorvik/platform.h"

using namespace zorvik::test;

namespace {

constexpr UINT kSentByAnotherThread = WM_APP + 27;

// What the application's code saw of the environment.
struct Seen {
    FpControl expected;
    int hookCalls = 0;
    int hookWrong = 0;
    int callHookCalls = 0;
    int callHookWrong = 0;
    int sentCalls = 0;
    int sentWrong = 0;
};
Seen g_seen;

LRESULT CALLBACK getMessageHook(int code, WPARAM wParam, LPARAM lParam) {
    ++g_seen.hookCalls;
    if (!(readFpControl() == g_seen.expected)) ++g_seen.hookWrong;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK callWindowHook(int code, WPARAM wParam, LPARAM lParam) {
    ++g_seen.callHookCalls;
    if (!(readFpControl() == g_seen.expected)) ++g_seen.callHookWrong;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK applicationWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kSentByAnotherThread) return DefWindowProcA(window, message, wParam, lParam);
    ++g_seen.sentCalls;
    if (!(readFpControl() == g_seen.expected)) ++g_seen.sentWrong;
    return 0;
}

DWORD WINAPI sendToWindow(LPVOID window) {
    SendMessageA(static_cast<HWND>(window), kSentByAnotherThread, 0, 0);
    return 0;
}

HWND makeApplicationWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = applicationWindow;
    windowClass.lpszClassName = "zorvikTestApplication";
    RegisterClassA(&windowClass);
    return CreateWindowA("zorvikTestApplication", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

TEST(FpEnvironmentOfSystemCallbacks, HooksAndSentMessagesRunInTheCallersEnvironmentDuringTheLoop) {
    TempDir dir;
    const std::string capture = dir.file("played.wav");
    ASSERT_EQ(dcmpPlatformSelectDevice(("capture:" + capture).c_str()), 0);
    const std::vector<std::uint8_t> input = readFileBytes(std::string(ZORVIK_SOURCE_DIR) + "/examples/hello.qel");
    ASSERT_FALSE(input.empty());
    const HWND window = makeApplicationWindow();
    ASSERT_NE(window, nullptr);

    for (const FpEnvironmentCase& e : fpEnvironmentCases()) {
        // The loop that waits (GetMessage), and dispatching what is pending (PeekMessage).
        for (const bool waiting : {true, false}) {
            SCOPED_TRACE(testing::Message() << e.name << (waiting ? ", waiting loop" : ", pending dispatched"));
            DcmpParamBlock record = makeRecord();
            record.inputType = DCMP_IN_CONTAINER_BUFFER;
            record.inputSource = addressOf(input.data());
            record.inputLength = static_cast<std::uint32_t>(input.size());
            record.outputType = DCMP_OUT_DEVICE;
            const HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, getMessageHook, nullptr, GetCurrentThreadId());
            const HHOOK callHook = SetWindowsHookExA(WH_CALLWNDPROC, callWindowHook, nullptr, GetCurrentThreadId());
            ASSERT_NE(hook, nullptr);
            ASSERT_NE(callHook, nullptr);
            const HANDLE sender = CreateThread(nullptr, 0, sendToWindow, window, 0, nullptr);
            ASSERT_NE(sender, nullptr);
            // The loop must find the sent message waiting.
            while ((HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) == 0) Sleep(1);

            InFpEnvironment in(e);
            g_seen = Seen{in.set()};
            const std::uint16_t status = dcmpZorvikPlay(&record);
            if (status == 0 && waiting) dcmpPlatformRunMessageLoop();
            while (status == 0 && !waiting && dcmpPlatformPlayWindowCount() > 0) dcmpPlatformDispatchPending();
            const FpControl after = readFpControl();
            in.leave();

            MSG message;
            while (WaitForSingleObject(sender, 1) != WAIT_OBJECT_0) PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
            CloseHandle(sender);
            UnhookWindowsHookEx(hook);
            UnhookWindowsHookEx(callHook);
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(after == g_seen.expected);
            EXPECT_GT(g_seen.hookCalls, 0);
            EXPECT_EQ(g_seen.hookWrong, 0) << "of " << g_seen.hookCalls << " calls of the message hook";
            EXPECT_GT(g_seen.callHookCalls, 1) << "the play window's creation and destruction and the sent message";
            EXPECT_EQ(g_seen.callHookWrong, 0) << "of " << g_seen.callHookCalls << " calls of the call-window hook";
            EXPECT_EQ(g_seen.sentCalls, 1);
            EXPECT_EQ(g_seen.sentWrong, 0);
        }
    }
    DestroyWindow(window);
    dcmpPlatformSelectDevice("null");
}

}  // namespace
#endif
