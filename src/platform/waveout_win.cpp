// The Windows wave-out service (winmm) as the system table. The platform's
// header record has the system's layout on Windows (32 bytes on 32-bit, 48
// on 64-bit), so headers are handed over as they are.
// The platform headers come first: the system's headers make macros of the
// names of the platform's constants.
#include "platform/waveout.h"
#include "platform/waveout_services.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstddef>

namespace zorvik::platform {
namespace {

static_assert(sizeof(WAVEHDR) == sizeof(::WAVEHDR));
static_assert(offsetof(WAVEHDR, lpData) == offsetof(::WAVEHDR, lpData));
static_assert(offsetof(WAVEHDR, dwBufferLength) == offsetof(::WAVEHDR, dwBufferLength));
static_assert(offsetof(WAVEHDR, dwUser) == offsetof(::WAVEHDR, dwUser));
static_assert(offsetof(WAVEHDR, dwFlags) == offsetof(::WAVEHDR, dwFlags));
static_assert(offsetof(WAVEHDR, lpNext) == offsetof(::WAVEHDR, lpNext));
static_assert(sizeof(WAVEFORMATEX) == sizeof(::WAVEFORMATEX));
static_assert(offsetof(WAVEFORMATEX, cbSize) == offsetof(::WAVEFORMATEX, cbSize));

::HWAVEOUT native(HWAVEOUT device) { return reinterpret_cast<::HWAVEOUT>(device); }
::LPWAVEHDR native(WAVEHDR* header) { return reinterpret_cast<::LPWAVEHDR>(header); }

MMRESULT systemOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, std::uintptr_t callback,
                    std::uintptr_t callbackInstance, std::uint32_t flags) {
    if (format == nullptr) return MMSYSERR_INVALPARAM;
    ::HWAVEOUT opened = nullptr;
    const MMRESULT r = ::waveOutOpen(&opened, deviceId, reinterpret_cast<const ::WAVEFORMATEX*>(format), callback,
                                     callbackInstance, flags);
    if (r == MMSYSERR_NOERROR) *device = reinterpret_cast<HWAVEOUT>(opened);
    return r;
}

MMRESULT systemPrepare(HWAVEOUT device, WAVEHDR* header, UINT size) {
    return ::waveOutPrepareHeader(native(device), native(header), size);
}
MMRESULT systemUnprepare(HWAVEOUT device, WAVEHDR* header, UINT size) {
    return ::waveOutUnprepareHeader(native(device), native(header), size);
}
MMRESULT systemWrite(HWAVEOUT device, WAVEHDR* header, UINT size) {
    return ::waveOutWrite(native(device), native(header), size);
}
MMRESULT systemPause(HWAVEOUT device) { return ::waveOutPause(native(device)); }
MMRESULT systemRestart(HWAVEOUT device) { return ::waveOutRestart(native(device)); }
MMRESULT systemReset(HWAVEOUT device) { return ::waveOutReset(native(device)); }
MMRESULT systemClose(HWAVEOUT device) { return ::waveOutClose(native(device)); }

}  // namespace

const WaveOutServices& systemWaveOut() {
    static constexpr WaveOutServices services{systemOpen,  systemPrepare, systemUnprepare, systemWrite,
                                              systemPause, systemRestart, systemReset,     systemClose};
    return services;
}

}  // namespace zorvik::platform
