// The wave-out sound service: a device that plays queued buffers in order
// and reports through window messages. The calls below go through the
// tables of waveout_services.h: our own devices on every platform, and the
// system's (winmm) on Windows. The thread notes describe our own devices;
// the system's keeps the same order of messages.
//
// Threads:
// - Each open device has a worker thread of its own (the platform's; the
//   library owns none). It plays the queued headers in order and posts
//   MM_WOM_DONE for each one that has been played. It never calls library
//   code; it only posts messages.
// - waveOutOpen posts MM_WOM_OPEN, waveOutReset posts MM_WOM_DONE for every
//   buffer it returns, and waveOutClose posts MM_WOM_CLOSE, all from the
//   calling thread. Every message goes to the callback window and is
//   therefore handled on the thread that owns it.
// - The calls below may come from any thread but are meant for one thread at
//   a time per device; they never wait for a message to be handled, so the
//   window procedure may call them. waveOutReset waits at most for the piece
//   of sound that the worker is playing.
// - A header belongs to the device from waveOutWrite until its MM_WOM_DONE is
//   posted: the caller must not touch it or its data in that time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/messages.h"
#include "zorvik/dcmp.h"

namespace zorvik::platform {

using MMRESULT = std::uint32_t;
// A device handle: a number that is never reused; 0 is no device.
using HWAVEOUT = std::uintptr_t;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
inline constexpr std::uint32_t CALLBACK_WINDOW = 0x10000;

inline constexpr UINT MM_WOM_OPEN = 0x3BB;
inline constexpr UINT MM_WOM_CLOSE = 0x3BC;
inline constexpr UINT MM_WOM_DONE = 0x3BD;  // wParam the device, lParam the header

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

#if defined(_MSC_VER)
#  pragma pack(push, 1)
#endif
struct DCMP_PACKED WAVEFORMATEX {
    std::uint16_t wFormatTag;
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;
    std::uint16_t cbSize;
};
#if defined(_MSC_VER)
#  pragma pack(pop)
#endif
static_assert(sizeof(WAVEFORMATEX) == 18);

inline constexpr std::uint32_t WHDR_DONE = 0x01;
inline constexpr std::uint32_t WHDR_PREPARED = 0x02;
inline constexpr std::uint32_t WHDR_INQUEUE = 0x10;

// A wave header: 32 bytes, except on 64-bit Windows, where it has the
// system's layout of 48 bytes (its two trailing fields pointer-sized).
struct WAVEHDR {
    std::uint8_t* lpData;            // the samples
    std::uint32_t dwBufferLength;    // bytes to play
    std::uint32_t dwBytesRecorded;   // not used for output
    DcmpAddress dwUser;              // the caller's own value
    std::uint32_t dwFlags;           // WHDR_*, kept by the device
    std::uint32_t dwLoops;           // not used
#if defined(_WIN32)
    WAVEHDR* lpNext;                 // kept by the system
    std::uintptr_t reserved;         // kept by the system
#elif UINTPTR_MAX == 0xFFFFFFFFu
    std::uint32_t reserved[2];       // pads the 32-bit form to 32 bytes
#endif
};
#if defined(_WIN32) && UINTPTR_MAX != 0xFFFFFFFFu
static_assert(sizeof(WAVEHDR) == 48);
#else
static_assert(sizeof(WAVEHDR) == 32);
#endif

// Opens the device for the PCM format (8 or 16 bits, 1 or 2 channels).
// deviceId is WAVE_MAPPER or 0; flags is CALLBACK_WINDOW with the window in
// callback, or 0 for no messages. A format the device refuses gives
// WAVERR_BADFORMAT, a device that cannot be reached MMSYSERR_BADDEVICEID.
MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, std::uintptr_t callback,
                     std::uintptr_t callbackInstance, std::uint32_t flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
// Refused with WAVERR_STILLPLAYING while the header is queued.
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
// Queues a prepared header; its dwBufferLength bytes are played in turn.
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutPause(HWAVEOUT device);
MMRESULT waveOutRestart(HWAVEOUT device);
// Stops playing and returns every queued header as done, in queue order.
MMRESULT waveOutReset(HWAVEOUT device);
// Refused with WAVERR_STILLPLAYING while headers are queued.
MMRESULT waveOutClose(HWAVEOUT device);

// The backend of devices opened from now on (names as in zorvik/platform.h).
bool selectWaveOutDevice(const char* name);

// Test hooks (not exported from the shared library).
enum class WaveOutOperation { Open, Prepare, Unprepare, Write, Pause, Restart, Reset, Close, Count };
// Makes the nth call of the operation from now on (1 = the next) fail with
// result, without any effect; nth 0 turns it off.
void failWaveOut(WaveOutOperation operation, long nth, MMRESULT result = MMSYSERR_ERROR);
void clearWaveOutFailures();
// Devices open in this process.
int openWaveOutDevices();

}  // namespace zorvik::platform
