/*
 * Plays queued sound buffers through a chosen backend, with a worker thread for each open device.
 * softOpen makes the backend, enters the Device in the shared table and starts runWorker; the
 * other calls find the device by its handle and change its flags or queue under its lock, waking
 * the worker through one condition variable where it has to react. The worker gives up the lock
 * while the backend plays or drains, so other calls can get in meanwhile. Headers go from the
 * queue to current and back to the caller through returnHeader. The table lock and a device lock
 * are never held together.
 */
#include "platform/waveout.h"
#include "platform/waveout_services.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/waveout_backend.h"

namespace zorvik::platform {
namespace {

struct Device {
    HWAVEOUT handle = 0;
    HWND window = 0;                       // callback window, 0 for none
    std::unique_ptr<WaveBackend> backend;
    std::mutex lock;                       // guards everything below and the headers' dwFlags
    std::condition_variable changed;
    std::deque<WAVEHDR*> queue;            // written, not yet being played
    // Stays set from the moment a header leaves the queue until it is returned, the drain
    // included. Null, seen under the lock, therefore means that the worker is not inside the
    // backend; softReset and softClose rely on this.
    WAVEHDR* current = nullptr;            // being played by the worker
    bool paused = false;
    bool resetting = false;
    bool quitting = false;
    std::thread worker;
};

struct DeviceTable {
    std::mutex lock;
    std::map<HWAVEOUT, std::shared_ptr<Device>> devices;
    // Raised before each use, so the first device gets 1 and 0 stays free to mean none.
    HWAVEOUT lastHandle = 0;
    std::string choice;
};

#if ZORVIK_WITH_ALSA
constexpr const char* kDefaultDevice = "alsa";
#else
constexpr const char* kDefaultDevice = "null:realtime";
#endif

// Never destroyed, like the window registry.
DeviceTable& table() {
    static DeviceTable* instance = [] {
        auto* t = new DeviceTable;
        t->choice = kDefaultDevice;
        return t;
    }();
    return *instance;
}

// The shared pointer keeps the Device alive for the caller even if a close on another thread
// erases the table entry meanwhile.
std::shared_ptr<Device> findDevice(HWAVEOUT handle) {
    DeviceTable& t = table();
    std::lock_guard guard(t.lock);
    auto found = t.devices.find(handle);
    return found == t.devices.end() ? nullptr : found->second;
}

// Called with the device lock held.
void returnHeader(Device& device, WAVEHDR* header) {
    // Changed before the message is posted, so the window finds the header already done. The
    // prepared bit survives: 0x12 becomes 0x03, and the header can be written again without a new
    // prepare.
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    if (device.window != 0)
        postMessage(device.window, MM_WOM_DONE, device.handle, reinterpret_cast<LPARAM>(header));
}

void runWorker(Device& device) {
    std::unique_lock guard(device.lock);
    for (;;) {
        // quitting is tested apart from paused, so that a paused device can still be closed.
        device.changed.wait(guard, [&] { return device.quitting || (!device.paused && !device.queue.empty()); });
        if (device.quitting) return;
        WAVEHDR* header = device.queue.front();
        device.queue.pop_front();
        device.current = header;
        // A piece size of 0 would leave offset standing still and the loop below without end. With
        // pieces of 4096 bytes, a buffer of 10000 is played as 4096, 4096 and 1808; an empty
        // buffer skips the loop and is simply returned.
        const std::uint32_t piece = std::max<std::uint32_t>(1, device.backend->pieceBytes());
        std::uint32_t offset = 0;
        while (offset < header->dwBufferLength) {
            // A reset must end this wait too, or resetting a paused device would wait forever for
            // current to become null.
            device.changed.wait(guard, [&] { return !device.paused || device.resetting; });
            if (device.resetting) break;
            const std::uint32_t n = std::min(piece, header->dwBufferLength - offset);
            guard.unlock();
            device.backend->play(header->lpData + offset, n);
            guard.lock();
            offset += n;
        }
        // Only the last buffer waits to be heard in full; between queued buffers a drain would
        // hold up the next one.
        if (!device.resetting && device.queue.empty()) {
            guard.unlock();
            device.backend->drain();
            guard.lock();
        }
        // Posting and clearing current happen under one hold of the lock, so a window procedure
        // that closes the device on the last done message does not find current still set.
        returnHeader(device, header);
        device.current = nullptr;
        device.changed.notify_all();
    }
}

// Each prefix is cut off by its length: "capture:out.raw" gives the path "out.raw". The names must
// stay in step with selectSoftwareDevice; one that is unknown here makes softOpen fail.
std::unique_ptr<WaveBackend> makeBackend(const std::string& choice) {
    if (choice == "null") return makeNullBackend(false);
    if (choice == "null:realtime") return makeNullBackend(true);
    if (choice.rfind("capture:", 0) == 0) return makeCaptureBackend(choice.substr(8));
#if ZORVIK_WITH_ALSA
    if (choice == "alsa") return makeAlsaBackend("default");
    if (choice.rfind("alsa:", 0) == 0) return makeAlsaBackend(choice.substr(5));
#endif
    return nullptr;
}

bool validHeader(const WAVEHDR* header, UINT size) {
    return header != nullptr && size == sizeof(WAVEHDR) && header->lpData != nullptr;
}

MMRESULT softOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, std::uintptr_t callback,
                  std::uintptr_t /*callbackInstance*/, std::uint32_t flags) {
    if (device == nullptr || format == nullptr) return MMSYSERR_INVALPARAM;
    if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
    if (flags != 0 && flags != CALLBACK_WINDOW) return MMSYSERR_INVALFLAG;
    const HWND window = flags == CALLBACK_WINDOW ? static_cast<HWND>(callback) : 0;
    if (flags == CALLBACK_WINDOW && !isWindow(window)) return MMSYSERR_INVALPARAM;
    if (MMRESULT r = checkPcmFormat(*format)) return r;
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // A WebAssembly build without threads has no worker to play on (starting
    // one would abort it), so it has no device: a page plays through Web Audio.
    return MMSYSERR_BADDEVICEID;
#endif

    std::string choice;
    {
        std::lock_guard guard(table().lock);
        choice = table().choice;
    }
    auto opened = std::make_shared<Device>();
    opened->backend = makeBackend(choice);
    if (opened->backend == nullptr) return MMSYSERR_BADDEVICEID;
    // A failure up to this point leaves no table entry and no thread, so dropping the Device is
    // enough.
    if (MMRESULT r = opened->backend->open(*format)) return r;
    opened->window = window;
    {
        DeviceTable& t = table();
        std::lock_guard guard(t.lock);
        opened->handle = ++t.lastHandle;
        t.devices[opened->handle] = opened;
    }
    // A plain pointer will do for the worker, because softClose joins the thread before it lets go
    // of the Device.
    Device* raw = opened.get();
    opened->worker = std::thread([raw] { runWorker(*raw); });
    *device = opened->handle;
    if (window != 0) postMessage(window, MM_WOM_OPEN, opened->handle, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT softPrepare(HWAVEOUT handle, WAVEHDR* header, UINT size) {
    std::shared_ptr<Device> device = findDevice(handle);
    if (device == nullptr) return MMSYSERR_INVALHANDLE;
    if (!validHeader(header, size)) return MMSYSERR_INVALPARAM;
    std::lock_guard guard(device->lock);
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT softUnprepare(HWAVEOUT handle, WAVEHDR* header, UINT size) {
    std::shared_ptr<Device> device = findDevice(handle);
    if (device == nullptr) return MMSYSERR_INVALHANDLE;
    if (!validHeader(header, size)) return MMSYSERR_INVALPARAM;
    std::lock_guard guard(device->lock);
    if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT softWrite(HWAVEOUT handle, WAVEHDR* header, UINT size) {
    std::shared_ptr<Device> device = findDevice(handle);
    if (device == nullptr) return MMSYSERR_INVALHANDLE;
    if (!validHeader(header, size)) return MMSYSERR_INVALPARAM;
    std::lock_guard guard(device->lock);
    if ((header->dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
    // Queued twice, one header would be returned while its second entry was still waiting.
    if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    device->queue.push_back(header);
    device->changed.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT softPause(HWAVEOUT handle) {
    std::shared_ptr<Device> device = findDevice(handle);
    if (device == nullptr) return MMSYSERR_INVALHANDLE;
    std::lock_guard guard(device->lock);
    device->paused = true;
    return MMSYSERR_NOERROR;
}

MMRESULT softRestart(HWAVEOUT handle) {
    std::shared_ptr<Device> device = findDevice(handle);
    if (device == nullptr) return MMSYSERR_INVALHANDLE;
    std::lock_guard guard(device->lock);
    device->paused = false;
    device->changed.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT softReset(HWAVEOUT handle) {
    std::shared_ptr<Device> device = findDevice(handle);
    if (device == nullptr) return MMSYSERR_INVALHANDLE;
    std::unique_lock guard(device->lock);
    // While this is set, the worker returns headers without playing them. If not paused, it may
    // empty the queue itself before this call gets the lock back; if paused, it stops after the
    // current one and the loop below returns the rest. The order is the same either way.
    device->resetting = true;
    device->changed.notify_all();
    // The worker hands back the header it is playing first, keeping the order.
    device->changed.wait(guard, [&] { return device->current == nullptr; });
    for (WAVEHDR* header : device->queue) returnHeader(*device, header);
    device->queue.clear();
    device->backend->discard();
    device->resetting = false;
    return MMSYSERR_NOERROR;
}

MMRESULT softClose(HWAVEOUT handle) {
    std::shared_ptr<Device> device = findDevice(handle);
    if (device == nullptr) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard guard(device->lock);
        if (device->current != nullptr || !device->queue.empty()) return WAVERR_STILLPLAYING;
        device->quitting = true;
        device->changed.notify_all();
    }
    // Joined without the lock, which the worker needs to see quitting and leave.
    device->worker.join();
    device->backend->close();
    {
        DeviceTable& t = table();
        std::lock_guard guard(t.lock);
        t.devices.erase(handle);
    }
    if (device->window != 0) postMessage(device->window, MM_WOM_CLOSE, handle, 0);
    return MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT checkPcmFormat(const WAVEFORMATEX& f) {
    const bool shapeOk = f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
                         (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec != 0 &&
                         f.nSamplesPerSec <= 192000;
    if (!shapeOk) return WAVERR_BADFORMAT;
    // For 16-bit stereo at 44100 Hz this is 2 * 16 / 8 = 4 bytes, so the format must state 176400
    // bytes per second. The rate limit above keeps the product far below 32 bits.
    const std::uint32_t frameBytes = f.nChannels * f.wBitsPerSample / 8u;
    if (f.nBlockAlign != frameBytes || f.nAvgBytesPerSec != frameBytes * f.nSamplesPerSec) return WAVERR_BADFORMAT;
    return MMSYSERR_NOERROR;
}

bool selectSoftwareDevice(const char* name) {
    if (name == nullptr) return false;
    const std::string choice = name;
    // The length tests refuse a bare prefix: "capture:" alone has exactly 8 characters. A refused
    // name leaves the earlier choice in place.
    const bool known = choice == "null" || choice == "null:realtime" ||
                       (choice.rfind("capture:", 0) == 0 && choice.size() > 8)
#if ZORVIK_WITH_ALSA
                       || choice == "alsa" || (choice.rfind("alsa:", 0) == 0 && choice.size() > 5)
#endif
        ;
    if (!known) return false;
    std::lock_guard guard(table().lock);
    table().choice = choice;
    return true;
}

const WaveOutServices& softwareWaveOut() {
    // Filled by position. Several of these functions share a signature, so swapping two of them
    // would still compile.
    static constexpr WaveOutServices services{softOpen,  softPrepare, softUnprepare, softWrite,
                                              softPause, softRestart, softReset,     softClose};
    return services;
}

}  // namespace zorvik::platform
