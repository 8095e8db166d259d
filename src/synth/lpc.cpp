#include "synth/lpc.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "instance/core.h"
#include "math/rounded_math.h"
#include "synth/lanes.h"

namespace zorvik {

namespace {

constexpr float kHzToRadians = 0.00078539818f;  // pi / 4000 at 8000 Hz
constexpr float kMinSpacingHz = 45.0f;          // order repair of interpolated sets
constexpr int kSections = kLpcOrder / 2;
constexpr int kOutputGroups = (kLpcOrder + 3) / 4;

// Four lanes of single precision: the P and Q cascades of two conversions
// side by side. Each lane is plain IEEE arithmetic, as in scalars.
using Four = float __attribute__((vector_size(16)));
using Mask = std::int32_t __attribute__((vector_size(16)));

// c_i = -2 cos(f_i * pi / 4000) of count frequencies (whole sets of ten,
// one after the other).
void sectionCoefficients(const float* lsf, float* c, int count) {
    float angle[kSubframes * kLpcOrder];
    for (int i = 0; i < count; ++i) angle[i] = lsf[i] * kHzToRadians;
    roundedCos(angle, c, count);
    for (int i = 0; i < count; ++i) c[i] = -2.0f * c[i];
}

// A(z) = (P(z) + Q(z)) / 2 with P = (1 + z^-1) * the sections of the odd
// frequencies and Q = (1 - z^-1) * those of the even ones. Its terms are the
// impulse response of the two cascades of FIR sections 1 + c z^-1 + z^-2;
// the z^-11 terms of P and Q cancel. Lanes 0 and 1 run P and Q of set a,
// lanes 2 and 3 those of set b. Every lane does, in the same order, what
// one scalar cascade does: a section's output is x + c * x1 + x2 of its
// input and the two before; the cascades are fed (1 + z^-1) and (1 - z^-1)
// of the impulse, that is 1, 1, 0, ... and 1, -1, 0, ... (the zeros +0, as
// 0 - 0 gives).
void runCascades(const float ca[kLpcOrder], const float cb[kLpcOrder], float lpcA[kLpcOrder],
                 float lpcB[kLpcOrder]) {
    Four c[kSections], x1[kSections], x2[kSections];
    for (int i = 0; i < kSections; ++i) {
        c[i] = Four{ca[2 * i], ca[2 * i + 1], cb[2 * i], cb[2 * i + 1]};
        x1[i] = Four{};
        x2[i] = Four{};
    }
    // The outputs of samples 1..10, and two of padding for whole groups.
    Four out[kOutputGroups * 4] = {};
    // Unrolled whole, the states stay in registers and the steps of
    // consecutive samples overlap; the operations and their order are unchanged.
#pragma GCC unroll 11
    for (int n = 0; n <= kLpcOrder; ++n) {
        Four v = n == 0 ? Four{1.0f, 1.0f, 1.0f, 1.0f} : n == 1 ? Four{1.0f, -1.0f, 1.0f, -1.0f} : Four{};
#pragma GCC unroll 5
        for (int i = 0; i < kSections; ++i) {
            const Four y = v + c[i] * x1[i] + x2[i];
            x2[i] = x1[i];
            x1[i] = v;
            v = y;
        }
        if (n > 0) out[n - 1] = v;
    }
    // Four samples at a time, transposed so that lane j holds sample j's P
    // or Q term: the same sums and halvings as sample by sample, stored as
    // whole vectors (the block form and the copies that read them right
    // after then load what one store wrote).
    float a[kOutputGroups * 4], b[kOutputGroups * 4];
#pragma GCC unroll 3
    for (int g = 0; g < kOutputGroups; ++g) {
        const Four* o = out + 4 * g;
        const Four lo01 = __builtin_shufflevector(o[0], o[1], 0, 4, 1, 5);  // P0 P1 Q0 Q1 of set a
        const Four lo23 = __builtin_shufflevector(o[2], o[3], 0, 4, 1, 5);
        const Four hi01 = __builtin_shufflevector(o[0], o[1], 2, 6, 3, 7);  // the same of set b
        const Four hi23 = __builtin_shufflevector(o[2], o[3], 2, 6, 3, 7);
        const Four pA = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5), qA = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7);
        const Four pB = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5), qB = __builtin_shufflevector(hi01, hi23, 2, 3, 6, 7);
        const Four rA = -((pA + qA) * 0.5f), rB = -((pB + qB) * 0.5f);
        std::memcpy(a + 4 * g, &rA, sizeof rA);
        std::memcpy(b + 4 * g, &rB, sizeof rB);
    }
    std::memcpy(lpcA, a, kLpcOrder * sizeof(float));
    std::memcpy(lpcB, b, kLpcOrder * sizeof(float));
}

