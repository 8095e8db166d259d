// The play window's procedure: the play pump.
//
// The drain count is 0 while the stream plays. Once the stream has ended,
// or playback must be wound up, it counts the buffers that come back; the
// device is reset and closed when it reaches kDrainComplete, which is when
// every buffer still with the device has returned. After a normal end that
// is the last buffer queued plus three completions.
#include "playback/play_window.h"

#include "record/record.h"
#include "instance/convert.h"
#include "instance/instance.h"
#include "platform/fp_environment.h"
#include "platform/attach.h"
#include "platform/waveout.h"
#include "playback/soundout.h"
#include "streams/handlers.h"

namespace zorvik {
namespace {

using namespace platform;

// A refill that fails in this many consecutive completions ends the stream:
// one bad frame is skipped over, a failure that persists would otherwise
// keep playback going forever.
constexpr std::uint16_t kRefillFailuresToEnd = 2;

void reportPlayEvent(Instance& instance, std::uint32_t event) {
    DcmpParamBlock* record = instance.streams.record;
    storeLastEvent(record, event);
    if (instance.notify != nullptr) callApplication(instance.notify, 0, event, record);
}

// The device's close message then tears the instance down. A device that
// refuses to close would never send it, so the instance is torn down here
// instead (the device holds no buffer after the reset). Either way the
// caller must not touch the instance afterwards.
void resetAndClose(Instance& instance, DeviceStream& stream) {
    waveOutReset(stream.device);
    if (waveOutClose(stream.device) == MMSYSERR_NOERROR) return;
    setDetail(instance.streams.record, DCMP_E_DEVICE_REQUEST);
    reportPlayEvent(instance, DCMP_EVENT_DEVICE_FAILED);
    tearDownInstance(instance);
}

void failStart(Instance& instance, DeviceStream& stream, std::uint32_t detail) {
    setDetail(instance.streams.record, detail);
    reportPlayEvent(instance, DCMP_EVENT_PLAY_FAILED);
    // Buffers already queued come back from the reset: they only count. The
    // reset also lets the close go through, which it would refuse while a
    // buffer is queued, leaving the instance alive for good.
    instance.drainCount = 1;
    resetAndClose(instance, stream);
}

void onOpen(Instance& instance, DeviceStream& stream) {
    for (WAVEHDR* header : stream.headers) {
        const std::uint32_t length = header->dwBufferLength;
        header->dwBufferLength = kDeviceBufferBytes;
        const MMRESULT prepared = waveOutPrepareHeader(stream.device, header, kWaveHeaderBytes);
        header->dwBufferLength = length;
        if (prepared != MMSYSERR_NOERROR) return failStart(instance, stream, DCMP_E_DEVICE_PREPARE);
    }
    for (WAVEHDR* header : stream.headers)
        if (waveOutWrite(stream.device, header, kWaveHeaderBytes) != MMSYSERR_NOERROR)
            return failStart(instance, stream, DCMP_E_DEVICE_REQUEST);
}

void onDone(Instance& instance, DeviceStream& stream, WAVEHDR* header) {
    if (instance.drainCount != 0) {
        instance.drainCount += 1;
        if (instance.drainCount == kDrainComplete) resetAndClose(instance, stream);
        return;
    }
    bool ours = false;
    for (WAVEHDR* h : stream.headers) ours = ours || h == header;
    if (!ours) return;

    DcmpParamBlock* record = instance.streams.record;
    stream.output.count = 0;
    stream.output.capacity = kDeviceBufferBytes;
    // A stop asked for while the first buffers were filled is honoured too.
    if (instance.core.stopRequest != 0) {
        instance.drainCount += 1;
        resetAndClose(instance, stream);
        return;
    }
    std::uint16_t result;
    do {
        InputStream& in = *instance.streams.inputStream;
        result = frameLoop(instance.core, record, in.data, in.position, in.valid, header->lpData, stream.output.count,
                           stream.output.capacity);
        if (instance.core.stopRequest != 0) {
            instance.drainCount += 1;
            resetAndClose(instance, stream);
            return;
        }
        if (result == DCMP_S_NEED_INPUT) result = instance.streams.inputHandler(record, kCommandRead);
        if (result == DCMP_S_ROUTINE_PAUSE) {
            if (waveOutPause(stream.device) != MMSYSERR_NOERROR) {
                instance.drainCount += 1;
                setDetail(record, DCMP_E_DEVICE_REQUEST);
                reportPlayEvent(instance, DCMP_EVENT_DEVICE_FAILED);
            }
            result = DCMP_S_OUTPUT_FULL;
        }
    } while (result == 0);

    if (result != DCMP_S_OUTPUT_FULL && result != DCMP_S_END_OF_INPUT) {
        setDetail(record, result);
        stream.refillFailures += 1;
    } else {
        stream.refillFailures = 0;
    }
    const bool ended = record->framesRemaining == 0 || result == DCMP_S_END_OF_INPUT ||
                       stream.refillFailures >= kRefillFailuresToEnd;
    // A failed pause has already started the wind-up with this buffer as the
    // last one; the end of the stream does not count it twice.
    if (ended && instance.drainCount == 0) instance.drainCount = 1;

    header->dwBufferLength = stream.output.count;
    if (waveOutWrite(stream.device, header, kWaveHeaderBytes) != MMSYSERR_NOERROR) {
        // This buffer stays here, so only the other two come back: wind up
        // with them.
        instance.drainCount = kDrainComplete - (kDeviceBufferCount - 1);
        setDetail(record, DCMP_E_DEVICE_REQUEST);
        reportPlayEvent(instance, DCMP_EVENT_DEVICE_FAILED);
    }
}

// The window's own instance, never whatever the record holds now.
void onClose(Instance& instance, DeviceStream& stream) {
    stream.device = 0;
    tearDownInstance(instance);  // destroys this window among everything else
}

}  // namespace

HWND createPlayWindow(Instance* instance) {
    setPlayWindowProcedure(playWindowProc);
    const HWND window =
        createWindow(0, kPlayWindowClass, "", 0, 0, 0, 0, 0, 0, nullptr, libraryModule(), nullptr);
    if (window != 0) setWindowLong(window, 0, reinterpret_cast<LONG_PTR>(instance));
    return window;
}

void destroyPlayWindow(HWND window) {
    if (window != 0) destroyWindow(window);
}

LRESULT playWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const LibraryFpScope fp;  // an entry: the application's message loop calls it
    if (message != MM_WOM_OPEN && message != MM_WOM_DONE && message != MM_WOM_CLOSE)
        return defWindowProc(window, message, wParam, lParam);
    auto* instance = reinterpret_cast<Instance*>(getWindowLong(window, 0));
    if (instance == nullptr || instance->streams.tag != kInstanceTag) return 0;
    DeviceStream* stream = deviceStreamOf(instance);
    if (stream == nullptr || stream->device == 0 || static_cast<HWAVEOUT>(wParam) != stream->device) return 0;
    // The window works for its own instance, whatever the record holds now.
    const RecordNamesInstance named(*instance);
    if (message == MM_WOM_OPEN) onOpen(*instance, *stream);
    if (message == MM_WOM_DONE) onDone(*instance, *stream, reinterpret_cast<WAVEHDR*>(lParam));
    if (message == MM_WOM_CLOSE) onClose(*instance, *stream);
    return 0;
}

}  // namespace zorvik
