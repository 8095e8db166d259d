// 8-bit output samples: unsigned, offset 128.
#pragma once

#include <cstdint>

namespace zorvik {

// The high byte of the 16-bit sample (arithmetic shift) plus 128, modulo 256.
inline std::uint8_t toUnsigned8(std::int16_t sample) {
    return static_cast<std::uint8_t>((sample >> 8) + 128);
}

}  // namespace zorvik