bool sameBits(const float* a, const float* b) { return std::memcmp(a, b, kLpcOrder * sizeof(float)) == 0; }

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

std::uint16_t blockExponent(std::uint32_t largest) {
    // Bit 30 of largest << s is bit 30 - s of largest: the smallest such s
    // is set by the highest set bit below bit 31.
    const std::uint32_t below31 = largest & 0x7FFFFFFFu;
    return static_cast<std::uint16_t>(below31 == 0 ? 31 : std::countl_zero(below31) - 1);
}

// toBlockFixed of one set of ten in float lanes, for finite sets whose
// largest magnitude is below 2^15 (every set the driver makes); false,
// with nothing written, for any other set. Such a set takes the same
// exponent as below, and x * 2^s is the same number in float as in double:
// a power of two no larger than 2^31 only moves the exponent of a float
// below 2^15, whose product stays far below float's largest value (and a
// subnormal times 2^s keeps its bits too), so each truncation sees the
// same value.
bool toBlockFixedSet(const float* values, std::int16_t* mantissas, std::uint16_t* exponent) {
    using Bits = std::uint32_t __attribute__((vector_size(16)));
    using Ints = std::int32_t __attribute__((vector_size(16)));
    using Shorts = std::int16_t __attribute__((vector_size(8)));
    // Values 0..3, 4..7 and 6..9: the last group overlaps the second, which
    // changes no maximum and writes mantissas 6 and 7 twice with one value.
    constexpr int kStart[3] = {0, 4, kLpcOrder - 4};
    Four v[3], magnitude[3];
    for (int i = 0; i < 3; ++i) {
        v[i] = loadLanes<Four>(values + kStart[i]);
        magnitude[i] = (Four)((Bits)v[i] & 0x7FFFFFFFu);
    }
    // Below 2^15 and not NaN in every lane (a NaN compares false).
    const Ints small = (magnitude[0] < 32768.0f) & (magnitude[1] < 32768.0f) & (magnitude[2] < 32768.0f);
    if ((small[0] & small[1] & small[2] & small[3]) == 0) return false;
    const Four m01 = magnitude[0] > magnitude[1] ? magnitude[0] : magnitude[1];
    const Four m = m01 > magnitude[2] ? m01 : magnitude[2];
    const float peak = std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
    const std::uint16_t shift = blockExponent(magnitudeQ16(peak));
    *exponent = shift;
    const float scale = static_cast<float>(std::uint64_t{1} << shift);
    // Truncation to 32 bits, then the low 16 bits, as the plain cast does.
    for (int i = 0; i < 3; ++i) {
        storeLanes(mantissas + kStart[i], __builtin_convertvector(__builtin_convertvector(v[i] * scale, Ints), Shorts));
    }
    return true;
}

}  // namespace

void initEnvelopeState(EnvelopeState& state) {
    std::memset(&state, 0, sizeof state);
    for (int i = 0; i < kLpcOrder; ++i) state.prevLsf[i] = 300.0f + 400.0f * static_cast<float>(i);
}

void lsfToLpc(const float lsf[kLpcOrder], float lpc[kLpcOrder]) {
    float c[kLpcOrder];
    sectionCoefficients(lsf, c, kLpcOrder);
    float unused[kLpcOrder];
    runCascades(c, c, lpc, unused);
}

void frameLsfToLpc(DecoderCore& core) {
    EnvelopeState& env = buffers(core).envelope;
    lsfToLpc(core.params->lsf, core.params->lpc);
    std::memcpy(env.frameSet.lsf, core.params->lsf, sizeof env.frameSet.lsf);
    std::memcpy(env.frameSet.lpc, core.params->lpc, sizeof env.frameSet.lpc);
    env.frameSet.valid = true;
}

