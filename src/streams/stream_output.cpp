// Output to a file (through an 8192-byte staging buffer) or into the
// caller's memory buffer.
#include <cerrno>
#include <cstring>

#include "record/record.h"
#include "streams/stream_set.h"
#include "platform/memory.h"
#include "streams/fileio.h"
#include "streams/aiffio.h"
#include "streams/handlers.h"
#include "streams/header_target.h"
#include "streams/stream_checks.h"
#include "streams/waveio.h"

namespace zorvik {
namespace {

// Prior status given to closeFile for output that is discarded.
constexpr std::uint16_t kDiscarded = DCMP_E_WRITE;

// Decided once, at open: a caller who changes the record's type later must
// not make us free their buffer or write into it as if it were ours.
bool isMemoryOutput(const DcmpParamBlock* record) {
    return DCMP_TYPE_MEDIUM(record->outputType) == DCMP_MEDIUM_BUFFER;
}

void releaseOutput(StreamSet* streams, OutputStream* stream) {
    if (stream->callerBuffer == 0) ZV_FREE(stream->data);
    streams->outputStream = nullptr;
    ZV_FREE(stream);
}

// Bytes of the header that open wrote in front of the samples.
std::uint32_t headerLengthOf(const DcmpParamBlock* record) {
    switch (DCMP_TYPE_FORMAT(record->outputType)) {
        case DCMP_FORMAT_WAVE: return kWaveHeaderLength;
        case DCMP_FORMAT_AIFF: return kAiffHeaderLength;
        default: return 0;
    }
}

// A WAVE or AIFF-C file describes its length in 32-bit fields: it may not
// grow past what they can say. Headerless files have no such limit.
constexpr std::uint64_t kMaxHeadedFileLength = UINT32_MAX;

// Every byte of a file output passes here, counted, so that a headed file is
// refused (223, detail EFBIG) before its sizes would wrap, not after.
std::uint16_t writeCounted(DcmpParamBlock* record, OutputStream& stream, std::uint32_t count,
                           const std::uint8_t* bytes) {
    if (headerLengthOf(record) != 0 && stream.written + count > kMaxHeadedFileLength) {
        return fail(record, DCMP_E_WRITE, EFBIG);
    }
    if (const std::uint16_t s = writeFile(stream.file, count, bytes); s != DCMP_OK) return s;
    stream.written += count;
    return DCMP_OK;
}

// Sample-order conversion applies once to every byte the frame loop appended.
void convertPending(DcmpParamBlock* record, OutputStream& stream) {
    if (stream.converted < stream.count) {
        convertOutputSamples(record, stream.data + stream.converted, stream.count - stream.converted);
    }
    stream.converted = stream.count;
}

std::uint16_t openOutput(DcmpParamBlock* record, StreamSet* streams) {
    auto* stream = static_cast<OutputStream*>(ZV_ALLOC(sizeof(OutputStream)));
    if (stream == nullptr) return fail(record, DCMP_E_NO_MEMORY_OUTPUT_STREAM, sizeof(OutputStream));
    stream->tag = kOutputStreamTag;
    stream->finished = 0;
    streams->outputStream = stream;

    if (isMemoryOutput(record)) {
        stream->callerBuffer = 1;
        stream->data = addressAs<std::uint8_t>(record->outputTarget);
        // Without a buffer there is no room, whatever the capacity says.
        stream->capacity = stream->data != nullptr ? record->outputCapacity : 0;
        if (stream->capacity != 0) std::memset(stream->data, 0, stream->capacity);
    } else {
        stream->data = static_cast<std::uint8_t*>(ZV_ALLOC(kFileBufferSize));
        if (stream->data == nullptr) {
            releaseOutput(streams, stream);
            return fail(record, DCMP_E_NO_MEMORY_STAGING_BUFFER, kFileBufferSize);
        }
        stream->capacity = kFileBufferSize;
        const char* name = addressAs<const char>(record->outputTarget);
        if (const std::uint16_t s = openFile(record, record->outputType, name, kFileWrite, &stream->file);
            s != DCMP_OK) {
            return s;
        }
    }

    if (const std::uint16_t s = writeOutputHeader(record, 0); s != DCMP_OK) return s;
    if (stream->file != nullptr) {
        if (const std::uint16_t s = writeCounted(record, *stream, stream->count, stream->data); s != DCMP_OK) return s;
        stream->count = 0;
    }
    stream->converted = stream->count;
    return DCMP_OK;
}

std::uint16_t writeOutput(DcmpParamBlock* record, OutputStream& stream) {
    convertPending(record, stream);
    if (stream.callerBuffer != 0) return DCMP_S_BUFFER_FULL;
    if (const std::uint16_t s = writeCounted(record, stream, stream.count, stream.data); s != DCMP_OK) return s;
    stream.count = 0;
    stream.converted = 0;
    return DCMP_OK;
}

std::uint16_t appendZeros(DcmpParamBlock* record, OutputStream& stream, std::uint32_t count) {
    static constexpr std::uint8_t kZeros[256] = {};
    while (count != 0) {
        const std::uint32_t n = count < sizeof(kZeros) ? count : sizeof(kZeros);
        if (const std::uint16_t s = writeCounted(record, stream, n, kZeros); s != DCMP_OK) return s;
        count -= n;
    }
    return DCMP_OK;
}

// Zero bytes that complete a last partial sample frame: the complement of
// the partial frame, none when the samples end on a whole frame. Only the
// samples count: a header of a length that is not a whole number of frames
// (86 bytes of AIFF-C before 4-byte stereo frames) is no reason to pad.
std::uint32_t padFor(std::uint32_t sampleBytes, std::uint32_t blockAlign) {
    if (blockAlign == 0) return 0;
    const std::uint32_t partial = sampleBytes % blockAlign;
    return partial != 0 ? blockAlign - partial : 0;
}

// The caller's buffer gets the final length in its header. An odd tail is
// padded only where the buffer has room for the pad: outputCount never
// names bytes beyond the caller's capacity. The samples are what was
// appended behind the bytes the buffer held when it was handed over (the
// header, or in incremental use the caller's count).
std::uint16_t finishMemory(DcmpParamBlock* record, OutputStream& stream, std::uint32_t blockAlign) {
    const std::uint32_t handedOver = stream.converted < stream.count ? stream.converted : stream.count;
    writeOutput(record, stream);
    std::uint32_t total = stream.count;
    const std::uint32_t pad = padFor(stream.count - handedOver, blockAlign);
    if (pad != 0 && stream.count <= stream.capacity && stream.capacity - stream.count >= pad) {
        std::memset(stream.data + stream.count, 0, pad);
        total += pad;
    }
    record->outputCount = total;
    if (stream.incremental != 0) return DCMP_OK;
    stream.count = 0;
    return writeOutputHeader(record, total);
}

// The file gets its pad bytes and its header rewritten with the final length.
// Output that cannot be repositioned (a pipe) keeps the header written at open,
// whose sizes say "unknown length". The buffered bytes are flushed, and their
// failure checked, before anything is taken for "not seekable": a full file
// system reports itself there, and its file is deleted as any failed output.
std::uint16_t finishFile(DcmpParamBlock* record, OutputStream& stream, std::uint32_t blockAlign) {
    std::uint16_t s = writeOutput(record, stream);
    FileStream* file = stream.file;
    const std::uint32_t headerLength = headerLengthOf(record);
    const std::uint64_t written = stream.written;
    const std::uint32_t pad = written >= headerLength ? padFor(static_cast<std::uint32_t>(written - headerLength), blockAlign) : 0;
    if (s == DCMP_OK && pad != 0) s = appendZeros(record, stream, pad);
    if (s == DCMP_OK) s = flushFile(file);
    const bool rewind = s == DCMP_OK && std::ftell(file->handle) >= 0;
    if (rewind) {
        errno = 0;
        if (std::fseek(file->handle, 0, SEEK_SET) != 0) s = fail(record, DCMP_E_WRITE, static_cast<std::uint32_t>(errno));
    }
    // The counted writes keep a headed file within 32 bits.
    const auto length = static_cast<std::uint32_t>(stream.written);
    stream.count = 0;
    const std::uint16_t header = writeOutputHeader(record, length);
    if (s == DCMP_OK && header != DCMP_OK) s = header;
    if (s == DCMP_OK && rewind) s = writeFile(file, stream.count, stream.data);
    if (s == DCMP_OK && rewind) s = flushFile(file);
    stream.file = nullptr;
    return closeFile(file, s);
}

std::uint16_t closeOutput(DcmpParamBlock* record, StreamSet* streams) {
    auto* stream = static_cast<OutputStream*>(streams->outputStream);
    if (stream == nullptr) return DCMP_OK;
    if (stream->tag != 0) {
        if (const std::uint16_t s = checkOutputStream(record, streams); s != DCMP_OK) return s;
    }
    std::uint16_t result = DCMP_OK;
    bool finished = stream->tag != 0 && stream->finished != 0;
    std::uint32_t blockAlign = 0;
    if (finished) {
        // Finishing reads the output's block alignment from the input stream's
        // channels; a damaged input stream turns the close into a discard
        // rather than a leak.
        result = checkInputStream(record, streams);
        if (result == DCMP_OK) {
            blockAlign = outputBlockAlign(*streams);
        } else {
            finished = false;
        }
    }
    // A file output whose file was never created has nothing to finish.
    if (finished && stream->callerBuffer == 0 && stream->file == nullptr) finished = false;
    if (!finished) {
        if (stream->file != nullptr) closeFile(stream->file, kDiscarded);
    } else if (stream->callerBuffer != 0) {
        result = finishMemory(record, *stream, blockAlign);
    } else {
        result = finishFile(record, *stream, blockAlign);
    }
    stream->file = nullptr;
    releaseOutput(streams, stream);
    return result;
}

}  // namespace

void settleOutputSamples(DcmpParamBlock* record, OutputStream& stream) { convertPending(record, stream); }

void takeOutputBuffer(OutputStream& stream, std::uint8_t* data, std::uint32_t capacity, std::uint32_t count) {
    stream.data = data;
    stream.capacity = data != nullptr ? capacity : 0;
    stream.count = count < stream.capacity ? count : stream.capacity;
    stream.converted = stream.count;
}

std::uint16_t streamOutputHandler(DcmpParamBlock* record, std::uint16_t command) {
    StreamSet* streams = nullptr;
    if (const std::uint16_t s = checkInstance(record, streams); s != DCMP_OK) return s;
    switch (command) {
    case kCommandOpen:
        return openOutput(record, streams);
    case kCommandWrite:
        if (const std::uint16_t s = checkOutputStream(record, streams); s != DCMP_OK) return s;
        return writeOutput(record, *outputStreamOf(streams));
    case kCommandClose:
        return closeOutput(record, streams);
    default:
        return fail(record, DCMP_E_OUTPUT_COMMAND, command);
    }
}

}  // namespace zorvik
