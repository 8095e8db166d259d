// Method 3 voiced excitation: one 16-bit sine oscillator per harmonic on a
// master phase track. A frame whose pitch rises by more than an eighth is
// joined to the previous one by two cross-faded segments; any other frame by
// one sweep of frequency and amplitude over the whole block.
#include "synth/fixed_harmonic.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "instance/core.h"
#include "synth/fixed_harmonic_tables.h"
#include "synth/segment_mix.h"

namespace zorvik {

namespace {

// The oscillators run eight consecutive samples of one harmonic side by
// side: phases and amplitudes in lanes, the table read lane by lane, and the
// products added to the segment by a loop the compiler vectorises. Integer
// sums and products modulo 2^16 or 2^32 are the same in a lane as in the
// scalar recurrence, so every sample keeps its value.
using Lanes32 = std::uint32_t __attribute__((vector_size(16)));
using Phases16 = std::uint16_t __attribute__((vector_size(16)));
using Samples16 = std::int16_t __attribute__((vector_size(16)));

constexpr int kTile = 256;  // samples per pass of the lanes, a multiple of 8
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

void store(std::int16_t* to, Samples16 value) { std::memcpy(to, &value, sizeof value); }

// Table entries at eight indices, read from two 64-bit words of four
// 16-bit indices each (fewer moves out of the vector unit than lane by lane).
Samples16 sineAtIndices(Phases16 index) {
    const auto words = std::bit_cast<std::array<std::uint64_t, 2>>(index);
    const auto entry = [&](int i) {
        const int quarter = kLittleEndian ? i & 3 : 3 - (i & 3);
        return fixedSineTable[(words[i >> 2] >> (16 * quarter)) & 0xFFFF];
    };
    return Samples16{entry(0), entry(1), entry(2), entry(3), entry(4), entry(5), entry(6), entry(7)};
}

// Table entries at eight 16-bit phases.
Samples16 sineAt(Phases16 phase) { return sineAtIndices(phase >> 6); }

// The table entries moved to the upper three 16-bit quarters of a 64-bit
// word, so that four entries are joined by ORs alone. Built at start-up from
// the constant table.
template <typename Word, int shift>
std::array<Word, kFixedSineSize> shiftedSineTable() {
    std::array<Word, kFixedSineSize> t{};
    for (int i = 0; i < kFixedSineSize; ++i) t[i] = Word{static_cast<std::uint16_t>(fixedSineTable[i])} << shift;
    return t;
}
const auto sineTable16 = shiftedSineTable<std::uint32_t, 16>();
const auto sineTable32 = shiftedSineTable<std::uint64_t, 32>();
const auto sineTable48 = shiftedSineTable<std::uint64_t, 48>();

// Stores the table entries at eight sweep phases held as theta << 5 (the
// index is the top ten bits) to `to`. The indices leave the vector unit two
// to a 64-bit word, and the entries are joined four to a 64-bit store in
// integer registers, which keeps the vector unit free for the phases and
// amplitudes.
void storeSineAt(std::int16_t* to, Lanes32 lo, Lanes32 hi) {
    const auto words = std::bit_cast<std::array<std::uint64_t, 4>>(std::array<Lanes32, 2>{lo >> 22, hi >> 22});
    // Lanes 2i, 2i+1 share word i; the lane in the low half is stored first
    // on a little-endian machine and last on a big-endian one.
    constexpr int kFirst = kLittleEndian ? 0 : 1;
    const auto four = [&](int i) -> std::uint64_t {
        const std::uint64_t a = words[i + kFirst];
        const std::uint64_t b = words[i + 1 - kFirst];
        return (static_cast<std::uint16_t>(fixedSineTable[a & 0xFFFFFFFF]) | sineTable16[a >> 32]) |
               (sineTable32[b & 0xFFFFFFFF] | sineTable48[b >> 32]);
    };
    const std::uint64_t first = four(0);
    const std::uint64_t second = four(2);
    std::memcpy(to, &first, sizeof first);
    std::memcpy(to + 4, &second, sizeof second);
}

// value >> 16 (arithmetic) of eight 32-bit lanes: their upper halves.
Samples16 highHalves(Lanes32 lo, Lanes32 hi) {
    const auto a = std::bit_cast<Samples16>(lo);
    const auto b = std::bit_cast<Samples16>(hi);
    if constexpr (kLittleEndian) return __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
    return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
}

// segment[t] += (sine[t] * level[t]) >> 15 in 16 bits. The shift is written
// as twice the upper half of the product plus its bit 15, which is the same
// value and lets the compiler use 16-bit lanes throughout.
void addProducts(const std::int16_t* __restrict sine, const std::int16_t* __restrict level,
                 std::int16_t* __restrict segment, int n) {
    for (int t = 0; t < n; ++t) {
        const auto upper = static_cast<std::int16_t>((sine[t] * level[t]) >> 16);
        const auto lower = static_cast<std::uint16_t>(sine[t] * level[t]);
        segment[t] = static_cast<std::int16_t>(segment[t] + upper + upper + (lower >> 15));
    }
}

void addScaled(const std::int16_t* __restrict sine, std::int16_t level, std::int16_t* __restrict segment, int n) {
    for (int t = 0; t < n; ++t) {
        const auto upper = static_cast<std::int16_t>((sine[t] * level) >> 16);
        const auto lower = static_cast<std::uint16_t>(sine[t] * level);
        segment[t] = static_cast<std::int16_t>(segment[t] + upper + upper + (lower >> 15));
    }
}

std::int16_t add16(std::int32_t a, std::int32_t b) { return static_cast<std::int16_t>(a + b); }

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

