// The wave-out calls of waveout.h: the test switches first, then the table
// that opened the device. A device stays with its table even when the
// device choice changes while it plays.
#include <array>
#include <map>
#include <mutex>
#include <string>

#include "platform/waveout.h"
#include "platform/waveout_services.h"

namespace zorvik::platform {
namespace {

struct InjectedFailure {
    long remaining;   // calls to go before the failing one; 0 = off
    MMRESULT result;
};

struct CallState {
    std::mutex lock;
    const WaveOutServices* chosen = nullptr;    // by the device choice
    const WaveOutServices* replaced = nullptr;  // by a test, before the choice
    std::map<HWAVEOUT, const WaveOutServices*> devices;  // open devices and their table
    std::array<InjectedFailure, static_cast<std::size_t>(WaveOutOperation::Count)> failures{};
};

#if defined(_WIN32)
const WaveOutServices& defaultServices() { return systemWaveOut(); }
#else
const WaveOutServices& defaultServices() { return softwareWaveOut(); }
#endif

// Never destroyed: devices may be closed from static destructors.
CallState& state() {
    static CallState* instance = [] {
        auto* s = new CallState;
        s->chosen = &defaultServices();
        return s;
    }();
    return *instance;
}

// The result that the test switch asks for, or MMSYSERR_NOERROR.
MMRESULT injected(WaveOutOperation operation) {
    CallState& s = state();
    std::lock_guard guard(s.lock);
    InjectedFailure& f = s.failures[static_cast<std::size_t>(operation)];
    if (f.remaining == 0) return MMSYSERR_NOERROR;
    f.remaining -= 1;
    return f.remaining == 0 ? f.result : MMSYSERR_NOERROR;
}

const WaveOutServices* servicesOf(HWAVEOUT device) {
    CallState& s = state();
    std::lock_guard guard(s.lock);
    auto found = s.devices.find(device);
    return found == s.devices.end() ? nullptr : found->second;
}

}  // namespace

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, std::uintptr_t callback,
                     std::uintptr_t callbackInstance, std::uint32_t flags) {
    if (MMRESULT r = injected(WaveOutOperation::Open)) return r;
    if (device == nullptr) return MMSYSERR_INVALPARAM;
    CallState& s = state();
    // Held through the open, so the device is known before any call on it
    // can come from another thread. Opening never calls back into this file.
    std::lock_guard guard(s.lock);
    const WaveOutServices* services = s.replaced != nullptr ? s.replaced : s.chosen;
    const MMRESULT r = services->open(device, deviceId, format, callback, callbackInstance, flags);
    if (r == MMSYSERR_NOERROR) s.devices[*device] = services;
    return r;
}

#define ZV_WAVEOUT_CALL(operation, member, ...)                                     \
    if (MMRESULT r = injected(WaveOutOperation::operation)) return r;                \
    const WaveOutServices* services = servicesOf(device);                           \
    return services == nullptr ? MMSYSERR_INVALHANDLE : services->member(__VA_ARGS__)

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
    ZV_WAVEOUT_CALL(Prepare, prepareHeader, device, header, size);
}
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
    ZV_WAVEOUT_CALL(Unprepare, unprepareHeader, device, header, size);
}
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size) {
    ZV_WAVEOUT_CALL(Write, write, device, header, size);
}
MMRESULT waveOutPause(HWAVEOUT device) { ZV_WAVEOUT_CALL(Pause, pause, device); }
MMRESULT waveOutRestart(HWAVEOUT device) { ZV_WAVEOUT_CALL(Restart, restart, device); }
MMRESULT waveOutReset(HWAVEOUT device) { ZV_WAVEOUT_CALL(Reset, reset, device); }

MMRESULT waveOutClose(HWAVEOUT device) {
    if (MMRESULT r = injected(WaveOutOperation::Close)) return r;
    const WaveOutServices* services = servicesOf(device);
    if (services == nullptr) return MMSYSERR_INVALHANDLE;
    const MMRESULT r = services->close(device);
    if (r == MMSYSERR_NOERROR) {
        CallState& s = state();
        std::lock_guard guard(s.lock);
        s.devices.erase(device);
    }
    return r;
}

#undef ZV_WAVEOUT_CALL

bool selectWaveOutDevice(const char* name) {
    if (name == nullptr) return false;
    const WaveOutServices* services = nullptr;
#if defined(_WIN32)
    // The system's own device: whatever the Windows sound settings name.
    if (std::string(name) == "waveout") services = &systemWaveOut();
#endif
    if (services == nullptr && selectSoftwareDevice(name)) services = &softwareWaveOut();
    if (services == nullptr) return false;
    CallState& s = state();
    std::lock_guard guard(s.lock);
    s.chosen = services;
    return true;
}

const WaveOutServices* replaceWaveOutServices(const WaveOutServices* services) {
    CallState& s = state();
    std::lock_guard guard(s.lock);
    const WaveOutServices* previous = s.replaced;
    s.replaced = services;
    return previous;
}

void failWaveOut(WaveOutOperation operation, long nth, MMRESULT result) {
    if (operation == WaveOutOperation::Count) return;
    CallState& s = state();
    std::lock_guard guard(s.lock);
    s.failures[static_cast<std::size_t>(operation)] = InjectedFailure{nth < 0 ? 0 : nth, result};
}

void clearWaveOutFailures() {
    CallState& s = state();
    std::lock_guard guard(s.lock);
    s.failures.fill(InjectedFailure{0, MMSYSERR_NOERROR});
}

int openWaveOutDevices() {
    CallState& s = state();
    std::lock_guard guard(s.lock);
    return static_cast<int>(s.devices.size());
}

}  // namespace zorvik::platform
