#include "synth/segment_mix.h"

#include <algorithm>

namespace zorvik {

namespace {

// A 16-bit value shifted right by 0..31 is the same shifted by at most 15,
// which keeps the arithmetic in 16-bit lanes.
int clampShift16(int count) { return std::clamp(count, 0, 15); }

// (voiced >> shift) + noise, in 16 bits.
std::int16_t segmentSample(std::int16_t voiced, std::int16_t noise, int shift) {
    return static_cast<std::int16_t>(static_cast<std::int16_t>(voiced >> shift) + noise);
}

// (v * w) >> 16 for a weight 0 <= w <= 65536, from the low 16 bits of w read
// as signed: a weight from 32768 up is that value plus 65536, and v * 65536
// shifted down by 16 is v exactly. So the product stays in 16-bit lanes.
template <bool kHigh>
std::int16_t weigh(std::int16_t v, std::int16_t lowBits) {
    const auto product = static_cast<std::int16_t>((v * lowBits) >> 16);
    return kHigh ? static_cast<std::int16_t>(product + v) : product;
}

// Samples t in [from, to) of the cross-fade, where the falling weight is at
// least 32768 exactly when kHighDown and the rising one when kHighUp.
template <bool kHighDown, bool kHighUp>
void crossFade(std::int16_t* x, const std::int16_t* oldVoiced, const std::int16_t* oldNoise,
               const std::int16_t* newVoiced, const std::int16_t* newNoise, int from, int to, std::int32_t step,
               int oldShift, int newShift) {
    // Low 16 bits of up = t * step; those of down = 65536 - up are -up.
    auto up = static_cast<std::uint16_t>(static_cast<std::uint32_t>(from) * static_cast<std::uint32_t>(step));
    const auto stepLow = static_cast<std::uint16_t>(step);
    for (int t = from; t < to; ++t) {
        const std::int16_t oldSample = segmentSample(oldVoiced[t], oldNoise[t], oldShift);
        const std::int16_t newSample = segmentSample(newVoiced[t], newNoise[t], newShift);
        const auto fadingOut = weigh<kHighDown>(oldSample, static_cast<std::int16_t>(-up));
        const auto fadingIn = weigh<kHighUp>(newSample, static_cast<std::int16_t>(up));
        x[t] = static_cast<std::int16_t>(fadingOut + fadingIn);
        up = static_cast<std::uint16_t>(up + stepLow);
    }
}

}  // namespace

void addSegment(std::int16_t* x, const std::int16_t* voiced, const std::int16_t* noise, int count, int shift) {
    shift = clampShift16(shift);
    for (int j = 0; j < count; ++j) x[j] = segmentSample(voiced[j], noise[j], shift);
}

std::int32_t crossFadeStep(int overlap) {
    if (overlap < 2) return 65536;
    return static_cast<std::int32_t>(65536.0 / (overlap - 1));
}

void mixSegments(std::int16_t* x, const std::int16_t* oldVoiced, const std::int16_t* oldNoise,
                 const std::int16_t* newVoiced, const std::int16_t* newNoise, int halfSpan, int overlap,
                 int oldShift, int newShift) {
    oldShift = clampShift16(oldShift);
    newShift = clampShift16(newShift);
    const int oldOnly = halfSpan - overlap;
    addSegment(x, oldVoiced, oldNoise, oldOnly, oldShift);
    // Weights from the sample index rather than a running sum (the same
    // values: t * step never exceeds 65536). The rising weight t * step is
    // 32768 or more from t = ceil(32768 / step) on, the falling one
    // 65536 - t * step up to t = floor(32768 / step); between them the
    // overlap falls into ranges of fixed form.
    const std::int32_t step = crossFadeStep(overlap);
    const int risen = std::min((32768 + step - 1) / step, overlap);
    const int fallen = std::min(32768 / step + 1, overlap);  // first t whose falling weight is below 32768
    std::int16_t* fade = x + oldOnly;
    const std::int16_t* oldFade = oldVoiced + oldOnly;
    const std::int16_t* oldFadeNoise = oldNoise + oldOnly;
    crossFade<true, false>(fade, oldFade, oldFadeNoise, newVoiced, newNoise, 0, std::min(risen, fallen), step,
                           oldShift, newShift);
    crossFade<true, true>(fade, oldFade, oldFadeNoise, newVoiced, newNoise, risen, fallen, step, oldShift,
                          newShift);
    crossFade<false, true>(fade, oldFade, oldFadeNoise, newVoiced, newNoise, std::max(risen, fallen), overlap,
                           step, oldShift, newShift);
    addSegment(x + halfSpan, newVoiced + overlap, newNoise + overlap, oldOnly, newShift);
}

}  // namespace zorvik
