#include "instance/speed_control.h"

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

std::uint16_t nextBlockSamples(const DecoderCore& core) {
    const float t = core.timeScale;
    if (!(t >= kMinTimeScale && t <= kMaxTimeScale)) return 0;
    // A frame is decoded only at the start of a cycle, whose repeat count
    // comes from the time scale of that moment; r = n x t then lies in 0.8..5.
    return blockSamplesFor(repeatCountFor(t), t);
}

std::uint16_t speedControl(DecoderCore& core, bool& skipped) {
    skipped = false;
    for (;;) {
        const float t = core.timeScale;
        if (t < kMinTimeScale) return DCMP_E_SPEED_LOW;
        if (t > kMaxTimeScale) return DCMP_E_SPEED_HIGH;
        if (!(t == t)) return DCMP_E_SPEED_LOW;  // NaN: no comparison holds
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
