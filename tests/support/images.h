// Test helpers that build WAVE and AIFF / AIFF-C images in memory. Chunks
// are built separately so that tests can reorder, repeat, truncate or
// corrupt them; every builder pads odd-sized bodies as the formats require.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/frames.h"

namespace zorvik::test {

// ---- WAVE (little-endian) ----

struct WaveFormat {
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 8000;
    std::uint16_t bitsPerSample = 16;
    // 0: derived from the fields above (bits / 8 x channels, x rate).
    std::uint16_t blockAlign = 0;
    std::uint32_t bytesPerSecond = 0;
    Bytes extra;  // bytes after the 16 standard ones (the chunk grows)
};

// A chunk with a little-endian size and a pad byte after an odd body.
Bytes riffChunk(const std::string& tag, const Bytes& body);
// The same with a size field that need not match the body (hostile images).
Bytes riffChunkWithSize(const std::string& tag, std::uint32_t size, const Bytes& body);
Bytes waveFmtChunk(const WaveFormat& format = {});
Bytes waveFactChunk(std::uint32_t frames);
// "RIFF", size (bytes after it), form type, then the chunks as given.
Bytes riffImage(const std::vector<Bytes>& chunks, const std::string& formType = "WAVE");

// "fmt " [+ "fact"] + chunksBeforeData + "data". A negative factFrames omits "fact".
Bytes makeWave(const WaveFormat& format, const Bytes& data, long factFrames = -1,
               const std::vector<Bytes>& chunksBeforeData = {});
// 16-bit (2 bytes each, little-endian) or 8-bit (unsigned) mono PCM.
Bytes makePcm16Wave(const std::vector<std::int16_t>& samples, std::uint32_t sampleRate = 8000);
Bytes makePcm8Wave(const Bytes& samples, std::uint32_t sampleRate = 8000);
// Format tag 98 around a compressed container, with a "fact" chunk giving
// frameCount when it is not negative.
Bytes makeCompressedWave(const Bytes& container, long factFrames = -1);

// ---- AIFF / AIFF-C (big-endian) ----

struct AiffFormat {
    std::uint16_t channels = 1;
    std::uint32_t frames = 0;
    std::uint16_t bitsPerSample = 16;
    std::uint32_t sampleRate = 8000;
    bool aifc = true;  // "AIFC" with "FVER" and the longer "COMM"; else "AIFF"
};

void putBe16(Bytes& out, std::uint16_t value);
void putBe32(Bytes& out, std::uint32_t value);
std::uint16_t getBe16(const std::uint8_t* p);
std::uint32_t getBe32(const std::uint8_t* p);
// The 80-bit big-endian rate, built independently of the library's writer
// (exact for integral rates below 2^32).
Bytes extendedRate(std::uint32_t rate);

// A chunk with a big-endian size and a pad byte after an odd body.
Bytes iffChunk(const std::string& tag, const Bytes& body);
Bytes iffChunkWithSize(const std::string& tag, std::uint32_t size, const Bytes& body);
Bytes aiffCommChunk(const AiffFormat& format);
Bytes aiffFverChunk();
// Offset and block size 0, then the sample bytes as given.
Bytes aiffSsndChunk(const Bytes& samples);
// "FORM", size, form type ("AIFC" or "AIFF"), then the chunks as given.
Bytes formImage(const std::vector<Bytes>& chunks, const std::string& formType = "AIFC");

// [FVER] COMM SSND, or SSND before COMM, with chunksBeforeSound in between.
Bytes makeAiff(const AiffFormat& format, const Bytes& samples, bool soundFirst = false,
               const std::vector<Bytes>& chunksBeforeSound = {});

}  // namespace zorvik::test
