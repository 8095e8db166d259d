/*
 * Finds the samples in a WAVE, AIFF or raw PCM image and turns them into mono values in 16-bit
 * units. parsePcm chooses the container from its first twelve bytes. The chunk walkers fill a
 * PcmLayout as they meet the format chunk and end at the sample chunk, where finish checks the
 * layout and sets its data pointer and frame count. monoSample then decodes from the image on
 * demand. The layout points into the caller's bytes, so these must outlive it.
 */
#include "pcm_input.h"

#include <cmath>
#include <cstring>

namespace zorvik::enc {
namespace {

constexpr std::uint32_t kMaxRate = 768000;
// Below this no speech survives, and the resampled length would grow to
// thousands of times the input.
constexpr std::uint32_t kMinRate = 1000;

// The top byte is widened to unsigned before its shift, since a value of 128 or more would reach
// the sign bit of an int.
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
bool tagIs(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// 80-bit extended float, big-endian, as AIFF stores its rate; 0 when out of range.
std::uint32_t extendedRate(const std::uint8_t* p) {
    // Removes the sign bit, then the exponent bias of 16383. A negative, fractional or over-large
    // rate returns 0, which finish refuses as below kMinRate.
    const int exponent = ((p[0] & 0x7F) << 8 | p[1]) - 16383;
    if (p[0] & 0x80 || exponent < 0 || exponent > 31) return 0;
    std::uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | p[2 + i];
    // The mantissa's top bit is the integer bit, so the shift keeps exponent + 1 bits and drops
    // the fraction. For 8000 Hz the exponent is 12 and the mantissa starts FA 00; shifting right
    // by 51 leaves 8000.
    return static_cast<std::uint32_t>(mantissa >> (63 - exponent));
}

// Last step of every accepted layout. The zero checks must precede the division. A trailing
// partial frame is dropped: 1003 bytes of 16-bit stereo give 250 frames.
std::uint16_t finish(PcmLayout& layout, const std::uint8_t* data, std::size_t dataBytes) {
    if (layout.sampleRate < kMinRate || layout.sampleRate > kMaxRate) return ZENC_E_RATE;
    if (layout.channels == 0 || layout.bytesPerSample == 0 || layout.bytesPerSample > 4) return ZENC_E_SAMPLE_FORMAT;
    layout.data = data;
    layout.frames = dataBytes / (static_cast<std::size_t>(layout.channels) * layout.bytesPerSample);
    return ZENC_OK;
}

// Needs at least 12 bytes, which parsePcm has checked; the walk starts after the RIFF size and the
// WAVE tag.
std::uint16_t parseWave(const std::uint8_t* bytes, std::size_t size, PcmLayout& layout) {
    bool haveFormat = false;
    std::size_t pos = 12;
    while (true) {
        // Testing pos first keeps the unsigned subtraction from wrapping.
        if (pos > size || size - pos < 8) return ZENC_E_TRUNCATED;
        const std::uint8_t* chunk = bytes + pos;
        const std::uint32_t length = le32(chunk + 4);
        const std::size_t body = pos + 8;
        const std::size_t available = size - body;
        if (tagIs(chunk, "fmt ")) {
            if (length < 16 || available < 16) return ZENC_E_TRUNCATED;
            std::uint16_t tag = le16(chunk + 8);
            layout.channels = le16(chunk + 10);
            layout.sampleRate = le32(chunk + 12);
            const std::uint16_t bits = le16(chunk + 22);
            if (tag == 0xFFFE) {   // extensible: the sub-format's first two bytes are the tag
                if (length < 40 || available < 40) return ZENC_E_TRUNCATED;
                tag = le16(chunk + 32);
            }
            // Rounds up to whole bytes, so 12 bits take 2 and 20 bits take 3.
            layout.bytesPerSample = static_cast<std::uint16_t>((bits + 7) / 8);
            layout.formatTag = tag;
            layout.bitsPerSample = bits;
            if (tag == 1 && bits >= 8 && bits <= 32)
                layout.coding = bits == 8 ? SampleCoding::Unsigned8 : SampleCoding::SignedLittle;
            else if (tag == 3 && bits == 32)
                layout.coding = SampleCoding::Float32Little;
            else
                return ZENC_E_SAMPLE_FORMAT;
            haveFormat = true;
        } else if (tagIs(chunk, "data")) {
            // Without a format chunk before it, the data has no known sample width or channel
            // count.
            if (!haveFormat) return ZENC_E_FORMAT;
            layout.declaredBytes = length;
            // A streaming writer's placeholder size runs to the end.
            const bool bounded = length < available && length < ZENC_OPEN_DATA_SIZE;
            return finish(layout, chunk + 8, bounded ? length : available);
        }
        // Tested only for chunks other than data, which may overrun the image. It also bounds the
        // advance of pos.
        if (length > available) return ZENC_E_TRUNCATED;
        // Chunks are padded to even length, so a body of 5 bytes advances pos by 8 + 5 + 1 = 14.
        pos = body + length + (length & 1u);
        if (pos > size) return ZENC_E_TRUNCATED;
    }
}

std::uint16_t parseAiff(const std::uint8_t* bytes, std::size_t size, PcmLayout& layout) {
    const bool compressed = tagIs(bytes + 8, "AIFC");
    bool haveCommon = false;
    std::size_t pos = 12;
    while (true) {
        if (pos > size || size - pos < 8) return ZENC_E_TRUNCATED;
        const std::uint8_t* chunk = bytes + pos;
        const std::uint32_t length = be32(chunk + 4);
        const std::size_t body = pos + 8;
        const std::size_t available = size - body;
        if (tagIs(chunk, "COMM")) {
            // 18 bytes hold channels, frame count, sample size and the 10-byte rate; AIFF-C adds
            // the 4-byte compression type. The frame count is not read, as finish derives it from
            // the data bytes.
            const std::size_t need = compressed ? 22 : 18;
            if (length < need || available < need) return ZENC_E_TRUNCATED;
            layout.channels = be16(chunk + 8);
            const std::uint16_t bits = be16(chunk + 14);
            layout.sampleRate = extendedRate(chunk + 16);
            layout.bytesPerSample = static_cast<std::uint16_t>((bits + 7) / 8);
            layout.coding = SampleCoding::SignedBig;
            layout.bitsPerSample = bits;
            if (compressed) {
                const std::uint8_t* type = chunk + 26;
                std::memcpy(layout.compression, type, 4);
                if (tagIs(type, "sowt"))
                    layout.coding = SampleCoding::SignedLittle;
                else if (!tagIs(type, "NONE") && !tagIs(type, "twos"))
                    return ZENC_E_SAMPLE_FORMAT;
            }
            if (bits < 1 || bits > 32) return ZENC_E_SAMPLE_FORMAT;
            haveCommon = true;
        } else if (tagIs(chunk, "SSND")) {
            if (!haveCommon) return ZENC_E_FORMAT;
            if (length < 8 || available < 8) return ZENC_E_TRUNCATED;
            const std::uint32_t offset = be32(chunk + 8);
            // The sound data follows two 4-byte fields, offset and block size, plus `offset` bytes
            // of filler.
            const std::size_t dataStart = 8 + static_cast<std::size_t>(offset);
            const std::size_t declared = length;
            // A streaming writer's placeholder size runs to the end.
            const std::size_t present = declared < available && declared < ZENC_OPEN_DATA_SIZE ? declared : available;
            // Keeps present - dataStart below from wrapping when the offset points past the chunk.
            if (dataStart > present) return ZENC_E_TRUNCATED;
            layout.declaredBytes = declared >= dataStart ? declared - dataStart : 0;
            return finish(layout, chunk + 8 + dataStart, present - dataStart);
        }
        if (length > available) return ZENC_E_TRUNCATED;
        pos = body + length + (length & 1u);
    }
}

}  // namespace

std::uint16_t parsePcm(const std::uint8_t* bytes, std::size_t size, const ZencRawFormat* raw, PcmLayout& layout) {
    layout = PcmLayout{};
    // A null image of size 0 passes and, with a valid raw format, yields a layout of zero frames.
    if (!bytes && size) return ZENC_E_ARGUMENT;
    if (size >= 12 && tagIs(bytes, "RIFF")) {
        // An image with a known magic but another form type is refused even when `raw` is given,
        // so its header is never played as samples.
        if (!tagIs(bytes + 8, "WAVE")) return ZENC_E_FORMAT;
        layout.kind = PcmLayout::Kind::Wave;
        return parseWave(bytes, size, layout);
    }
    if (size >= 12 && tagIs(bytes, "FORM")) {
        if (!tagIs(bytes + 8, "AIFF") && !tagIs(bytes + 8, "AIFC")) return ZENC_E_FORMAT;
        layout.kind = PcmLayout::Kind::Aiff;
        return parseAiff(bytes, size, layout);
    }
    if (!raw) return ZENC_E_FORMAT;
    layout.sampleRate = raw->sampleRate;
    layout.channels = raw->channels;
    layout.bytesPerSample = raw->bytesPerSample;
    layout.bitsPerSample = static_cast<std::uint16_t>(8 * raw->bytesPerSample);
    layout.declaredBytes = UINT64_MAX;
    if (raw->bytesPerSample == 1)
        layout.coding = SampleCoding::Unsigned8;
    else if (raw->bytesPerSample == 2)
        layout.coding = SampleCoding::SignedLittle;
    else
        return ZENC_E_SAMPLE_FORMAT;
    return finish(layout, bytes, size);
}

// Requires a layout that parsePcm accepted and i < layout.frames; neither is checked here.
float monoSample(const PcmLayout& layout, std::size_t i) {
    const std::size_t width = layout.bytesPerSample;
    const std::uint8_t* p = layout.data + i * layout.channels * width;
    double sum = 0.0;
    for (unsigned c = 0; c < layout.channels; ++c, p += width) {
        double v = 0.0;
        switch (layout.coding) {
        case SampleCoding::Unsigned8:
            // Unsigned 8-bit has its zero at 128: 0 becomes -32768 and 255 becomes 32512.
            v = (p[0] - 128.0) * 256.0;
            break;
        case SampleCoding::Float32Little: {
            std::uint32_t bits = le32(p);
            float f;
            std::memcpy(&f, &bits, 4);
            // NaN and infinity count as silence, so one bad sample cannot spoil the average.
            // Values beyond full scale are not clipped.
            v = std::isfinite(f) ? f * 32768.0 : 0.0;
            break;
        }
        case SampleCoding::SignedLittle:
        case SampleCoding::SignedBig: {
            // The sample's top bytes as a signed value scaled to 16 bits.
            std::int64_t acc = 0;
            for (std::size_t b = 0; b < width; ++b) {
                // Visits the bytes from most to least significant in either order.
                const std::size_t index = layout.coding == SampleCoding::SignedLittle ? width - 1 - b : b;
                acc = acc << 8 | p[index];
            }
            const int bits = static_cast<int>(8 * width);
            // Sign extension. The 24-bit value 0x800000 has its top bit set, so 2^24 is subtracted
            // to give -8388608, and the scale 2^-8 makes that -32768. 64 bits leave room for 2^32
            // at four bytes.
            if (acc & (std::int64_t{1} << (bits - 1))) acc -= std::int64_t{1} << bits;
            v = static_cast<double>(acc) * std::ldexp(1.0, 16 - bits);
            break;
        }
        }
        sum += v;
    }
    return static_cast<float>(sum / layout.channels);
}

}  // namespace zorvik::enc
