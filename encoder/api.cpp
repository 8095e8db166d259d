// The exported functions of the encoder.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "analyse.h"
#include "container_writer.h"
#include "pcm_input.h"
#include "resample.h"
#include "platform/fp_environment.h"
#include "zorvik/enc.h"

using namespace zorvik::enc;

namespace {

struct Buffer {
    void* p = nullptr;
    ~Buffer() { std::free(p); }
    void* release() {
        void* q = p;
        p = nullptr;
        return q;
    }
};

std::int16_t toSample(float v) {
    const float r = std::nearbyint(v);
    if (r >= 32767.0f) return 32767;
    if (r <= -32768.0f) return -32768;
    return static_cast<std::int16_t>(r);
}

}  // namespace

extern "C" {

ZENC_EXPORT uint32_t zencFrameCount(size_t sampleCount) {
    const zorvik::platform::LibraryFpScope fp;
    return frameCount(sampleCount);
}

ZENC_EXPORT uint16_t zencAnalyse(const int16_t* samples, size_t count, ZencFrame* frames, size_t frameCapacity) {
    const zorvik::platform::LibraryFpScope fp;
    return analyse(samples, count, frames, frameCapacity);
}

ZENC_EXPORT size_t zencOutputSize(uint32_t frames, unsigned form) {
    const zorvik::platform::LibraryFpScope fp;
    return outputSize(frames, form);
}

ZENC_EXPORT uint16_t zencWriteOutput(const ZencFrame* frames, uint32_t frameCount, unsigned form, uint8_t* out,
                                     size_t capacity, size_t* written) {
    const zorvik::platform::LibraryFpScope fp;
    return writeOutput(frames, frameCount, form, out, capacity, written);
}

ZENC_EXPORT uint16_t zencEncode(const int16_t* samples, size_t count, unsigned form, uint8_t** out,
                                size_t* outSize) {
    const zorvik::platform::LibraryFpScope fp;
    if (!out || !outSize) return ZENC_E_ARGUMENT;
    *out = nullptr;
    *outSize = 0;
    if (form != ZENC_OUTPUT_CONTAINER && form != ZENC_OUTPUT_WAVE) return ZENC_E_ARGUMENT;
    if (count && !samples) return ZENC_E_ARGUMENT;
    const std::uint64_t wanted = (static_cast<std::uint64_t>(count) + 179) / 180;
    if (wanted > 0xFFFFFFFFull) return ZENC_E_TOO_LONG;
    const auto frames = static_cast<std::uint32_t>(wanted);
    const std::size_t size = outputSize(frames, form);
    // On 32-bit targets the frame array itself may not fit the address space.
    if (size == 0 || wanted > SIZE_MAX / sizeof(ZencFrame)) return ZENC_E_TOO_LONG;

    Buffer analysed, bytes;
    analysed.p = std::calloc(frames ? frames : 1, sizeof(ZencFrame));
    bytes.p = std::malloc(size);
    if (!analysed.p || !bytes.p) return ZENC_E_MEMORY;
    auto* frameArray = static_cast<ZencFrame*>(analysed.p);
    std::uint16_t status = analyse(samples, count, frameArray, frames);
    if (status) return status;
    std::size_t written = 0;
    status = writeOutput(frameArray, frames, form, static_cast<std::uint8_t*>(bytes.p), size, &written);
    if (status) return status;
    *out = static_cast<std::uint8_t*>(bytes.release());
    *outSize = written;
    return ZENC_OK;
}

ZENC_EXPORT uint16_t zencReadAudio(const uint8_t* bytes, size_t size, const ZencRawFormat* raw, int16_t** samples,
                                   size_t* count) {
    const zorvik::platform::LibraryFpScope fp;
    if (!samples || !count) return ZENC_E_ARGUMENT;
    *samples = nullptr;
    *count = 0;
    PcmLayout layout;
    std::uint16_t status = parsePcm(bytes, size, raw, layout);
    if (status) return status;

    // The input is mixed down and resampled a piece at a time, straight into
    // the 16-bit result: memory beyond the image and the result stays small
    // whatever the length and the rate.
    constexpr std::size_t kPiece = 16384;
    const std::size_t outLength = resampledLength(layout.frames, layout.sampleRate);
    if (outLength > SIZE_MAX / sizeof(std::int16_t) - kPiece) return ZENC_E_TOO_LONG;
    // The result lasts as long as the input, rounded up to a whole sample;
    // anything the resampler's tail adds beyond that is dropped.
    const std::size_t capacity = outLength;
    Buffer result;
    result.p = std::malloc((capacity ? capacity : 1) * sizeof(std::int16_t));
    if (!result.p) return ZENC_E_MEMORY;
    auto* s = static_cast<std::int16_t*>(result.p);
    Resampler resampler;
    status = resampler.open(layout.sampleRate);
    if (status) return status;

    std::vector<float> mono, resampled;
    try {
        mono.resize(kPiece);
        resampled.resize(resampledLength(kPiece, layout.sampleRate) + 64);
    } catch (const std::bad_alloc&) {
        return ZENC_E_MEMORY;
    }
    std::size_t produced = 0;
    auto take = [&](const float* in, std::size_t n) -> std::uint16_t {
        while (true) {
            std::size_t got = 0;
            const std::uint16_t st = resampler.process(in, n, resampled.data(), resampled.size(), &got);
            if (st) return st;
            for (std::size_t k = 0; k < got && produced < capacity; ++k) s[produced++] = toSample(resampled[k]);
            // A flush is called until it gives nothing more.
            if (in || got == 0) return ZENC_OK;
        }
    };
    for (std::size_t start = 0; start < layout.frames; start += kPiece) {
        const std::size_t n = std::min(kPiece, layout.frames - start);
        for (std::size_t k = 0; k < n; ++k) mono[k] = monoSample(layout, start + k);
        status = take(mono.data(), n);
        if (status) return status;
    }
    status = take(nullptr, 0);
    if (status) return status;
    *samples = static_cast<std::int16_t*>(result.release());
    *count = produced;
    return ZENC_OK;
}

ZENC_EXPORT void zencFree(void* buffer) {
    const zorvik::platform::LibraryFpScope fp;
    std::free(buffer);
}

ZENC_EXPORT const char* zencStatusText(uint16_t status) {
    const zorvik::platform::LibraryFpScope fp;
    switch (status) {
    case ZENC_OK: return "Success.";
    case ZENC_E_ARGUMENT: return "A required argument is missing or out of range.";
    case ZENC_E_MEMORY: return "Not enough memory.";
    case ZENC_E_OUTPUT_SPACE: return "The output buffer is too small.";
    case ZENC_E_TOO_LONG: return "The input is too long for one compressed container.";
    case ZENC_E_FORMAT: return "The input is not a WAVE or AIFF file (give a raw format to read headerless PCM).";
    case ZENC_E_TRUNCATED: return "A header or chunk runs past the end of the input.";
    case ZENC_E_SAMPLE_FORMAT: return "The sample encoding, size or channel count is not supported.";
    case ZENC_E_RATE: return "The sample rate is below 1000 Hz or above 768000 Hz.";
    case ZENC_E_RESAMPLER: return "The input could not be resampled to 8000 Hz.";
    default: return "Unknown encoder status.";
    }
}

}  // extern "C"
