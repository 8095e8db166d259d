// The fixed-point oscillators. Eight consecutive samples of one harmonic run
// side by side: phases and amplitudes in vector lanes, the table read through
// integer registers, and the products added to the segment by a loop the
// compiler vectorises. Integer sums and products modulo 2^16 or 2^32 are the
// same in a lane as in the per-sample recurrence, so every sample keeps its
// value. The sweep has a second build for AVX2, picked once per process.
#include "synth/fixed_oscillators.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "math/bit_cast.h"
#include "synth/cpu_features.h"
#include "synth/fixed_harmonic.h"
#include "synth/fixed_harmonic_tables.h"
#include "synth/lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zorvik {

namespace {

using Lanes32 = std::uint32_t __attribute__((vector_size(16)));
using Phases16 = std::uint16_t __attribute__((vector_size(16)));
using Samples16 = std::int16_t __attribute__((vector_size(16)));

constexpr int kTile = 256;  // samples per pass of the lanes, a multiple of 8
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Table entries at eight indices, read from two 64-bit words of four
// 16-bit indices each (fewer moves out of the vector unit than lane by lane).
ZORVIK_LANES_INLINE Samples16 sineAtIndices(Phases16 index) {
    const auto words = bitCast<std::array<std::uint64_t, 2>>(index);
    const auto entry = [&](int i) {
        const int quarter = kLittleEndian ? i & 3 : 3 - (i & 3);
        return fixedSineTable[(words[i >> 2] >> (16 * quarter)) & 0xFFFF];
    };
    return Samples16{entry(0), entry(1), entry(2), entry(3), entry(4), entry(5), entry(6), entry(7)};
}

// Table entries at eight 16-bit phases.
ZORVIK_LANES_INLINE Samples16 sineAt(Phases16 phase) { return sineAtIndices(phase >> 6); }

// Stores the table entries at eight sweep phases held as theta << 5 (the
// index is the top ten bits) to `to`. The indices leave the vector unit two
// to a 64-bit word, and the entries are joined four to a 64-bit store by
// ORs of the shifted tables in integer registers, which keeps the vector
// unit free for the phases and amplitudes.
ZORVIK_LANES_INLINE void storeSineAt(std::int16_t* to, Lanes32 lo, Lanes32 hi) {
    const auto words = bitCast<std::array<std::uint64_t, 4>>(std::array<Lanes32, 2>{lo >> 22, hi >> 22});
    // Lanes 2i, 2i+1 share word i; the lane in the low half is stored first
    // on a little-endian machine and last on a big-endian one.
    constexpr int kFirst = kLittleEndian ? 0 : 1;
    const auto four = [&](int i) -> std::uint64_t {
        const std::uint64_t a = words[i + kFirst];
        const std::uint64_t b = words[i + 1 - kFirst];
        return (static_cast<std::uint16_t>(fixedSineTable[a & 0xFFFFFFFF]) | fixedSineShifted16[a >> 32]) |
               (fixedSineShifted32[b & 0xFFFFFFFF] | fixedSineShifted48[b >> 32]);
    };
    const std::uint64_t first = four(0);
    const std::uint64_t second = four(2);
    std::memcpy(to, &first, sizeof first);
    std::memcpy(to + 4, &second, sizeof second);
}

// value >> 16 (arithmetic) of eight 32-bit lanes: their upper halves.
ZORVIK_LANES_INLINE Samples16 highHalves(Lanes32 lo, Lanes32 hi) {
    const auto a = bitCast<Samples16>(lo);
    const auto b = bitCast<Samples16>(hi);
    if constexpr (kLittleEndian) return __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
    return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
}

// value & 0xFFFF of eight 32-bit lanes: their lower halves.
ZORVIK_LANES_INLINE Phases16 lowHalves(Lanes32 lo, Lanes32 hi) {
    const auto a = bitCast<Phases16>(lo);
    const auto b = bitCast<Phases16>(hi);
    if constexpr (kLittleEndian) return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
    return __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
}

// (sine * level) >> 15 modulo 2^16, written as twice the upper half of the
// product plus its bit 15: the same value, in a form the compiler keeps in
// 16-bit lanes throughout.
ZORVIK_LANES_INLINE std::int16_t productQ15(std::int16_t sine, std::int16_t level) {
    const auto upper = static_cast<std::int16_t>((sine * level) >> 16);
    const auto lower = static_cast<std::uint16_t>(sine * level);
    return static_cast<std::int16_t>(upper + upper + (lower >> 15));
}

// segment[t] += (sine[t] * level[t]) >> 15 in 16 bits.
ZORVIK_LANES_INLINE void addProducts(const std::int16_t* __restrict sine, const std::int16_t* __restrict level,
                                     std::int16_t* __restrict segment, int n) {
    for (int t = 0; t < n; ++t) segment[t] = static_cast<std::int16_t>(segment[t] + productQ15(sine[t], level[t]));
}

ZORVIK_LANES_INLINE void addScaled(const std::int16_t* __restrict sine, std::int16_t level,
                                   std::int16_t* __restrict segment, int n) {
    for (int t = 0; t < n; ++t) segment[t] = static_cast<std::int16_t>(segment[t] + productQ15(sine[t], level));
}

#if defined(__x86_64__) || defined(__i386__)
#define ZORVIK_SWEEP_AVX2 1
// Not yet in Windows builds: untested there, and GCC's Windows targets do
// not realign the stack for spilled wide registers (GCC bug 54412).
#if !defined(_WIN32)
#define ZORVIK_SWEEP_AVX512 1
#endif
#endif

// What the harmonics of one sweep share: both amplitudes aligned to the
// common exponent with 16 fraction bits, and the phase polynomial. Harmonic
// k at sample t has phase theta0 + k * (t * base + a * t (t + 1)) modulo
// 2^27, carried shifted left by 5 so that the 27-bit wrap is the 32-bit one;
// endFactor is the bracket at t = n, shifted.
struct SweepConstants {
    int newShift;
    int oldShift;
    float reciprocal;  // 1 / n
    std::uint32_t base;
    std::uint32_t slope;  // a
    std::uint32_t endFactor;
};

ZORVIK_LANES_INLINE SweepConstants sweepConstants(std::uint16_t exponent, std::uint16_t prevExponent,
                                                  std::uint16_t common, std::uint16_t omega,
                                                  std::uint16_t prevOmega, int n) {
    SweepConstants c{};
    c.newShift = 16 - (exponent - common);
    c.oldShift = 16 - (prevExponent - common);
    c.reciprocal = 1.0f / static_cast<float>(n);
    // trunc((omega - prevOmega) * 1024 / n): the integer quotient truncates
    // toward zero as the conversion of the exact one does, with no
    // dependence on the width or precision of long double.
    const std::int32_t a = (std::int32_t{omega} - std::int32_t{prevOmega}) * 1024 / n;
    c.base = static_cast<std::uint32_t>((std::int32_t{prevOmega} << 11) - a);
    c.slope = static_cast<std::uint32_t>(a);
    const auto sampleCount = static_cast<std::uint32_t>(n);
    c.endFactor = (sampleCount * c.base +
                   c.slope * static_cast<std::uint32_t>(std::uint64_t{sampleCount} * (sampleCount + 1)))
                  << 5;
    return c;
}

// A harmonic's level at the first sample (32 bits, 16 of them fraction) and
// its step per sample.
struct SweepLevel {
    std::int32_t amplitude;
    std::uint32_t step;
};

ZORVIK_LANES_INLINE SweepLevel sweepLevel(const SweepConstants& c, std::int16_t mantissa,
                                          std::int16_t prevMantissa) {
    const std::int32_t amplitude = std::int32_t{prevMantissa} << c.oldShift;
    const auto target = static_cast<std::int32_t>(static_cast<std::uint32_t>(mantissa) << c.newShift);
    const auto difference = static_cast<std::int32_t>(static_cast<std::uint32_t>(target) -
                                                      static_cast<std::uint32_t>(amplitude));
    return {amplitude,
            static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<float>(difference) * c.reciprocal))};
}

