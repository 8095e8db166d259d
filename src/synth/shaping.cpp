#include "synth/shaping.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "instance/core.h"
#include "math/rounded_math.h"
#include "synth/fft.h"
#include "synth/lanes.h"
#include "synth/lpc.h"
#include "synth/rounded_pow.h"

namespace zorvik {

namespace {

constexpr int kResponseBins = 128;     // bins 0..127 of the 256-point grid
constexpr int kLastPeakBin = 128;      // the closing peak carries bin 127's value
constexpr float kSumOffset = 0.00001f;

// Four lanes of single precision, each plain IEEE arithmetic as in scalars.
using Four = float __attribute__((vector_size(16)));
using Mask = std::int32_t __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));

bool allZero(const float lpc[kLpcOrder]) {
    for (int i = 0; i < kLpcOrder; ++i) {
        if (lpc[i] != 0.0f) return false;
    }
    return true;
}

// Nearest grid bins of four harmonic numbers. For decodable pitches the
// driver's K2 keeps them at 125 or below; anything beyond (a pitch outside
// that range, or a period that is not a number) is held at bin 127, the last
// one that carries a response and an envelope value.
Ints harmonicBins(Four harmonic, float spacing) {
    Four position = harmonic * spacing + 0.5f;
    const Four last = Four{} + static_cast<float>(kResponseBins - 1);
    position = position < last ? position : last;
    position = position < 0.0f ? Four{} : position;
    return __builtin_convertvector(position, Ints);
}

}  // namespace

