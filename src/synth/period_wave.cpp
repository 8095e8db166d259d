// Method 2 voiced excitation. Each voiced frame gets one 64-sample period
// table, built from its first 31 harmonics by a 32-point 16-bit FFT; a single
// wavetable oscillator with cubic B-spline interpolation plays the previous
// frame's table in the block's first segment and the current one in the
// second, and the two are cross-faded with the noise segments.
#include "synth/period_wave.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "instance/core.h"
#include "synth/cpu_features.h"
#include "synth/lanes.h"
#include "synth/period_wave_tables.h"
#include "synth/segment_mix.h"

namespace zorvik {

namespace {

constexpr int kWaveHarmonics = 31;
constexpr std::uint16_t kThreeQuarterTurn = 768;  // in 1/1024 turn: cosine 768 is a sine
constexpr double kRandomScale = 3.051850947599719e-05;  // 1/32767
constexpr float kPhaseUnitsPerCycle = 4194304.0f;      // 64 positions x 65536
constexpr float kPeakLimit = 28000.0f;

constexpr std::uint32_t kPositionMask = 63;
constexpr int kWaveEntries = 68;  // 64 samples and their guards

using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));
using Short4 = std::int16_t __attribute__((vector_size(8)));
using UInt4 = std::uint32_t __attribute__((vector_size(16)));
using Int8 = std::int32_t __attribute__((vector_size(32)));
using UInt8 = std::uint32_t __attribute__((vector_size(32)));
using Float8 = float __attribute__((vector_size(32)));
using Short8 = std::int16_t __attribute__((vector_size(16)));
using Short16 = std::int16_t __attribute__((vector_size(32)));

// Per-lane constants of the table build; built once per process.
struct WaveConstants {
    UInt8 binCos[4];  // cos of harmonic h = 8i + lane at 1/64 turn per harmonic; 0 in lane 31
    UInt8 binSin[4];  // minus its sine
    UInt8 cos16;      // twiddles 2t of the 16-point stage
    UInt8 sin16;
    UInt8 cos32[2];   // twiddles t and 8 + t of the 32-point stage
    UInt8 sin32[2];
    std::uint32_t cos4, sin4, cos12, sin12;  // twiddles 4 and 12 of the 8-point stage
};

const WaveConstants& waveConstants() {
    static const WaveConstants constants = [] {
        WaveConstants c{};
        for (int h = 0; h < kWaveHarmonics; ++h) {
            c.binCos[h / 8][h % 8] = static_cast<std::uint32_t>(waveCosTable[16 * (h + 1)]);
            c.binSin[h / 8][h % 8] = static_cast<std::uint32_t>(-waveSinTable[16 * (h + 1)]);
        }
        for (int t = 0; t < 8; ++t) {
            c.cos16[t] = static_cast<std::uint32_t>(fftTwiddleCos[2 * t]);
            c.sin16[t] = static_cast<std::uint32_t>(fftTwiddleSin[2 * t]);
            for (int half = 0; half < 2; ++half) {
                c.cos32[half][t] = static_cast<std::uint32_t>(fftTwiddleCos[8 * half + t]);
                c.sin32[half][t] = static_cast<std::uint32_t>(fftTwiddleSin[8 * half + t]);
            }
        }
        c.cos4 = static_cast<std::uint32_t>(fftTwiddleCos[4]);
        c.sin4 = static_cast<std::uint32_t>(fftTwiddleSin[4]);
        c.cos12 = static_cast<std::uint32_t>(fftTwiddleCos[12]);
        c.sin12 = static_cast<std::uint32_t>(fftTwiddleSin[12]);
        return c;
    }();
    return constants;
}

#if defined(__x86_64__) || defined(__i386__)
#define ZORVIK_WAVE_AVX2 1
#endif

std::atomic<bool> baselineForced{false};

// The interpolation kernel as floats, one aligned row of four taps each;
// built once per process.
struct FloatKernel {
    Float4 rows[kKernelRows];
};

const FloatKernel& floatKernel() {
    static const FloatKernel kernel = [] {
        FloatKernel k{};
        for (int r = 0; r < kKernelRows; ++r) {
            for (int j = 0; j < 4; ++j) k.rows[r][j] = splineKernel[r][j];
        }
        return k;
    }();
    return kernel;
}