// oscillateSweep, built once per instruction set.
ZORVIK_LANES_INLINE void sweep(const std::int16_t* mantissas, const std::int16_t* prevMantissas,
                               std::uint16_t exponent, std::uint16_t prevExponent, const std::uint16_t* input,
                               std::uint16_t* output, std::uint16_t omega, std::uint16_t prevOmega, int n, int count,
                               std::int16_t* segment, std::uint16_t& resultExponent) {
    const std::uint16_t common = std::min(exponent, prevExponent);
    resultExponent = common;
    if (n <= 0) return;
    const SweepConstants c = sweepConstants(exponent, prevExponent, common, omega, prevOmega, n);
    const std::uint32_t base = c.base;
    const std::uint32_t slope = c.slope;
    // Eight consecutive samples advance by k * (8 * base + a * (16 t + 72)),
    // which grows by k * 128 * a. The per-lane factors of k are summed once
    // per harmonic.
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
        kEnd += c.endFactor;
        const std::uint32_t theta0 = static_cast<std::uint32_t>(input[h]) << 16;
        const auto [amplitude, amplitudeStep] = sweepLevel(c, mantissas[h], prevMantissas[h]);

        Lanes32 phaseLo = kPhaseLo + theta0;
        Lanes32 phaseHi = kPhaseHi + theta0;
        Lanes32 strideLo = kStrideLo;
        Lanes32 strideHi = kStrideHi;
        // The amplitudes of the eight lanes are split into 16-bit halves: the
        // upper half is the level that multiplies the table entry; the carry
        // out of the lower half is found by an unsigned comparison.
        const Lanes32 levelLo = static_cast<std::uint32_t>(amplitude) + firstLanes * amplitudeStep;
        const Lanes32 levelHi = levelLo + 4 * amplitudeStep;
        Phases16 levelLower = lowHalves(levelLo, levelHi);
        Phases16 levelUpper = bitCast<Phases16>(highHalves(levelLo, levelHi));
        const std::uint32_t levelStride = 8 * amplitudeStep;
        const auto lowerStride = static_cast<std::uint16_t>(levelStride);
        // One more than the upper half of the stride; a lane without a carry
        // gives the one back.
        const auto upperStride = static_cast<std::uint16_t>((levelStride >> 16) + 1);
        for (int t0 = 0; t0 < n; t0 += kTile) {
            const int m = std::min(kTile, n - t0);
            for (int i = 0; i < m; i += 8) {
                storeSineAt(sine + i, phaseLo, phaseHi);
                storeLanes(level + i, bitCast<Samples16>(levelUpper));
                phaseLo += strideLo;
                phaseHi += strideHi;
                strideLo += kStrideStep;
                strideHi += kStrideStep;
                levelLower += lowerStride;
                levelUpper += upperStride;
                levelUpper += bitCast<Phases16>(levelLower >= lowerStride);
            }
            addProducts(sine, level, segment + t0, m);
        }
        output[h] = static_cast<std::uint16_t>((theta0 + kEnd) >> 16);
    }
}