void shapeHarmonicAmplitudes(const float lpc[10], float voicing, float pitchPeriod, int voicedCount,
                             float* amplitudes, DecoderCore& core) {
    if (voicedCount <= 0 || allZero(lpc)) return;
    const int count = voicedCount < kMaxHarmonics ? voicedCount : kMaxHarmonics;
    ShapingScratch& scratch = buffers(core).shaping;
    float* bins = scratch.response;
    float* r2 = scratch.powerResponse;

    // A(z) = 1 - sum a_i z^-i padded with zeros to 256 points; the transform
    // reads only the head.
    bins[0] = 1.0f;
    for (int i = 0; i < kLpcOrder; ++i) bins[i + 1] = -lpc[i];
    bins[kLpcOrder + 1] = 0.0f;

    // Without the FFT tables the response is unknown: the frame keeps its
    // flat amplitudes rather than being shaped by a wrong response.
    if (!realFft256Head(bins)) return;

    // R2[k] = 1 / |bin k|^2. The quotient rounded to double and then to
    // float is the quotient rounded to float (53 >= 2 * 24 + 2 bits: double
    // rounding of a division is innocuous), so the float division gives what
    // the division in double gives (GCC makes the same substitution in the
    // scalar form), four bins at a time.
    // A bin that is exactly zero (a zero of A(z) on the grid) gives an
    // infinite R2; the arithmetic goes on with it, as every later step is
    // defined for infinities, and only the amplitudes it leaves non-finite
    // are given back unshaped at the end.
    for (int k = 0; k < kResponseBins; k += 4) {
        const Four lo = loadLanes<Four>(bins + 2 * k), hi = loadLanes<Four>(bins + 2 * k + 4);
        const Four re = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
        const Four im = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
        storeLanes(r2 + k, 1.0f / (re * re + im * im));
    }

    // The peaks: bin 0, the strict local maxima, and the closing peak at
    // bin 128 that carries bin 127's value. The first two as a set of bits
    // (word 0: bins 0..63, word 1: 64..127), found sixteen bins at a time
    // without a branch per candidate; the padding of +inf keeps bin 127 and
    // the bins beyond from being maxima.
    for (int k = kResponseBins; k < kResponseBins + 4; ++k) r2[k] = std::numeric_limits<float>::infinity();
    std::uint64_t below[2] = {};  // bit k - 1 for bin k, bins 1..128
    for (int k = 1; k < kResponseBins + 1; k += 16) {
        Mask bits{};
        for (int g = 0; g < 4; ++g) {
            const float* at = r2 + k + 4 * g;
            const Four before = loadLanes<Four>(at - 1), here = loadLanes<Four>(at), after = loadLanes<Four>(at + 1);
            const Mask weight = Mask{1, 2, 4, 8} << (4 * g);
            bits |= (before < here) & (here > after) & weight;
        }
        const std::uint64_t found = static_cast<std::uint32_t>(bits[0] | bits[1] | bits[2] | bits[3]);
        below[(k - 1) / 64] |= found << ((k - 1) % 64);
    }
    const std::uint64_t peakWords[2] = {(below[0] << 1) | 1, (below[1] << 1) | (below[0] >> 63)};
    // Amplitudes of the peaks only; sqrt rounded to double and then to float.
    float* peakAmp = scratch.peakAmplitude;
    for (int w = 0; w < 2; ++w) {
        for (std::uint64_t m = peakWords[w]; m != 0; m &= m - 1) {
            const int k = 64 * w + std::countr_zero(m);
            peakAmp[k] = static_cast<float>(std::sqrt(static_cast<double>(r2[k])));
        }
    }
    peakAmp[kLastPeakBin] = static_cast<float>(std::sqrt(static_cast<double>(r2[kResponseBins - 1])));

    // The peak envelope E is needed only at the harmonics' bins: there it is
    // the value of the segment that holds the bin (from the nearest peak at
    // or below it to the nearest above), by the same operations as when the
    // whole envelope was drawn.
    const float gamma = static_cast<double>(voicing) > 0.1 ? 0.3f : 0.25f;
    const float spacing = 256.0f / pitchPeriod;
    // First the bin and the segment of every harmonic, then the envelope
    // values four at a time.
    constexpr int kPadded = (kMaxHarmonics + kPowLanes - 1) / kPowLanes * kPowLanes;
    int bin[kPadded];
    float left[kPadded], right[kPadded], offset[kPadded], width[kPadded];
    for (int h = 0; h < count; h += 4) {
        const float first = static_cast<float>(h + 1);
        storeLanes(bin + h, harmonicBins(Four{first, first + 1.0f, first + 2.0f, first + 3.0f}, spacing));
    }
    // The bins never decrease with the harmonic (a spacing below zero holds
    // every bin at 0, one that is not a number at 127), so the harmonics
    // fall into the segments between consecutive peaks in order: one walk
    // over the peaks assigns each harmonic the nearest peak at or below its
    // bin and the nearest above, as a search per harmonic would.
    int h = 0;
    int start = 0;  // bin 0 is always a peak
    const auto closeSegment = [&](int end) {
        for (; h < count && bin[h] < end; ++h) {
            left[h] = peakAmp[start];
            right[h] = peakAmp[end];
            offset[h] = static_cast<float>(bin[h] - start);
            width[h] = static_cast<float>(end - start);
        }
        start = end;
    };
    for (int w = 0; w < 2; ++w) {
        for (std::uint64_t m = peakWords[w] & ~std::uint64_t{w == 0}; m != 0 && h < count; m &= m - 1) {
            closeSegment(64 * w + std::countr_zero(m));
        }
    }
    closeSegment(kLastPeakBin);
    for (int h = count; h % 4 != 0; ++h) left[h] = right[h] = offset[h] = width[h] = 1.0f;
    float envelope[kPadded];
    for (int h = 0; h < count; h += 4) {
        const Four a0 = loadLanes<Four>(left + h);
        storeLanes(envelope + h, (loadLanes<Four>(right + h) - a0) * loadLanes<Four>(offset + h) / loadLanes<Four>(width + h) + a0);
    }

    // The weight is (float)pow(ratio, gamma) with ratio = sqrt(R2) / E, both
    // steps rounded in double. The fast power takes the squared ratio
    // R2 / E^2 (E^2 is exact in double, so one rounding) to gamma / 2: the
    // exact powers of the two ratios differ by less than 2^-53.4 (gamma <=
    // 0.3, three roundings), the fast value errs by 2^-44 and pow by 2^-52,
    // so pow's value lies within 2^-40 of the fast one, and where powBatch
    // finds the float certain it is the float pow gives. Elsewhere pow of
    // the ratio itself decides.
    double squared[kPadded];
    for (int h = 0; h < count; ++h) {
        const double e = static_cast<double>(envelope[h]);
        squared[h] = static_cast<double>(r2[bin[h]]) / (e * e);
    }
    for (int h = count; h < kPadded; ++h) squared[h] = 1.0;
    float weight[kMaxHarmonics];
    double v[kPadded];
    bool certain[kPadded];
    const int padded = (count + kPowLanes - 1) / kPowLanes * kPowLanes;
    powBatch(squared, padded, static_cast<double>(gamma) / 2.0, v, certain);
    for (int h = 0; h < count; ++h) {
        if (certain[h]) {
            weight[h] = static_cast<float>(v[h]);
        } else {
            const double ratio = std::sqrt(static_cast<double>(r2[bin[h]])) / static_cast<double>(envelope[h]);
            weight[h] = static_cast<float>(roundedPow(ratio, static_cast<double>(gamma)));
        }
    }
    float unshaped[kMaxHarmonics];
    float sumOld = 0.0f;
    float sumNew = kSumOffset;
    for (int h = 0; h < count; ++h) {
        unshaped[h] = amplitudes[h];
        sumOld += amplitudes[h];
        amplitudes[h] *= weight[h];
        sumNew += amplitudes[h];
    }
    const float rescale = sumOld / sumNew;
    for (int h = 0; h < count; ++h) {
        const float shaped = amplitudes[h] * rescale;
        amplitudes[h] = std::isfinite(shaped) ? shaped : unshaped[h];
    }
}

}  // namespace zorvik
