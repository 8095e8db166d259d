/*
 * Turns an image into decoder parameters in three steps. locateFrames walks the headers, through a
 * WAVE wrapper if there is one, and yields the offset and count of the packed frames; unpackFrame
 * cuts one frame into its fields; frameParams looks those fields up in the decoder's tables.
 * unpackFrame checks no bounds, so its bit pointer must be the image plus the span's offset and
 * its index below the span's frame count.
 */
#include "frame_reader.h"

#include <cstring>

#include "decode/frame_params.h"
#include "decode/frame_tables.h"
#include "decoder_rules.h"

namespace zorvik::enc {
namespace {

std::uint16_t u16At(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32At(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
bool tagAt(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// The largest 64-bit value stands for a form without a count: a 32-bit header count cannot equal
// it, and the minimum taken at the end then falls to the bytes present.
constexpr std::uint64_t kNoFrameCount = ~std::uint64_t{0};

// The container at image[start, end). Bounds as the decoder reads them: the
// header's frame count (when the form has one) and the bytes present.
std::uint16_t locateInContainer(const std::uint8_t* image, std::size_t start, std::size_t end, FrameSpan& span) {
    if (end - start < 8) return ZENC_E_TRUNCATED;
    const std::uint8_t* p = image + start;
    std::uint64_t stated = kNoFrameCount;
    std::size_t first = 0;
    if (tagAt(p, "QELh")) {
        const std::uint32_t size = u32At(p + 4);
        // This size counts the tag and the size field too, so the frames start at start + size;
        // the chunk sizes of the "QEL!" form leave those 8 bytes out.
        if (size != 40 && size != 44) return ZENC_E_FORMAT;
        if (end - start < size) return ZENC_E_TRUNCATED;
        stated = u32At(p + 16);
        first = start + size;
    } else if (tagAt(p, "qel!")) {
        // The 16-byte stream header is stepped over, as the decoder does.
        if (end - start < 16) return ZENC_E_TRUNCATED;
        if (u16At(p + 4) != 16) return ZENC_E_FORMAT;
        first = start + 16;
    } else if (tagAt(p, "QEL!")) {
        std::size_t at = start;
        bool haveHeader = false;
        while (true) {
            if (end - at < 8) return ZENC_E_TRUNCATED;
            const std::uint32_t size = u32At(image + at + 4);
            // Tested before the size check, so the stated length of the frame data is ignored and
            // a cut-off stream still yields its whole frames.
            if (tagAt(image + at, "QELd")) {
                first = at + 8;
                break;
            }
            if (size > end - at - 8) return ZENC_E_TRUNCATED;
            if (tagAt(image + at, "QEL!")) {
                if (size != 40) return ZENC_E_FORMAT;
                stated = u32At(image + at + 8 + 12);
                haveHeader = true;
            }
            at += 8 + size;
        }
        if (!haveHeader) return ZENC_E_FORMAT;
    } else {
        return ZENC_E_FORMAT;
    }
    span.offset = first;
    span.bytes = end - first;
    // Widened to 64 bits before the multiplication so that it cannot wrap where size_t is 32 bits;
    // the division drops a partial last frame.
    const std::uint64_t whole = static_cast<std::uint64_t>(span.bytes) * 8 / ZENC_FRAME_BITS;
    span.frames = whole < stated ? whole : stated;
    return ZENC_OK;
}

std::uint16_t locateInWave(const std::uint8_t* image, std::size_t size, FrameSpan& span) {
    if (size < 12) return ZENC_E_TRUNCATED;
    if (!tagAt(image + 8, "WAVE")) return ZENC_E_FORMAT;
    std::size_t at = 12;
    bool compressed = false;
    while (true) {
        if (size - at < 8) return ZENC_E_TRUNCATED;
        const std::uint32_t chunk = u32At(image + at + 4);
        const std::size_t body = at + 8;
        if (tagAt(image + at, "fmt ")) {
            if (chunk < 2 || size - body < 2) return ZENC_E_TRUNCATED;
            // Must be seen before the data chunk, which is refused while this is false.
            compressed = u16At(image + body) == ZENC_WAVE_FORMAT_TAG;
        }
        if (tagAt(image + at, "data")) {
            if (!compressed) return ZENC_E_FORMAT;
            // A data chunk cut short still yields the frames it holds.
            const std::size_t end = chunk <= size - body ? body + chunk : size;
            return locateInContainer(image, body, end, span);
        }
        if (chunk > size - body) return ZENC_E_TRUNCATED;
        // Chunks are padded to an even length: a 5-byte chunk advances by 6. If the pad byte is
        // absent at the end of the image, the position passes size, and the next check stops size
        // - at from wrapping.
        at = body + chunk + (chunk & 1u);
        if (at > size) return ZENC_E_TRUNCATED;
    }
}

}  // namespace

std::uint16_t locateFrames(const std::uint8_t* image, std::size_t size, FrameSpan& span) {
    span = FrameSpan{};
    if (size >= 4 && tagAt(image, "RIFF")) return locateInWave(image, size, span);
    return locateInContainer(image, 0, size, span);
}

void unpackFrame(const std::uint8_t* bits, std::uint64_t index, std::uint8_t fields[ZENC_FIELD_COUNT]) {
    std::uint64_t bit = index * ZENC_FRAME_BITS;
    for (std::size_t f = 0; f < ZENC_FIELD_COUNT; ++f) {
        const int width = kFieldWidths[f];
        const std::uint8_t* p = bits + bit / 8;
        const unsigned shift = static_cast<unsigned>(bit % 8);
        unsigned value = p[0] >> shift;
        // A field may straddle two bytes: at bit 13 with width 4, shift is 5, so three bits come
        // from byte 1 and the fourth from byte 2. The second byte is read only then, which keeps
        // the last field from reading past the frame's end.
        if (shift + width > 8) value |= static_cast<unsigned>(p[1]) << (8 - shift);
        fields[f] = static_cast<std::uint8_t>(value & ((1u << width) - 1));
        bit += static_cast<unsigned>(width);
    }
}

std::uint16_t frameParams(const std::uint8_t fields[ZENC_FIELD_COUNT], ZencFrameParams& params) {
    for (std::size_t f = 0; f < ZENC_FIELD_COUNT; ++f) {
        // A value too wide for its field is refused before params is written.
        if (fields[f] >> kFieldWidths[f]) return ZENC_E_ARGUMENT;
    }
    const DecoderRules& rules = decoderRules();
    params.voicing = voicingTable[fields[0]];
    params.pitchHz = rules.pitchHz[fields[1]];
    params.gainLog10 = rules.gainLog10[fields[2]];
    std::array<std::uint8_t, kOrder> lsf{};
    for (int k = 0; k < kOrder; ++k) lsf[k] = fields[kLsfField + k];
    decodedLsf(lsf, params.lsfHz);
    return ZENC_OK;
}

}  // namespace zorvik::enc
