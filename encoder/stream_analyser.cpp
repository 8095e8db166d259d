/*
 * Turns 8000 Hz samples into analysed frames through a sliding window. open must come first, since
 * it sizes the window that run hands to the analysis. feed fills samples_ and calls run when a
 * window and one more sample are there; run queues only the frames of its step in ready_, where
 * take finds them. committed_ ties these together: it decides where a window starts and which
 * input can be dropped. flush runs once over what is left and closes the input.
 */
#include "stream_analyser.h"

#include <algorithm>
#include <new>

#include "analyse.h"

namespace zorvik::enc {
namespace {

constexpr std::size_t kWindowFrames = kSegmentFrames + 2 * kContextFrames;
// A run looks at the input to the end of the context after its step; it
// starts once one sample beyond that has arrived, so an input that ends
// exactly there is analysed in one run.
constexpr std::size_t kWindowSamples = kWindowFrames * kFrameLength + 1;
static_assert(kContextFrames * kFrameLength >= 512 && kSegmentFrames > kContextFrames,
              "a frame's analysis reads 512 samples either side");

}  // namespace

std::uint16_t StreamAnalyser::open() {
    try {
        samples_.reserve(kWindowSamples);
        window_.resize(kWindowFrames);
        ready_.reserve(2 * kSegmentFrames);
    } catch (const std::bad_alloc&) {
        return ZENC_E_MEMORY;
    }
    return ZENC_OK;
}

std::uint16_t StreamAnalyser::run(bool last) {
    // With 240 frames committed, a run before the end covers frames 228 to 492; the first covers 0
    // to 252. The test keeps the unsigned subtraction from wrapping.
    const std::uint64_t firstFrame = committed_ > kContextFrames ? committed_ - kContextFrames : 0;
    const std::uint64_t start = firstFrame * kFrameLength;
    const std::uint64_t end = last ? received_ : (committed_ + kSegmentFrames + kContextFrames) * kFrameLength;
    const auto count = static_cast<std::size_t>(end - start);
    const std::int16_t* from = samples_.data() + (start - bufferStart_);
    const std::uint32_t frames = frameCount(count);
    const AnalysisCarry carry{loudest_, heldPitch_};
    std::uint16_t status = analyse(from, count, window_.data(), window_.size(), &carry, &loudest_);
    if (status) return status;
    const auto skip = static_cast<std::size_t>(committed_ - firstFrame);
    // The last run has no later context to hold back, so it hands out everything after the skipped
    // frames.
    const std::size_t handed = last ? frames - skip : kSegmentFrames;
    // Frames already taken leave the queue before it grows.
    if (readyHead_) {
        ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(readyHead_));
        readyHead_ = 0;
    }
    try {
        ready_.insert(ready_.end(), window_.begin() + static_cast<std::ptrdiff_t>(skip),
                      window_.begin() + static_cast<std::ptrdiff_t>(skip + handed));
    } catch (const std::bad_alloc&) {
        return ZENC_E_MEMORY;
    }
    committed_ += handed;
    // The next window starts kContextFrames before committed_, and this is the frame before that:
    // 227 after the first run.
    if (committed_ > kContextFrames)
        heldPitch_ = window_[static_cast<std::size_t>(committed_ - kContextFrames - 1 - firstFrame)].fields[1];
    // Keep the context the next run starts with.
    const std::uint64_t keep = (committed_ > kContextFrames ? committed_ - kContextFrames : 0) * kFrameLength;
    const auto drop = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(keep - bufferStart_, samples_.size()));
    samples_.erase(samples_.begin(), samples_.begin() + drop);
    bufferStart_ += static_cast<std::uint64_t>(drop);
    return ZENC_OK;
}

std::uint16_t StreamAnalyser::feed(const std::int16_t* samples, std::size_t count) {
    if (flushed_) return ZENC_E_ARGUMENT;
    if (count && !samples) return ZENC_E_ARGUMENT;
    while (count) {
        const std::size_t room = kWindowSamples - samples_.size();
        const std::size_t n = std::min(room, count);
        samples_.insert(samples_.end(), samples, samples + n);
        received_ += n;
        samples += n;
        count -= n;
        // The first run needs 252 frames and a sample, later ones 264 and a sample, as their
        // buffer begins with context. A large feed may overfill the first window, but run still
        // ends it at frame 252.
        if (samples_.size() == kWindowSamples || (bufferStart_ == 0 && received_ > (kSegmentFrames + kContextFrames) * kFrameLength)) {
            const std::uint16_t status = run(false);
            if (status) return status;
        }
    }
    return ZENC_OK;
}

std::uint16_t StreamAnalyser::flush() {
    if (flushed_) return ZENC_OK;
    // Only an input without samples skips the run: after a run from feed, later context is still
    // uncommitted.
    const std::uint16_t status = received_ > committed_ * kFrameLength ? run(true) : std::uint16_t{ZENC_OK};
    if (status) return status;
    flushed_ = true;
    return ZENC_OK;
}

std::size_t StreamAnalyser::take(ZencFrame* out, std::size_t capacity) {
    const std::size_t n = std::min(capacity, ready());
    std::copy_n(ready_.begin() + static_cast<std::ptrdiff_t>(readyHead_), n, out);
    readyHead_ += n;
    return n;
}

}  // namespace zorvik::enc
