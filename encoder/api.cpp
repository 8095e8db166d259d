// The exported functions of the encoder.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "analyse.h"
#include "audio_stream.h"
#include "container_writer.h"
#include "pcm_input.h"
#include "resample.h"
#include "platform/fp_environment.h"
#include "zorvik/enc.h"

using namespace zorvik::enc;

namespace {

// Holds a malloc block until release() hands it to the caller. Each early return in between frees
// the block through the destructor, and after release() p is null, so the destructor's free does
// nothing.
struct Buffer {
    void* p = nullptr;
    ~Buffer() { std::free(p); }
    void* release() {
        void* q = p;
        p = nullptr;
        return q;
    }
};

// Closes the stream on each way out of the calling function. The destructor also runs when
// zencStreamOpen failed, and then passes on whatever p holds at that point.
struct Stream {
    ZencStream* p = nullptr;
    ~Stream() { zencStreamClose(p); }
};

// Samples fed to a stream at a time by the whole-buffer calls.
constexpr std::size_t kFeedPiece = 16384;

// A whole buffer through an open stream: fed in pieces, `drain` taking
// what each piece made, then flushed and drained once more.
template <typename Drain>
std::uint16_t feedWhole(ZencStream* stream, const int16_t* samples, size_t count, Drain drain) {
    std::uint16_t status = ZENC_OK;
    // For 40000 samples the pieces are 16384, 16384 and 7232. The first non-zero status ends the
    // loop and is returned unchanged. With count 0 the loop is skipped, but the flush and the last
    // drain still run.
    for (std::size_t start = 0; !status && start < count; start += kFeedPiece) {
        status = zencStreamFeed(stream, samples + start, std::min(kFeedPiece, count - start));
        if (!status) status = drain();
    }
    // The flush comes after the last piece, and what it completes is only collected by the drain
    // that follows.
    if (!status) status = zencStreamFlush(stream);
    if (!status) status = drain();
    return status;
}

}  // namespace

