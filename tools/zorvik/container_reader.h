// The tool's own reader of compressed speech files, for `info`: it walks the
// chunks with bounded reads, trusts no size, and notes every size that does
// not fit the file instead of failing on it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zorvik::tool {

struct ChunkEntry {
    std::string tag;       // printable form of the 4-byte tag
    std::uint64_t offset;  // of the chunk header, from the start of the file
    std::uint64_t size;    // body size as stated
    bool fits;             // the body lies within its container
};

struct WaveFacts {
    bool present = false;
    std::vector<ChunkEntry> chunks;
    bool haveFormat = false;
    std::uint16_t formatTag = 0, channels = 0, blockAlign = 0, bitsPerSample = 0;
    std::uint32_t sampleRate = 0, bytesPerSecond = 0;
};

struct ContainerFacts {
    std::string error;     // set when the file is not understood at all
    std::uint64_t fileSize = 0;
    WaveFacts wave;        // the WAVE file around the container, if any
    std::string form;      // "QEL!" (chunked), "QELh" (older header) or "qel!" (stream header)
    std::vector<ChunkEntry> chunks;

    bool haveHeader = false;
    bool haveFrameCount = false;  // the stream header has none
    std::uint16_t codec = 0, samplesPerFrame = 0, bytesPerSample = 0;
    std::uint32_t flags = 0, frames = 0, sampleRate = 0;
    float pitchLowest = 0, pitchMean = 0, pitchHighest = 0, gain = 0;

    bool haveData = false;
    std::uint64_t dataOffset = 0;     // first frame byte, from the start of the file
    std::uint64_t dataSize = 0;       // as stated (or what follows the header)
    std::uint64_t dataAvailable = 0;  // what the file really holds of it

    std::vector<std::string> problems;

    // Bytes that the stated frames occupy (54 bits each, unaligned).
    std::uint64_t frameBytes() const { return (std::uint64_t(frames) * 54 + 7) / 8; }
    double durationSeconds() const {
        return sampleRate == 0 ? 0.0 : double(frames) * samplesPerFrame / sampleRate;
    }
};

// A container whose rate is below this is refused by the tool: the library
// would write it into the output header, and no reader opens a WAVE file
// of 0 Hz (nor plays speech at a few hertz).
inline constexpr std::uint32_t kLowestOutputRate = 1000;
// The refusal, or an empty string when the header's rate is usable.
std::string rateRefusal(const ContainerFacts& facts);

// What a decode of fewer frames than the header states says about it (a
// partial decode still succeeds); empty when nothing is missing.
std::string shortInputNote(const ContainerFacts& facts, std::uint32_t framesDecoded);
// The refusal of a WAVE file that holds PCM rather than compressed speech.
std::string pcmWaveRefusal(const ContainerFacts& facts);

// `bytes` is the start of the file (all of it, or a bounded prefix);
// `fileSize` its real length.
ContainerFacts inspectContainer(std::span<const std::uint8_t> bytes, std::uint64_t fileSize);

}  // namespace zorvik::tool
