// Sample-rate conversion to 8000 Hz, streamed in pieces so that memory does
// not grow with the input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorvik::enc {

// Samples that `count` samples at `rate` become at 8000 Hz.
std::size_t resampledLength(std::size_t count, std::uint32_t rate);

// Mono float samples at `rate` to 8000 Hz (libsoxr, high quality). Pieces
// given one after another give the samples that one call on the whole
// input would give.
class Resampler {
public:
    Resampler() = default;
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Returns a ZENC_ status.
    std::uint16_t open(std::uint32_t rate);
    // Takes `count` samples (none, with a null `in`, to flush the end) and
    // writes up to `capacity` samples to `out`, `*produced` of them.
    // Returns a ZENC_ status.
    std::uint16_t process(const float* in, std::size_t count, float* out, std::size_t capacity,
                          std::size_t* produced);

private:
    std::uint32_t rate_ = 0;
    void* soxr_ = nullptr;
};

}  // namespace zorvik::enc
