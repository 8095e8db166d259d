// The compressed container ("QEL!" header chunk, "QELd" frames) and its
// WAVE wrapping (format tag 98).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "zorvik/enc.h"

namespace zorvik::enc {

inline constexpr std::size_t kContainerHeaderBytes = 8 + 40 + 8;   // "QEL!" chunk and "QELd" chunk header
inline constexpr std::size_t kWaveWrapBytes = 12 + 8 + 16 + 8 + 4 + 8;   // RIFF, fmt, fact, data headers

// What the header says of the pitch: over the frames that the decoder
// voices, in the pitch it decodes; all 0 when no frame is voiced.
struct PitchSummary {
    float lowest = 0.0f, highest = 0.0f;
    double sum = 0.0;             // of the voiced frames' pitch, Hz, in frame order
    std::uint32_t voiced = 0;
    void add(const ZencFrame& frame);
    float mean() const;
};

// Packs the fields of frames one after another, least significant bit
// first, every frame beginning at the bit where the previous one ended;
// every field is masked to its width. Whole bytes go out as they fill.
class FramePacker {
public:
    void add(const ZencFrame& frame, std::uint8_t*& out);   // writes up to 7 bytes
    void finish(std::uint8_t*& out);                        // the last, partly filled byte
private:
    std::uint64_t bits_ = 0;
    int pending_ = 0;
};

// The frame count of a header written before the end of the frames is
// known: the decoder reads such a container to the end of its input. The
// chunk sizes of the header (QELd, and RIFF, fact and data in a WAVE file)
// say the same.
inline constexpr std::uint32_t kOpenFrameCount = 0xFFFFFFFFu;

// Header bytes before the first frame in the given form.
inline constexpr std::size_t headerBytes(unsigned form) {
    return form == ZENC_OUTPUT_WAVE ? kWaveWrapBytes + kContainerHeaderBytes : kContainerHeaderBytes;
}

// Writes the header of `form` for `frames` frames (no value: not known
// yet) and advances `p` by headerBytes(form).
void writeHeader(unsigned form, std::optional<std::uint32_t> frames, const PitchSummary& pitch, std::uint8_t*& p);

// Bytes of `frameCount` frames packed without alignment.
std::size_t packedFrameBytes(std::uint32_t frameCount);

// Packs `count` frames with a FramePacker. `out` holds packedFrameBytes(count) bytes.
void packFrames(const ZencFrame* frames, std::uint32_t count, std::uint8_t* out);

// 0 when the form is unknown or the sizes do not fit the 32-bit fields.
std::size_t outputSize(std::uint32_t frameCount, unsigned form);

std::uint16_t writeOutput(const ZencFrame* frames, std::uint32_t frameCount, unsigned form, std::uint8_t* out,
                          std::size_t capacity, std::size_t* written);

}  // namespace zorvik::enc
