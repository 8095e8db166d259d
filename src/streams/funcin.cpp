// Compressed input delivered piece by piece by an application routine.
#include <cerrno>
#include <cstring>

#include "record/record.h"
#include "platform/fp_environment.h"
#include "streams/stream_set.h"
#include "platform/memory.h"
#include "streams/handlers.h"

namespace zorvik {
namespace {

DcmpStreamRoutine inputRoutine(const DcmpParamBlock* record) {
    return reinterpret_cast<DcmpStreamRoutine>(record->inputSource);
}

// Calls the routine for `space` bytes at data + valid and takes what it
// delivered. A count larger than the space offered is cut to the space: the
// routine cannot make us read or write past our buffer.
std::uint16_t callRoutine(DcmpParamBlock* record, InputStream& stream, std::uint32_t command,
                          std::uint32_t& delivered) {
    DcmpRoutineBlock block{};
    const std::uint32_t space = stream.capacity - stream.valid;
    block.size = DCMP_ROUTINE_BLOCK_SIZE;
    block.data = reinterpret_cast<DcmpAddress>(stream.data + stream.valid);
    block.count = space;
    block.routineValue = stream.routineValue;
    block.record = reinterpret_cast<DcmpAddress>(record);
    const std::uint16_t result = platform::callApplication(inputRoutine(record), 0, command, &block);
    stream.routineValue = block.routineValue;
    delivered = block.count < space ? block.count : space;
    return result;
}

std::uint16_t openInput(DcmpParamBlock* record, StreamSet* streams) {
    // Refused before anything is allocated, so that the close calls nothing.
    if (record->inputSource == 0) return fail(record, DCMP_E_OPEN_INPUT, EINVAL);
    auto* stream = static_cast<InputStream*>(ZV_ALLOC(sizeof(InputStream)));
    if (stream == nullptr) return fail(record, DCMP_E_NO_MEMORY_INPUT_STREAM, sizeof(InputStream));
    stream->tag = kInputStreamTag;
    streams->inputStream = stream;
    stream->data = static_cast<std::uint8_t*>(ZV_ALLOC(kRoutineBufferSize));
    if (stream->data == nullptr) return fail(record, DCMP_E_NO_MEMORY_INPUT_ROUTINE_BUFFER, kRoutineBufferSize);
    stream->capacity = kRoutineBufferSize;

    std::uint32_t delivered = 0;
    if (callRoutine(record, *stream, DCMP_ROUTINE_OPEN, delivered) != 0) return DCMP_E_ROUTINE_FAILED;
    stream->valid = delivered;
    // The header is read from the first buffer, so the open keeps asking
    // until the buffer is full, the input ends, or the routine pauses or has
    // nothing for now: a routine that hands out small pieces still gets its
    // header read whole. A non-zero answer ends the input but its bytes are
    // kept; a pause delivers nothing. An input that ends (or pauses) before
    // anything arrived is at its end (221); one whose routine answers
    // success with nothing delivered nothing (238, detail 0).
    std::uint16_t last = 0;
    while (stream->valid < stream->capacity && stream->atEnd == 0) {
        last = callRoutine(record, *stream, DCMP_ROUTINE_READ, delivered);
        if (last == DCMP_S_ROUTINE_PAUSE) break;
        stream->valid += delivered;
        if (last != 0) stream->atEnd = 1;
        if (delivered == 0) break;
    }
    if (stream->valid == 0) {
        stream->atEnd = 1;
        if (last != 0) return DCMP_S_END_OF_INPUT;
        return fail(record, DCMP_S_BUFFER_FULL, 0);
    }
    if (const std::uint16_t s = headerDispatch(record, *stream); s != 0) return s;
    reportOpenedFormat(record, *stream);
    convertInputSamples(record, *stream, stream->data + stream->position, stream->valid - stream->position);
    return 0;
}

std::uint16_t readInput(DcmpParamBlock* record, InputStream& stream) {
    const std::uint32_t remaining = stream.valid - stream.position;
    std::memmove(stream.data, stream.data + stream.position, remaining);
    stream.valid = remaining;
    stream.position = 0;
    if (stream.capacity == stream.valid || stream.atEnd) {
        stream.atEnd = 1;
        return DCMP_S_END_OF_INPUT;
    }
    std::uint32_t delivered = 0;
    const std::uint16_t result = callRoutine(record, stream, DCMP_ROUTINE_READ, delivered);
    if (result == DCMP_S_ROUTINE_PAUSE) return DCMP_S_ROUTINE_PAUSE;  // its bytes are not taken
    if (result != 0) stream.atEnd = 1;
    // A routine that answers success with nothing has nothing more to give;
    // asking again would spin for ever.
    if (delivered == 0) {
        stream.atEnd = 1;
        return DCMP_S_END_OF_INPUT;
    }
    stream.valid += delivered;
    convertInputSamples(record, stream, stream.data + remaining, delivered);
    return 0;
}

std::uint16_t closeInput(DcmpParamBlock* record, StreamSet* streams) {
    InputStream* stream = streams->inputStream;
    // The routine is told of the close only if it was opened.
    if (stream == nullptr || stream->data == nullptr) {
        ZV_FREE(stream);
        streams->inputStream = nullptr;
        return 0;
    }
    const std::uint32_t routineValue = stream->routineValue;
    ZV_FREE(stream->data);
    ZV_FREE(stream);
    streams->inputStream = nullptr;
    DcmpRoutineBlock block{};
    block.size = DCMP_ROUTINE_BLOCK_SIZE;
    block.routineValue = routineValue;
    block.record = reinterpret_cast<DcmpAddress>(record);
    if (platform::callApplication(inputRoutine(record), 0, DCMP_ROUTINE_CLOSE, &block) != 0) return DCMP_E_ROUTINE_FAILED;
    return 0;
}

}  // namespace

std::uint16_t routineInputHandler(DcmpParamBlock* record, std::uint16_t command) {
    StreamSet* streams = streamsOf(record);
    if (streams->tag != kInstanceTag) return fail(record, DCMP_E_INSTANCE_TAG, streams->tag);
    switch (command) {
        case kCommandOpen:
            return openInput(record, streams);
        case kCommandRead:
            if (streams->inputStream->tag != kInputStreamTag)
                return fail(record, DCMP_E_INPUT_TAG, streams->inputStream->tag);
            return readInput(record, *streams->inputStream);
        case kCommandClose:
            return closeInput(record, streams);
        default:
            return fail(record, DCMP_E_INPUT_COMMAND, command);
    }
}

}  // namespace zorvik