    for (int j = 0; j < oldOnly; ++j) x[j] = add16(shiftRight(voiced[j], shift), oldNoise[j]);
    const std::int32_t step = crossFadeStep(overlap);
    std::int32_t down = 65536;
    std::int32_t up = 0;
    for (int t = 0; t < overlap; ++t) {
        const int j = oldOnly + t;
        const auto fadingOut = static_cast<std::int16_t>((oldNoise[j] * down) >> 16);
        const auto fadingIn = static_cast<std::int16_t>((newNoise[t] * up) >> 16);
        x[j] = add16(add16(fadingOut, fadingIn), shiftRight(voiced[j], shift));
        down -= step;
        up += step;
    }
    for (int t = 0; t < oldOnly; ++t) {
        x[halfSpan + t] = add16(shiftRight(voiced[halfSpan + t], shift), newNoise[overlap + t]);
    }
}

}  // namespace

std::uint16_t fundamentalIncrement(float pitchPeriod) {
    const long double value = (6.283185306L / pitchPeriod) * 10430.378352428621L;
    // Decoded pitch keeps this near 500..4100; the clamp only keeps the
    // conversion defined for a period that is zero or out of range.
    if (!(value >= 0.0L)) return 0;
    if (value > 65535.0L) return 65535;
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

void oscillateSteady(const std::int16_t* mantissas, const std::uint16_t* input, std::uint16_t* output,
                     std::uint16_t w, int n, int count, std::int16_t* segment) {
    alignas(16) std::int16_t sine[kTile];
    for (int h = 0; h < count; ++h) {
        const auto increment = static_cast<std::uint16_t>((h + 1) * w);
        Phases16 phase;
        for (int l = 0; l < 8; ++l) phase[l] = static_cast<std::uint16_t>(input[h] + l * increment);
        const auto stride = static_cast<std::uint16_t>(8 * increment);
        for (int t0 = 0; t0 < n; t0 += kTile) {
            const int m = std::min(kTile, n - t0);
            for (int i = 0; i < m; i += 8) {
                store(sine + i, sineAt(phase));
                phase += stride;
            }
            addScaled(sine, mantissas[h], segment + t0, m);
        }
        output[h] = static_cast<std::uint16_t>(input[h] + std::max(n, 0) * increment);
    }
}

void oscillateSweep(const std::int16_t* mantissas, const std::int16_t* prevMantissas, std::uint16_t exponent,
                    std::uint16_t prevExponent, const std::uint16_t* input, std::uint16_t* output,
                    std::uint16_t omega, std::uint16_t prevOmega, int n, int count, std::int16_t* segment,
                    std::uint16_t& resultExponent) {
    const std::uint16_t common = std::min(exponent, prevExponent);
    resultExponent = common;
    if (n <= 0) return;
    // Both amplitudes aligned to the common exponent with 16 fraction bits.
    const int newShift = 16 - (exponent - common);
    const int oldShift = 16 - (prevExponent - common);
    const float reciprocal = 1.0f / static_cast<float>(n);
    const auto a = static_cast<std::int32_t>(
        static_cast<long double>(std::int32_t{omega} - std::int32_t{prevOmega}) * 1024.0L / n);
    const auto base = static_cast<std::uint32_t>((std::int32_t{prevOmega} << 11) - a);
    // Harmonic k at sample t has phase theta0 + k * (t * base + a * t (t + 1))
    // modulo 2^27, carried shifted left by 5 so that the 27-bit wrap is the
    // 32-bit one. Eight consecutive samples advance by
    // k * (8 * base + a * (16 t + 72)), which grows by k * 128 * a. The
    // per-lane factors of k are summed once per harmonic.
    const auto slope = static_cast<std::uint32_t>(a);
    const auto sampleCount = static_cast<std::uint32_t>(n);
    const std::uint32_t endFactor =
        (sampleCount * base + slope * static_cast<std::uint32_t>(std::uint64_t{sampleCount} * (sampleCount + 1)))
        << 5;
    const std::uint32_t strideStepFactor = (128u * slope) << 5;
    Lanes32 phaseFactorLo, phaseFactorHi, strideFactorLo, strideFactorHi;
    for (int l = 0; l < 4; ++l) {
        const auto u = static_cast<std::uint32_t>(l);
        const std::uint32_t v = u + 4;
        phaseFactorLo[l] = (u * base + slope * (u * (u + 1))) << 5;
        phaseFactorHi[l] = (v * base + slope * (v * (v + 1))) << 5;
        strideFactorLo[l] = (8 * base + slope * (16 * u + 72)) << 5;
        strideFactorHi[l] = (8 * base + slope * (16 * v + 72)) << 5;
    }
    const Lanes32 firstLanes = {0, 1, 2, 3};

    Lanes32 kPhaseLo{}, kPhaseHi{}, kStrideLo{}, kStrideHi{};
    std::uint32_t kStrideStep = 0;
    std::uint32_t kEnd = 0;
    alignas(16) std::int16_t sine[kTile];
    alignas(16) std::int16_t level[kTile];
    for (int h = 0; h < count; ++h) {
        kPhaseLo += phaseFactorLo;
        kPhaseHi += phaseFactorHi;
        kStrideLo += strideFactorLo;
        kStrideHi += strideFactorHi;
        kStrideStep += strideStepFactor;
        kEnd += endFactor;
        const std::uint32_t theta0 = static_cast<std::uint32_t>(input[h]) << 16;
        const std::int32_t amplitude = std::int32_t{prevMantissas[h]} << oldShift;
        const auto target = static_cast<std::int32_t>(static_cast<std::uint32_t>(mantissas[h]) << newShift);
        const auto difference = static_cast<std::int32_t>(static_cast<std::uint32_t>(target) -
                                                          static_cast<std::uint32_t>(amplitude));
        const auto amplitudeStep =
            static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<float>(difference) * reciprocal));

        Lanes32 phaseLo = kPhaseLo + theta0;
        Lanes32 phaseHi = kPhaseHi + theta0;
        Lanes32 strideLo = kStrideLo;
        Lanes32 strideHi = kStrideHi;
        // The amplitudes of the eight lanes are split into 16-bit halves: the
        // upper half is the level that multiplies the table entry; the carry
        // out of the lower half is found by an unsigned comparison.
        const Lanes32 levelLo = static_cast<std::uint32_t>(amplitude) + firstLanes * amplitudeStep;
        const Lanes32 levelHi = levelLo + 4 * amplitudeStep;
        const auto lowerHalves = std::bit_cast<Phases16>(levelLo);
        const auto lowerHalves2 = std::bit_cast<Phases16>(levelHi);
        Phases16 levelLower = kLittleEndian ? __builtin_shufflevector(lowerHalves, lowerHalves2, 0, 2, 4, 6, 8, 10, 12, 14)
                                            : __builtin_shufflevector(lowerHalves, lowerHalves2, 1, 3, 5, 7, 9, 11, 13, 15);
        Phases16 levelUpper = std::bit_cast<Phases16>(highHalves(levelLo, levelHi));
        const std::uint32_t levelStride = 8 * amplitudeStep;
        const auto lowerStride = static_cast<std::uint16_t>(levelStride);
        // One more than the upper half of the stride; a lane without a carry
        // gives the one back.
        const auto upperStride = static_cast<std::uint16_t>((levelStride >> 16) + 1);
        for (int t0 = 0; t0 < n; t0 += kTile) {
            const int m = std::min(kTile, n - t0);
            for (int i = 0; i < m; i += 8) {
                storeSineAt(sine + i, phaseLo, phaseHi);
                store(level + i, std::bit_cast<Samples16>(levelUpper));
                phaseLo += strideLo;
                phaseHi += strideHi;
                strideLo += kStrideStep;
                strideHi += kStrideStep;
                levelLower += lowerStride;
                levelUpper += upperStride;
                levelUpper += std::bit_cast<Phases16>(levelLower >= lowerStride);
            }
            addProducts(sine, level, segment + t0, m);
        }
        output[h] = static_cast<std::uint16_t>((theta0 + kEnd) >> 16);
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
