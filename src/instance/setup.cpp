// Creating an instance: validation of the record, the instance itself, the
// input and output streams, the decoder core, the start event and the
// optional segment of the input file.
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include "record/record.h"
#include "instance/instance.h"
#include "instance/pcm_convert.h"
#include "platform/memory.h"
#include "streams/fileio.h"
#include "streams/handlers.h"
#include "streams/stream_checks.h"

namespace zorvik {
namespace {

// The last two are 16.16 fixed-point forms of 11127.27 and 22254.55 Hz; a rate
// field is compared with these as a plain integer.
constexpr std::array<std::uint32_t, 8> kAcceptedRates = {8000,  11025, 16000,      22050,
                                                         32000, 44100, 729236945u, 1458473891u};

// What a failed instance allocation reports, whatever the instance's size.
constexpr std::uint32_t kInstanceRequestDetail = 1080;

bool isAcceptedRate(std::uint32_t rate) {
    for (const std::uint32_t accepted : kAcceptedRates) {
        if (rate == accepted) return true;
    }
    return false;
}

// Each range is checked as "above the top, else not at or above the bottom",
// so that a NaN is refused with the second code instead of passing both.
std::uint16_t validatePitchAndSpeed(DcmpParamBlock* record) {
    const float timeScale = record->timeScale;
    if (timeScale > 5.0f) return fail(record, DCMP_E_TIME_SCALE_HIGH, 0);
    if (!(timeScale >= 0.2f)) return fail(record, DCMP_E_TIME_SCALE_LOW, 0);
    if (record->monotoneSwitch != 0) {
        const float pitch = record->monotonePitch;
        if (pitch > 400.0f) return fail(record, DCMP_E_MONOTONE_HIGH, 0);
        if (!(pitch >= 70.0f)) return fail(record, DCMP_E_MONOTONE_LOW, 0);
    } else {
        const float shift = record->pitchShift;
        if (shift > 24.0f) return fail(record, DCMP_E_PITCH_SHIFT_HIGH, 0);
        if (!(shift >= -24.0f)) return fail(record, DCMP_E_PITCH_SHIFT_LOW, 0);
    }
    return DCMP_OK;
}

std::uint16_t validate(DcmpParamBlock* record) {
    const std::uint32_t type = record->inputType;
    const bool compressed = DCMP_TYPE_COMPRESSED(type) != 0;
    const bool headerless = DCMP_TYPE_FORMAT(type) == DCMP_FORMAT_RAW;
    if (compressed) {
        if (const std::uint16_t s = validatePitchAndSpeed(record); s != DCMP_OK) return s;
    }

    const std::uint16_t sampleBytes = record->inputSampleBytes;
    if (sampleBytes != 0) {
        if (!headerless) return fail(record, DCMP_E_SAMPLE_BYTES_WITH_HEADER, sampleBytes);
        if (compressed) return fail(record, DCMP_E_SAMPLE_BYTES_FOR_COMPRESSED, sampleBytes);
        if (sampleBytes > 2) return fail(record, DCMP_E_INPUT_SAMPLE_BYTES, sampleBytes);
    } else if (headerless && !compressed) {
        return fail(record, DCMP_E_NO_INPUT_SAMPLE_BYTES, 0);
    }
    if (record->outputSampleBytes >= 3) return fail(record, DCMP_E_OUTPUT_SAMPLE_BYTES, record->outputSampleBytes);
    if (record->reserved100 != 0) return fail(record, DCMP_E_RESERVED_FIELD, record->reserved100);

    const std::uint32_t rate = record->inputSampleRate;
    if (rate != 0) {
        if (!headerless) return fail(record, DCMP_E_RATE_WITH_HEADER, rate);
        if (compressed) return fail(record, DCMP_E_RATE_FOR_COMPRESSED, rate);
        if (!isAcceptedRate(rate)) return fail(record, DCMP_E_INPUT_RATE, rate);
    } else if (headerless && !compressed) {
        return fail(record, DCMP_E_NO_INPUT_SAMPLE_RATE, 0);
    }
    const std::uint32_t outputRate = record->outputSampleRate;
    if (outputRate != 0 && !isAcceptedRate(outputRate)) return fail(record, DCMP_E_OUTPUT_RATE, outputRate);
    return DCMP_OK;
}

std::uint16_t createInstance(DcmpParamBlock* record, Instance*& instance) {
    instance = static_cast<Instance*>(ZV_ALLOC(sizeof(Instance)));
    if (instance == nullptr) return fail(record, DCMP_E_NO_MEMORY_INSTANCE, kInstanceRequestDetail);
    linkStreams(*instance, record);
    instance->notify = reinterpret_cast<DcmpNotifyRoutine>(record->notifyRoutine);
    instance->core.coreBuilt = 0;
    record->instance = reinterpret_cast<DcmpAddress>(instance);
    return DCMP_OK;
}

std::uint16_t openInput(DcmpParamBlock* record, Instance* instance) {
    instance->streams.inputHandler = chooseInputHandler(record->inputType);
    if (instance->streams.inputHandler == nullptr) return fail(record, DCMP_E_INPUT_TYPE, record->inputType);
    return instance->streams.inputHandler(record, kCommandOpen);
}

float pitchMappingTarget(const DcmpPitchMapping* mapping) {
    float target = 0.0f;
    std::memcpy(&target, reinterpret_cast<const std::uint8_t*>(mapping) + offsetof(DcmpPitchMapping, targetMeanPitch),
                sizeof target);
    return target;
}

std::uint16_t buildDecoderCore(DcmpParamBlock* record, Instance* instance) {
    DecoderCore& core = instance->core;
    core.monotoneSwitch = record->monotoneSwitch;
    core.pitchShift = record->pitchShift;
    core.monotonePitch = record->monotonePitch;
    core.timeScale = record->timeScale;
    core.pitchMapping = addressAs<const DcmpPitchMapping>(record->pitchMapping);
    if (core.pitchMapping != nullptr) {
        const float target = pitchMappingTarget(core.pitchMapping);
        if (target != 0.0f) core.pitchOffset = core.stream.pitchMean - target;
    }
    // A 501 from construction already carries the inner status as detail.
    if (const std::uint16_t s = createCore(record, kModeDecode); s != DCMP_OK) {
        return s == DCMP_E_CORE ? s : fail(record, DCMP_E_CORE, s);
    }
    const bool pitchEffect = record->monotoneSwitch != 0 || record->pitchShift != 0.0f || record->pitchMapping != 0;
    if (core.stream.codecId == kCodec8k && pitchEffect) return fail(record, DCMP_E_PITCH_EFFECT_AT_SETUP, kCodec8k);
    return DCMP_OK;
}

std::uint16_t reportStart(DcmpParamBlock* record, Instance* instance) {
    const bool device = DCMP_TYPE_MEDIUM(record->outputType) == DCMP_MEDIUM_DEVICE;
    instance->startEvent = device ? DCMP_EVENT_PLAY_START : DCMP_EVENT_CONVERT_START;
    const std::uint16_t answer = reportEvent(instance, instance->startEvent);
    if (answer != 0) return fail(record, DCMP_E_STOPPED, answer);
    return DCMP_OK;
}

std::uint16_t openOutput(DcmpParamBlock* record, Instance* instance, std::uint16_t incremental) {
    instance->streams.outputHandler = chooseOutputHandler(record->outputType);
    if (instance->streams.outputHandler == nullptr) return fail(record, DCMP_E_OUTPUT_TYPE, record->outputType);
    if (const std::uint16_t s = instance->streams.outputHandler(record, kCommandOpen); s != DCMP_OK) return s;
    if (const std::uint16_t s = checkOutputStream(record, &instance->streams); s != DCMP_OK) return s;
    // The sound device keeps a stream object of its own layout, and it only
    // ever plays whole jobs: it has no incremental flag to set.
    if (DCMP_TYPE_MEDIUM(record->outputType) != DCMP_MEDIUM_DEVICE) outputStreamOf(instance)->incremental = incremental;
    return DCMP_OK;
}

std::uint16_t positionAtSegment(DcmpParamBlock* record, Instance* instance) {
    const DcmpAddress address = recordSegment(record);
    if (address == 0 || DCMP_TYPE_MEDIUM(record->inputType) != DCMP_MEDIUM_FILE) return DCMP_OK;
    if (const std::uint16_t s = checkInputStream(record, &instance->streams); s != DCMP_OK) return s;
    DcmpSegment segment;
    std::memcpy(&segment, addressAs<const void>(address), sizeof segment);
    if (segment.version != DCMP_SEGMENT_VERSION) return fail(record, DCMP_E_SEGMENT_VERSION, segment.version);
    if (segment.size != DCMP_SEGMENT_SIZE) return fail(record, DCMP_E_SEGMENT_SIZE, DCMP_SEGMENT_SIZE);

    InputStream& stream = *instance->streams.inputStream;
    FileStream* file = stream.file;
    // A bit offset of 8 or more carries its whole bytes into the byte offset,
    // so that the frame loop always starts within a byte.
    const std::uint64_t first = std::uint64_t{segment.firstByte} + segment.bitOffset / 8;
    const std::uint64_t start = stream.dataOffset + first;
    const std::uint64_t end = stream.dataOffset + std::uint64_t{segment.endByte};
    instance->core.bitOffset = static_cast<std::uint16_t>(segment.bitOffset % 8);

    if (start > static_cast<std::uint64_t>(LONG_MAX) || start > UINT32_MAX) return fail(record, DCMP_E_SEEK, EOVERFLOW);
    errno = 0;
    if (std::fseek(file->handle, static_cast<long>(start), SEEK_SET) != 0) {
        return fail(record, DCMP_E_SEEK, static_cast<std::uint32_t>(errno));
    }
    file->totalRead = static_cast<std::uint32_t>(start);
    stream.dataEnd = end > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(end);

    errno = 0;
    const std::uint16_t s = fillFile(file, file->capacity + 1);
    stream.data = file->buffer;
    stream.valid = file->valid;
    stream.atEnd = file->atEnd;
    if (s != DCMP_OK) return s;
    if (stream.valid == 0) return fail(record, DCMP_E_READ, static_cast<std::uint32_t>(errno));
    stream.position = 0;
    // The fresh bytes get the same sample-order conversion as any fill.
    convertInputSamples(record, stream, stream.data, stream.valid);
    return DCMP_OK;
}

}  // namespace

std::uint16_t setUp(DcmpParamBlock* record, std::uint16_t incremental) {
    if (record == nullptr) return DCMP_E_NO_RECORD;
    if (!isAcceptedRecordSize(record->recordSize)) return DCMP_E_RECORD_SIZE;
    // Checked whatever the record's size: a short record skips the checks
    // of its values, not the one that keeps two jobs apart. Nothing of the
    // job that holds the record is touched.
    if (record->instance != 0) return fail(record, DCMP_E_HAS_INSTANCE, 0);
    // Older, shorter records are taken as they are, without validation.
    if (isCurrentRecord(record)) {
        if (const std::uint16_t s = validate(record); s != DCMP_OK) return s;
    }

    Instance* instance = nullptr;
    if (const std::uint16_t s = createInstance(record, instance); s != DCMP_OK) return s;
    if (const std::uint16_t s = openInput(record, instance); s != DCMP_OK) return s;
    if (DCMP_TYPE_COMPRESSED(record->inputType)) {
        if (const std::uint16_t s = buildDecoderCore(record, instance); s != DCMP_OK) return s;
    } else if (const std::uint16_t s = preparePcmConversion(record, *instance, incremental); s != DCMP_OK) {
        return s;
    }
    if (const std::uint16_t s = reportStart(record, instance); s != DCMP_OK) return s;
    if (const std::uint16_t s = openOutput(record, instance, incremental); s != DCMP_OK) return s;

    if (record->outputSampleRate == 0) record->outputSampleRate = instance->core.stream.outputSampleRate;
    if (record->outputSampleBytes == 0) record->outputSampleBytes = instance->core.stream.bytesPerSample;

    if (const std::uint16_t s = positionAtSegment(record, instance); s != DCMP_OK) return s;
    // Without an effect state voice effects do nothing; set-up goes on.
    instance->effects = createEffectState();
    return DCMP_OK;
}

}  // namespace zorvik
