// A WAVE, AIFF or raw PCM file read as its bytes arrive: mono 16-bit
// samples at 8000 Hz out, in pieces, in constant memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pcm_input.h"
#include "resample.h"
#include "zorvik/enc.h"

namespace zorvik::enc {

class AudioStream {
public:
    // `raw` (may be null) describes input without a header.
    explicit AudioStream(const ZencRawFormat* raw);
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Calls `sink(samples, count)` (returning a ZENC_ status) for the
    // samples the bytes complete; the bytes are not kept.
    template <typename Sink>
    std::uint16_t feed(const std::uint8_t* bytes, std::size_t size, Sink& sink) {
        return feedTo(bytes, size, [](void* s, const std::int16_t* p, std::size_t n) -> std::uint16_t {
            return (*static_cast<Sink*>(s))(p, n);
        }, &sink);
    }
    // The end of the input: the resampler's tail, and any header still
    // incomplete fails.
    template <typename Sink>
    std::uint16_t finish(Sink& sink) {
        return finishTo([](void* s, const std::int16_t* p, std::size_t n) -> std::uint16_t {
            return (*static_cast<Sink*>(s))(p, n);
        }, &sink);
    }

    bool haveHeader() const { return haveHeader_; }
    const PcmLayout& layout() const { return layout_; }
    std::uint64_t dataBytes() const { return dataBytes_; }   // data bytes taken so far
    std::uint64_t sampleFrames() const { return inputFrames_; }
    std::size_t leftoverBytes() const { return partial_.size(); }   // of an incomplete last sample frame

private:
    using SinkFunction = std::uint16_t (*)(void*, const std::int16_t*, std::size_t);
    std::uint16_t feedTo(const std::uint8_t* bytes, std::size_t size, SinkFunction sink, void* context);
    std::uint16_t finishTo(SinkFunction sink, void* context);
    std::uint16_t parseHeader(bool atEnd);
    std::uint16_t takeData(const std::uint8_t* bytes, std::size_t size, SinkFunction sink, void* context);
    std::uint16_t convert(const std::uint8_t* frames, std::size_t count, SinkFunction sink, void* context);
    std::uint16_t emit(const float* resampled, std::size_t count, SinkFunction sink, void* context);

    ZencRawFormat raw_{};
    bool haveRaw_ = false;
    bool haveHeader_ = false;
    std::vector<std::uint8_t> header_;   // the input up to its samples, while the header is incomplete
    PcmLayout layout_{};
    std::uint64_t dataBytes_ = 0;
    std::uint64_t inputFrames_ = 0;      // sample frames converted
    std::uint64_t produced_ = 0;         // samples handed out at 8000 Hz
    std::vector<std::uint8_t> partial_;  // bytes of a sample frame cut by the piece boundary
    Resampler resampler_;
    std::vector<float> mono_, resampled_;
    std::vector<std::int16_t> out_;
};

}  // namespace zorvik::enc
