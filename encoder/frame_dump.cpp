// The exported frame dump: frames read back out of an image, and what the
// decoder makes of each.
#include <cstdlib>
#include <cstring>

#include "frame_reader.h"
#include "platform/fp_environment.h"
#include "zorvik/enc.h"

using namespace zorvik::enc;

extern "C" {

ZENC_EXPORT uint16_t zencFrameParams(const uint8_t fields[ZENC_FIELD_COUNT], ZencFrameParams* params) {
    const zorvik::platform::LibraryFpScope fp;
    if (!fields || !params) return ZENC_E_ARGUMENT;
    return frameParams(fields, *params);
}

ZENC_EXPORT uint16_t zencReadFrames(const void* image, size_t size, uint8_t** fields, size_t* frameCount) {
    const zorvik::platform::LibraryFpScope fp;
    if (!fields || !frameCount) return ZENC_E_ARGUMENT;
    *fields = nullptr;
    *frameCount = 0;
    if (!image && size) return ZENC_E_ARGUMENT;
    const auto* bytes = static_cast<const std::uint8_t*>(image);
    FrameSpan span;
    const std::uint16_t status = locateFrames(bytes, size, span);
    if (status) return status;
    // Every frame needs at least 6 bytes of the image, so the count times 14 fits.
    const auto count = static_cast<std::size_t>(span.frames);
    auto* out = static_cast<std::uint8_t*>(std::malloc(count ? count * ZENC_FIELD_COUNT : 1));
    if (!out) return ZENC_E_MEMORY;
    for (std::size_t i = 0; i < count; ++i) unpackFrame(bytes + span.offset, i, out + i * ZENC_FIELD_COUNT);
    *fields = out;
    *frameCount = count;
    return ZENC_OK;
}

}  // extern "C"
