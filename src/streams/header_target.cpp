/*
 * Checks the instance, output and input tags in that order, then the room left, and returns the
 * first failure through fail().
 */
#include "streams/header_target.h"

#include "record/record.h"

namespace zorvik {

std::uint16_t findHeaderTarget(DcmpParamBlock* record, std::uint32_t headerLength, HeaderTarget& target) {
    Instance* instance = instanceOf(record);
    if (instance == nullptr) return fail(record, DCMP_E_INSTANCE_TAG, 0);
    if (instance->tag != kInstanceTag) return fail(record, DCMP_E_INSTANCE_TAG, instance->tag);
    const std::uint32_t outputTag = outputTagOf(instance);
    if (outputTag != kOutputStreamTag) return fail(record, DCMP_E_OUTPUT_TAG, outputTag);
    const InputStream* input = instance->inputStream;
    if (input == nullptr) return fail(record, DCMP_E_INPUT_TAG, 0);
    if (input->tag != kInputStreamTag) return fail(record, DCMP_E_INPUT_TAG, input->tag);

    // A caller's buffer smaller than the header would otherwise be written
    // past its end; refuse with the buffer-full status instead.
    OutputStream* output = outputStreamOf(instance);
    // The count test must come first because the subtraction is unsigned: capacity 100 with count
    // 120 would give 4294967276 and pass as ample room. An exact fit is accepted.
    if (output->data == nullptr || output->count > output->capacity ||
        output->capacity - output->count < headerLength) {
        return fail(record, DCMP_S_BUFFER_FULL, headerLength);
    }
    // Filled only on success; count is not advanced here.
    target = HeaderTarget{instance, output, input, output->data + output->count};
    return DCMP_OK;
}

}  // namespace zorvik
