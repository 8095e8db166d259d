/*
 * Builds compressed test input byte by byte: index fields are packed into 54-bit frames, and
 * container, old-style or stream headers are put in front of them. The little-endian put functions
 * append to a growing buffer and the get functions read the same layout back. Counts and sizes
 * passed in are written without being checked against the data, so a test can also build
 * inconsistent input.
 */
#include "support/frames.h"

#include <cstring>

namespace zorvik::test {

Frame makeFrame(int voicing, int pitch, int gain) {
    return makeFrame(voicing, pitch, gain, {3, 7, 7, 7, 7, 7, 3, 3, 3, 3});
}

Frame makeFrame(int voicing, int pitch, int gain, const std::array<std::uint8_t, 10>& lsf) {
    Frame f{};
    f[0] = static_cast<std::uint8_t>(voicing);
    f[1] = static_cast<std::uint8_t>(pitch);
    f[2] = static_cast<std::uint8_t>(gain);
    for (int i = 0; i < 10; ++i) f[3 + i] = lsf[i];
    f[13] = 0;
    return f;
}

// The size is rounded up to whole bytes: one frame of 54 bits takes 7 bytes, four take exactly 27.
// The bit position runs on across frames, so the second frame starts at bit 6 of byte 6.
Bytes packFrames(const std::vector<Frame>& frames) {
    Bytes out((frames.size() * 54 + 7) / 8, 0);
    std::size_t bit = 0;
    for (const Frame& f : frames) {
        for (int field = 0; field < 14; ++field) {
            const int width = kFieldWidths[field];
            // Values too large for their field lose their high bits, so they cannot spill into the
            // next field: 17 in a 4-bit field is stored as 1.
            const unsigned value = f[field] & ((1u << width) - 1u);
            for (int b = 0; b < width; ++b, ++bit) {
                if (value & (1u << b)) out[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
            }
        }
    }
    return out;
}

void putU16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies the bit pattern of the float, so no numeric conversion takes place.
void putF32(Bytes& out, float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    putU32(out, u);
}
// Writes exactly four bytes: shorter tags are filled with spaces and longer ones are cut.
void putTag(Bytes& out, const std::string& tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(i < static_cast<int>(tag.size()) ? tag[i] : ' '));
}
std::uint16_t getU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t getU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t tagValue(const char tag[4]) { return getU32(reinterpret_cast<const std::uint8_t*>(tag)); }

// No pad byte follows an odd body, unlike the chunks made by riffChunk.
Bytes makeChunk(const std::string& tag, const Bytes& body) {
    Bytes out;
    putTag(out, tag);
    putU32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes makeContainer(const Bytes& frameBytes, std::uint32_t frameCount, const ContainerInfo& info,
                    const std::vector<Bytes>& chunksBeforeData) {
    Bytes body;
    putU16(body, info.codec);
    putU16(body, info.samplesPerFrame);
    putU16(body, info.bytesPerSample);
    putU16(body, 0);
    putU32(body, info.flags);
    putU32(body, frameCount);
    putU32(body, 0);
    putU32(body, info.sampleRate);
    putF32(body, info.pitchMin);
    putF32(body, info.pitchMean);
    putF32(body, info.pitchMax);
    putF32(body, info.gain);
    Bytes out = makeChunk("QEL!", body);
    for (const Bytes& chunk : chunksBeforeData) out.insert(out.end(), chunk.begin(), chunk.end());
    const Bytes data = makeChunk("QELd", frameBytes);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes makeContainer(const std::vector<Frame>& frames, const ContainerInfo& info) {
    return makeContainer(packFrames(frames), static_cast<std::uint32_t>(frames.size()), info);
}

// The fields up to pitchMax take 40 bytes and the gain brings them to 44. Any other headerSize is
// still stored as given, but then it no longer matches the bytes written.
Bytes makeOldHeaderStream(const Bytes& frameBytes, std::uint32_t frameCount, std::uint32_t headerSize,
                          const ContainerInfo& info) {
    Bytes out;
    putTag(out, "QELh");
    putU32(out, headerSize);
    putU16(out, info.codec);
    putU16(out, info.samplesPerFrame);
    putU16(out, info.bytesPerSample);
    putU16(out, 0);
    putU32(out, frameCount);
    putU32(out, 0);
    putU32(out, info.sampleRate);
    putF32(out, info.pitchMin);
    putF32(out, info.pitchMean);
    putF32(out, info.pitchMax);
    if (headerSize >= 44) putF32(out, info.gain);
    out.insert(out.end(), frameBytes.begin(), frameBytes.end());
    return out;
}

Bytes makeStreamHeader(std::uint16_t codec, std::uint32_t flags, std::uint16_t samplesPerFrame,
                       std::uint16_t sizeField) {
    Bytes out;
    putTag(out, "qel!");
    putU16(out, sizeField);
    putU16(out, codec);
    putU32(out, flags);
    putU16(out, samplesPerFrame);
    putU16(out, 0);
    return out;
}

}  // namespace zorvik::test
