// The play window class's procedure. The class is registered at attach, in
// the platform layer; what its windows do belongs to the playback layer
// above, which hands its procedure over before it makes its first window.
// Until then (no play window can exist) the class answers as the default
// procedure does.
#include <atomic>

#include "platform/attach.h"

namespace zorvik::platform {
namespace {

std::atomic<WNDPROC> g_playProcedure{nullptr};

}  // namespace

void setPlayWindowProcedure(WNDPROC procedure) { g_playProcedure.store(procedure); }

LRESULT playClassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC procedure = g_playProcedure.load();
    if (procedure == nullptr) return defWindowProc(window, message, wParam, lParam);
    return procedure(window, message, wParam, lParam);
}

}  // namespace zorvik::platform
