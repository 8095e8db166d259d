#include "record/record.h"
#include "streams/stream_set.h"
#include "streams/aiffio.h"
#include "streams/handlers.h"
#include "streams/stream_checks.h"
#include "streams/waveio.h"

namespace zorvik {

std::uint16_t writeOutputHeader(DcmpParamBlock* record, std::uint32_t totalLength) {
    const std::uint32_t format = DCMP_TYPE_FORMAT(record->outputType);
    if (format != DCMP_FORMAT_WAVE && format != DCMP_FORMAT_AIFF) return DCMP_OK;

    StreamSet* streams = nullptr;
    if (const std::uint16_t s = checkInstance(record, streams); s != DCMP_OK) return s;
    if (const std::uint16_t s = checkOutputStream(record, streams); s != DCMP_OK) return s;
    // The writers fill data[count] onwards; a caller's buffer too small for
    // the header is full before the first sample (detail: the bytes needed).
    const OutputStream& stream = *outputStreamOf(streams);
    const std::uint32_t length = format == DCMP_FORMAT_WAVE ? kWaveHeaderLength : kAiffHeaderLength;
    if (stream.count > stream.capacity || stream.capacity - stream.count < length) {
        return fail(record, DCMP_S_BUFFER_FULL, stream.count + length);
    }
    return format == DCMP_FORMAT_WAVE ? writeWaveHeader(record, totalLength) : writeAiffHeader(record, totalLength);
}

}  // namespace zorvik
