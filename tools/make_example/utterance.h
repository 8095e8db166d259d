// A short synthetic utterance, composed frame by frame: vowels with a falling
// pitch declination and a final rise, an unvoiced stretch, and silences.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zorvik::example {

using Frame = std::array<std::uint8_t, 14>;  // the fourteen index fields, in order

struct PitchStatistics {
    float lowest = 0, mean = 0, highest = 0;  // Hz, over the voiced frames
};

std::vector<Frame> composeUtterance();

// The frequency the decoder gives a pitch index.
float pitchOfIndex(int index);
PitchStatistics pitchStatistics(const std::vector<Frame>& frames);

// The indices whose cumulative frequencies come closest to `targets` (Hz,
// ascending), by a beam search over the decoder's step table.
std::array<std::uint8_t, 10> quantiseLsf(const std::array<float, 10>& targets);

}  // namespace zorvik::example
