// Method 3 voiced excitation: one 16-bit sine oscillator per harmonic on a
// master phase track. A frame whose pitch rises by more than an eighth is
// joined to the previous one by two cross-faded segments; any other frame by
// one sweep of frequency and amplitude over the whole block.
#include "synth/fixed_harmonic.h"

#include <algorithm>
#include <cmath>

#include "instance/core.h"
#include "synth/fixed_harmonic_tables.h"
#include "synth/segment_mix.h"

namespace zorvik {

namespace {

std::int16_t add16(std::int32_t a, std::int32_t b) { return static_cast<std::int16_t>(a + b); }

// (value * weight) >> 16 for a weight below 65536, in 16-bit arithmetic: the
// unsigned upper half of the product of the value's bits (value + 65536 when
// negative) and the weight, less the weight when the value is negative.
std::int16_t scaleByWeight(std::int16_t value, std::uint16_t weight) {
    const auto upper =
        static_cast<std::uint16_t>((std::uint32_t{static_cast<std::uint16_t>(value)} * weight) >> 16);
    return static_cast<std::int16_t>(upper - (value < 0 ? weight : 0));
}

// Cross-fade samples 1 .. last-1 of the sweep's noise, whose weights t * step
// and 65536 - t * step lie strictly between 0 and 65536; written so that the
// compiler runs it in 16-bit lanes. An int16 shifted right by 15 or more is
// its sign, so the clamp to 15 changes no value.
void crossFadeBetween(std::int16_t* __restrict x, const std::int16_t* __restrict oldNoise,
                      const std::int16_t* __restrict newNoise, const std::int16_t* __restrict voiced, int shift,
                      std::uint16_t step, int last) {
    const int voicedShift = std::clamp(shift, 0, 15);
    for (int t = 1; t < last; ++t) {
        const auto up = static_cast<std::uint16_t>(t * step);
        const auto down = static_cast<std::uint16_t>(0 - up);
        const auto voicedPart = static_cast<std::int16_t>(voiced[t] >> voicedShift);
        x[t] = static_cast<std::int16_t>(scaleByWeight(oldNoise[t], down) + scaleByWeight(newNoise[t], up) +
                                         voicedPart);
    }
}

void mixSweep(DecoderCore& core) {
    const DriverState& d = driver(core);
    SynthBuffers& b = buffers(core);
    const FixedHarmonicState& s = *core.synth->fixed;
    std::int16_t* x = b.filter.excitation16;
    const std::int16_t* voiced = b.newVoiced16;
    const std::int16_t* oldNoise = b.noise.old16;
    const std::int16_t* newNoise = b.noise.new16;
    const int halfSpan = d.halfSpan;
    const int overlap = d.overlapLength;
    const int oldOnly = halfSpan - overlap;
    const int shift = s.sweepExponent - d.signalShift;

    addSegment(x, voiced, oldNoise, oldOnly, shift);
    const std::int32_t step = crossFadeStep(overlap);
    const auto fadeSample = [&](int t) {
        const int j = oldOnly + t;
        const std::int32_t up = t * step;
        const auto fadingOut = static_cast<std::int16_t>((oldNoise[j] * (65536 - up)) >> 16);
        const auto fadingIn = static_cast<std::int16_t>((newNoise[t] * up) >> 16);
        x[j] = add16(add16(fadingOut, fadingIn), shiftRight(voiced[j], shift));
    };
    // The first and the last weights may be 65536; those between fit 16 bits
    // (step is below 65536 from three samples of overlap on; a step of 0
    // would need an overlap the block geometry never makes).
    if (overlap > 0) fadeSample(0);
    if (overlap > 2 && step > 0) {
        crossFadeBetween(x + oldOnly, oldNoise + oldOnly, newNoise, voiced + oldOnly, shift,
                         static_cast<std::uint16_t>(step), overlap - 1);
    } else {
        for (int t = 1; t < overlap - 1; ++t) fadeSample(t);
    }
    if (overlap > 1) fadeSample(overlap - 1);
    addSegment(x + halfSpan, voiced + halfSpan, newNoise + overlap, oldOnly, shift);
}

}  // namespace

// The two constants of the increment, 2 pi and 2^15 / pi, multiply to
// 65536 (1 + 1.3e-17): in 64-bit precision that never moves the product
// across an integer, so the increment is exactly trunc(65536 / P). The
// quotient in double is exact enough for that too, with no dependence on
// long double or the x87 precision: for a float P = m 2^e (m < 2^24),
// 65536 / P is either an integer or at least 2^-24 / P away from one, far
// more than its rounding error below 65536.
std::uint16_t fundamentalIncrement(float pitchPeriod) {
    const double value = 65536.0 / static_cast<double>(pitchPeriod);
    // Decoded pitch keeps this near 500..4100; the clamp only keeps the
    // conversion defined for a period that is zero or out of range.
    if (!(value >= 0.0)) return 0;
    if (value > 65535.0) return 65535;
    return static_cast<std::uint16_t>(value);
}

bool joinsBySweep(std::uint16_t prevOmega, std::uint16_t omega) {
    return std::int32_t{omega} - std::int32_t{prevOmega} <= (omega >> 3);
}

void initFixedHarmonicState(FixedHarmonicState& state) {
    state = FixedHarmonicState{};
    // Harmonics 1..6 start in phase, 7..15 within an eighth of a turn, the
    // rest within a quarter.
    std::uint32_t s = 0;
    for (int h = 6; h < kMaxHarmonics; ++h) {
        s = s * 1664525u + 1013904223u;
        state.initialPattern[h] = static_cast<std::uint16_t>(h < 15 ? (s >> 3) & 0x1FFF : (s >> 2) & 0x3FFF);
    }
    std::copy(std::begin(state.initialPattern), std::end(state.initialPattern), state.masterPhase);
}

void advancePhases(std::int16_t n, const std::uint16_t* input, std::uint16_t* output, std::uint16_t w1,
                   std::uint16_t w2, int first, int last) {
    const std::int32_t step = ((std::int32_t{w1} + w2) * n) >> 1;
    for (int h = first; h < last; ++h) {
        output[h] = static_cast<std::uint16_t>(input[h] + static_cast<std::uint32_t>(h + 1) *
                                                              static_cast<std::uint32_t>(step));
    }
}

void perturbPhases(DecoderCore& core, const std::uint16_t* master, std::uint16_t* start) {
    FixedHarmonicState& s = *core.synth->fixed;
    const int allCount = core.harmonicCount;
    const int voicedCount = std::min<int>(core.voicedHarmonicCount, kMaxHarmonics);
    // A voicing fraction above 1 would take the root of a negative number.
    const double unvoiced = std::max(0.0, 1.0 - static_cast<double>(core.voicingFraction));
    const auto root = static_cast<float>(std::sqrt(unvoiced));
    const auto jitterGain = static_cast<std::int32_t>(root * 32767.0);

    const int quarter = allCount >> 2;
    const int lo = std::min(quarter, voicedCount);
    const int mid = std::min(3 * quarter, voicedCount);
    if (s.randomPosition + voicedCount >= kPhaseOffsetSize) s.randomPosition = 0;
    const int p = s.randomPosition;
    s.randomPosition = static_cast<std::int16_t>(p + voicedCount);

    for (int h = 0; h < lo; ++h) start[h] = master[h];
    for (int h = lo; h < mid; ++h) {
        const std::int32_t offset = (phaseOffsetTable[p + h - lo] * jitterGain) >> 15;
        start[h] = static_cast<std::uint16_t>(master[h] + offset);
    }
    for (int h = mid; h < voicedCount; ++h) {
        start[h] = static_cast<std::uint16_t>(master[h] + phaseOffsetTable[p + h - lo]);
    }
}

void mixFixedExcitation(DecoderCore& core, int mode) {
    if (mode == kJoinSweep) {
        mixSweep(core);
        return;
    }
    const DriverState& d = driver(core);
    SynthBuffers& b = buffers(core);
    const FixedHarmonicState& s = *core.synth->fixed;
    mixSegments(b.filter.excitation16, b.oldVoiced16, b.noise.old16, b.newVoiced16, b.noise.new16, d.halfSpan,
                d.overlapLength, s.prevExponent - d.signalShift, s.exponent - d.signalShift);
}

void fixedHarmonicSynth(DecoderCore& core) {
    FixedHarmonicState& s = *core.synth->fixed;
    const DriverState& d = driver(core);
    SynthBuffers& b = buffers(core);
    const int blockLength = d.blockLength;
    const int halfSpan = d.halfSpan;
    const int voicedCount = std::min<int>(core.voicedHarmonicCount, kMaxHarmonics);

    std::fill_n(b.newVoiced16, blockLength, std::int16_t{0});
    std::fill_n(b.oldVoiced16, halfSpan, std::int16_t{0});

    s.prevOmega = s.omega;
    s.omega = fundamentalIncrement(d.pitchPeriod);
    s.prevVoicedCount = s.voicedCount;
    s.voicedCount = static_cast<std::uint16_t>(voicedCount);

    // Two unvoiced frames in a row restart the phase tracks.
    if (voicedCount == 0 && s.prevVoicedCount == 0) {
        std::copy(std::begin(s.initialPattern), std::end(s.initialPattern), s.masterPhase);
    }

    if (!joinsBySweep(s.prevOmega, s.omega)) {
        advancePhases(static_cast<std::int16_t>(blockLength), s.masterPhase, s.masterPhase, s.prevOmega, s.omega,
                      0, kMaxHarmonics);
        // The start phases now belong to the end of the block; they are
        // wound back to the start of the second segment.
        if (voicedCount > 0) perturbPhases(core, s.masterPhase, s.startPhase);
        oscillateSteady(s.prevMantissa, s.endPhase, s.endPhase, s.prevOmega, halfSpan, s.prevVoicedCount,
                        b.oldVoiced16);
        advancePhases(static_cast<std::int16_t>(-halfSpan), s.startPhase, s.startPhase, s.omega, s.omega, 0,
                      voicedCount);
        oscillateSteady(s.mantissa, s.startPhase, s.endPhase, s.omega, halfSpan, voicedCount, b.newVoiced16);
        mixFixedExcitation(core, kJoinTwoSegments);
    } else {
        if (voicedCount > 0) perturbPhases(core, s.masterPhase, s.startPhase);
        advancePhases(static_cast<std::int16_t>(blockLength), s.masterPhase, s.masterPhase, s.prevOmega, s.omega,
                      0, kMaxHarmonics);
        oscillateSweep(s.mantissa, s.prevMantissa, s.exponent, s.prevExponent, s.startPhase, s.endPhase, s.omega,
                       s.prevOmega, blockLength, std::max<int>(voicedCount, s.prevVoicedCount), b.newVoiced16,
                       s.sweepExponent);
        mixFixedExcitation(core, kJoinSweep);
    }
}

}  // namespace zorvik
