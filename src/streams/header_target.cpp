/*
 * Checks the instance, the output stream and the input stream in that order, then the room left,
 * and fills the target only when all of them pass. On a failure the target keeps its old contents.
 */
#include "streams/header_target.h"

#include "record/record.h"

namespace zorvik {

std::uint16_t findHeaderTarget(DcmpParamBlock* record, std::uint32_t headerLength, HeaderTarget& target) {
    StreamSet* streams = streamsOf(record);
    if (streams == nullptr) return fail(record, DCMP_E_INSTANCE_TAG, 0);
    if (streams->tag != kInstanceTag) return fail(record, DCMP_E_INSTANCE_TAG, streams->tag);
    const std::uint32_t outputTag = outputTagOf(streams);
    if (outputTag != kOutputStreamTag) return fail(record, DCMP_E_OUTPUT_TAG, outputTag);
    const InputStream* input = streams->inputStream;
    if (input == nullptr) return fail(record, DCMP_E_INPUT_TAG, 0);
    if (input->tag != kInputStreamTag) return fail(record, DCMP_E_INPUT_TAG, input->tag);

    // A caller's buffer smaller than the header would otherwise be written
    // past its end; refuse with the buffer-full status instead.
    OutputStream* output = outputStreamOf(streams);
    // Count is compared first because the subtraction is unsigned: capacity 40 with count 44 would
    // give 4294967292 and seem to have room.
    if (output->data == nullptr || output->count > output->capacity ||
        output->capacity - output->count < headerLength) {
        return fail(record, DCMP_S_BUFFER_FULL, headerLength);
    }
    // Count is not advanced here.
    target = HeaderTarget{streams, output, input, output->data + output->count};
    return DCMP_OK;
}

}  // namespace zorvik
