// Reads the header of a newly opened input, whatever its medium, and fills
// the input stream's format from it.
#include <cstdint>

#include "record/record.h"
#include "streams/stream_set.h"
#include "streams/aiffio.h"
#include "streams/handlers.h"
#include "streams/qelio.h"
#include "streams/waveio.h"

namespace zorvik {
namespace {

// A header that names more data than 32 bits can address means "to the end".
std::uint32_t saturatedEnd(std::uint32_t offset, std::uint32_t length) {
    return length > UINT32_MAX - offset ? UINT32_MAX : offset + length;
}

void readHeaderless(DcmpParamBlock* record, const InputStream& stream, StreamFormat& format,
                    std::uint32_t& position) {
    if (stream.file != nullptr) record->inputLength = stream.file->size;
    position = record->inputPosition;
    format.formatTag = 0;
    format.channels = 1;
    const std::uint16_t sampleBytes = record->inputSampleBytes;
    format.bitsPerSample = static_cast<std::uint16_t>(8 * sampleBytes);
    format.sampleRate = record->inputSampleRate;
    format.bytesPerSecond = sampleBytes * record->inputSampleRate;
    if (record->inputLength != 0 && sampleBytes != 0) format.frameCount = record->inputLength / sampleBytes;
}

// Bytes of the first buffer that lie behind the data chunk (a trailing
// chunk, or a second stream) are dropped once the header has told where the
// data end, so that they are never taken for samples or frames. The first
// buffer starts at the first byte of the stream in every medium. Compressed
// speech in a memory buffer or from a routine is not trimmed: the buffer is
// all there is and the routine's stream runs to its end, while the container
// counts its own frames; a data size written short (or 0, as a streaming
// writer leaves it) must not cut the speech off.
void trimToDataEnd(const DcmpParamBlock* record, InputStream& stream) {
    if (stream.dataEnd == 0) return;
    if (DCMP_TYPE_COMPRESSED(record->inputType) && stream.file == nullptr) return;
    FileStream* file = stream.file;
    const std::uint32_t bufferEnd = file != nullptr ? file->totalRead : stream.valid;
    if (bufferEnd <= stream.dataEnd) return;
    const std::uint32_t beyond = bufferEnd - stream.dataEnd;
    stream.valid = beyond < stream.valid ? stream.valid - beyond : 0;
    stream.atEnd = 1;
    if (file != nullptr) {
        file->valid = stream.valid;
        file->atEnd = 1;
    }
}

}  // namespace

std::uint16_t headerDispatch(DcmpParamBlock* record, InputStream& stream) {
    StreamSet* streams = streamsOf(record);
    const std::uint32_t type = record->inputType;
    const std::uint32_t container = DCMP_TYPE_FORMAT(type);
    StreamFormat format{};
    std::uint32_t position = stream.position;

    if (container == DCMP_FORMAT_AIFF) {
        if (const std::uint16_t s = readAiffHeader(record, stream.data, stream.valid, format); s != DCMP_OK) return s;
        stream.swapBytes = 1;
        position = format.dataOffset;
    } else if (container == DCMP_FORMAT_WAVE) {
        if (const std::uint16_t s = readWaveHeader(record, stream.data, stream.valid, format); s != DCMP_OK) return s;
        stream.swapBytes = 0;
        position = format.dataOffset;
    } else if (container == DCMP_FORMAT_RAW) {
        readHeaderless(record, stream, format, position);
        stream.swapBytes = 0;
    } else {
        return fail(record, DCMP_E_INPUT_TYPE, type);
    }
    // Where reading starts must lie within the bytes at hand.
    if (position > stream.valid) return fail(record, DCMP_E_READ, position);
    stream.position = position;

    if (DCMP_TYPE_COMPRESSED(type)) {
        if (const std::uint16_t s = readCompressedHeader(record, stream); s != DCMP_OK) return s;
        stream.swapBytes = 0;
        if (container == DCMP_FORMAT_RAW) {
            const StreamFacts& facts = *streams->facts;
            format.sampleRate = facts.inputSampleRate;
            format.bitsPerSample = static_cast<std::uint16_t>(8 * facts.bytesPerSample);
            format.frameCount = record->framesRemaining;
            format.bytesPerSecond = facts.bytesPerSample * facts.inputSampleRate;
        }
    }

    if (format.frameCount == 0 && format.bitsPerSample != 0) {
        // A sample size below 8 bits or no channels cannot give a frame count:
        // refused with the header's status and the offending value.
        const std::uint32_t frameBytes = static_cast<std::uint32_t>(format.bitsPerSample / 8) * format.channels;
        if (frameBytes == 0) {
            const std::uint32_t offending = format.bitsPerSample < 8 ? format.bitsPerSample : format.channels;
            return fail(record, container == DCMP_FORMAT_WAVE ? DCMP_E_WAVE_FMT_SIZE : DCMP_E_AIFF_HEADER, offending);
        }
        format.frameCount = format.dataLength / frameBytes;
    }

    stream.formatTag = format.formatTag;
    stream.channels = format.channels;
    stream.sampleRate = format.sampleRate;
    stream.bytesPerSecond = format.bytesPerSecond;
    stream.blockAlign = format.blockAlign != 0 ? format.blockAlign : 2;
    stream.sampleBytes = static_cast<std::uint16_t>(format.bitsPerSample / 8);
    stream.frameCount = format.frameCount;
    stream.dataEnd = saturatedEnd(format.dataOffset, format.dataLength);
    if (record->framesRemaining == 0) record->framesRemaining = format.frameCount;
    // A memory buffer given without a length stays empty: a header's frame
    // count never widens the bytes the caller handed over.
    trimToDataEnd(record, stream);
    if (stream.position > stream.valid) return fail(record, DCMP_E_READ, stream.position);
    stream.dataOffset = static_cast<std::uint16_t>(stream.position & 0xFFFFu);
    // Refused only after the stream and framesRemaining have been filled.
    if (container == DCMP_FORMAT_WAVE && format.formatTag == kFormatTagCompressed && !DCMP_TYPE_COMPRESSED(type)) {
        return DCMP_E_COMPRESSED_AS_PCM;
    }
    return DCMP_OK;
}

void reportOpenedFormat(DcmpParamBlock* record, InputStream& stream) {
    StreamSet* streams = streamsOf(record);
    record->inputSampleRate = stream.sampleRate;
    record->inputSampleBytes = stream.sampleBytes;
    streams->facts->bytesPerSample = stream.sampleBytes;
    streams->facts->inputSampleRate = stream.sampleRate;
    streams->facts->outputSampleRate = stream.sampleRate;
    streams->facts->channels = stream.channels;
}

}  // namespace zorvik
