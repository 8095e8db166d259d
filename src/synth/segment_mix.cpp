#include "synth/segment_mix.h"

namespace zorvik {

std::int32_t crossFadeStep(int overlap) {
    if (overlap < 2) return 65536;
    return static_cast<std::int32_t>(65536.0 / (overlap - 1));
}

void mixSegments(std::int16_t* x, const std::int16_t* oldVoiced, const std::int16_t* oldNoise,
                 const std::int16_t* newVoiced, const std::int16_t* newNoise, int halfSpan, int overlap,
                 int oldShift, int newShift) {
    const int oldOnly = halfSpan - overlap;
    for (int j = 0; j < oldOnly; ++j) {
        x[j] = static_cast<std::int16_t>(shiftRight(oldVoiced[j], oldShift) + oldNoise[j]);
    }
    const std::int32_t step = crossFadeStep(overlap);
    // Weights from the sample index rather than a running sum (the same
    // values: t * step never exceeds 65536), so that the loop runs in
    // vector lanes.
    for (int t = 0; t < overlap; ++t) {
        const int j = oldOnly + t;
        const std::int32_t up = t * step;
        const std::int32_t down = 65536 - up;
        const auto oldSample = static_cast<std::int16_t>(shiftRight(oldVoiced[j], oldShift) + oldNoise[j]);
        const auto newSample = static_cast<std::int16_t>(shiftRight(newVoiced[t], newShift) + newNoise[t]);
        const auto fadingOut = static_cast<std::int16_t>((oldSample * down) >> 16);
        const auto fadingIn = static_cast<std::int16_t>((newSample * up) >> 16);
        x[j] = static_cast<std::int16_t>(fadingOut + fadingIn);
    }
    for (int t = 0; t < oldOnly; ++t) {
        x[halfSpan + t] =
            static_cast<std::int16_t>(shiftRight(newVoiced[overlap + t], newShift) + newNoise[overlap + t]);
    }
}

}  // namespace zorvik
