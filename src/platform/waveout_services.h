// The tables behind the wave-out calls of waveout.h. Each device is served
// by the table that opened it; the call wrappers add the test switches of
// failWaveOut on top, whichever table serves.
//   software  our own devices (null, capture, and alsa where built in), on
//             the platform's message queue: the stand-in's on Linux, the
//             real one on Windows
//   system    the Windows wave-out service (winmm), Windows builds only
#pragma once

#include "platform/waveout.h"

namespace zorvik::platform {

struct WaveOutServices {
    MMRESULT (*open)(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, std::uintptr_t callback,
                     std::uintptr_t callbackInstance, std::uint32_t flags);
    MMRESULT (*prepareHeader)(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
    MMRESULT (*unprepareHeader)(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
    MMRESULT (*write)(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
    MMRESULT (*pause)(HWAVEOUT device);
    MMRESULT (*restart)(HWAVEOUT device);
    MMRESULT (*reset)(HWAVEOUT device);
    MMRESULT (*close)(HWAVEOUT device);
};

const WaveOutServices& softwareWaveOut();
// The software device's backend for devices opened from now on; false for a
// name it does not know.
bool selectSoftwareDevice(const char* name);
#if defined(_WIN32)
const WaveOutServices& systemWaveOut();
#endif

// Test hook: the table that serves devices opened from now on (nullptr
// gives back the one the device choice names). Returns the previous one.
const WaveOutServices* replaceWaveOutServices(const WaveOutServices* services);

}  // namespace zorvik::platform
