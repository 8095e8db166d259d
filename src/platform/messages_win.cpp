// The window manager of Windows behind the platform's message interface.
// Window handles and message parameters cross as the platform's integer
// types. The procedures of the platform are plain functions, while Windows
// calls a window procedure with its own calling convention: every class is
// registered with one procedure of that convention, which finds the
// platform procedure in the window's user data.
//
// Windows runs application code from inside some of these calls: the
// thread's hooks, and the procedures of messages sent from other threads,
// which GetMessage and PeekMessage deliver directly. Those calls are made
// in the caller's floating-point environment (callSystem), as every other
// call of application code is; the flags the system's own arithmetic
// raises in them are not reported, as the library's are not.
#include "platform/messages.h"
#include "platform/fp_environment.h"

#include <windows.h>
#undef WNDCLASS  // the platform's record, not the narrow-character macro

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace zorvik::platform {
namespace {

// Procedures by class name, kept in step with the system's own class list: the lock spans the
// system call as well as the change to the map, so no user of the table sees one without the
// other.
struct ClassTable {
    std::mutex lock;
    std::map<std::string, WNDPROC> procedures;
};

// Never destroyed: detach may run after static destructors.
ClassTable& classTable() {
    static ClassTable* table = new ClassTable;
    return *table;
}

::HWND nativeWindow(HWND window) { return reinterpret_cast<::HWND>(window); }
HWND platformWindow(::HWND window) { return reinterpret_cast<HWND>(window); }

// Carries a destroy asked for on another thread to the window's own thread:
// DestroyWindow works on the owner's thread only. Registered, so that no
// application's message can mean it.
::UINT destroyRequest() {
    static const ::UINT message = ::RegisterWindowMessageA("zorvik.DestroyWindow");
    return message;
}

::LRESULT CALLBACK forwardingProc(::HWND window, ::UINT message, ::WPARAM wParam, ::LPARAM lParam) {
    auto procedure = reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    // Messages of the creation itself come before the user data is set; a
    // window destroyed from another thread has none any more either.
    if (procedure == nullptr) {
        if (message == destroyRequest() && message != 0) {
            ::DestroyWindow(window);
            return 0;
        }
        return ::DefWindowProcA(window, message, wParam, lParam);
    }
    return procedure(platformWindow(window), message, wParam, lParam);
}

// The time and cursor position of the system's record are dropped here, since the platform's
// record has no place for them.
MSG platformMessage(const ::MSG& m) {
    return MSG{platformWindow(m.hwnd), m.message, static_cast<WPARAM>(m.wParam), static_cast<LPARAM>(m.lParam)};
}

::MSG nativeMessage(const MSG& message) {
    ::MSG native{};
    native.hwnd = nativeWindow(message.hwnd);
    native.message = message.message;
    native.wParam = message.wParam;
    native.lParam = message.lParam;
    return native;
}

struct CountRequest {
    const char* className;
    int count;
};

BOOL CALLBACK countWindow(::HWND window, ::LPARAM data) {
    auto* request = reinterpret_cast<CountRequest*>(data);
    char name[64];
    if (::GetClassNameA(window, name, sizeof name) > 0 && std::strcmp(name, request->className) == 0)
        request->count += 1;
    return TRUE;
}

}  // namespace

bool registerClass(const WNDCLASS& windowClass) {
    if (windowClass.lpszClassName == nullptr || windowClass.lpfnWndProc == nullptr || windowClass.cbWndExtra < 0)
        return false;
    ::WNDCLASSA native{};
    native.style = windowClass.style;
    native.lpfnWndProc = forwardingProc;
    native.cbClsExtra = windowClass.cbClsExtra;
    native.cbWndExtra = windowClass.cbWndExtra;
    native.hInstance = static_cast<::HINSTANCE>(const_cast<void*>(windowClass.hInstance));
    native.lpszClassName = windowClass.lpszClassName;
    ClassTable& table = classTable();
    std::lock_guard guard(table.lock);
    if (::RegisterClassA(&native) == 0) return false;
    table.procedures[windowClass.lpszClassName] = windowClass.lpfnWndProc;
    return true;
}

bool unregisterClass(const char* className, HINSTANCE instance) {
    if (className == nullptr) return false;
    ClassTable& table = classTable();
    std::lock_guard guard(table.lock);
    // Windows refuses while windows of the class exist. The entry then has to stay, because
    // createWindow still looks the class up there.
    if (::UnregisterClassA(className, static_cast<::HINSTANCE>(const_cast<void*>(instance))) == FALSE) return false;
    table.procedures.erase(className);
    return true;
}

HWND createWindow(std::uint32_t exStyle, const char* className, const char* title, std::uint32_t style, int x,
                  int y, int width, int height, HWND parent, const void* menu, HINSTANCE instance,
                  const void* param) {
    if (className == nullptr) return 0;
    WNDPROC procedure = nullptr;
    {
        ClassTable& table = classTable();
        std::lock_guard guard(table.lock);
        auto found = table.procedures.find(className);
        if (found == table.procedures.end()) return 0;
        procedure = found->second;
    }
    ::HWND window = callSystem([&] {
        return ::CreateWindowExA(exStyle, className, title, style, x, y, width, height, nativeWindow(parent),
                                 static_cast<::HMENU>(const_cast<void*>(menu)),
                                 static_cast<::HINSTANCE>(const_cast<void*>(instance)), const_cast<void*>(param));
    });
    if (window == nullptr) return 0;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(procedure));
    return platformWindow(window);
}

