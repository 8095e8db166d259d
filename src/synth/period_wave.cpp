// Method 2 voiced excitation. Each voiced frame gets one 64-sample period
// table, built from its first 31 harmonics by a 32-point 16-bit FFT; a single
// wavetable oscillator with cubic B-spline interpolation plays the previous
// frame's table in the block's first segment and the current one in the
// second, and the two are cross-faded with the noise segments.
#include "synth/period_wave.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "instance/core.h"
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

Float4 loadFloat4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

struct Complex16 {
    std::int16_t re;
    std::int16_t im;
};

// The generator state belongs to the instance rather than to the thread, so
// that instances on one thread do not disturb each other's sequence and a
// stream decodes the same wherever it runs.
std::int32_t nextRandom(std::uint32_t& state) {
    state = state * 214013u + 2531011u;
    return static_cast<std::int32_t>((state >> 16) & 0x7FFF);
}

// Index i with its five bits reversed: where the decimation in time
// expects input i.
constexpr std::array<std::uint8_t, 32> kBitReversed5 = [] {
    std::array<std::uint8_t, 32> r{};
    for (int i = 0; i < 32; ++i) {
        int v = 0;
        for (int b = 0; b < 5; ++b) v |= ((i >> b) & 1) << (4 - b);
        r[i] = static_cast<std::uint8_t>(v);
    }
    return r;
}();