// The generator state belongs to the instance rather than to the thread, so
// that instances on one thread do not disturb each other's sequence and a
// stream decodes the same wherever it runs.
std::int32_t nextRandom(std::uint32_t& state) {
    state = state * 214013u + 2531011u;
    return static_cast<std::int32_t>((state >> 16) & 0x7FFF);
}

// Plays the old table in the first segment and a new table, built from
// `count` harmonics of the scratch, in the second, with one continuous phase.
void runOscillator(DecoderCore& core, bool onset, float ratio, int count) {
    WaveSynthState& w = *core.synth->wave;
    const DriverState& d = driver(core);
    SynthBuffers& b = buffers(core);
    const int blockLength = d.blockLength;
    const int halfSpan = d.halfSpan;

    if (onset) {
        w.oldWave = w.waveA;
        w.newWave = w.waveB;
        std::fill(std::begin(w.waveA), std::end(w.waveA), std::int16_t{0});
        w.phase = 0;
        w.prevRatio = ratio;
    }

    WaveIncrements oldInc{};
    WaveIncrements newInc{};
    segmentIncrements(w.prevRatio, ratio, blockLength, w.sweepThreshold, oldInc, newInc);

    const auto lead = static_cast<std::uint32_t>(blockLength - halfSpan);
    std::uint32_t newPhase =
        w.phase + lead * (static_cast<std::uint32_t>(oldInc.start) + lead * static_cast<std::uint32_t>(oldInc.step));

    buildPeriodWave(w.amplitudeScratch, count, w.phaseOffsets, w.newWave);
    std::uint32_t oldPhase = w.phase;
    wavetableRead(b.oldVoiced16, halfSpan, w.oldWave, 63, oldInc.step, oldInc.start, oldPhase);
    wavetableRead(b.newVoiced16, halfSpan, w.newWave, 63, newInc.step, newInc.start, newPhase);

    w.phase = newPhase & 0x3FFFFFu;
    std::swap(w.oldWave, w.newWave);
    w.prevRatio = ratio;
}

void setPhaseOffsets(WaveSynthState& w, int voicedCount, float voicing) {
    std::fill(std::begin(w.phaseOffsets), std::end(w.phaseOffsets), kThreeQuarterTurn);
    const int top = std::min(voicedCount, kWaveHarmonics);
    const int jitterFrom = std::min(static_cast<int>(voicedCount * 0.75), kWaveHarmonics);
    const int randomFrom = std::min(static_cast<int>(voicedCount * 0.875), kWaveHarmonics);
    const double unvoiced = 1.0 - static_cast<double>(voicing);
    for (int h = jitterFrom; h < randomFrom; ++h) {
        const double r = nextRandom(w.randomState) * kRandomScale - 0.5;
        w.phaseOffsets[h] = static_cast<std::uint16_t>(kThreeQuarterTurn + static_cast<int>(r * 1023.0 * unvoiced));
    }
    for (int h = randomFrom; h < top; ++h) {
        const double r = nextRandom(w.randomState) * kRandomScale - 0.5;
        w.phaseOffsets[h] = static_cast<std::uint16_t>(kThreeQuarterTurn + static_cast<int>(r * 1023.0));
    }
}

}  // namespace

bool periodWaveHasAvx2() {
#ifdef ZORVIK_WAVE_AVX2
    return cpuHasAvx2();
#else
    return false;
#endif
}

void forceBaselinePeriodWave(bool force) { baselineForced.store(force, std::memory_order_relaxed); }

void initWaveSynthState(WaveSynthState& state, float sampleRate) {
    state = WaveSynthState{};
    state.oldWave = state.waveA;
    state.newWave = state.waveB;
    state.sweepThreshold = static_cast<float>(40.0 / (0.03 * static_cast<double>(sampleRate) * sampleRate));
    state.randomState = 1;
}

