/*
 * Appends every value byte by byte, low byte first, so the order of the put calls is the file
 * layout. makeContainer gets its payload from packFrames and its pitch header fields from
 * pitchStatistics. wrapInWave takes the finished container, so it runs last, and it needs the
 * frame count passed separately because it does not parse the container.
 */
#include "container_writer.h"

#include <cstring>

namespace zorvik::example {
namespace {

// The widths add up to 54 bits. Entries 3 to 12 must match the line-spectral widths the quantiser
// uses, or indices would lose their upper bits here.
constexpr int kFieldWidths[14] = {4, 8, 6, 3, 4, 4, 4, 4, 4, 3, 3, 3, 3, 1};
constexpr std::uint32_t kSamplesPerFrame = 180;
constexpr std::uint32_t kSampleRate = 8000;

// Only the low 16 bits of v are kept; 0x1234 becomes the bytes 34 12.
void putU16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putU32(Bytes& out, std::uint32_t v) {
    putU16(out, v & 0xFFFF);
    putU16(out, v >> 16);
}
void putF32(Bytes& out, float v) {
    std::uint32_t raw;
    std::memcpy(&raw, &v, sizeof raw);
    putU32(out, raw);
}
void putTag(Bytes& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

}  // namespace

Bytes packFrames(const std::vector<Frame>& frames) {
    Bytes out;
    std::uint64_t bit = 0;
    for (const Frame& frame : frames) {
        for (int f = 0; f < 14; ++f) {
            for (int b = 0; b < kFieldWidths[f]; ++b, ++bit) {
                // A zero byte is added when the first bit of it is due. Two frames take 108 bits,
                // hence 14 bytes, with the top four bits of the last one left zero.
                if (bit / 8 >= out.size()) out.push_back(0);
                if ((frame[f] >> b) & 1) out[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
            }
        }
    }
    return out;
}

Bytes makeContainer(const std::vector<Frame>& frames) {
    const PitchStatistics pitch = pitchStatistics(frames);
    const Bytes data = packFrames(frames);
    Bytes out;
    putTag(out, "QEL!");
    // Counts the bytes between this field and the "QELd" tag: 8 in 16-bit fields, 16 in 32-bit
    // fields and 16 in floats.
    putU32(out, 40);
    putU16(out, 1284);              // codec
    putU16(out, kSamplesPerFrame);
    putU16(out, 2);                 // bytes per sample of the speech encoded
    putU16(out, 0);
    putU32(out, 0);                 // flags
    putU32(out, static_cast<std::uint32_t>(frames.size()));
    putU32(out, 0);
    putU32(out, kSampleRate);
    putF32(out, pitch.lowest);
    putF32(out, pitch.mean);
    putF32(out, pitch.highest);
    putF32(out, 1.0f);              // gain
    putTag(out, "QELd");
    putU32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes wrapInWave(const Bytes& container, std::uint32_t frameCount) {
    const std::uint32_t pad = container.size() & 1;
    Bytes out;
    putTag(out, "RIFF");
    // The sum covers "WAVE", the fmt, fact and data chunks, and the pad byte, but not the first 8
    // bytes. A 70-byte container gives 118.
    putU32(out, static_cast<std::uint32_t>(4 + 24 + 12 + 8 + container.size() + pad));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    putU32(out, 16);
    putU16(out, 98);                // compressed speech
    putU16(out, 1);                 // channels
    putU32(out, kSampleRate);
    putU32(out, 300);               // 2400 bit/s
    putU16(out, 1);                 // the frames are a bit stream: no larger block
    putU16(out, 16);                // bits per decoded sample
    putTag(out, "fact");
    putU32(out, 4);
    putU32(out, frameCount * kSamplesPerFrame);  // decoded samples
    putTag(out, "data");
    // RIFF chunks start at even offsets, so an odd container gets a pad byte that this size leaves
    // out.
    putU32(out, static_cast<std::uint32_t>(container.size()));
    out.insert(out.end(), container.begin(), container.end());
    if (pad) out.push_back(0);
    return out;
}

}  // namespace zorvik::example
