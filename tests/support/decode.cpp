/*
 * Fills in a parameter block, runs dcmpZorvikDecompress on it and returns the status, the detail
 * and the bytes produced. decodeBuffer starts from a zeroed record, while decodeWithRecord leaves
 * the caller's other fields as they are.
 */
#include "support/decode.h"

#include "support/record.h"

namespace zorvik::test {

DecodeResult decodeWithRecord(DcmpParamBlock& record, const Bytes& input, const DecodeOptions& options) {
    Bytes output(options.capacity);
    record.recordSize = DCMP_RECORD_SIZE;
    record.inputType = options.inputType;
    record.inputSource = addressOf(input.data());
    record.inputLength = static_cast<std::uint32_t>(input.size());
    record.outputType = options.outputType;
    record.outputTarget = addressOf(output.data());
    record.outputCapacity = options.capacity;
    record.outputSampleBytes = options.sampleBytes;
    record.timeScale = options.timeScale;
    record.synthesisMethod = options.method;
    record.notifyRoutine = reinterpret_cast<DcmpAddress>(options.notify);
    DecodeResult result;
    result.status = dcmpZorvikDecompress(&record);
    result.detail = record.detail;
    // A count above the capacity yields no bytes; resizing to it would append zeros that the
    // conversion never wrote.
    output.resize(record.outputCount <= output.size() ? record.outputCount : 0);
    result.bytes = std::move(output);
    return result;
}

DecodeResult decodeBuffer(const Bytes& input, const DecodeOptions& options) {
    DcmpParamBlock record{};
    return decodeWithRecord(record, input, options);
}

}  // namespace zorvik::test
