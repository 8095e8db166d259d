// Reading frames back out of a container or compressed-WAVE image, and the
// decoder's parameters for one frame: what a frame dump shows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorvik/enc.h"

namespace zorvik::enc {

// Where the frames of an image lie and how many whole frames it holds.
struct FrameSpan {
    std::size_t offset = 0;   // first frame byte
    std::size_t bytes = 0;    // frame bytes present
    std::uint64_t frames = 0; // whole frames to unpack
};

// Finds the frames of a "QEL!" container, a "QELh" or "qel!" header, or a
// WAVE file of format tag 98 around one of them.
std::uint16_t locateFrames(const std::uint8_t* image, std::size_t size, FrameSpan& span);

// Unpacks frame `index` of a bit stream (least significant bit first, no
// alignment between frames) into fourteen fields.
void unpackFrame(const std::uint8_t* bits, std::uint64_t index, std::uint8_t fields[ZENC_FIELD_COUNT]);

std::uint16_t frameParams(const std::uint8_t fields[ZENC_FIELD_COUNT], ZencFrameParams& params);

}  // namespace zorvik::enc