bool destroyWindow(HWND window) {
    ::HWND native = nativeWindow(window);
    if (window == 0 || ::IsWindow(native) == FALSE) return false;
    if (::GetWindowThreadProcessId(native, nullptr) == ::GetCurrentThreadId())
        return callSystem([native] { return ::DestroyWindow(native); }) != FALSE;
    // Another thread's window: nothing of it may be used from now on, and its
    // own thread destroys it at its next dispatch.
    ::SetWindowLongPtrA(native, GWLP_USERDATA, 0);
    const auto extra = static_cast<int>(::GetClassLongPtrA(native, GCL_CBWNDEXTRA));
    for (int at = 0; at + static_cast<int>(sizeof(LONG_PTR)) <= extra; at += static_cast<int>(sizeof(LONG_PTR)))
        ::SetWindowLongPtrA(native, at, 0);
    const ::UINT request = destroyRequest();
    return request != 0 && ::PostMessageA(native, request, 0, 0) != FALSE;
}

bool isWindow(HWND window) { return window != 0 && ::IsWindow(nativeWindow(window)) != FALSE; }

LONG_PTR setWindowLong(HWND window, int index, LONG_PTR value) {
    // Negative indexes name the system's own slots, among them the user data that holds the
    // procedure, so they are refused. The upper end is checked by the system: with 8 extra bytes
    // and 8-byte values, index 0 works and index 4 gives 0.
    if (!isWindow(window) || index < 0) return 0;
    return ::SetWindowLongPtrA(nativeWindow(window), index, value);
}

LONG_PTR getWindowLong(HWND window, int index) {
    if (!isWindow(window) || index < 0) return 0;
    return ::GetWindowLongPtrA(nativeWindow(window), index);
}

int windowCount(const char* className) {
    if (className == nullptr) return 0;
    // The request can live on the stack because EnumThreadWindows makes its callbacks before it
    // returns.
    CountRequest request{className, 0};
    ::EnumThreadWindows(::GetCurrentThreadId(), countWindow, reinterpret_cast<::LPARAM>(&request));
    return request.count;
}

bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // For a null window PostMessageA would post to the calling thread's own queue and succeed, so
    // 0 is turned away first.
    return window != 0 && ::PostMessageA(nativeWindow(window), message, wParam, lParam) != FALSE;
}

void postQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }

void getMessage(MSG& message) {
    ::MSG native{};
    // -1 is a failure: no message for a window, which dispatchMessage drops.
    // 0 is WM_QUIT, returned as it came.
    if (callSystem([&native] { return ::GetMessageA(&native, nullptr, 0, 0); }) < 0) native = ::MSG{};
    message = platformMessage(native);
}

bool peekMessage(MSG& message) {
    ::MSG native{};
    if (callSystem([&native] { return ::PeekMessageA(&native, nullptr, 0, 0, PM_REMOVE); }) == FALSE) return false;
    message = platformMessage(native);
    return true;
}

void translateMessage(const MSG& message) {
    const ::MSG native = nativeMessage(message);
    ::TranslateMessage(&native);
}

LRESULT dispatchMessage(const MSG& message) {
    if (message.hwnd == 0) return 0;
    const ::MSG native = nativeMessage(message);
    return ::DispatchMessageA(&native);
}

LRESULT defWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcA(nativeWindow(window), message, wParam, lParam);
}

}  // namespace zorvik::platform
