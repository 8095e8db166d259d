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

// Blocks while a play window of this thread is waiting for its device; a
// paused playback therefore holds it until dcmpZorvikResume is called (from
// a notify or input routine, or from a loop built on DispatchPending).
DCMP_EXPORT long dcmpPlatformRunMessageLoop(void) {
    const LibraryFpScope fp;
    long dispatched = 0;
    MSG message;
    while (windowCount(kPlayWindowClass) > 0) {
        getMessage(message);
        callApplication(dispatchMessage, message);  // the thread's other windows are the application's
        ++dispatched;
    }
    return dispatched;
}

DCMP_EXPORT long dcmpPlatformDispatchPending(void) {
    const LibraryFpScope fp;
    long dispatched = 0;
    MSG message;
    while (peekMessage(message)) {
        callApplication(dispatchMessage, message);  // the thread's other windows are the application's
        ++dispatched;
    }
    return dispatched;
}

DCMP_EXPORT int dcmpPlatformPlayWindowCount(void) {
    const LibraryFpScope fp;
    return windowCount(kPlayWindowClass);
}

}  // extern "C"
