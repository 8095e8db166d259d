// Decoded speech handed piece by piece to an application routine.
//
// The stream stages up to kRoutineStaging bytes, so that the longest block
// (900 samples at time scale 5.0) always fits, and hands them to the routine
// in pieces of at most kRoutineBufferSize bytes. A routine may take fewer
// bytes than offered: the rest is offered again at once, for as long as each
// call takes something, so every write (and the close) empties the staging
// and every byte reaches the routine. Only a routine that takes nothing of a
// non-empty offer fails (93).
//
// Choices: the staging's allocation failure (418) carries the size asked for,
// 2048, as the other allocation failures do. The close makes no write (42)
// call when nothing is staged: a call with no bytes tells the routine nothing
// that the close call (43) right after it does not, and it could not be told
// from a routine that takes nothing.
//
// Blocks given to the routine: open (40) carries the header and the record's
// address; write (42) the bytes, the routine value and the record; close (43)
// no data, count 0, the routine value and the record.
#include <cerrno>
#include <cstring>

#include "record/record.h"
#include "platform/fp_environment.h"
#include "streams/stream_set.h"
#include "platform/memory.h"
#include "streams/handlers.h"

namespace zorvik {
namespace {

constexpr std::uint32_t kRoutineStaging = 2048;

DcmpStreamRoutine outputRoutine(const DcmpParamBlock* record) {
    return reinterpret_cast<DcmpStreamRoutine>(record->outputTarget);
}

std::uint16_t callRoutine(DcmpParamBlock* record, OutputStream& stream, std::uint32_t command,
                          std::uint8_t* data, std::uint32_t& count) {
    DcmpRoutineBlock block{};
    block.size = DCMP_ROUTINE_BLOCK_SIZE;
    block.data = reinterpret_cast<DcmpAddress>(data);
    block.count = count;
    block.routineValue = stream.routineValue;
    block.record = reinterpret_cast<DcmpAddress>(record);
    const std::uint16_t result = platform::callApplication(outputRoutine(record), 0, command, &block);
    stream.routineValue = block.routineValue;
    if (block.count < count) count = block.count;  // never more than was offered
    return result;
}

std::uint16_t openOutput(DcmpParamBlock* record, StreamSet* streams) {
    // Refused before anything is allocated, so that the close calls nothing.
    if (record->outputTarget == 0) return fail(record, DCMP_E_CREATE_OUTPUT, EINVAL);
    auto* stream = static_cast<OutputStream*>(ZV_ALLOC(sizeof(OutputStream)));
    if (stream == nullptr) return fail(record, DCMP_E_NO_MEMORY_OUTPUT_STREAM, sizeof(OutputStream));
    stream->tag = kOutputStreamTag;
    streams->outputStream = stream;
    stream->data = static_cast<std::uint8_t*>(ZV_ALLOC(kRoutineStaging));
    if (stream->data == nullptr) {
        ZV_FREE(stream);
        streams->outputStream = nullptr;
        return fail(record, DCMP_E_NO_MEMORY_OUTPUT_ROUTINE_BUFFER, kRoutineStaging);
    }
    stream->capacity = kRoutineStaging;
    if (const std::uint16_t s = writeOutputHeader(record, 0); s != 0) return s;
    const std::uint32_t header = stream->count;
    std::uint32_t kept = header;
    if (callRoutine(record, *stream, DCMP_ROUTINE_OPEN, stream->data, kept) != 0) return DCMP_E_ROUTINE_FAILED;
    // The routine took the first header - kept bytes; the unsent tail goes
    // out before the samples, so every header byte reaches it once, in order.
    std::memmove(stream->data, stream->data + (header - kept), kept);
    std::memset(stream->data + kept, 0, header - kept);
    stream->count = kept;
    stream->converted = kept;  // header bytes are not samples
    return 0;
}

std::uint16_t writeOutput(DcmpParamBlock* record, OutputStream& stream) {
    // Convert only what has not been: a header left counted is not sample
    // data, and bytes a routine did not take were converted last time.
    if (stream.converted < stream.count)
        convertOutputSamples(record, stream.data + stream.converted, stream.count - stream.converted);
    std::uint32_t sent = 0;
    std::uint16_t status = 0;
    while (sent < stream.count) {
        std::uint32_t piece = stream.count - sent;
        if (piece > kRoutineBufferSize) piece = kRoutineBufferSize;
        std::uint32_t taken = piece;
        if (callRoutine(record, stream, DCMP_ROUTINE_WRITE, stream.data + sent, taken) != 0) {
            status = DCMP_E_ROUTINE_FAILED;
            break;
        }
        // A routine that takes nothing would make us offer the same bytes for ever.
        if (taken == 0) {
            status = DCMP_E_ROUTINE_FAILED;
            break;
        }
        sent += taken;
    }
    if (status != 0) {
        // After a failure the buffer is recycled, so that a caller that goes
        // on does not see the same bytes again.
        std::memset(stream.data, 0, stream.capacity);
        stream.count = 0;
        stream.converted = 0;
        return status;
    }
    std::memmove(stream.data, stream.data + sent, stream.count - sent);
    stream.count -= sent;
    stream.converted = stream.count;
    std::memset(stream.data + stream.count, 0, stream.capacity - stream.count);
    return 0;
}

std::uint16_t closeOutput(DcmpParamBlock* record, StreamSet* streams) {
    auto* stream = outputStreamOf(streams);
    if (stream == nullptr) return 0;
    if (stream->tag != kOutputStreamTag) return fail(record, DCMP_E_OUTPUT_TAG, stream->tag);
    if (streams->inputStream != nullptr && streams->inputStream->tag != kInputStreamTag)
        return fail(record, DCMP_E_INPUT_TAG, streams->inputStream->tag);
    const bool opened = stream->data != nullptr;
    std::uint16_t status = 0;
    if (opened && stream->count > 0) status = writeOutput(record, *stream);
    const std::uint32_t routineValue = stream->routineValue;
    ZV_FREE(stream->data);
    ZV_FREE(stream);
    streams->outputStream = nullptr;
    if (!opened) return status;
    DcmpRoutineBlock block{};
    block.size = DCMP_ROUTINE_BLOCK_SIZE;
    block.routineValue = routineValue;
    block.record = reinterpret_cast<DcmpAddress>(record);
    if (platform::callApplication(outputRoutine(record), 0, DCMP_ROUTINE_CLOSE, &block) != 0) return DCMP_E_ROUTINE_FAILED;
    return status;
}

}  // namespace

std::uint16_t routineOutputHandler(DcmpParamBlock* record, std::uint16_t command) {
    StreamSet* streams = streamsOf(record);
    if (streams->tag != kInstanceTag) return fail(record, DCMP_E_INSTANCE_TAG, streams->tag);
    switch (command) {
        case kCommandOpen:
            return openOutput(record, streams);
        case kCommandWrite: {
            auto* stream = outputStreamOf(streams);
            if (stream->tag != kOutputStreamTag) return fail(record, DCMP_E_OUTPUT_TAG, stream->tag);
            return writeOutput(record, *stream);
        }
        case kCommandClose:
            return closeOutput(record, streams);
        default:
            return fail(record, DCMP_E_OUTPUT_COMMAND, command);
    }
}

}  // namespace zorvik
