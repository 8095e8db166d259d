// AIFF and AIFF-C headers: reading AIFF/AIFF-C, writing the 86-byte AIFF-C header.
#pragma once

#include <cstdint>

#include "streams/stream.h"
#include "zorvik/dcmp.h"

namespace zorvik {

inline constexpr std::uint32_t kAiffHeaderLength = 86;

// `length` is the number of bytes available at `bytes`; nothing beyond it is read.
// The 80-bit rate is decoded without modifying the caller's bytes.
std::uint16_t readAiffHeader(DcmpParamBlock* record, const std::uint8_t* bytes, std::uint32_t length,
                             StreamFormat& format);
std::uint16_t writeAiffHeader(DcmpParamBlock* record, std::uint32_t totalLength);

// 80-bit extended sample rates, big-endian.
std::uint32_t readExtendedRate(const std::uint8_t bytes[10]);
void writeExtendedRate(std::uint32_t rate, std::uint8_t bytes[10]);

}  // namespace zorvik
