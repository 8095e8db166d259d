// The tool's own reader of compressed speech files, for `info`: it walks the
// chunks with bounded reads, trusts no size, and notes every size that does
// not fit the file instead of failing on it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zorvik::tool {

// The frame count of an open-ended header, and the chunk sizes it writes
// with it.
inline constexpr std::uint32_t kOpenFrameCount = 0xFFFFFFFF;

struct ChunkEntry {
    std::string tag;       // printable form of the 4-byte tag
    std::uint64_t offset;  // of the chunk header, from the start of the file
    std::uint64_t size;    // body size as stated
    bool fits;             // the body lies within its container
    bool open = false;     // an open-ended container's placeholder size: the body runs to the end of the file
};

struct WaveFacts {
    bool present = false;
    std::vector<ChunkEntry> chunks;
    bool haveFormat = false;
    std::uint16_t formatTag = 0, channels = 0, blockAlign = 0, bitsPerSample = 0;
    std::uint32_t sampleRate = 0, bytesPerSecond = 0;
    bool haveFact = false;
    std::uint32_t factFrames = 0;
    bool haveData = false;
    std::uint64_t dataOffset = 0;  // of the data chunk's body
    std::uint32_t dataSize = 0;    // as stated
    // Every "fmt " and "fact" chunk before "data" is whole, as the library's
    // reader needs them: the header can be written anew with the same facts.
    bool chunksWhole = true;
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
    std::uint64_t dataAvailable = 0;  // what the file really holds of it (of a stream that goes on: what was seen)
    // The data runs on beyond the bytes examined of a stream that goes on:
    // what it really holds is not known, and so not checked.
    bool dataEndUnknown = false;
    // False for a stream that goes on beyond the bytes examined: fileSize
    // is then the bytes examined, and no size is checked against it.
    bool endKnown = true;

    std::vector<std::string> problems;
    // Where the file (or the WAVE data chunk) ends inside the header, in
    // words; empty when the header is whole. A stream read only in part has
    // no end yet: the caller clears it.
    std::string truncation;
    // The header goes on beyond the bytes examined, which for a decode are
    // the 8192 bytes the library reads a header from.
    bool headerBeyondBytes = false;
    std::uint64_t bytesExamined = 0;
    std::uint64_t headerChunkOffset = 0;  // of the last "QEL!" chunk
    bool headerChunksWhole = true;        // every "QEL!" chunk has the size 40

    // Written before the count was known (a streaming encoder on a pipe):
    // the decoder reads such a container to the end of its input.
    bool openEnded() const { return haveFrameCount && frames == kOpenFrameCount; }
    // The whole frames the data holds: what a decode of it gives when the
    // count is open.
    std::uint64_t framesInData() const { return dataAvailable * 8 / 54; }
    // Bytes that the stated frames occupy (54 bits each, unaligned).
    std::uint64_t frameBytes() const { return (std::uint64_t(frames) * 54 + 7) / 8; }
    // What the decoder plays: it makes 180 samples at 8000 Hz of every frame,
    // whatever the header's samples per frame and rate say (a header of 0
    // or 65535 samples per frame would give no time or 364 times as much).
    // Of the frames in the data when the count is open.
    double durationSeconds() const;
};

// The decoder makes speech at this rate, and this many samples of a frame,
// whatever a header states.
inline constexpr std::uint32_t kSpeechRate = 8000;
inline constexpr std::uint32_t kSamplesPerFrame = 180;

// What keeps the header from being read as it stands, in words that name
// it (PCM rather than compressed speech, a header cut short and where, one
// that goes on beyond the bytes examined), or an empty string. `decode`
// refuses with it and `info` fails with it.
std::string headerFault(const ContainerFacts& facts);

// Why the tool refuses to decode this input (the header's fault, or a rate
// the speech does not have), or an empty string.
std::string inputRefusal(const ContainerFacts& facts);
// Two of its parts, for a reader that takes its input in pieces and leaves
// cut headers to the library: a WAVE file of another format, and a rate
// the speech is not made at.
std::string pcmWaveRefusal(const ContainerFacts& facts);
std::string rateRefusal(const ContainerFacts& facts);

// What a decode of fewer frames than the header states says about it (a
// partial decode still succeeds); empty when nothing is missing.
std::string shortInputNote(const ContainerFacts& facts, std::uint32_t framesDecoded);

// `bytes` is the start of the file (all of it, or a bounded prefix);
// `fileSize` its real length, or with `endKnown` false the bytes examined
// of a stream that goes on beyond them.
ContainerFacts inspectContainer(std::span<const std::uint8_t> bytes, std::uint64_t fileSize, bool endKnown = true);

// The header that the library reads for these facts, written anew in the
// fewest bytes: the WAVE wrapper's "fmt ", "fact" and "data" chunks and the
// container's "QEL!" chunk and "QELd" chunk header, without the chunks the
// library steps over. It stands for bytes [0, facts.dataOffset) of the
// input and fits the first buffer that an input routine fills (512 bytes).
// Empty when the header cannot be written anew with the same meaning.
std::vector<std::uint8_t> compactHeader(std::span<const std::uint8_t> bytes, const ContainerFacts& facts);
// For a WAVE wrapper: the bytes from the first frame to the end of the data
// chunk, as the library stops a file there; UINT64_MAX when nothing stops it.
std::uint64_t frameBytesInData(const ContainerFacts& facts);

}  // namespace zorvik::tool
