// The compressed container ("QEL!" header chunk, "QELd" frames) and its
// WAVE wrapping (format tag 98).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorvik/enc.h"

namespace zorvik::enc {

inline constexpr std::size_t kContainerHeaderBytes = 8 + 40 + 8;   // "QEL!" chunk and "QELd" chunk header
inline constexpr std::size_t kWaveWrapBytes = 12 + 8 + 16 + 8 + 4 + 8;   // RIFF, fmt, fact, data headers

// Bytes of `frameCount` frames packed without alignment.
std::size_t packedFrameBytes(std::uint32_t frameCount);

// Packs the fields of each frame least significant bit first, every frame
// beginning at the bit where the previous one ended. `out` holds
// packedFrameBytes(count) bytes; every field is masked to its width.
void packFrames(const ZencFrame* frames, std::uint32_t count, std::uint8_t* out);

// 0 when the form is unknown or the sizes do not fit the 32-bit fields.
std::size_t outputSize(std::uint32_t frameCount, unsigned form);

std::uint16_t writeOutput(const ZencFrame* frames, std::uint32_t frameCount, unsigned form, std::uint8_t* out,
                          std::size_t capacity, std::size_t* written);

}  // namespace zorvik::enc