extern "C" {

ZENC_EXPORT uint32_t zencFrameCount(size_t sampleCount) {
    const zorvik::platform::LibraryFpScope fp;
    return frameCount(sampleCount);
}

// The whole-buffer calls run the incremental encoder, so that every entry
// point makes the same frames of the same input.
ZENC_EXPORT uint16_t zencAnalyse(const int16_t* samples, size_t count, ZencFrame* frames, size_t frameCapacity) {
    const zorvik::platform::LibraryFpScope fp;
    if (count && !samples) return ZENC_E_ARGUMENT;
    // Rounds up, so a partly filled last frame counts: 180 samples need 1 frame, 181 need 2. The
    // sum is 64 bits wide so that adding 179 cannot wrap where size_t has 32 bits.
    const std::uint64_t wanted = (static_cast<std::uint64_t>(count) + 179) / 180;
    if (wanted > 0xFFFFFFFFull) return ZENC_E_TOO_LONG;
    // Empty input succeeds before `frames` is looked at, so a null frame array is accepted here.
    if (wanted == 0) return ZENC_OK;
    if (!frames) return ZENC_E_ARGUMENT;
    // Checked before the stream is opened, so a short array is refused as a whole instead of being
    // partly filled.
    if (frameCapacity < wanted) return ZENC_E_OUTPUT_SPACE;
    Stream stream;
    std::uint16_t status = zencStreamOpen(ZENC_OUTPUT_FRAMES, nullptr, &stream.p);
    std::size_t done = 0;
    // Each call continues where the last one stopped: `done` is both the write offset and what is
    // subtracted from the remaining room.
    auto drain = [&] {
        std::size_t taken = 0;
        const std::uint16_t st = zencStreamTakeFrames(stream.p, frames + done, frameCapacity - done, &taken);
        done += taken;
        return st;
    };
    if (!status) status = feedWhole(stream.p, samples, count, drain);
    return status;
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
    // Both results are cleared once their pointers are known to be usable, so a later failure
    // leaves a null buffer and size 0.
    if (!out || !outSize) return ZENC_E_ARGUMENT;
    *out = nullptr;
    *outSize = 0;
    if (form != ZENC_OUTPUT_CONTAINER && form != ZENC_OUTPUT_WAVE) return ZENC_E_ARGUMENT;
    if (count && !samples) return ZENC_E_ARGUMENT;
    const std::uint64_t wanted = (static_cast<std::uint64_t>(count) + 179) / 180;
    if (wanted > 0xFFFFFFFFull) return ZENC_E_TOO_LONG;
    const std::size_t size = outputSize(static_cast<std::uint32_t>(wanted), form);
    // The form was checked above, so 0 can only mean here that a length does not fit its field or
    // size_t.
    if (size == 0) return ZENC_E_TOO_LONG;

    Buffer bytes;
    // The exact final size is known from the frame count, so the block is allocated once and never
    // grows.
    bytes.p = std::malloc(size);
    if (!bytes.p) return ZENC_E_MEMORY;
    auto* p = static_cast<std::uint8_t*>(bytes.p);
    Stream stream;
    std::uint16_t status = zencStreamOpen(form, nullptr, &stream.p);
    std::size_t done = 0;
    auto drain = [&] {
        std::size_t written = 0;
        const std::uint16_t st = zencStreamTakeBytes(stream.p, p + done, size - done, &written);
        done += written;
        return st;
    };
    if (!status) status = feedWhole(stream.p, samples, count, drain);
    std::size_t headerSize = 0;
    // The header is written last, at the start of the block and over the first bytes drained. That
    // is why headerSize is not added to `done`, and why this must follow the flush in feedWhole.
    if (!status) status = zencStreamHeader(stream.p, p, size, &headerSize);
    if (status) return status;
    *out = static_cast<std::uint8_t*>(bytes.release());
    *outSize = done;
    return ZENC_OK;
}

ZENC_EXPORT uint16_t zencReadAudio(const uint8_t* bytes, size_t size, const ZencRawFormat* raw, int16_t** samples,
                                   size_t* count) {
    const zorvik::platform::LibraryFpScope fp;
    if (!samples || !count) return ZENC_E_ARGUMENT;
    *samples = nullptr;
    *count = 0;
    PcmLayout layout;
    // This pass over the headers only serves to size the result and to reject bad input early; the
    // AudioStream below parses the same bytes again for itself.
    std::uint16_t status = parsePcm(bytes, size, raw, layout);
    if (status) return status;
    const std::size_t capacity = resampledLength(layout.frames, layout.sampleRate);
    // Keeps the multiplication by the sample size in the malloc below from wrapping to a small
    // block.
    if (capacity > SIZE_MAX / sizeof(std::int16_t)) return ZENC_E_TOO_LONG;
    Buffer result;
    // malloc(0) may return null, which would look like a lack of memory, so an empty result still
    // gets room for one sample.
    result.p = std::malloc((capacity ? capacity : 1) * sizeof(std::int16_t));
    if (!result.p) return ZENC_E_MEMORY;
    auto* s = static_cast<std::int16_t*>(result.p);
    // The image is read as a stream would bring it, a piece at a time:
    // memory beyond the image and the result stays small.
    std::size_t produced = 0;
    auto sink = [&](const std::int16_t* p, std::size_t n) -> std::uint16_t {
        // `produced` never exceeds `capacity`, so the subtraction cannot wrap. A piece that does
        // not fit is refused whole, and its status stops the stream.
        if (n > capacity - produced) return ZENC_E_RESAMPLER;
        std::copy(p, p + n, s + produced);
        produced += n;
        return ZENC_OK;
    };
    AudioStream audio(raw);
    status = audio.feed(bytes, size, sink);
    // Needed even after all bytes were fed: it brings out the resampler's tail, and parses a
    // header that feed() was still waiting to complete.
    if (!status) status = audio.finish(sink);
    if (status) return status;
    *samples = static_cast<std::int16_t*>(result.release());
    *count = produced;
    return ZENC_OK;
}

// Takes back the buffers from zencEncode and zencReadAudio, which come from this library's malloc
// and so must go to its matching free. Null is allowed.
ZENC_EXPORT void zencFree(void* buffer) {
    const zorvik::platform::LibraryFpScope fp;
    std::free(buffer);
}

// The texts are string literals: they stay valid for the whole run and must not be passed to
// zencFree.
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
