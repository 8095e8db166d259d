// The library's attach and detach: the play window class is registered when
// the library is loaded and removed when it is unloaded (attach.cpp; on
// Windows attach_win.cpp with dllmain_win.cpp).
#pragma once

#include "platform/messages.h"

namespace zorvik::platform {

inline constexpr const char* kPlayWindowClass = "QelWndClass";

// The library's module handle, for the class and its windows.
HINSTANCE libraryModule();
// False when the class could not be registered at attach.
bool playWindowClassRegistered();

// The procedure of the play windows, given by the playback layer before it
// makes one (play_class.cpp). The class registered at attach calls it
// through playClassProcedure.
void setPlayWindowProcedure(WNDPROC procedure);
LRESULT playClassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace zorvik::platform
