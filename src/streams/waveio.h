// WAVE (RIFF) headers: reading from the first input bytes, writing the
// 44-byte PCM header.
#pragma once

#include <cstdint>

#include "streams/stream.h"
#include "zorvik/dcmp.h"

namespace zorvik {

inline constexpr std::uint32_t kWaveHeaderLength = 44;

// `length` is the number of bytes available at `bytes`; nothing beyond it is read.
std::uint16_t readWaveHeader(DcmpParamBlock* record, const std::uint8_t* bytes, std::uint32_t length,
                             StreamFormat& format);
std::uint16_t writeWaveHeader(DcmpParamBlock* record, std::uint32_t totalLength);

}  // namespace zorvik
