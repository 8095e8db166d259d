#include "instance/speed_control.h"

#include <cmath>
#include <limits>

#include "decode/single_precision.h"

namespace zorvik {

std::int16_t repeatCountFor(float timeScale) {
    const auto n = static_cast<std::int16_t>(roundedToFloat(1.0f / timeScale));
    return n < 1 ? std::int16_t{1} : n;
}

std::uint16_t blockSamplesFor(std::int16_t repeatCount, float timeScale) {
    const float stretch = roundedToFloat(static_cast<float>(repeatCount) * timeScale);
    if (!(stretch >= kMinTimeScale && stretch <= kMaxTimeScale)) return 0;
    auto samples = static_cast<std::uint16_t>(roundedToFloat(static_cast<float>(kNominalFrameLength) * stretch));
    if (samples % 2 != 0) ++samples;
    return samples;
}

// The room a frame asks for comes before the speed control can refuse its
// time scale, so an out-of-range t needs a block length too. Above 5.0,
// n = 1 and the block is trunc(180 t) made even, held at kLargestBlock. Below
// 0.2 the formula gives n x t in (1 - t, 1]; where 1 / t has no finite value
// (t = 0, a negative t or NaN) it gives none, and the nominal frame of 180
// samples is asked for.
std::uint16_t outOfRangeBlockSamples(float t) {
    constexpr std::uint16_t kLargestBlock = 65534;
    if (t > kMaxTimeScale) {
        const float samples = roundedToFloat(static_cast<float>(kNominalFrameLength) * t);
        if (!(samples < static_cast<float>(kLargestBlock))) return kLargestBlock;
        auto whole = static_cast<std::uint16_t>(samples);
        if (whole % 2 != 0) ++whole;
        return whole;
    }
    const float inverse = 1.0f / t;
    if (!(t > 0.0f) || !(inverse <= std::numeric_limits<float>::max())) return kNominalFrameLength;
    const float stretch = roundedToFloat(std::trunc(inverse) * t);
    auto samples = static_cast<std::uint16_t>(roundedToFloat(static_cast<float>(kNominalFrameLength) * stretch));
    if (samples % 2 != 0) ++samples;
    return samples;
}

std::uint16_t nextBlockSamples(const DecoderCore& core) {
    const float t = core.timeScale;
    if (!(t >= kMinTimeScale && t <= kMaxTimeScale)) return outOfRangeBlockSamples(t);
    // A frame is decoded only at the start of a cycle, whose repeat count
    // comes from the time scale of that moment; r = n x t then lies in 0.8..5.
    return blockSamplesFor(repeatCountFor(t), t);
}

std::uint16_t timeScaleRefusal(float t) {
    if (t < kMinTimeScale) return DCMP_E_SPEED_LOW;
    if (t > kMaxTimeScale) return DCMP_E_SPEED_HIGH;
    if (!(t == t)) return DCMP_E_SPEED_LOW;  // NaN: no comparison holds
    return 0;
}

std::uint16_t speedControl(DecoderCore& core, bool& skipped) {
    skipped = false;
    for (;;) {
        const float t = core.timeScale;
        if (const std::uint16_t refusal = timeScaleRefusal(t); refusal != 0) return refusal;
        if (core.speedCycleActive == 0) {
            core.repeatCount = repeatCountFor(t);
            core.repeatCounter = static_cast<std::int16_t>(core.repeatCount + 1);
            core.speedCycleActive = 1;
        }
        core.repeatCounter = static_cast<std::int16_t>(core.repeatCounter - 1);
        if (core.repeatCounter != 0) break;
        core.speedCycleActive = 0;  // the cycle is over: the next one starts with this frame
    }
    if (core.repeatCounter == core.repeatCount) return 0;
    skipped = true;
    core.blockLength = 0;
    return 0;
}

}  // namespace zorvik
