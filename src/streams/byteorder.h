// Byte-order helpers for the file headers: explicit little- and big-endian
// loads and stores, and a bounds test for spans of the bytes given.
#pragma once

#include <cstdint>

namespace zorvik {

inline std::uint16_t loadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t loadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t loadBe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t loadBe32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

inline void storeLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void storeLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void storeBe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline void storeBe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Four-character tags are compared and reported as little-endian numbers, so
// "RIFF" is 0x46464952 whatever the file's own byte order.
inline constexpr std::uint32_t fourCc(const char (&tag)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(tag[0])) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(tag[1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(tag[2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(tag[3])) << 24);
}
inline void storeTag(std::uint8_t* p, std::uint32_t tag) { storeLe32(p, tag); }

// True when [offset, offset + size) lies within the first `length` bytes.
// 64-bit arithmetic, so a chunk size near 2^32 cannot wrap the test.
inline bool spanWithin(std::uint64_t offset, std::uint64_t size, std::uint32_t length) {
    return offset <= length && size <= length - offset;
}

// The tag at `offset`, with bytes missing beyond `length` read as 0 (for the
// detail of a truncated header).
inline std::uint32_t tagAt(const std::uint8_t* bytes, std::uint32_t length, std::uint64_t offset) {
    std::uint32_t tag = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        if (offset + i < length) tag |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return tag;
}

}  // namespace zorvik