#ifdef ZORVIK_SWEEP_AVX512
// The table from its first quarter wave and its peak: entry 256 q + j is
// Q[j], Q[256 - j], -Q[j], -Q[256 - j] for q = 0 .. 3 (Q[256] the peak).
// The AVX-512 build reads the quarter from eight registers instead of
// memory; it is used only where every entry of the table was found equal to
// what the quarter gives, so it reads the same values.
struct QuarterSine {
    alignas(64) std::int16_t entry[256];
    std::int16_t peak;
    bool exact;
};

const QuarterSine& quarterSine() {
    static const QuarterSine quarter = [] {
        QuarterSine q{};
        for (int j = 0; j < 256; ++j) q.entry[j] = fixedSineTable[j];
        q.peak = fixedSineTable[256];
        q.exact = true;
        for (int i = 0; i < kFixedSineSize; ++i) {
            const int j = i & 255;
            const int k = (i & 256) != 0 ? 256 - j : j;
            const int v = k == 256 ? q.peak : q.entry[k];
            q.exact = q.exact && fixedSineTable[i] == ((i & 512) != 0 ? -v : v);
        }
        return q;
    }();
    return quarter;
}

#define ZORVIK_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))

// The quarter wave in eight registers, and the constants of its lookup.
struct QuarterWave {
    __m512i table[8];
};

ZORVIK_LANES_INLINE ZORVIK_AVX512 QuarterWave loadQuarterWave(const QuarterSine& q) {
    QuarterWave w;
    for (int r = 0; r < 8; ++r) w.table[r] = _mm512_load_si512(q.entry + 32 * r);
    return w;
}

