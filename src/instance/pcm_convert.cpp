// PCM input converted to the requested output: the library as a small PCM
// format converter (WAVE, AIFF / AIFF-C and headerless, in files or memory).
//
// What reaches the output: every whole sample frame of the input, in order,
// with its channels as they are and its rate unchanged (an output rate other
// than the input's is refused at set-up: there is no resampling). Samples
// change only in size: 16 -> 8 bits keeps the top byte + 128, 8 -> 16 bits
// gives (byte - 128) << 8. A partial sample frame at the very end of the
// input is dropped, never half-written. The input's own sample order (AIFF)
// has been undone by its handler when the bytes arrived; the output's is
// applied by the output handler.
//
// Controls that belong to the speech decoder have no effect on PCM: time
// scale, pitch shift, monotone and pitch mapping are neither validated nor
// applied, a lost-frame indication is ignored, framesRemaining is left as
// the header dispatch set it, and no frame event (19) is reported; the start
// and end events are. The echo effects act on samples, so they apply to a
// memory output, once to each sample the conversion writes into it (never
// to the header in front), before the output handler reorders them; 8-bit
// samples are echoed as the 16-bit values they stand for.
//
// Incremental conversion from memory (dcmpQelInit / Convert): each Convert
// takes the bytes from inputPosition in the caller's own sample order,
// converts in place those it consumes, and leaves the rest as it found them,
// so that a caller may hand unconsumed bytes (a split sample frame) again.
#include "instance/pcm_convert.h"

#include <cstring>

#include "record/record.h"
#include "instance/effects.h"
#include "instance/pcm8.h"
#include "streams/handlers.h"
#include "streams/stream_checks.h"

