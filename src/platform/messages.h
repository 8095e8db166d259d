// Window classes with per-window extra bytes, hidden windows owned by the
// thread that creates them, and one message queue per thread: on Linux a
// small window manager of our own (messages.cpp), on Windows the system's
// (messages_win.cpp), which also sends procedures messages of its own.
//
// Threads:
// - postMessage may be called from any thread (the wave-out workers do).
// - getMessage, peekMessage and dispatchMessage work on the calling thread's
//   queue, so a window's messages are handled on the thread that created it.
// - destroyWindow may be called from any thread. On the owner's it destroys
//   the window at once. From another thread (Windows refuses DestroyWindow
//   across threads) it empties the window's extra bytes, stops calling its
//   procedure and posts the owner a request that destroys the window at the
//   owner's next dispatch; until then the window still exists and counts.
// - A window procedure runs on the owner thread inside dispatchMessage, with
//   no lock held: it may create, destroy (also its own window), post and
//   dispatch. It must not block waiting for another message of its thread.
// Messages still queued for a window that has been destroyed are dropped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorvik::platform {

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LONG_PTR = std::intptr_t;
// A window handle: a number that is never reused; 0 is no window.
using HWND = std::uintptr_t;
using HINSTANCE = const void*;

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;          // class extra bytes (kept, never used)
    int cbWndExtra;          // extra bytes of each window, zero at creation
    HINSTANCE hInstance;
    const char* lpszClassName;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// False when the name is taken, missing, or the class has no procedure.
bool registerClass(const WNDCLASS& windowClass);
// False when no class has this name or windows of it still exist.
bool unregisterClass(const char* className, HINSTANCE instance);

// Creates a hidden window of a registered class, owned by the calling thread.
// Position, size, parent, menu and creation data are accepted and ignored:
// these windows are never shown. Returns 0 when the class is unknown.
HWND createWindow(std::uint32_t exStyle, const char* className, const char* title, std::uint32_t style, int x,
                  int y, int width, int height, HWND parent, const void* menu, HINSTANCE instance,
                  const void* param);
// False for an unknown window (or, from another thread, when the request
// cannot be posted).
bool destroyWindow(HWND window);
bool isWindow(HWND window);

// The extra bytes, accessed as a pointer-sized value at a byte index.
// setWindowLong returns the previous value; both return 0 for an unknown
// window or an index that does not leave room for the value.
LONG_PTR setWindowLong(HWND window, int index, LONG_PTR value);
LONG_PTR getWindowLong(HWND window, int index);

// Windows of the class that the calling thread owns.
int windowCount(const char* className);

// The message that asks a thread's loop to end: window 0, wParam the exit
// code. It comes after every message posted before it.
inline constexpr UINT kQuitMessage = 0x0012;  // WM_QUIT

// Appends to the owner thread's queue. False for an unknown window.
bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Asks the calling thread's loop to end with this exit code.
void postQuitMessage(int exitCode);
// Waits for the next message of the calling thread and removes it,
// kQuitMessage too.
void getMessage(MSG& message);
// Takes the next message of the calling thread if there is one, kQuitMessage
// too.
bool peekMessage(MSG& message);
// Turns key messages into character messages, as a standard message loop
// does before dispatching (nothing to do where there is no keyboard input).
void translateMessage(const MSG& message);
// Calls the window's procedure; 0 for a window that no longer exists.
LRESULT dispatchMessage(const MSG& message);
LRESULT defWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace zorvik::platform
