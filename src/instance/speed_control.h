// Speed control: of every n consecutive frames the first is decoded and the
// others are dropped; synthesis stretches the decoded block by n x timeScale.
#pragma once

#include <cstdint>

#include "instance/core.h"

namespace zorvik {

inline constexpr float kMinTimeScale = 0.2f;
inline constexpr float kMaxTimeScale = 5.0f;

// n = max(1, trunc(1 / t)), in single precision. t must be in range.
std::int16_t repeatCountFor(float timeScale);
// Samples in the block of a decoded frame for r = repeatCount x timeScale:
// trunc(180 x r), made even; 0 when r is outside 0.2..5.0.
std::uint16_t blockSamplesFor(std::int16_t repeatCount, float timeScale);

// Samples in the block of the next decoded frame at the core's time scale:
// the room the frame loop asks for, also when the time scale is out of
// range (the frame then fails in the speed control once there is room).
std::uint16_t nextBlockSamples(const DecoderCore& core);

// 11140 / 11141 for a time scale out of range (NaN counts as too low), else 0.
std::uint16_t timeScaleRefusal(float timeScale);

// 0: decode the frame; 0 with blockLength 0 and *skipped set: drop it;
// 11140 / 11141: time scale out of range.
std::uint16_t speedControl(DecoderCore& core, bool& skipped);

}  // namespace zorvik