// Subframe 0 interpolates with weight 0, so it is normally the previous
// frame's own set, whose coefficients the driver computed a frame ago (or,
// after a loss, this frame's, computed just now). A conversion depends only
// on the bits of its frequencies, so a set with the same bits takes the
// coefficients already computed; any other set is converted.
void interpolateSubframeLpc(DecoderCore& core) {
    EnvelopeState& env = buffers(core).envelope;
    const float* current = core.params->lsf;
    float l[kSubframes][kLpcOrder];
    // The interpolation in lanes over frequencies 0..3, 4..7 and 6..9 (the
    // last group overlaps the second and stores the same values again), the
    // same operations per value. The repair looks at each frequency and its
    // predecessor as repaired so far; while no pair of the unrepaired set
    // needs it, none is repaired, so a set is walked one frequency at a time
    // only when some pair of it does.
    constexpr int kStart[3] = {0, 4, kLpcOrder - 4};
    Four difference[3], previous[3];
    for (int g = 0; g < 3; ++g) {
        previous[g] = loadLanes<Four>(env.prevLsf + kStart[g]);
        difference[g] = loadLanes<Four>(current + kStart[g]) - previous[g];
    }
    for (int s = 0; s < kSubframes; ++s) {
        const float w = 0.2f * static_cast<float>(s);
        Four v[3];
        for (int g = 0; g < 3; ++g) {
            v[g] = difference[g] * w + previous[g];
            storeLanes(l[s] + kStart[g], v[g]);
        }
        // Frequencies 1..4 and 5..8, each against the one before.
        const Four from1 = __builtin_shufflevector(v[0], v[1], 1, 2, 3, 4);
        const Four from5 = __builtin_shufflevector(v[1], v[2], 1, 2, 3, 6);
        const Mask crowded = (from1 + kMinSpacingHz < v[0]) | (from5 + kMinSpacingHz < v[1]) |
                             (v[2] + kMinSpacingHz < from5);
        if ((crowded[0] | crowded[1] | crowded[2] | crowded[3]) == 0) continue;
        for (int i = 1; i < kLpcOrder; ++i) {
            if (l[s][i] + kMinSpacingHz < l[s][i - 1]) l[s][i] = l[s][i - 1] + kMinSpacingHz;
        }
    }
    int first = 0;
    const ConvertedSet* const known[] = {&env.previousFrameSet, &env.frameSet};
    for (const ConvertedSet* set : known) {
        if (first == 0 && set->valid && sameBits(set->lsf, l[0])) {
            std::memcpy(env.subframeLpc[0], set->lpc, sizeof env.subframeLpc[0]);
            first = 1;
        }
    }
    // The rest two conversions at a time (the last one alone when odd).
    float c[kSubframes][kLpcOrder];
    sectionCoefficients(l[first], c[first], (kSubframes - first) * kLpcOrder);
    for (int s = first; s < kSubframes; s += 2) {
        float unused[kLpcOrder];
        const bool pair = s + 1 < kSubframes;
        runCascades(c[s], c[pair ? s + 1 : s], env.subframeLpc[s], pair ? env.subframeLpc[s + 1] : unused);
    }
    env.previousFrameSet = env.frameSet;
    std::memcpy(env.prevLsf, current, sizeof env.prevLsf);
}

// Mantissas with a shared exponent: the largest magnitude lands in
// [2^14, 2^15) and a value is mantissa * 2^-exponent.
void toBlockFixed(const float* values, int count, std::int16_t* mantissas, std::uint16_t* exponent) {
    if (count == kLpcOrder && toBlockFixedSet(values, mantissas, exponent)) return;
    // trunc(|x| * 65536) never decreases as |x| grows, so the largest of
    // them is that of the largest magnitude (a NaN is passed over either way).
    float peak = 0.0f;
    bool finite = true;
    for (int i = 0; i < count; ++i) {
        const float magnitude = std::fabs(values[i]);
        peak = magnitude > peak ? magnitude : peak;
        finite &= magnitude <= std::numeric_limits<float>::max();
    }
    const std::uint16_t shift = blockExponent(magnitudeQ16(peak));
    *exponent = shift;
    const double scale = static_cast<double>(std::uint64_t{1} << shift);
    // Finite values below 2^15: largest has no bit 31, so largest * 2^s <
    // 2^31 and every |x| * 2^s stays below 2^15 + 2^14 (or below 2^15 when
    // s = 31): no clamp can act, and the plain conversion is the same.
    if (finite && peak < 32768.0f) {
        for (int i = 0; i < count; ++i) {
            mantissas[i] = static_cast<std::int16_t>(static_cast<std::int32_t>(static_cast<double>(values[i]) * scale));
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        mantissas[i] = static_cast<std::int16_t>(truncToInt32(static_cast<double>(values[i]) * scale));
    }
}

}  // namespace zorvik
