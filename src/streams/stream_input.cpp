// Input from a file or from the caller's memory buffer.
#include <cerrno>

#include "record/record.h"
#include "streams/stream_set.h"
#include "platform/memory.h"
#include "streams/fileio.h"
#include "streams/handlers.h"
#include "streams/stream_checks.h"

namespace zorvik {
namespace {

bool isMemoryMedium(std::uint32_t type) {
    const std::uint32_t medium = DCMP_TYPE_MEDIUM(type);
    return medium == DCMP_MEDIUM_BUFFER || medium == DCMP_MEDIUM_STREAM_BUFFERS;
}

// Every input but headerless PCM begins with a header.
bool needsHeader(std::uint32_t type) {
    return DCMP_TYPE_FORMAT(type) != DCMP_FORMAT_RAW || DCMP_TYPE_COMPRESSED(type) != 0;
}

// The stream holds copies of the file layer's fields, so this has to follow every fillFile, a
// failed one included, or valid and atEnd would be stale.
void takeFileBuffer(InputStream& stream) {
    stream.data = stream.file->buffer;
    stream.valid = stream.file->valid;
    stream.atEnd = stream.file->atEnd;
}

std::uint16_t openInput(DcmpParamBlock* record, StreamSet* streams) {
    auto* stream = static_cast<InputStream*>(ZV_ALLOC(sizeof(InputStream)));
    if (stream == nullptr) return fail(record, DCMP_E_NO_MEMORY_INPUT_STREAM, sizeof(InputStream));
    stream->tag = kInputStreamTag;
    // Attached before the steps that can fail, so that a close after a failed open still finds the
    // stream and releases it.
    streams->inputStream = stream;

    if (isMemoryMedium(record->inputType)) {
        stream->callerBuffer = 1;
        stream->data = addressAs<std::uint8_t>(record->inputSource);
        // Without a buffer there are no bytes, whatever the length says.
        stream->capacity = stream->data != nullptr ? record->inputLength : 0;
        stream->valid = stream->capacity;
        stream->position = record->inputPosition;
        // The whole input is already in the buffer, so there is nothing to fetch later.
        stream->atEnd = 1;
        // A position equal to the length passes: that is an input with nothing left.
        if (stream->position > stream->valid) return fail(record, DCMP_E_READ, stream->position);
        // A header cannot be read from no bytes. (Taking the length from the
        // header's own frame count instead would read past the caller's
        // buffer by as much as the header claims.)
        if (stream->valid == 0 && needsHeader(record->inputType)) return fail(record, DCMP_E_READ, ENODATA);
    } else {
        const char* name = addressAs<const char>(record->inputSource);
        if (const std::uint16_t s = openFile(record, record->inputType, name, kFileRead, &stream->file); s != DCMP_OK) {
            return s;
        }
        // Cleared so that the detail reported for an empty read cannot be an error left over from
        // an earlier call.
        errno = 0;
        const std::uint16_t s = fillFile(stream->file, 0);
        takeFileBuffer(*stream);
        if (s != DCMP_OK) return s;
        if (stream->valid == 0) return fail(record, DCMP_E_READ, static_cast<std::uint32_t>(errno));
    }

    // The order matters: the header sets position, sample size and byte order and may cut valid
    // down, and the conversion relies on all four. It starts at position, leaving the header bytes
    // as they were; with valid 8192 and position 54, 8138 bytes are converted. In a memory input
    // the caller's own bytes are changed.
    if (const std::uint16_t s = headerDispatch(record, *stream); s != DCMP_OK) return s;
    reportOpenedFormat(record, *stream);
    convertInputSamples(record, *stream, stream->data + stream->position, stream->valid - stream->position);
    return DCMP_OK;
}

std::uint16_t readInput(DcmpParamBlock* record, InputStream& stream) {
    if (isMemoryMedium(record->inputType) || stream.atEnd != 0 || stream.file == nullptr) {
        return DCMP_S_END_OF_INPUT;
    }
    // Unread bytes, counted before fillFile because takeFileBuffer overwrites valid.
    const std::uint32_t remaining = stream.valid - stream.position;
    errno = 0;
    const std::uint16_t s = fillFile(stream.file, stream.position);
    takeFileBuffer(stream);
    if (s != DCMP_OK) return s;
    if (stream.valid == 0) {
        // Input that ends exactly where the last buffer ended is the end of
        // the input, not a failed read.
        if (stream.atEnd != 0) return DCMP_S_END_OF_INPUT;
        return fail(record, DCMP_E_READ, static_cast<std::uint32_t>(errno));
    }
    stream.position = 0;
    // The bytes carried over to the front were converted when they were first read, so only the
    // new ones are: with valid 8192 and position 8000, 192 bytes are carried over and conversion
    // starts at offset 192.
    convertInputSamples(record, stream, stream.data + remaining, stream.valid - remaining);
    return DCMP_OK;
}

std::uint16_t closeInput(DcmpParamBlock* record, StreamSet* streams) {
    InputStream* stream = streams->inputStream;
    if (stream == nullptr) return DCMP_OK;
    if (stream->file != nullptr) {
        closeFile(stream->file, DCMP_OK);
        stream->file = nullptr;
    } else if (isMemoryMedium(record->inputType)) {
        // Tells the caller how far the buffer was consumed, in the same field that openInput takes
        // its start from.
        record->inputPosition = stream->position;
    }
    // Detached before it is freed, so a repeated close finds no stream and returns DCMP_OK.
    streams->inputStream = nullptr;
    ZV_FREE(stream);
    return DCMP_OK;
}

}  // namespace

// The instance is checked before any command, the input stream's tag only for read and close,
// since open is what creates the stream.
std::uint16_t streamInputHandler(DcmpParamBlock* record, std::uint16_t command) {
    StreamSet* streams = nullptr;
    if (const std::uint16_t s = checkInstance(record, streams); s != DCMP_OK) return s;
    switch (command) {
    case kCommandOpen:
        return openInput(record, streams);
    case kCommandRead:
        if (const std::uint16_t s = checkInputStream(record, streams); s != DCMP_OK) return s;
        return readInput(record, *streams->inputStream);
    case kCommandClose:
        if (streams->inputStream == nullptr) return DCMP_OK;
        if (const std::uint16_t s = checkInputStream(record, streams); s != DCMP_OK) return s;
        return closeInput(record, streams);
    default:
        return fail(record, DCMP_E_INPUT_COMMAND, command);
    }
}

}  // namespace zorvik
