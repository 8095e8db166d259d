// AIFF carries big-endian 16-bit and signed 8-bit samples; the library works
// in little-endian 16-bit and unsigned (offset 128) 8-bit samples.
#include <utility>

#include "record/record.h"
#include "streams/stream_set.h"
#include "streams/handlers.h"

namespace zorvik {
namespace {

// Works in place on whole pairs: with count 5, bytes 0/1 and 2/3 change places and byte 4 stays.
void swapPairs(std::uint8_t* bytes, std::uint32_t count) {
    for (std::uint32_t i = 0; i + 1 < count; i += 2) std::swap(bytes[i], bytes[i + 1]);
}

// Adding 128 modulo 256 is its own inverse, so one routine serves both directions: signed -128
// (0x80) becomes 0, 0 becomes 128 and 127 becomes 255.
void flipSign(std::uint8_t* bytes, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(bytes[i] + 128);
}

}  // namespace

// Must see each byte only once, as a second pass would undo the first. It needs swapBytes and
// sampleBytes, so the header has to be read before it is called.
void convertInputSamples(const DcmpParamBlock* record, const InputStream& stream, std::uint8_t* bytes,
                         std::uint32_t count) {
    if (DCMP_TYPE_COMPRESSED(record->inputType)) return;
    if (stream.swapBytes != 0 && stream.sampleBytes == 2) {
        swapPairs(bytes, count);
    } else if (stream.sampleBytes == 1 && DCMP_TYPE_FORMAT(record->inputType) == DCMP_FORMAT_AIFF) {
        flipSign(bytes, count);
    }
}

void convertOutputSamples(const DcmpParamBlock* record, std::uint8_t* bytes, std::uint32_t count) {
    if (DCMP_TYPE_FORMAT(record->outputType) != DCMP_FORMAT_AIFF) return;
    const StreamSet* streams = streamsOf(record);
    if (streams == nullptr) return;
    // Sizes other than 1 and 2 pass through unchanged.
    if (streams->facts->bytesPerSample == 1) {
        flipSign(bytes, count);
    } else if (streams->facts->bytesPerSample == 2) {
        swapPairs(bytes, count);
    }
}

}  // namespace zorvik
