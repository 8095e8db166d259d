// Attach and detach on Windows. In the DLL, DllMain attaches with the DLL's
// module handle (user32 is a static import, so it is ready by then, and
// registering a class loads no other library). Where the library is linked
// into a program instead, there is no entry point of its own: the first
// call that needs the module handle attaches with the program's, on the
// caller's thread, never under the loader lock.
#include "platform/attach.h"

#include <windows.h>
#undef WNDCLASS  // the platform's record, not the narrow-character macro

#include <atomic>

#include "platform/attach_win.h"

namespace zorvik::platform {
namespace {

std::atomic<HINSTANCE> g_module{nullptr};
std::atomic<bool> g_registered{false};

void attachLinkedIn() {
    static const bool attached = [] {
        if (g_module.load() == nullptr) attachLibrary(::GetModuleHandleA(nullptr));
        return true;
    }();
    (void)attached;
}

}  // namespace

bool attachLibrary(HINSTANCE module) {
    g_module.store(module);
    WNDCLASS playClass{};
    playClass.lpfnWndProc = playClassProcedure;
    playClass.cbWndExtra = sizeof(LONG_PTR);  // the instance address
    playClass.hInstance = module;
    playClass.lpszClassName = kPlayWindowClass;
    g_registered.store(registerClass(playClass));
    return g_registered.load();
}

void detachLibrary() {
    if (g_registered.exchange(false)) unregisterClass(kPlayWindowClass, g_module.load());
}

HINSTANCE libraryModule() {
    attachLinkedIn();
    return g_module.load();
}

bool playWindowClassRegistered() {
    attachLinkedIn();
    return g_registered.load();
}

}  // namespace zorvik::platform
