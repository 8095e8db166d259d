// The whole-job and incremental conversion calls.
#include "record/record.h"
#include "instance/convert.h"
#include "instance/instance.h"
#include "platform/fp_environment.h"
#include "streams/handlers.h"
#include "zorvik/dcmp.h"

namespace zorvik {
namespace {

// The detail of 130: the record's address (its low 32 bits on 64-bit targets).
std::uint32_t recordAddress(const DcmpParamBlock* record) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(record));
}

// The media a job reads and writes are those it was set up with: a caller who
// changes the record's type codes later must not make the streams take a file
// name for a buffer, or a buffer of ours for the caller's.
bool readsCallerBuffer(const Instance& instance) { return instance.streams.inputStream->callerBuffer != 0; }
bool writesCallerBuffer(Instance& instance) {
    // The sound device's stream begins with a plain OutputStream, flag 0.
    return outputStreamOf(&instance)->callerBuffer != 0;
}

std::uint16_t checkTags(DcmpParamBlock* record, Instance* instance) {
    if (instance->streams.tag != kInstanceTag) return fail(record, DCMP_E_INSTANCE_TAG, instance->streams.tag);
    const InputStream* input = instance->streams.inputStream;
    if (input == nullptr || input->tag != kInputStreamTag) {
        return fail(record, DCMP_E_INPUT_TAG, input != nullptr ? input->tag : 0);
    }
    if (outputTagOf(instance) != kOutputStreamTag) return fail(record, DCMP_E_OUTPUT_TAG, outputTagOf(instance));
    return 0;
}

// Hands the caller's current buffers to the streams. Only media that are the
// caller's buffers take them from the record: a file or routine stream keeps
// its own buffer and count, which the record's fields do not describe.
void takeCurrentBuffers(DcmpParamBlock* record, Instance* instance) {
    InputStream& input = *instance->streams.inputStream;
    if (readsCallerBuffer(*instance)) {
        input.data = addressAs<std::uint8_t>(record->inputSource);
        input.capacity = input.valid = record->inputLength;
        // A position past the bytes given would make the frame loop read beyond them.
        input.position = record->inputPosition < input.valid ? record->inputPosition : input.valid;
        input.atEnd = 0;
    }
    record->framesRemaining = 65535;
    if (writesCallerBuffer(*instance)) {
        takeOutputBuffer(*outputStreamOf(instance), addressAs<std::uint8_t>(record->outputTarget),
                         record->outputCapacity, record->outputCount);
    }
}

void reportPositions(DcmpParamBlock* record, Instance* instance) {
    record->inputPosition = instance->streams.inputStream->position;
    record->outputCount = outputStreamOf(instance)->count;
}

// The body of the four whole-job exports.
std::uint16_t wholeJob(DcmpParamBlock* record) {
    const platform::LibraryFpScope fp;
    // A record that holds another job is refused by set-up (162), and that
    // job goes on untouched: only an instance this call made is torn down.
    const bool busy = holdsInstance(record);
    std::uint16_t status = setUp(record, 0);
    if (status == 0) status = convertDriver(record);
    // A conversion that succeeded but whose output could not be finished
    // (the last write or the close failed) has failed.
    // Only an instance is torn down, so that a failed set-up keeps its detail.
    if (!busy && holdsInstance(record)) {
        const std::uint16_t closed = tearDown(record);
        if (status == 0) status = closed;
    }
    if (status == 0) setDetail(record, 0);
    return status;
}

}  // namespace
}  // namespace zorvik

using namespace zorvik;

uint16_t DCMP_STDCALL dcmpZorvikDecompress(DcmpParamBlock* record) { return wholeJob(record); }
uint16_t DCMP_STDCALL dcmpQelFileToFile(DcmpParamBlock* record) { return wholeJob(record); }
uint16_t DCMP_STDCALL dcmpQelBufferToFile(DcmpParamBlock* record) { return wholeJob(record); }
uint16_t DCMP_STDCALL dcmpQelFileToBuffer(DcmpParamBlock* record) { return wholeJob(record); }

// A failed set-up leaves no instance behind: a half-opened one (an output
// that could not be created, say) would let Convert report success without
// an output and Free finish a stream that was never opened. Set-up's status
// and detail are what the caller gets.
uint16_t DCMP_STDCALL dcmpQelInit(DcmpParamBlock* record) {
    const platform::LibraryFpScope fp;
    const bool busy = holdsInstance(record);  // refused with 162 and left as it is
    if (const std::uint16_t status = setUp(record, 1); status != 0) {
        if (!busy && holdsInstance(record)) {
            const std::uint32_t detail = record->detail;
            tearDown(record);
            record->detail = detail;
        }
        return status;
    }
    Instance* instance = instanceOf(record);
    if (instance == nullptr) return fail(record, DCMP_E_NO_INSTANCE, 0);
    if (const std::uint16_t status = checkTags(record, instance); status != 0) return status;
    reportPositions(record, instance);
    return 0;
}

uint16_t DCMP_STDCALL dcmpQelConvert(DcmpParamBlock* record) {
    const platform::LibraryFpScope fp;
    if (record == nullptr) return DCMP_E_NO_INSTANCE;
    Instance* instance = instanceOf(record);
    if (instance == nullptr) return fail(record, DCMP_E_NO_INSTANCE, recordAddress(record));
    if (const std::uint16_t status = checkTags(record, instance); status != 0) return status;
    // A playing record is refused before anything of it is touched: its
    // positions and frame count belong to the playback.
    if (isPlayback(record, *instance)) return fail(record, DCMP_E_DEVICE_OUTPUT, record->outputType);
    takeCurrentBuffers(record, instance);
    DecoderCore& core = instance->core;
    core.monotoneSwitch = record->monotoneSwitch;
    core.pitchShift = record->pitchShift;
    core.monotonePitch = record->monotonePitch;
    core.timeScale = record->timeScale;
    // Each buffer behind a stream header starts on a byte boundary.
    if (DCMP_TYPE_MEDIUM(record->inputType) == DCMP_MEDIUM_STREAM_BUFFERS) core.bitOffset = 0;

    std::uint16_t status = convertDriver(record);
    if (status == DCMP_S_BUFFER_FULL) {
        outputStreamOf(instance)->finished = 1;
        status = 0;
    }
    if (writesCallerBuffer(*instance)) {
        settleOutputSamples(record, *outputStreamOf(instance));
    }
    reportPositions(record, instance);
    return status;
}

uint16_t DCMP_STDCALL dcmpQelFree(DcmpParamBlock* record) {
    const platform::LibraryFpScope fp;
    if (record == nullptr) return DCMP_E_NO_INSTANCE;
    Instance* instance = instanceOf(record);
    if (instance == nullptr) return fail(record, DCMP_E_NO_INSTANCE, recordAddress(record));
    if (instance->streams.tag != kInstanceTag) return fail(record, DCMP_E_INSTANCE_TAG, instance->streams.tag);
    // An instance whose set-up failed half-way has no streams to take buffers
    // into, but must still be released: otherwise it could never be freed.
    const bool streamsIntact = instance->streams.inputStream != nullptr && instance->streams.inputStream->tag == kInputStreamTag &&
                               outputTagOf(instance) == kOutputStreamTag;
    if (streamsIntact) {
        takeCurrentBuffers(record, instance);
        reportPositions(record, instance);
    }
    return tearDown(record);
}
