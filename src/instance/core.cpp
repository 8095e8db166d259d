// Decoder core construction and release. Every buffer that decoding and
// synthesis use is allocated here, zero-filled, once per instance.
#include "instance/core.h"

#include "record/record.h"
#include "instance/instance.h"
#include "platform/memory.h"
#include "platform/processor.h"

namespace zorvik {
namespace {

constexpr std::uint8_t kFieldWidthTable[kFieldCount] = {4, 8, 6, 3, 4, 4, 4, 4, 4, 3, 3, 3, 3, 1};
constexpr std::uint16_t kUnknownMode = 1;  // createCore asked for a mode other than decoding

// Allocates `count` zero-filled objects unless the pointer already holds some.
template <typename T>
bool allocateOnce(T*& block, std::size_t count = 1) {
    if (block == nullptr) block = static_cast<T*>(ZV_ALLOC(sizeof(T) * count));
    return block != nullptr;
}

template <typename T>
void releaseBlock(T*& block) {
    if (block != nullptr) ZV_FREE(block);
    block = nullptr;
}

std::uint16_t codecForRate(std::uint32_t rate) {
    auto near = [rate](std::uint32_t nominal) {
        const std::int64_t difference = static_cast<std::int64_t>(rate) - nominal;
        return difference > -100 && difference < 100;
    };
    if (near(22050)) return kCodec22k;
    if (near(11025)) return kCodec11k;
    if (near(8000)) return kCodec8k;
    return rate >= 22050 ? kCodec22k : kCodec11k;
}

std::uint16_t methodForProcessor(std::uint32_t family, DcmpParamBlock* record) {
    switch (family) {
        case 386: return 2;
        case 486: return 3;
        case 586: return 1;
        default: setDetail(record, 0); return 3;
    }
}

std::uint16_t buildSynthState(DecoderCore& core) {
    if (!allocateOnce(core.synth)) return DCMP_E_NO_MEMORY_SYNTH_STATE;
    SynthState& synth = *core.synth;
    if (!allocateOnce(synth.index)) return DCMP_E_NO_MEMORY_INDEX_RECORD;
    initIndexRecord(*synth.index);
    if (!allocateOnce(synth.buffers)) return DCMP_E_NO_MEMORY_SYNTH_BUFFERS;
    initEnvelopeState(synth.buffers->envelope);
    initOscillatorState(synth.buffers->oscillator);
    if (!allocateOnce(synth.noiseBank) || !initNoiseBank(*synth.noiseBank)) return DCMP_E_NO_MEMORY_NOISE_BANK;
    // The period-waveform state has no code of its own: it is part of the
    // synthesis state.
    if (!allocateOnce(synth.wave)) return DCMP_E_NO_MEMORY_SYNTH_STATE;
    initWaveSynthState(*synth.wave, core.sampleRate);
    if (!allocateOnce(synth.fixed)) return DCMP_E_NO_MEMORY_FIXED_HARMONICS;
    initFixedHarmonicState(*synth.fixed);
    return 0;
}

}  // namespace

std::uint16_t createCore(DcmpParamBlock* record, std::uint16_t mode) {
    Instance* instance = record != nullptr ? instanceOf(record) : nullptr;
    if (instance == nullptr) return fail(record, DCMP_E_INSTANCE_TAG, 0);
    if (instance->streams.tag != kInstanceTag) return fail(record, DCMP_E_INSTANCE_TAG, instance->streams.tag);
    InputStream* input = instance->streams.inputStream;
    if (input == nullptr || input->tag != kInputStreamTag) {
        return fail(record, DCMP_E_INPUT_TAG, input != nullptr ? input->tag : 0);
    }
    if (mode != kModeDecode) return fail(record, kUnknownMode, mode);

    DecoderCore& core = instance->core;
    std::uint16_t method = recordSynthesisMethod(record);
    if (method == 0) {
        method = methodForProcessor(platform::processorFamily(), record);
        storeSynthesisMethod(record, method);
    }
    core.synthesisMethod = method;

    if (record->outputSampleRate != 0) core.stream.outputSampleRate = record->outputSampleRate;
    core.stream.bytesPerSample = record->outputSampleBytes != 0 ? record->outputSampleBytes : 2;
    // Both sample sizes of the input stream: the output headers and the sound
    // device take the block alignment from it.
    input->sampleBytes = core.stream.bytesPerSample;
    input->blockAlign = core.stream.bytesPerSample;
    core.stream.channels = 1;
    // The decoded speech is mono whatever a WAVE header of the compressed
    // input claims; the output headers take their channel count from here.
    input->channels = core.stream.channels;
    core.mode = kModeDecode;

    if (const std::uint16_t status = buildCore(core); status != 0) return fail(record, DCMP_E_CORE, status);
    if (core.stream.outputSampleRate == 0) core.stream.outputSampleRate = core.stream.inputSampleRate;
    return 0;
}

std::uint16_t buildCore(DecoderCore& core) {
    if (core.stream.codecId == 0) core.stream.codecId = codecForRate(core.stream.inputSampleRate);
    if (core.stream.codecId != kCodec8k) return DCMP_E_CODEC;
    if (core.mode != kModeDecode) return DCMP_E_CORE_MODE;
    core.stream.streamGain = 1.0f;
    core.speedCycleActive = 0;
    core.sampleRate = 8000.0f;

    if (!allocateOnce(core.scratch8, kScratchSamples)) return DCMP_E_NO_MEMORY_BLOCK_SCRATCH;
    if (core.stream.outputSampleRate != core.stream.inputSampleRate) return DCMP_E_RATE_MISMATCH;  // no resampling
    core.nominalFrameLength = kNominalFrameLength;
    if (!allocateOnce(core.params)) return DCMP_E_NO_MEMORY_PARAMETERS;
    if (const std::uint16_t status = buildSynthState(core); status != 0) return status;

    if (!allocateOnce(core.fieldWidths, kFieldCount)) return DCMP_E_NO_MEMORY_FRAME_LAYOUT;
    for (int i = 0; i < kFieldCount; ++i) core.fieldWidths[i] = kFieldWidthTable[i];
    core.fieldCount = kFieldCount;
    core.frameBits = kFrameBits;
    core.bitRate = static_cast<std::uint16_t>(static_cast<std::uint64_t>(core.stream.inputSampleRate) * kFrameBits /
                                              kNominalFrameLength);
    core.prevLostFrame = 1;
    core.coreBuilt = 1;
    return 0;
}

bool coreHoldsMemory(const DecoderCore& core) {
    return core.scratch8 != nullptr || core.params != nullptr || core.synth != nullptr ||
           core.fieldWidths != nullptr;
}

std::uint16_t releaseCore(DecoderCore& core) {
    const bool built = core.coreBuilt == 1;
    if (!built && !coreHoldsMemory(core)) return DCMP_E_CODEC_FRAME;  // nothing was built

    releaseBlock(core.scratch8);
    if (core.synth != nullptr) {
        SynthState& synth = *core.synth;
        releaseBlock(synth.index);
        releaseBlock(synth.buffers);
        releaseBlock(synth.noiseBank);
        releaseBlock(synth.wave);
        releaseBlock(synth.fixed);
    }
    releaseBlock(core.params);
    releaseBlock(core.synth);
    releaseBlock(core.fieldWidths);
    core.coreBuilt = 0;
    // A core whose mode was changed behind its back is still released (keeping
    // it would leak); the fault is reported.
    if (built && core.mode != kModeDecode) return DCMP_E_CORE_MODE;
    return 0;
}

}  // namespace zorvik
