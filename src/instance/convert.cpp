// The conversion driver: runs the frame loop over the stream buffers and
// answers its 91 (needs input) and 92 (output full) with handler calls.
#include "instance/convert.h"

#include "record/record.h"
#include "instance/effects.h"
#include "instance/instance.h"
#include "instance/pcm_convert.h"
#include "instance/speed_control.h"

namespace zorvik {

std::uint16_t convertDriver(DcmpParamBlock* record) {
    if (record == nullptr) return DCMP_E_NO_RECORD;
    Instance* instance = instanceOf(record);
    if (instance == nullptr) return fail(record, DCMP_E_NO_INSTANCE, 0);
    if (instance->streams.tag != kInstanceTag) return fail(record, DCMP_E_INSTANCE_TAG, instance->streams.tag);
    if (isPlayback(record, *instance)) {
        return fail(record, DCMP_E_DEVICE_OUTPUT, record->outputType);
    }
    InputStream* input = instance->streams.inputStream;
    if (input == nullptr || input->tag != kInputStreamTag) {
        return fail(record, DCMP_E_INPUT_TAG, input != nullptr ? input->tag : 0);
    }
    if (outputTagOf(instance) != kOutputStreamTag) return fail(record, DCMP_E_OUTPUT_TAG, outputTagOf(instance));
    if (!DCMP_TYPE_COMPRESSED(record->inputType)) return pcmConvertDriver(record, *instance);
    OutputStream* output = outputStreamOf(instance);
    DecoderCore& core = instance->core;
    // The echo works on what this call produces: not on a header at the
    // front of the buffer, nor on samples an earlier call already processed.
    const std::uint32_t firstNewByte = output->count;

    std::uint16_t status = 0;
    do {
        status = frameLoop(core, record, input->data, input->position, input->valid, output->data, output->count,
                           output->capacity);
        if (status == DCMP_S_NEED_INPUT) {
            setDetail(record, DCMP_S_NEED_INPUT);
            status = instance->streams.inputHandler(record, kCommandRead);
        } else if (status == DCMP_S_OUTPUT_FULL) {
            setDetail(record, DCMP_S_OUTPUT_FULL);
            status = instance->streams.outputHandler(record, kCommandWrite);
            // An output whose emptied buffer still cannot take one block would
            // make the loop spin for ever: refuse it instead. A block that
            // outgrows the buffer because the time scale is out of range
            // could never be decoded anyway: that is the reason given.
            if (status == 0 && (output->count >= output->capacity ||
                                output->capacity - output->count < nextBlockSamples(core) * core.stream.bytesPerSample)) {
                const std::uint16_t refusal = timeScaleRefusal(core.timeScale);
                status = fail(record, DCMP_E_FRAME, refusal != 0 ? refusal : std::uint16_t{DCMP_S_OUTPUT_FULL});
            }
        } else if (status != DCMP_E_STOPPED && status != DCMP_E_FRAME) {
            status = fail(record, DCMP_E_FRAME, status);
        }
        // 514 stays; 504 keeps the failing stage's status as its detail.
    } while (status == 0);

    if (status == DCMP_S_END_OF_INPUT) {
        if (DCMP_TYPE_MEDIUM(record->outputType) == DCMP_MEDIUM_BUFFER) {
            if (output->count > firstNewByte) {
                applyVoiceEffect(record, output->data + firstNewByte, output->count - firstNewByte);
            }
        }
        output->finished = 1;
        return 0;
    }
    output->finished = 0;
    return status;
}

}  // namespace zorvik