// fixedSineTable[index] of 32 indices (0 .. 1023) in 16-bit lanes: the
// quarter-wave position k picks one of four 64-entry permutes by its bits 6
// and 7, k = 256 takes the peak, and the second half of the turn is negated
// (|entries| <= 32767: no overflow).
ZORVIK_LANES_INLINE ZORVIK_AVX512 __m512i quarterWaveAt(const QuarterWave& w, __m512i peak, __m512i idx) {
    const __m512i quarterTurn = _mm512_set1_epi16(256);
    const __m512i j = _mm512_and_si512(idx, _mm512_set1_epi16(255));
    const __m512i k = _mm512_mask_sub_epi16(j, _mm512_test_epi16_mask(idx, quarterTurn), quarterTurn, j);
    const __m512i r0 = _mm512_permutex2var_epi16(w.table[0], k, w.table[1]);
    const __m512i r1 = _mm512_permutex2var_epi16(w.table[2], k, w.table[3]);
    const __m512i r2 = _mm512_permutex2var_epi16(w.table[4], k, w.table[5]);
    const __m512i r3 = _mm512_permutex2var_epi16(w.table[6], k, w.table[7]);
    const __mmask32 upper64 = _mm512_test_epi16_mask(k, _mm512_set1_epi16(64));
    const __m512i below128 = _mm512_mask_mov_epi16(r0, upper64, r1);
    const __m512i above128 = _mm512_mask_mov_epi16(r2, upper64, r3);
    __m512i v = _mm512_mask_mov_epi16(below128, _mm512_test_epi16_mask(k, _mm512_set1_epi16(128)), above128);
    v = _mm512_mask_mov_epi16(v, _mm512_cmpeq_epi16_mask(k, quarterTurn), peak);
    return _mm512_mask_sub_epi16(v, _mm512_test_epi16_mask(idx, _mm512_set1_epi16(512)), _mm512_setzero_si512(), v);
}

// The sweep of the AVX-512 build, 32 samples at a time for all harmonics:
// the segment's 32 samples stay in one register while every harmonic adds
// to them, and each harmonic's phases and levels come from their closed
// forms, the same integers as sweep's recurrences: harmonic k's phase at
// sample t is theta0 + k P(t) with P(t) = (t base + a t (t + 1)) << 5, and
// its level the upper half of amplitude + t step, all modulo 2^32. k P(t) is
// summed harmonic after harmonic. Sums of 16-bit products modulo 2^16 do not
// depend on the order in which the harmonics add them.
//
// The 32 lanes of 32 bits sit in two registers so that one unsigned pack of
// the two (which interleaves them four lanes at a time) gives the samples in
// order: register 0 holds samples 8 c + 0..3, register 1 samples 8 c + 4..7
// of each quarter c. The values packed (phase >> 22 and level >> 16) fit 16
// unsigned bits, so the pack's saturation never acts.
ZORVIK_LANES_INLINE ZORVIK_AVX512 void sweepTiles(const std::int16_t* mantissas, const std::int16_t* prevMantissas,
                                                  std::uint16_t exponent, std::uint16_t prevExponent,
                                                  const std::uint16_t* input, std::uint16_t* output,
                                                  std::uint16_t omega, std::uint16_t prevOmega, int n, int count,
                                                  std::int16_t* segment, std::uint16_t& resultExponent) {
    const std::uint16_t common = std::min(exponent, prevExponent);
    resultExponent = common;
    if (n <= 0) return;
    const SweepConstants c = sweepConstants(exponent, prevExponent, common, omega, prevOmega, n);
    std::uint32_t theta0[kMaxHarmonics];
    std::uint32_t amplitude[kMaxHarmonics];
    std::uint32_t step[kMaxHarmonics];
    count = std::min(count, kMaxHarmonics);
    std::uint32_t kEnd = 0;
    for (int h = 0; h < count; ++h) {
        kEnd += c.endFactor;
        theta0[h] = static_cast<std::uint32_t>(input[h]) << 16;
        const SweepLevel level = sweepLevel(c, mantissas[h], prevMantissas[h]);
        amplitude[h] = static_cast<std::uint32_t>(level.amplitude);
        step[h] = level.step;
        output[h] = static_cast<std::uint16_t>((theta0[h] + kEnd) >> 16);
    }
    if (count <= 0) return;

    const QuarterSine& quarter = quarterSine();
    const QuarterWave wave = loadQuarterWave(quarter);
    const __m512i peak = _mm512_set1_epi16(quarter.peak);
    // Integer lanes as the compiler's vector types where they serve (GCC 12's
    // shift intrinsics warn falsely of an uninitialised value).
    using U32 = std::uint32_t __attribute__((vector_size(64)));
    using U16 = std::uint16_t __attribute__((vector_size(64)));
    const U32 laneSample[2] = {U32{0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27},
                               U32{4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31}};
    for (int t0 = 0; t0 < n; t0 += 32) {
        const __mmask32 inBlock = n - t0 >= 32 ? ~__mmask32{0} : (__mmask32{1} << (n - t0)) - 1;
        U32 t[2], p[2], kp[2];
        for (int r = 0; r < 2; ++r) {
            t[r] = laneSample[r] + static_cast<std::uint32_t>(t0);
            p[r] = (t[r] * c.base + c.slope * (t[r] * (t[r] + 1))) << 5;
            kp[r] = U32{};
        }
        __m512i sum = _mm512_maskz_loadu_epi16(inBlock, segment + t0);
        for (int h = 0; h < count; ++h) {
            U32 index[2], level[2];
            for (int r = 0; r < 2; ++r) {
                kp[r] += p[r];
                index[r] = (kp[r] + theta0[h]) >> 22;
                level[r] = (amplitude[h] + t[r] * step[h]) >> 16;
            }
            const __m512i sine = quarterWaveAt(wave, peak, _mm512_packus_epi32((__m512i)index[0], (__m512i)index[1]));
            const __m512i scale = _mm512_packus_epi32((__m512i)level[0], (__m512i)level[1]);
            // productQ15 in lanes: twice the upper half of the product plus its bit 15.
            const __m512i upper = _mm512_mulhi_epi16(sine, scale);
            const U16 lower = (U16)_mm512_mullo_epi16(sine, scale) >> 15;
            sum = _mm512_add_epi16(sum, _mm512_add_epi16(_mm512_add_epi16(upper, upper), (__m512i)lower));
        }
        _mm512_mask_storeu_epi16(segment + t0, inBlock, sum);
    }
}
#endif

