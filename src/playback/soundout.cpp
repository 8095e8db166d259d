// deviceOutputHandler: the output handler for the sound device. Open makes
// the stream and the play window, write decodes the first three buffers and
// opens the device, close releases everything.

#include <cstring>

#include "record/record.h"
#include "instance/convert.h"
#include "instance/instance.h"
#include "platform/memory.h"
#include "playback/play_window.h"
#include "playback/soundout.h"
#include "streams/handlers.h"

namespace zorvik {
namespace {

using namespace platform;

std::uint16_t openDevice(DcmpParamBlock* record, Instance& instance) {
    auto* stream = static_cast<DeviceStream*>(ZV_ALLOC(sizeof(DeviceStream)));
    if (stream == nullptr) return fail(record, DCMP_E_NO_MEMORY_OUTPUT_STREAM, sizeof(DeviceStream));
    stream->output.tag = kOutputStreamTag;
    instance.streams.outputStream = stream;
    stream->window = createPlayWindow(&instance);
    if (stream->window == 0) return fail(record, DCMP_E_NO_WINDOW, 0);
    return 0;
}

// Decodes into the buffer until it is full (92), the input has ended (221)
// or something fails; a read is made whenever the frame loop runs dry.
std::uint16_t fillBuffer(DcmpParamBlock* record, Instance& instance, DeviceStream& stream, int i) {
    std::uint16_t status = 0;
    while (status == 0) {
        InputStream& in = *instance.streams.inputStream;
        status = frameLoop(instance.core, record, in.data, in.position, in.valid, stream.buffers[i], stream.output.count,
                           stream.output.capacity);
        if (status == DCMP_S_NEED_INPUT) status = instance.streams.inputHandler(record, kCommandRead);
    }
    return status;
}

std::uint16_t startPlayback(DcmpParamBlock* record, Instance& instance, DeviceStream& stream) {
    // Write is sent once; a second start would orphan the buffers already with the device.
    if (stream.device != 0 || stream.headerMemory[0] != nullptr) return fail(record, DCMP_E_HAS_INSTANCE, 0);

    std::uint16_t status = 0;
    for (int i = 0; i < kDeviceBufferCount; ++i) {
        stream.headerMemory[i] = GlobalAlloc(kWaveHeaderFlags, kWaveHeaderBytes);
        if (stream.headerMemory[i] == nullptr) return fail(record, DCMP_E_NO_MEMORY_WAVE_HEADER, kWaveHeaderBytes);
        stream.headers[i] = static_cast<WAVEHDR*>(GlobalLock(stream.headerMemory[i]));
        if (stream.headers[i] == nullptr) return fail(record, DCMP_E_NO_MEMORY_WAVE_HEADER, kWaveHeaderBytes);
        stream.buffers[i] = static_cast<std::uint8_t*>(ZV_ALLOC(kDeviceBufferBytes));
        if (stream.buffers[i] == nullptr) return fail(record, DCMP_E_NO_MEMORY_SAMPLE_BUFFER, kDeviceBufferBytes);
        stream.output.count = 0;
        stream.output.capacity = kDeviceBufferBytes;
        if (status == 0) status = fillBuffer(record, instance, stream, i);
        WAVEHDR& header = *stream.headers[i];
        header.lpData = stream.buffers[i];
        header.dwUser = reinterpret_cast<DcmpAddress>(&instance);
        if (stream.output.count == 0) {
            // A buffer never goes to the device empty. Its two bytes are one
            // silent 16-bit sample, or two silent 8-bit ones (offset 128:
            // zero bytes would click).
            if (instance.streams.inputStream->sampleBytes == 1) std::memset(stream.buffers[i], 0x80, kSilentBufferBytes);
            stream.output.count = kSilentBufferBytes;
        }
        header.dwBufferLength = stream.output.count;
        if (status == DCMP_S_OUTPUT_FULL) status = 0;
    }

    const InputStream& in = *instance.streams.inputStream;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = in.channels;
    format.nSamplesPerSec = in.sampleRate;
    format.nAvgBytesPerSec = static_cast<std::uint32_t>(in.sampleBytes) * in.channels * in.sampleRate;
    format.nBlockAlign = in.blockAlign;
    format.wBitsPerSample = static_cast<std::uint16_t>(8 * in.sampleBytes);
    format.cbSize = 0;
    HWAVEOUT device = 0;
    const MMRESULT opened = waveOutOpen(&device, WAVE_MAPPER, &format, stream.window, 0, CALLBACK_WINDOW);
    if (opened != MMSYSERR_NOERROR) return fail(record, DCMP_E_DEVICE_OPEN, opened);
    stream.device = device;
    // A failure met while filling is not returned: playback starts with what was decoded.
    return 0;
}

std::uint16_t closeDevice(Instance& instance, DeviceStream& stream) {
    destroyPlayWindow(stream.window);
    stream.window = 0;
    // Normally the device has closed before tear-down. If it is still open
    // (the instance is torn down some other way), stop it first so that it
    // never plays or returns buffers that are about to be released.
    const bool stillOpen = stream.device != 0;
    if (stillOpen) waveOutReset(stream.device);
    for (int i = 0; i < kDeviceBufferCount; ++i) {
        if (stream.headerMemory[i] != nullptr) {
            if (stream.headers[i] != nullptr) waveOutUnprepareHeader(stream.device, stream.headers[i], kWaveHeaderBytes);
            GlobalUnlock(stream.headerMemory[i]);
            GlobalFree(stream.headerMemory[i]);
        }
        ZV_FREE(stream.buffers[i]);
    }
    if (stillOpen) waveOutClose(stream.device);
    stream.output.tag = 0;
    ZV_FREE(&stream);
    instance.streams.outputStream = nullptr;
    return 0;
}

}  // namespace

DeviceStream* deviceStreamOf(Instance* instance) {
    if (instance == nullptr || instance->streams.outputHandler != deviceOutputHandler) return nullptr;
    auto* stream = static_cast<DeviceStream*>(instance->streams.outputStream);
    return stream != nullptr && stream->output.tag == kOutputStreamTag ? stream : nullptr;
}

std::uint16_t deviceOutputHandler(DcmpParamBlock* record, std::uint16_t command) {
    Instance* instance = instanceOf(record);
    if (instance == nullptr) return fail(record, DCMP_E_INSTANCE_TAG, 0);
    if (instance->streams.tag != kInstanceTag) return fail(record, DCMP_E_INSTANCE_TAG, instance->streams.tag);
    if (command == kCommandOpen) return openDevice(record, *instance);
    if (command != kCommandWrite && command != kCommandClose) return fail(record, DCMP_E_OUTPUT_COMMAND, command);

    if (command == kCommandWrite && (instance->streams.inputStream == nullptr || instance->streams.inputStream->tag != kInputStreamTag))
        return fail(record, DCMP_E_INPUT_TAG, instance->streams.inputStream ? instance->streams.inputStream->tag : 0);
    auto* stream = static_cast<DeviceStream*>(instance->streams.outputStream);
    // Close after an open that could not even make the stream has nothing to do.
    if (stream == nullptr && command == kCommandClose) return 0;
    if (stream == nullptr || stream->output.tag != kOutputStreamTag)
        return fail(record, DCMP_E_OUTPUT_TAG, stream ? stream->output.tag : 0);
    if (command == kCommandWrite) return startPlayback(record, *instance, *stream);
    return closeDevice(*instance, *stream);
}

}  // namespace zorvik
