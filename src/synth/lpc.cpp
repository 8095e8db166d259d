#include "synth/lpc.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "instance/core.h"

namespace zorvik {

namespace {

constexpr float kHzToRadians = 0.00078539818f;  // pi / 4000 at 8000 Hz
constexpr float kMinSpacingHz = 45.0f;          // order repair of interpolated sets
constexpr int kSections = kLpcOrder / 2;

// One FIR section 1 + c z^-1 + z^-2 with its two delayed inputs.
struct Section {
    float c;
    float x1;
    float x2;
};

float runSection(Section& s, float x) {
    const float y = x + s.c * s.x1 + s.x2;
    s.x2 = s.x1;
    s.x1 = x;
    return y;
}

// Truncation toward zero that clamps instead of overflowing (and maps NaN to
// 0): only values no frequency set can produce get there.
std::int32_t truncToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// trunc(|x| * 65536) as an unsigned 32-bit value, clamped the same way.
std::uint32_t magnitudeQ16(float x) {
    const double scaled = std::fabs(static_cast<double>(x)) * 65536.0;
    if (std::isnan(scaled)) return 0;
    if (scaled >= 4294967295.0) return 0xffffffffu;
    return static_cast<std::uint32_t>(scaled);
}

}  // namespace

void initEnvelopeState(EnvelopeState& state) {
    std::memset(&state, 0, sizeof state);
    for (int i = 0; i < kLpcOrder; ++i) state.prevLsf[i] = 300.0f + 400.0f * static_cast<float>(i);
}

// A(z) = (P(z) + Q(z)) / 2 with P = (1 + z^-1) * the sections of the odd
// frequencies and Q = (1 - z^-1) * those of the even ones. Its terms are the
// impulse response of the two cascades; the z^-11 terms of P and Q cancel.
void lsfToLpc(const float lsf[kLpcOrder], float lpc[kLpcOrder]) {
    Section p[kSections];
    Section q[kSections];
    for (int i = 0; i < kSections; ++i) {
        p[i] = {-2.0f * std::cos(lsf[2 * i] * kHzToRadians), 0.0f, 0.0f};
        q[i] = {-2.0f * std::cos(lsf[2 * i + 1] * kHzToRadians), 0.0f, 0.0f};
    }
    // Unrolled whole, the cascades' states stay in registers and the steps of
    // consecutive samples overlap; the operations and their order are unchanged.
    float prevInput = 0.0f;
#pragma GCC unroll 11
    for (int n = 0; n <= kLpcOrder; ++n) {
        const float input = n == 0 ? 1.0f : 0.0f;
        float pv = input + prevInput;
        float qv = input - prevInput;
        prevInput = input;
#pragma GCC unroll 5
        for (int i = 0; i < kSections; ++i) {
            pv = runSection(p[i], pv);
            qv = runSection(q[i], qv);
        }
        if (n > 0) lpc[n - 1] = -((pv + qv) * 0.5f);
    }
}

void interpolateSubframeLpc(DecoderCore& core) {
    EnvelopeState& env = buffers(core).envelope;
    const float* current = core.params->lsf;
    for (int s = 0; s < kSubframes; ++s) {
        const float w = 0.2f * static_cast<float>(s);
        float l[kLpcOrder];
        for (int i = 0; i < kLpcOrder; ++i) l[i] = (current[i] - env.prevLsf[i]) * w + env.prevLsf[i];
        for (int i = 1; i < kLpcOrder; ++i) {
            if (l[i] + kMinSpacingHz < l[i - 1]) l[i] = l[i - 1] + kMinSpacingHz;
        }
        lsfToLpc(l, env.subframeLpc[s]);
    }
    std::memcpy(env.prevLsf, current, sizeof env.prevLsf);
}

// Mantissas with a shared exponent: the largest magnitude lands in
// [2^14, 2^15) and a value is mantissa * 2^-exponent.
void toBlockFixed(const float* values, int count, std::int16_t* mantissas, std::uint16_t* exponent) {
    // trunc(|x| * 65536) never decreases as |x| grows, so the largest of
    // them is that of the largest magnitude (a NaN is passed over either way).
    float peak = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float magnitude = std::fabs(values[i]);
        if (magnitude > peak) peak = magnitude;
    }
    const std::uint32_t largest = magnitudeQ16(peak);
    // Bit 30 of largest << s is bit 30 - s of largest: the smallest such s
    // is set by the highest set bit below bit 31.
    const std::uint32_t below31 = largest & 0x7FFFFFFFu;
    const auto shift = static_cast<std::uint16_t>(below31 == 0 ? 31 : std::countl_zero(below31) - 1);
    *exponent = shift;
    const double scale = static_cast<double>(std::uint64_t{1} << shift);
    for (int i = 0; i < count; ++i) {
        mantissas[i] = static_cast<std::int16_t>(truncToInt32(static_cast<double>(values[i]) * scale));
    }
}

}  // namespace zorvik