#ifdef ZORVIK_SWEEP_AVX2
// The same code with 256-bit vectors for the products and three-operand
// instructions throughout.
__attribute__((target("avx2"))) void sweepAvx2(const std::int16_t* mantissas, const std::int16_t* prevMantissas,
                                               std::uint16_t exponent, std::uint16_t prevExponent,
                                               const std::uint16_t* input, std::uint16_t* output,
                                               std::uint16_t omega, std::uint16_t prevOmega, int n, int count,
                                               std::int16_t* segment, std::uint16_t& resultExponent) {
    sweep(mantissas, prevMantissas, exponent, prevExponent, input, output, omega, prevOmega, n, count,
                 segment, resultExponent);
}
#endif

#ifdef ZORVIK_SWEEP_AVX512
// And with AVX-512: all harmonics at once per 32 samples, the table read from registers (sweepTiles).
__attribute__((target("avx2,avx512f,avx512bw"))) void sweepAvx512(
    const std::int16_t* mantissas, const std::int16_t* prevMantissas, std::uint16_t exponent,
    std::uint16_t prevExponent, const std::uint16_t* input, std::uint16_t* output, std::uint16_t omega,
    std::uint16_t prevOmega, int n, int count, std::int16_t* segment, std::uint16_t& resultExponent) {
    sweepTiles(mantissas, prevMantissas, exponent, prevExponent, input, output, omega, prevOmega, n, count,
               segment, resultExponent);
}
#endif

std::atomic<bool> baselineForced{false};
std::atomic<bool> avx512Refused{false};

}  // namespace

bool fixedSweepHasAvx2() {
#ifdef ZORVIK_SWEEP_AVX2
    return cpuHasAvx2();
#else
    return false;
#endif
}

bool fixedSweepHasAvx512() {
#ifdef ZORVIK_SWEEP_AVX512
    return cpuHasAvx512bw() && quarterSine().exact;
#else
    return false;
#endif
}

void forceBaselineFixedSweep(bool force) { baselineForced.store(force, std::memory_order_relaxed); }
void forceFixedSweepWithoutAvx512(bool force) { avx512Refused.store(force, std::memory_order_relaxed); }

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
                storeLanes(sine + i, sineAt(phase));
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
    // Read only where a wider sweep exists to fall back from.
    [[maybe_unused]] const bool baseline = baselineForced.load(std::memory_order_relaxed);
#ifdef ZORVIK_SWEEP_AVX512
    if (fixedSweepHasAvx512() && !baseline && !avx512Refused.load(std::memory_order_relaxed)) {
        sweepAvx512(mantissas, prevMantissas, exponent, prevExponent, input, output, omega, prevOmega, n, count,
                    segment, resultExponent);
        return;
    }
#endif
#ifdef ZORVIK_SWEEP_AVX2
    if (fixedSweepHasAvx2() && !baseline) {
        sweepAvx2(mantissas, prevMantissas, exponent, prevExponent, input, output, omega, prevOmega, n, count,
                  segment, resultExponent);
        return;
    }
#endif
    sweep(mantissas, prevMantissas, exponent, prevExponent, input, output, omega, prevOmega, n, count,
                 segment, resultExponent);
}

}  // namespace zorvik
