// Test helpers that build compressed input in memory: frames packed into the
// 54-bit stream, and the three header forms around them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zorvik::test {

using Frame = std::array<std::uint8_t, 14>;  // the fourteen index fields, in order
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::array<int, 14> kFieldWidths = {4, 8, 6, 3, 4, 4, 4, 4, 4, 3, 3, 3, 3, 1};

// A frame with the given voicing, pitch and gain indices and mid-range
// frequency indices (a plausible vowel-like envelope).
Frame makeFrame(int voicing, int pitch, int gain);
Frame makeFrame(int voicing, int pitch, int gain, const std::array<std::uint8_t, 10>& lsfIndices);

// Packs frames least-significant bit first, without alignment.
Bytes packFrames(const std::vector<Frame>& frames);

struct ContainerInfo {
    std::uint16_t codec = 1284;
    std::uint16_t samplesPerFrame = 180;
    std::uint16_t bytesPerSample = 2;
    std::uint32_t flags = 0;
    std::uint32_t sampleRate = 8000;
    float pitchMin = 80.0f, pitchMean = 120.0f, pitchMax = 200.0f, gain = 1.0f;
};

// "QEL!" (40-byte body) [+ extra chunks] + "QELd" chunk holding the frame bytes.
Bytes makeContainer(const Bytes& frameBytes, std::uint32_t frameCount, const ContainerInfo& info = {},
                    const std::vector<Bytes>& chunksBeforeData = {});
Bytes makeContainer(const std::vector<Frame>& frames, const ContainerInfo& info = {});
// A chunk: 4-byte tag, u32 size, body.
Bytes makeChunk(const std::string& tag, const Bytes& body);
// The older "QELh" header of 40 or 44 bytes, followed by the frame bytes.
Bytes makeOldHeaderStream(const Bytes& frameBytes, std::uint32_t frameCount, std::uint32_t headerSize,
                          const ContainerInfo& info = {});
// The 16-byte "qel!" stream header.
Bytes makeStreamHeader(std::uint16_t codec = 1284, std::uint32_t flags = 0, std::uint16_t samplesPerFrame = 180,
                       std::uint16_t sizeField = 16);

void putU16(Bytes& out, std::uint16_t value);
void putU32(Bytes& out, std::uint32_t value);
void putF32(Bytes& out, float value);
void putTag(Bytes& out, const std::string& tag);
std::uint16_t getU16(const std::uint8_t* p);
std::uint32_t getU32(const std::uint8_t* p);
std::uint32_t tagValue(const char tag[4]);  // the tag read as a little-endian number

}  // namespace zorvik::test
