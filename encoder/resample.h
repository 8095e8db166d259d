// Sample-rate conversion to 8000 Hz.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorvik::enc {

// Samples that `count` samples at `rate` become at 8000 Hz.
std::size_t resampledLength(std::size_t count, std::uint32_t rate);

// Converts mono float samples at `rate` to 8000 Hz (libsoxr, high quality).
// `out` holds resampledLength(count, rate) samples; `*produced` receives
// how many were written. Returns a ZENC_ status.
std::uint16_t resampleTo8000(const float* in, std::size_t count, std::uint32_t rate, float* out,
                             std::size_t* produced);

}  // namespace zorvik::enc