// Forward 32-point DFT (e^(-j2pi mk/32)) by decimation in time, in 16-bit
// values with 32-bit products; unscaled. The butterflies are those of the
// recursive form (two half-size transforms, then twiddle k * 32/size on the
// odd half), stage by stage in place. A product is only needed modulo 2^32
// before its shift, so unsigned 32-bit arithmetic gives exactly the 64-bit
// sum wrapped to 32 bits. The first stage's twiddle is 1: the odd value
// itself (65536 * v >> 16 is v for every 16-bit v).
// `out` holds the input in bit-reversed order on entry.
void fft32(Complex16* out) {
    for (int i = 0; i < 32; i += 2) {
        const Complex16 even = out[i];
        const Complex16 odd = out[i + 1];
        out[i] = {static_cast<std::int16_t>(even.re + odd.re), static_cast<std::int16_t>(even.im + odd.im)};
        out[i + 1] = {static_cast<std::int16_t>(even.re - odd.re), static_cast<std::int16_t>(even.im - odd.im)};
    }
    for (int size = 4; size <= 32; size *= 2) {
        const int half = size / 2;
        const int twiddleStep = 32 / size;
        for (int k = 0; k < half; ++k) {
            const auto c = static_cast<std::uint32_t>(fftTwiddleCos[k * twiddleStep]);
            const auto s = static_cast<std::uint32_t>(fftTwiddleSin[k * twiddleStep]);
            for (int base = 0; base < 32; base += size) {
                const Complex16 even = out[base + k];
                const Complex16 odd = out[base + k + half];
                const auto oddRe = static_cast<std::uint32_t>(odd.re);
                const auto oddIm = static_cast<std::uint32_t>(odd.im);
                const std::int32_t wr = static_cast<std::int32_t>(oddRe * c + oddIm * s) >> 16;
                const std::int32_t wi = static_cast<std::int32_t>(oddIm * c - oddRe * s) >> 16;
                out[base + k] = {static_cast<std::int16_t>(even.re + wr), static_cast<std::int16_t>(even.im + wi)};
                out[base + k + half] = {static_cast<std::int16_t>(even.re - wr),
                                        static_cast<std::int16_t>(even.im - wi)};
            }
        }
    }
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

void buildPeriodWave(float* amplitudes, int count, const std::uint16_t* phaseOffsets, std::int16_t* wave) {
    count = std::clamp(count, 0, kWaveHarmonics);
    float sum = 0.0f;
    for (int h = 0; h < count; ++h) {
        amplitudes[h] *= preEmphasisTable[h];
        sum += amplitudes[h];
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

    // A 64-point real spectrum packed into 32 complex bins: bin k carries
    // the even samples' component, rotated by j e^(-j2pi k/64) the odd ones'.
    // The bins keep 16 bits, so their sums are formed in 32 bits and cut to
    // 16 once: the same values modulo 2^16 as adding term by term.
    std::int32_t binRe[32] = {};
    std::int32_t binIm[32] = {};
    for (int h = 0; h < count; ++h) {
        const int k = h + 1;
        const int phi = phaseOffsets[h] % 1024;
        const std::int32_t a = static_cast<std::int16_t>(static_cast<std::int32_t>(amplitudes[h] * scale)) >> 1;
        const std::int32_t re = (waveCosTable[phi] * a) >> 16;
        const std::int32_t im = (-waveSinTable[phi] * a) >> 16;
        // Products modulo 2^32, as the 64-bit ones wrapped to 32 bits.
        const auto c = static_cast<std::uint32_t>(waveCosTable[16 * k]);
        const auto s = static_cast<std::uint32_t>(-waveSinTable[16 * k]);
        const auto ure = static_cast<std::uint32_t>(re);
        const auto uim = static_cast<std::uint32_t>(im);
        const std::int32_t p = static_cast<std::int32_t>(c * ure - s * uim) >> 16;
        const std::int32_t q = static_cast<std::int32_t>(s * ure + c * uim) >> 16;
        binRe[k] += re - q;
        binIm[k] += im + p;
        binRe[31 - h] += re + q;
        binIm[31 - h] += p - im;
    }

    Complex16 samples[32];
    for (int i = 0; i < 32; ++i) {
        const int bin = kBitReversed5[i];
        samples[i] = {static_cast<std::int16_t>(binRe[bin]), static_cast<std::int16_t>(binIm[bin])};
    }
    fft32(samples);
    std::int16_t* table = wave + 1;
    for (int m = 0; m < 32; ++m) {
        table[2 * m] = samples[m].re;
        table[2 * m + 1] = samples[m].im;
    }
    if (scale != 1.0f) {
        for (int i = 0; i < 64; ++i) {
            table[i] = static_cast<std::int16_t>(shift > 0 ? shiftRight(table[i], shift)
                                                           : table[i] * (std::int32_t{1} << -shift));
        }
    }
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
    if (mask == kPositionMask && count >= 4) {
        // Four samples at a time in float lanes. Every tap is 0 .. 256 and
        // the four taps of a row sum to at most 256, so each product, and
        // each partial sum in any order, is an integer of magnitude at most
        // 256 * 32768 = 2^23: exact in single precision. The sum is thus the
        // integer the 32-bit path forms, and its shift is the same.
        alignas(16) float samples[kWaveEntries];
        for (int k = 0; k < kWaveEntries; ++k) samples[k] = wave[k];
        const FloatKernel& kernel = floatKernel();
        for (; i + 4 <= count; i += 4) {
            Float4 products[4];
            for (auto& product : products) {
                const std::uint32_t position = (p >> 16) & kPositionMask;
                product = loadFloat4(samples + position) * kernel.rows[(p & 65535u) >> 10];
                p += increment;
                increment += 2 * d;
            }
            // Transposed, so that lane j sums the four products of sample j.
            const Float4 low01 = __builtin_shufflevector(products[0], products[1], 0, 4, 1, 5);
            const Float4 high01 = __builtin_shufflevector(products[0], products[1], 2, 6, 3, 7);
            const Float4 low23 = __builtin_shufflevector(products[2], products[3], 0, 4, 1, 5);
            const Float4 high23 = __builtin_shufflevector(products[2], products[3], 2, 6, 3, 7);
            const Float4 pairs01 = low01 + high01;
            const Float4 pairs23 = low23 + high23;
            const Float4 sums = __builtin_shufflevector(pairs01, pairs23, 0, 1, 4, 5) +
                                __builtin_shufflevector(pairs01, pairs23, 2, 3, 6, 7);
            const Int4 values = __builtin_convertvector(sums, Int4) >> 8;
            const Short4 samples16 = __builtin_convertvector(values, Short4);  // modulo 2^16, as the cast
            std::memcpy(out + i, &samples16, sizeof samples16);
        }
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
