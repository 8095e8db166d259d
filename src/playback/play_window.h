// The hidden play window: its procedure keeps the three device buffers
// filled while the device plays, winds playback up at the end, and tears the
// instance down when the device has closed.
//
// Threads: the window belongs to the thread that started playback, and the
// procedure runs there, inside that thread's message loop
// (dcmpPlatformRunMessageLoop or dcmpPlatformDispatchPending). Through the
// frame loop it calls the application's notify routine and input routine on
// that thread. Neither routine may dispatch messages of that thread or call
// the play functions for the same record; other threads must not change the
// instance while it plays.
#pragma once

#include <cstdint>

#include "platform/messages.h"
#include "zorvik/dcmp.h"

namespace zorvik {

struct Instance;

// Buffers counted out when the wind-up ends: the last buffer queued, then
// the three completions that follow.
inline constexpr std::uint16_t kDrainComplete = 4;

// A hidden window of the play class holding the instance in its extra
// bytes; 0 when none can be made.
platform::HWND createPlayWindow(Instance* instance);
void destroyPlayWindow(platform::HWND window);

platform::LRESULT playWindowProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam);

}  // namespace zorvik
