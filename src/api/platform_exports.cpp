// The message loop and device choice for applications that play.
#include "platform/attach.h"
#include "platform/fp_environment.h"
#include "platform/messages.h"
#include "platform/waveout.h"
#include "zorvik/platform.h"

using namespace zorvik::platform;

extern "C" {

DCMP_EXPORT int dcmpPlatformSelectDevice(const char* name) {
    const LibraryFpScope fp;
    return selectWaveOutDevice(name) ? 0 : -1;
}

namespace {

// A loop that meets the application's quit message ends and leaves it for
// the application's own loop, with the same exit code; other messages are
// translated and dispatched as a standard loop does. False on the quit.
bool handle(const MSG& message) {
    if (message.message == kQuitMessage && message.hwnd == 0) {
        postQuitMessage(static_cast<int>(message.wParam));
        return false;
    }
    translateMessage(message);
    callApplication(dispatchMessage, message);  // the thread's other windows are the application's
    return true;
}

}  // namespace

// Blocks while a play window of this thread is waiting for its device; a
// paused playback therefore holds it until dcmpZorvikResume is called (from
// a notify or input routine, or from a loop built on DispatchPending).
DCMP_EXPORT long dcmpPlatformRunMessageLoop(void) {
    const LibraryFpScope fp;
    long dispatched = 0;
    MSG message;
    while (windowCount(kPlayWindowClass) > 0) {
        getMessage(message);
        if (!handle(message)) break;
        ++dispatched;
    }
    return dispatched;
}

DCMP_EXPORT long dcmpPlatformDispatchPending(void) {
    const LibraryFpScope fp;
    long dispatched = 0;
    MSG message;
    while (peekMessage(message)) {
        if (!handle(message)) break;
        ++dispatched;
    }
    return dispatched;
}

DCMP_EXPORT int dcmpPlatformPlayWindowCount(void) {
    const LibraryFpScope fp;
    return windowCount(kPlayWindowClass);
}

}  // extern "C"
