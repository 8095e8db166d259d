// The frame analysis: from 8000 Hz samples to the index fields of every frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorvik/enc.h"

namespace zorvik::enc {

// Frame n describes the sound the decoder makes around sample 180 (n + 1):
// the decoder cross-fades each frame in over the second half of its block
// and out over the first half of the next, so analysing there keeps the
// decoded speech in step with the input.
inline constexpr int kFrameLength = 180;

std::uint32_t frameCount(std::size_t sampleCount);

std::uint16_t analyse(const std::int16_t* samples, std::size_t count, ZencFrame* frames, std::size_t capacity);

}  // namespace zorvik::enc