namespace zorvik {
namespace {

bool isMemoryInput(const DcmpParamBlock* record) {
    const std::uint32_t medium = DCMP_TYPE_MEDIUM(record->inputType);
    return medium == DCMP_MEDIUM_BUFFER || medium == DCMP_MEDIUM_STREAM_BUFFERS;
}

// The input sample-order conversion is its own inverse (a byte swap, or an
// offset of 128 modulo 256), so running it again restores the caller's bytes.
void flipInputOrder(const DcmpParamBlock* record, const InputStream& input) {
    if (input.data == nullptr || input.position >= input.valid) return;
    convertInputSamples(record, input, input.data + input.position, input.valid - input.position);
}

PcmLayout layoutOf(const Instance& instance) {
    return PcmLayout{instance.streams.inputStream->sampleBytes, instance.core.stream.bytesPerSample, instance.streams.inputStream->channels};
}

std::uint32_t frameBytes(std::uint16_t sampleBytes, std::uint16_t channels) {
    return static_cast<std::uint32_t>(sampleBytes) * channels;
}

void copySamples(const PcmLayout& layout, const std::uint8_t* in, std::uint8_t* out, std::uint32_t samples) {
    if (layout.inputSampleBytes == layout.outputSampleBytes) {
        std::memcpy(out, in, static_cast<std::size_t>(samples) * layout.inputSampleBytes);
    } else if (layout.inputSampleBytes == 2) {
        for (std::uint32_t i = 0; i < samples; ++i) {
            out[i] = toUnsigned8(static_cast<std::int16_t>(in[2 * i] | (in[2 * i + 1] << 8)));
        }
    } else {
        for (std::uint32_t i = 0; i < samples; ++i) {
            out[2 * i] = 0;
            out[2 * i + 1] = static_cast<std::uint8_t>(in[i] - 128);  // high byte of (byte - 128) << 8
        }
    }
}

// Echo over the samples written into a memory output since `from`, before
// the output handler sees them (an AIFF output changes their order there).
void echoWrittenSamples(DcmpParamBlock* record, OutputStream& output,
                        std::uint32_t from) {
    if (DCMP_TYPE_MEDIUM(record->outputType) != DCMP_MEDIUM_BUFFER) return;
    if (output.data == nullptr || from >= output.count) return;
    applyVoiceEffect(record, output.data + from, output.count - from);
}

}  // namespace

std::uint16_t preparePcmConversion(DcmpParamBlock* record, Instance& instance, std::uint16_t incremental) {
    if (const std::uint16_t s = checkInputStream(record, &instance.streams); s != DCMP_OK) return s;
    const InputStream& input = *instance.streams.inputStream;
    if ((input.sampleBytes != 1 && input.sampleBytes != 2) || input.channels == 0) {
        return fail(record, DCMP_E_INPUT_SAMPLE_BYTES, input.sampleBytes);
    }
    if (input.sampleRate == 0) return fail(record, DCMP_E_INPUT_RATE, 0);
    if (record->outputSampleRate != 0 && record->outputSampleRate != input.sampleRate) {
        return fail(record, DCMP_E_RATE_MISMATCH, input.sampleRate);
    }
    // 0 keeps the input's sample size (set-up reports it in outputSampleBytes).
    // Records of the older size are not validated: a size of 3 or more is
    // refused here.
    const std::uint16_t outputBytes = record->outputSampleBytes != 0 ? record->outputSampleBytes : input.sampleBytes;
    if (outputBytes > 2) return fail(record, DCMP_E_OUTPUT_SAMPLE_BYTES, outputBytes);

    DecoderCore& core = instance.core;
    core.stream.bytesPerSample = outputBytes;
    core.stream.channels = input.channels;
    core.stream.inputSampleRate = core.stream.outputSampleRate = input.sampleRate;
    // The open converted the samples of the caller's first buffer; an
    // incremental conversion converts only what each Convert consumes.
    if (incremental != 0 && isMemoryInput(record)) flipInputOrder(record, input);
    return DCMP_OK;
}

std::uint16_t pcmCopyLoop(const PcmLayout& layout, const std::uint8_t* inData, std::uint32_t& inPosition,
                          std::uint32_t inValid, std::uint8_t* outData, std::uint32_t& outCount,
                          std::uint32_t outCapacity) {
    const std::uint32_t inFrame = frameBytes(layout.inputSampleBytes, layout.channels);
    const std::uint32_t outFrame = frameBytes(layout.outputSampleBytes, layout.channels);
    for (;;) {
        const std::uint32_t available = inData != nullptr && inPosition < inValid ? inValid - inPosition : 0;
        const std::uint32_t room = outData != nullptr && outCount < outCapacity ? outCapacity - outCount : 0;
        if (inFrame == 0 || available < inFrame) return DCMP_S_NEED_INPUT;
        if (outFrame == 0 || room < outFrame) return DCMP_S_OUTPUT_FULL;
        const std::uint32_t framesIn = available / inFrame;
        const std::uint32_t framesOut = room / outFrame;
        const std::uint32_t frames = framesIn < framesOut ? framesIn : framesOut;
        copySamples(layout, inData + inPosition, outData + outCount, frames * layout.channels);
        inPosition += frames * inFrame;
        outCount += frames * outFrame;
    }
}

std::uint16_t pcmConvertDriver(DcmpParamBlock* record, Instance& instance) {
    InputStream& input = *instance.streams.inputStream;
    OutputStream& output = *outputStreamOf(&instance);
    const PcmLayout layout = layoutOf(instance);
    const std::uint32_t outFrame = frameBytes(layout.outputSampleBytes, layout.channels);
    const bool callerOrder = output.incremental != 0 && isMemoryInput(record);
    if (callerOrder) flipInputOrder(record, input);

    std::uint32_t written = output.count;  // samples behind this are already echoed (or a header)
    std::uint16_t status = 0;
    do {
        status = pcmCopyLoop(layout, input.data, input.position, input.valid, output.data, output.count,
                             output.capacity);
        if (status == DCMP_S_NEED_INPUT) {
            setDetail(record, DCMP_S_NEED_INPUT);
            status = instance.streams.inputHandler(record, kCommandRead);
        } else {
            setDetail(record, DCMP_S_OUTPUT_FULL);
            echoWrittenSamples(record, output, written);
            status = instance.streams.outputHandler(record, kCommandWrite);
            written = output.count;
            // An output whose emptied buffer still cannot take one sample
            // frame would make the loop spin for ever: refuse it instead.
            if (status == 0 && (output.count >= output.capacity || output.capacity - output.count < outFrame)) {
                status = fail(record, DCMP_E_FRAME, DCMP_S_OUTPUT_FULL);
            }
        }
    } while (status == 0);

    if (callerOrder) flipInputOrder(record, input);
    if (status == DCMP_S_END_OF_INPUT) {
        echoWrittenSamples(record, output, written);
        output.finished = 1;
        return 0;
    }
    output.finished = 0;
    return status;
}

}  // namespace zorvik
