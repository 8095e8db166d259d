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

// What a run over part of a longer input takes from the frames before it.
struct AnalysisCarry {
    double loudest = 0.0;         // the loudest frame power (mean square) analysed before
    int heldPitch = -1;           // pitch index of the frame just before the run, or -1 for none
};

// Analyses the samples as one whole input, or as a part of a longer one
// after the frames that `carry` describes.
std::uint16_t analyse(const std::int16_t* samples, std::size_t count, ZencFrame* frames, std::size_t capacity,
                      const AnalysisCarry* carry = nullptr, double* loudest = nullptr);

}  // namespace zorvik::enc
