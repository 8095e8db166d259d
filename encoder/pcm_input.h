// Reading PCM from WAVE, AIFF/AIFF-C or raw images.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorvik/enc.h"

namespace zorvik::enc {

enum class SampleCoding { Unsigned8, SignedLittle, SignedBig, Float32Little };

// Where the samples of an image lie and how they are coded.
struct PcmLayout {
    const std::uint8_t* data;
    std::size_t frames;           // sample frames (one sample per channel each)
    std::uint32_t sampleRate;
    std::uint16_t channels;
    std::uint16_t bytesPerSample; // 1..4
    SampleCoding coding;
    // What the header says, kept also when the encoding is refused, so
    // that a message can name it.
    enum class Kind { Raw, Wave, Aiff } kind = Kind::Raw;
    std::uint16_t formatTag = 0;     // WAVE format tag (an extensible file's sub-format)
    std::uint16_t bitsPerSample = 0;
    char compression[4] = {};        // AIFF-C compression type
    std::uint64_t declaredBytes = 0; // data bytes the header announces; UINT64_MAX for raw input
};

// Parses the header of a WAVE or AIFF image, or takes the bytes as raw PCM
// when `raw` is given and the image has neither magic. Every read is
// bounded by `size`; a data chunk that claims more bytes than follow is
// read up to the end of the image (streamed files leave its size open).
// ZENC_E_TRUNCATED also when `bytes` is only the start of a longer input
// whose header has not been seen to its data chunk.
std::uint16_t parsePcm(const std::uint8_t* bytes, std::size_t size, const ZencRawFormat* raw, PcmLayout& layout);

// The average of the channels of sample frame `i`, in 16-bit units.
float monoSample(const PcmLayout& layout, std::size_t i);

}  // namespace zorvik::enc