void segmentIncrements(float prevRatio, float ratio, int blockLength, float sweepThreshold,
                       WaveIncrements& oldSegment, WaveIncrements& newSegment) {
    const float delta = (ratio - prevRatio) / static_cast<float>(2 * blockLength);
    const auto oldStart = static_cast<std::int32_t>(prevRatio * kPhaseUnitsPerCycle);
    if (std::fabs(delta) <= sweepThreshold) {
        // The new segment starts the sweep again at its own first sample.
        oldSegment = {oldStart, static_cast<std::int32_t>(delta * kPhaseUnitsPerCycle)};
        newSegment = oldSegment;
    } else {
        oldSegment = {oldStart, 0};
        newSegment = {static_cast<std::int32_t>(ratio * kPhaseUnitsPerCycle), 0};
    }
}

namespace {

// The table in vector lanes. The transform is the forward 32-point DFT
// (e^(-j2pi mk/32)) by decimation in time, unscaled, with the butterflies of
// its recursive form (two half-size transforms, then twiddle k * 32/size on
// the odd half): 16-bit values, 32-bit products shifted down by 16. A product
// is only needed modulo 2^32 before its shift, so unsigned 32-bit lanes give
// exactly the 64-bit sum wrapped to 32 bits. Sums modulo 2^32 agree modulo
// 2^16 with the 16-bit values, so a value is cut to 16 bits (sign-extended)
// only where more than its low half matters: before a product, before a
// right shift, and at the end. Twiddle 1 (cosine 65536, sine 0) leaves the
// odd value as it is.
ZORVIK_LANES_INLINE UInt4 sar(UInt4 v, int n) { return reinterpret_cast<UInt4>(reinterpret_cast<Int4>(v) >> n); }
ZORVIK_LANES_INLINE UInt8 sar(UInt8 v, int n) { return reinterpret_cast<UInt8>(reinterpret_cast<Int8>(v) >> n); }
template <typename U>
ZORVIK_LANES_INLINE U wrap16(U v) {
    return sar(v << 16, 16);
}

// The odd value of a butterfly times the twiddle c - js.
template <typename U>
ZORVIK_LANES_INLINE void rotate(U& re, U& im, U c, U s) {
    const U x = wrap16(re);
    const U y = wrap16(im);
    re = sar(x * c + y * s, 16);
    im = sar(y * c - x * s, 16);
}

// Twiddle -j (cosine 0, sine 65536): (x*0 + y*65536) >> 16 is y and
// (y*0 - x*65536) >> 16 is -x, both modulo 2^16.
template <typename U>
ZORVIK_LANES_INLINE void rotateMinusJ(U& re, U& im) {
    const U x = re;
    re = im;
    im = -x;
}

template <typename U>
ZORVIK_LANES_INLINE void butterfly(U& evenRe, U& evenIm, U& oddRe, U& oddIm) {
    const U re = evenRe;
    const U im = evenIm;
    evenRe = re + oddRe;
    evenIm = im + oddIm;
    oddRe = re - oddRe;
    oddIm = im - oddIm;
}

// Rows (a[r], b[r], c[r], d[r]) of four vectors.
ZORVIK_LANES_INLINE void transpose(UInt4& a, UInt4& b, UInt4& c, UInt4& d) {
    const UInt4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const UInt4 ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const UInt4 cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const UInt4 cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
    b = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
    c = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
    d = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}

ZORVIK_LANES_INLINE UInt8 join(UInt4 low, UInt4 high) {
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

// A 64-point real spectrum packed into 32 complex bins: bin k carries the
// even samples' component, rotated by j e^(-j2pi k/64) the odd ones'. Bin k
// gets harmonic k-1 in one form and harmonic 31-k in the other, so each form
// is computed for all harmonics in lanes and the second is added in reverse
// order. The bins keep 16 bits; their 32-bit sums are the same values modulo
// 2^16. Then the transform, and the table cut to 16 bits and scaled.
ZORVIK_LANES_INLINE void buildLanes(const float* amplitudes, const std::int32_t* phaseCos,
                                    const std::int32_t* phaseSin, float scale, int shift,
                                    const WaveConstants& k, std::int16_t* table) {
    // Set entry by entry rather than zeroed whole, which the compiler does
    // with a slow string instruction.
    alignas(32) std::uint32_t forwardRe[33];  // [1 + h]: harmonic h into bin h + 1; [0] = 0
    alignas(32) std::uint32_t forwardIm[33];
    forwardRe[0] = 0;
    forwardIm[0] = 0;
    alignas(32) std::uint32_t mirrorRe[32];        // [h]: harmonic h into bin 31 - h
    alignas(32) std::uint32_t mirrorIm[32];
    for (int i = 0; i < 4; ++i) {
        Float8 level;
        std::memcpy(&level, amplitudes + 8 * i, sizeof level);
        // The same product and truncation as per harmonic; the cut to 16 bits
        // and the halving: (v << 16) >> 17.
        const auto whole = reinterpret_cast<UInt8>(__builtin_convertvector(level * scale, Int8));
        const UInt8 a = sar(whole << 16, 17);
        UInt8 c;
        UInt8 s;
        std::memcpy(&c, phaseCos + 8 * i, sizeof c);
        std::memcpy(&s, phaseSin + 8 * i, sizeof s);
        // Both products fit 31 bits: |a| <= 2^14, |cos|, |sin| <= 2^16.
        const UInt8 re = sar(c * a, 16);
        const UInt8 im = sar(s * a, 16);
        const UInt8 p = sar(k.binCos[i] * re - k.binSin[i] * im, 16);
        const UInt8 q = sar(k.binSin[i] * re + k.binCos[i] * im, 16);
        const UInt8 fr = re - q;
        const UInt8 fi = im + p;
        const UInt8 mr = re + q;
        const UInt8 mi = p - im;
        std::memcpy(forwardRe + 1 + 8 * i, &fr, sizeof fr);
        std::memcpy(forwardIm + 1 + 8 * i, &fi, sizeof fi);
        std::memcpy(mirrorRe + 8 * i, &mr, sizeof mr);
        std::memcpy(mirrorIm + 8 * i, &mi, sizeof mi);
    }
    // Lane 31 has no harmonic (its level is 0), so bin 0 stays 0.
    alignas(32) std::uint32_t binRe[32];
    alignas(32) std::uint32_t binIm[32];
    for (int i = 0; i < 4; ++i) {
        const UInt8 mr = loadLanes<UInt8>(mirrorRe + 24 - 8 * i);
        const UInt8 mi = loadLanes<UInt8>(mirrorIm + 24 - 8 * i);
        const UInt8 re = loadLanes<UInt8>(forwardRe + 8 * i) + __builtin_shufflevector(mr, mr, 7, 6, 5, 4, 3, 2, 1, 0);
        const UInt8 im = loadLanes<UInt8>(forwardIm + 8 * i) + __builtin_shufflevector(mi, mi, 7, 6, 5, 4, 3, 2, 1, 0);
        std::memcpy(binRe + 8 * i, &re, sizeof re);
        std::memcpy(binIm + 8 * i, &im, sizeof im);
    }

    // Input i of fft32 is bin bitrev(i) = 4 bitrev3(i & 7) + bitrev2(i >> 3):
    // the first three stages are four 8-point transforms side by side, lane
    // r of x[t] holding position t of the group bitrev2(r).
    constexpr int kBitReversed3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    UInt4 xr[8];
    UInt4 xi[8];
    for (int t = 0; t < 8; ++t) {
        xr[t] = loadLanes<UInt4>(binRe + 4 * kBitReversed3[t]);
        xi[t] = loadLanes<UInt4>(binIm + 4 * kBitReversed3[t]);
    }
    for (int t = 0; t < 8; t += 2) butterfly(xr[t], xi[t], xr[t + 1], xi[t + 1]);
    for (int t = 0; t < 8; t += 4) {
        butterfly(xr[t], xi[t], xr[t + 2], xi[t + 2]);
        rotateMinusJ(xr[t + 3], xi[t + 3]);
        butterfly(xr[t + 1], xi[t + 1], xr[t + 3], xi[t + 3]);
    }
    rotate(xr[5], xi[5], UInt4{} + k.cos4, UInt4{} + k.sin4);
    rotateMinusJ(xr[6], xi[6]);
    rotate(xr[7], xi[7], UInt4{} + k.cos12, UInt4{} + k.sin12);
    for (int t = 0; t < 4; ++t) butterfly(xr[t], xi[t], xr[t + 4], xi[t + 4]);

    // Group g in lanes: position t of group g is lane bitrev2(g) of x[t].
    transpose(xr[0], xr[1], xr[2], xr[3]);
    transpose(xr[4], xr[5], xr[6], xr[7]);
    transpose(xi[0], xi[1], xi[2], xi[3]);
    transpose(xi[4], xi[5], xi[6], xi[7]);
    constexpr int kLaneOfGroup[4] = {0, 2, 1, 3};
    UInt8 gr[4];
    UInt8 gi[4];
    for (int g = 0; g < 4; ++g) {
        gr[g] = join(xr[kLaneOfGroup[g]], xr[4 + kLaneOfGroup[g]]);
        gi[g] = join(xi[kLaneOfGroup[g]], xi[4 + kLaneOfGroup[g]]);
    }
    rotate(gr[1], gi[1], k.cos16, k.sin16);
    rotate(gr[3], gi[3], k.cos16, k.sin16);
    butterfly(gr[0], gi[0], gr[1], gi[1]);
    butterfly(gr[2], gi[2], gr[3], gi[3]);
    rotate(gr[2], gi[2], k.cos32[0], k.sin32[0]);
    rotate(gr[3], gi[3], k.cos32[1], k.sin32[1]);
    butterfly(gr[0], gi[0], gr[2], gi[2]);
    butterfly(gr[1], gi[1], gr[3], gi[3]);

    // Output m = 8g + t, cut to 16 bits, scaled as 16-bit values.
    const std::uint32_t factor = shift > 0 ? 1u : static_cast<std::uint32_t>(std::int32_t{1} << -shift);
    const int down = std::min(shift, 31);
    for (int g = 0; g < 4; ++g) {
        UInt8 re = wrap16(gr[g]);
        UInt8 im = wrap16(gi[g]);
        if (scale != 1.0f) {
            if (shift > 0) {
                re = sar(re, down);
                im = sar(im, down);
            } else {
                re *= factor;
                im *= factor;
            }
        }
        const Short8 re16 = __builtin_convertvector(re, Short8);  // modulo 2^16
        const Short8 im16 = __builtin_convertvector(im, Short8);
        const Short16 pairs =
            __builtin_shufflevector(re16, im16, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
        std::memcpy(table + 16 * g, &pairs, sizeof pairs);
    }
}

void buildLanesBaseline(const float* amplitudes, const std::int32_t* phaseCos, const std::int32_t* phaseSin,
                        float scale, int shift, const WaveConstants& k, std::int16_t* table) {
    buildLanes(amplitudes, phaseCos, phaseSin, scale, shift, k, table);
}

#ifdef ZORVIK_WAVE_AVX2
// The same code with 256-bit lanes.
__attribute__((target("avx2"))) void buildLanesAvx2(const float* amplitudes, const std::int32_t* phaseCos,
                                                    const std::int32_t* phaseSin, float scale, int shift,
                                                    const WaveConstants& k, std::int16_t* table) {
    buildLanes(amplitudes, phaseCos, phaseSin, scale, shift, k, table);
}
#endif

// Eight samples at a time of the 64-entry read; `done` samples are written.
struct ReadLanes {
    std::int16_t* out;
    int count;
    std::uint32_t phase;
    std::uint32_t increment;
    std::uint32_t step;
    int done = 0;
};

constexpr int kReadChunk = 64;  // samples whose offsets are formed in one pass

// Every tap is 0 .. 256 and the four taps of a row sum to at most 256, so
// each product, and each partial sum in any order, is an integer of
// magnitude at most 256 * 32768 = 2^23: exact in single precision. The sum
// is thus the integer the per-sample path forms, and its shift is the same.
// The phases run in lanes (sample i + 8 is i's phase plus 8 increments,
// which grow by 2 step each); a first pass writes the table and kernel
// offsets of a chunk to memory, where the second reads them with plain
// loads rather than one lane extraction each.
ZORVIK_LANES_INLINE void readLanes(ReadLanes& r, const std::int16_t* wave) {
    alignas(16) float samples[kWaveEntries];
    for (int k = 0; k < kWaveEntries; ++k) samples[k] = wave[k];
    const char* rows = reinterpret_cast<const char*>(floatKernel().rows);
    const std::uint32_t d = r.step;
    constexpr UInt8 kLane = {0, 1, 2, 3, 4, 5, 6, 7};
    // Phase of lane i: p + i * increment + i * (i - 1) * step.
    UInt8 phases = r.phase + kLane * r.increment + kLane * (kLane - 1) * d;
    UInt8 increments = r.increment + 2 * kLane * d;
    const int whole = r.count & ~7;
    alignas(32) std::uint32_t position[kReadChunk];
    alignas(32) std::uint32_t row[kReadChunk];  // byte offset of the kernel row
    std::int16_t* const out = r.out;
    for (int from = 0; from < whole; from += kReadChunk) {
        const int n = std::min(kReadChunk, whole - from);
        for (int i = 0; i < n; i += 8) {
            const UInt8 positions = (phases >> 16) & kPositionMask;
            const UInt8 rowOffsets = (phases >> 6) & (63u * sizeof(Float4));
            std::memcpy(position + i, &positions, sizeof positions);
            std::memcpy(row + i, &rowOffsets, sizeof rowOffsets);
            phases += 8 * increments + 56 * d;
            increments += 16 * d;
        }
        for (int i = 0; i < n; i += 8) {
            // Samples j and j + 4 side by side, each in its own 128-bit half.
            Float8 products[4];
            const auto window = [&](int k) { return loadLanes<Float4>(samples + position[i + k]); };
            const auto taps = [&](int k) { return loadLanes<Float4>(reinterpret_cast<const float*>(rows + row[i + k])); };
            for (int j = 0; j < 4; ++j) {
                products[j] = __builtin_shufflevector(window(j), window(j + 4), 0, 1, 2, 3, 4, 5, 6, 7) *
                              __builtin_shufflevector(taps(j), taps(j + 4), 0, 1, 2, 3, 4, 5, 6, 7);
            }
            // Transposed within each half, so that lane j sums the four
            // products of sample j.
            const Float8 low01 = __builtin_shufflevector(products[0], products[1], 0, 8, 1, 9, 4, 12, 5, 13);
            const Float8 high01 = __builtin_shufflevector(products[0], products[1], 2, 10, 3, 11, 6, 14, 7, 15);
            const Float8 low23 = __builtin_shufflevector(products[2], products[3], 0, 8, 1, 9, 4, 12, 5, 13);
            const Float8 high23 = __builtin_shufflevector(products[2], products[3], 2, 10, 3, 11, 6, 14, 7, 15);
            const Float8 pairs01 = low01 + high01;
            const Float8 pairs23 = low23 + high23;
            const Float8 sums = __builtin_shufflevector(pairs01, pairs23, 0, 1, 8, 9, 4, 5, 12, 13) +
                                __builtin_shufflevector(pairs01, pairs23, 2, 3, 10, 11, 6, 7, 14, 15);
            const Int8 values = __builtin_convertvector(sums, Int8) >> 8;
            const Short8 samples16 = __builtin_convertvector(values, Short8);  // modulo 2^16, as the cast
            std::memcpy(out + from + i, &samples16, sizeof samples16);
        }
    }
    r.done = whole;
    r.phase = phases[0];
    r.increment = increments[0];
}

void readLanesBaseline(ReadLanes& r, const std::int16_t* wave) { readLanes(r, wave); }

#ifdef ZORVIK_WAVE_AVX2
__attribute__((target("avx2"))) void readLanesAvx2(ReadLanes& r, const std::int16_t* wave) { readLanes(r, wave); }
#endif

}  // namespace

void buildPeriodWave(float* amplitudes, int count, const std::uint16_t* phaseOffsets, std::int16_t* wave) {
    count = std::clamp(count, 0, kWaveHarmonics);
    // Harmonics past the count get level 0 in their lanes.
    alignas(32) float levels[32];
    alignas(32) std::int32_t phaseCos[32];
    alignas(32) std::int32_t phaseSin[32];
    float sum = 0.0f;
    for (int h = 0; h < 32; ++h) {
        float level = 0.0f;
        std::int32_t c = 0;
        std::int32_t s = 0;
        if (h < count) {
            amplitudes[h] *= preEmphasisTable[h];
            sum += amplitudes[h];
            level = amplitudes[h];
            const int phi = phaseOffsets[h] % 1024;
            c = waveCosTable[phi];
            s = -waveSinTable[phi];
        }
        levels[h] = level;
        phaseCos[h] = c;
        phaseSin[h] = s;
    }
    int shift = 0;
    float scale = 1.0f;
    if (sum < kPeakLimit) {
        int exponent = 0;
        std::frexp(sum, &exponent);
        shift = 14 - exponent;
        scale = std::ldexp(1.0f, shift);
    } else {
        scale = kPeakLimit / sum;
    }

    std::int16_t* table = wave + 1;
    const WaveConstants& k = waveConstants();
#ifdef ZORVIK_WAVE_AVX2
    if (periodWaveHasAvx2() && !baselineForced.load(std::memory_order_relaxed)) {
        buildLanesAvx2(levels, phaseCos, phaseSin, scale, shift, k, table);
    } else {
        buildLanesBaseline(levels, phaseCos, phaseSin, scale, shift, k, table);
    }
#else
    buildLanesBaseline(levels, phaseCos, phaseSin, scale, shift, k, table);
#endif
    wave[0] = table[63];
    wave[65] = table[0];
    wave[66] = table[1];
    wave[67] = table[2];
}

void wavetableRead(std::int16_t* out, int count, const std::int16_t* wave, std::uint32_t mask,
                   std::int32_t step, std::int32_t startIncrement, std::uint32_t& phase) {
    const auto d = static_cast<std::uint32_t>(step);
    std::uint32_t p = phase;
    // The phase moves by startIncrement + (2i+1)*step after sample i.
    std::uint32_t increment = static_cast<std::uint32_t>(startIncrement) + d;
    int i = 0;
    if (mask == kPositionMask && count >= 8) {
        ReadLanes lanes{out, count, p, increment, d};
#ifdef ZORVIK_WAVE_AVX2
        if (periodWaveHasAvx2() && !baselineForced.load(std::memory_order_relaxed)) {
            readLanesAvx2(lanes, wave);
        } else {
            readLanesBaseline(lanes, wave);
        }
#else
        readLanesBaseline(lanes, wave);
#endif
        i = lanes.done;
        p = lanes.phase;
        increment = lanes.increment;
    }
    for (; i < count; ++i) {
        // wave[position] is the sample before the read position (guard entry 0).
        const std::uint32_t position = (p >> 16) & mask;
        const auto& taps = splineKernel[(p & 65535u) >> 10];
        const std::int16_t* w = wave + position;
        out[i] = static_cast<std::int16_t>(
            (taps[0] * w[0] + taps[1] * w[1] + taps[2] * w[2] + taps[3] * w[3]) >> 8);
        p += increment;
        increment += 2 * d;
    }
    phase = p;
}

void periodWaveSynth(DecoderCore& core) {
    WaveSynthState& w = *core.synth->wave;
    const DriverState& d = driver(core);
    SynthBuffers& b = buffers(core);
    const int voicedCount = core.voicedHarmonicCount;
    const int count = std::min(voicedCount, kWaveHarmonics);
    const float voicing = core.voicingFraction;

    for (int h = 0; h < kWaveHarmonics; ++h) {
        w.amplitudeScratch[h] = h < count ? d.harmonicAmplitude[h] : 0.0f;
    }
    if (voicing > 0.0f) setPhaseOffsets(w, voicedCount, voicing);

    if (voicing == 0.0f && w.prevVoicing != 0.0f) {
        runOscillator(core, false, 0.0f, 0);
    } else if (voicing == 0.0f) {
        std::fill_n(b.oldVoiced16, d.halfSpan, std::int16_t{0});
        std::fill_n(b.newVoiced16, d.halfSpan, std::int16_t{0});
    } else {
        runOscillator(core, w.prevVoicing == 0.0f, core.pitchFrequency / core.sampleRate, count);
    }
    w.prevVoicing = voicing;

    mixSegments(b.filter.excitation16, b.oldVoiced16, b.noise.old16, b.newVoiced16, b.noise.new16, d.halfSpan,
                d.overlapLength, 0, 0);
}

}  // namespace zorvik
