// Runs whole conversions through the public interface for tests.
#pragma once

#include <cstdint>
#include <vector>

#include "support/frames.h"
#include "zorvik/dcmp.h"

namespace zorvik::test {

struct DecodeOptions {
    std::uint16_t method = 1;
    float timeScale = 1.0f;
    std::uint16_t sampleBytes = 0;                 // 0: 16-bit
    std::uint32_t inputType = DCMP_IN_CONTAINER_BUFFER;
    std::uint32_t outputType = DCMP_OUT_RAW_BUFFER;
    DcmpNotifyRoutine notify = nullptr;
    std::uint32_t capacity = 4u << 20;
};

struct DecodeResult {
    std::uint16_t status = 0;
    std::uint32_t detail = 0;
    Bytes bytes;                                   // the output buffer up to outputCount
};

// A record followed by the test's own context, so that a notify routine can
// reach the context from the record it is given.
template <typename Context>
struct RecordWith {
    DcmpParamBlock record;
    Context context;
    static RecordWith& of(DcmpParamBlock* r) { return *reinterpret_cast<RecordWith*>(r); }
};

DecodeResult decodeBuffer(const Bytes& input, const DecodeOptions& options = {});
// The same, with a caller-prepared record (type codes and options are set here).
DecodeResult decodeWithRecord(DcmpParamBlock& record, const Bytes& input, const DecodeOptions& options);

}  // namespace zorvik::test
