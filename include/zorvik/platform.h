/* zorvik platform services for applications that play speech.
 *
 * Playback (dcmpZorvikPlay and its aliases) runs on window messages: the
 * thread that starts playback must keep dispatching its messages until
 * playback ends. These calls are that message loop, and the choice of the
 * sound device behind the wave-out service.
 */
#ifndef ZORVIK_PLATFORM_H
#define ZORVIK_PLATFORM_H

#include "zorvik/dcmp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Chooses the wave-out backend for devices opened from now on, process-wide:
 *   "null"            discards the samples instantly
 *   "null:realtime"   discards them at the pace of real playback
 *   "capture:FILE"    writes everything played to the WAVE file FILE; each
 *                     device opened (one per playback) starts it anew
 *   "alsa"            the default ALSA device; "alsa:NAME" a named one
 *   "waveout"         Windows only: the system's wave-out device
 * Returns 0, or -1 when the name is not recognised or the backend is not
 * built in (the previous choice stays). The default is "waveout" on
 * Windows, "alsa" where it is built in, "null:realtime" elsewhere. On
 * Windows the null and capture devices post their messages through the
 * system's own message queue, like the wave-out device. */
DCMP_EXPORT int dcmpPlatformSelectDevice(const char *name);

/* Dispatches the messages of the calling thread until no play window of
 * this thread is left, translating them first as a standard message loop
 * does. Returns the number of messages dispatched. It also returns when it
 * meets the thread's quit message (PostQuitMessage on Windows), which it
 * posts again with the same exit code, so the application's own loop ends
 * as it should; playback then goes on as the application dispatches. */
DCMP_EXPORT long dcmpPlatformRunMessageLoop(void);

/* Dispatches the messages that are pending for the calling thread without
 * waiting, and stops at the quit message as dcmpPlatformRunMessageLoop
 * does. Returns the number of messages dispatched. */
DCMP_EXPORT long dcmpPlatformDispatchPending(void);

/* Play windows that exist on the calling thread. */
DCMP_EXPORT int dcmpPlatformPlayWindowCount(void);

#ifdef __cplusplus
}
#endif

#endif /* ZORVIK_PLATFORM_H */
