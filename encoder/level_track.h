// The level track: the power each frame asks of the decoder, chosen so that
// the decoded level, cross-fades included, follows the input's level in
// short blocks. A frame's own window spreads an onset into the frame before
// it and an offset into the frame after; fitting the cross-faded track to
// the input's contour keeps silence silent before a burst and after a vowel.
#pragma once

#include <cstddef>

namespace zorvik::enc {

// Blocks of a quarter frame (5.6 ms) on which the level is compared.
inline constexpr int kLevelBlock = 45;
inline constexpr int kBlocksPerFrame = 4;

// The input's level per block j (samples 45 j .. 45 j + 44), with the dips
// between the pulses of a low voice filled: a block takes at least the
// lower of the loudest blocks within two on either side. Dips bounded on
// one side only (before an onset, after an offset) stay. `raw` receives the
// plain mean squares.
void blockLevels(const float* x, std::size_t blocks, double* raw, double* blockPower);

// The power under which a difference in block j is not heard: `floorPower`,
// or what the loud blocks around it mask (a sound masks what follows it for
// tens of milliseconds, and what precedes it for a few).
void maskedFloor(const double* blockPower, std::size_t blocks, double floorPower, double* floor);

// `blockPower` holds the input's level per block (from blockLevels), four
// blocks per frame; the blocks beyond `blocks` are not judged. `floor` (from maskedFloor) is added to both the
// input's and the decoded power of each block before they are compared.
// `framePower` holds each frame's power over its own window on entry and
// the fitted power on return.
void fitLevelTrack(const double* blockPower, const double* floor, std::size_t blocks, double* framePower,
                   std::size_t frames);

}  // namespace zorvik::enc
