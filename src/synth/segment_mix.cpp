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
    std::int32_t down = 65536;
    std::int32_t up = 0;
    for (int t = 0; t < overlap; ++t) {
        const int j = oldOnly + t;
        const auto oldSample = static_cast<std::int16_t>(shiftRight(oldVoiced[j], oldShift) + oldNoise[j]);
        const auto newSample = static_cast<std::int16_t>(shiftRight(newVoiced[t], newShift) + newNoise[t]);
        const auto fadingOut = static_cast<std::int16_t>((oldSample * down) >> 16);
        const auto fadingIn = static_cast<std::int16_t>((newSample * up) >> 16);
        x[j] = static_cast<std::int16_t>(fadingOut + fadingIn);
        down -= step;
        up += step;
    }
    for (int t = 0; t < oldOnly; ++t) {
        x[halfSpan + t] =
            static_cast<std::int16_t>(shiftRight(newVoiced[overlap + t], newShift) + newNoise[overlap + t]);
    }
}

}  // namespace zorvik
