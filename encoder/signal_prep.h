// Conditioning of the input before analysis.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorvik::enc {

// Removes DC and rumble (one-pole high-pass near 20 Hz, started on the first
// sample so that an offset does not step in): the decoder makes nothing
// below the pitch, so neither the envelope nor the level may count it.
void highPass(const std::int16_t* in, std::size_t count, float* out);

// Second-order low-pass at 1000 Hz for the pitch search: the formants above
// it would otherwise pull the correlation towards their own periods.
void lowPass(const float* in, std::size_t count, float* out);

}  // namespace zorvik::enc
