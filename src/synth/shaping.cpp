#include "synth/shaping.h"

#include <cmath>
#include <cstdint>

#include "instance/core.h"
#include "synth/fft.h"
#include "synth/lpc.h"
#include "synth/rounded_pow.h"

namespace zorvik {

namespace {

constexpr int kResponseBins = 128;     // bins 0..127 of the 256-point grid
constexpr int kLastPeakBin = 128;      // the closing peak carries bin 127's value
constexpr float kSumOffset = 0.00001f;

bool allZero(const float lpc[kLpcOrder]) {
    for (int i = 0; i < kLpcOrder; ++i) {
        if (lpc[i] != 0.0f) return false;
    }
    return true;
}

// Nearest grid bin of harmonic number `harmonic`. For decodable pitches the
// driver's K2 keeps it at 125 or below; anything beyond (a pitch outside that
// range, or a period that is not a number) is held at bin 127, the last one
// that carries a response and an envelope value.
int harmonicBin(int harmonic, float spacing) {
    float position = static_cast<float>(harmonic) * spacing + 0.5f;
    if (!(position < static_cast<float>(kResponseBins - 1))) position = static_cast<float>(kResponseBins - 1);
    if (position < 0.0f) position = 0.0f;
    return static_cast<int>(position);
}

}  // namespace

void shapeHarmonicAmplitudes(const float lpc[10], float voicing, float pitchPeriod, int voicedCount,
                             float* amplitudes, DecoderCore& core) {
    if (voicedCount <= 0 || allZero(lpc)) return;
    const int count = voicedCount < kMaxHarmonics ? voicedCount : kMaxHarmonics;
    ShapingScratch& scratch = buffers(core).shaping;
    float* r2 = scratch.response;
    float* envelope = scratch.peakEnvelope;

    // A(z) = 1 - sum a_i z^-i padded with zeros to 256 points; the transform
    // reads only the head. (The envelope is scratch that is written before
    // it is read, so it is not cleared.)
    r2[0] = 1.0f;
    for (int i = 0; i < kLpcOrder; ++i) r2[i + 1] = -lpc[i];
    r2[kLpcOrder + 1] = 0.0f;

    // Without the FFT tables the response is unknown: the frame keeps its
    // flat amplitudes rather than being shaped by a wrong response.
    if (!realFft256Head(r2)) return;

    // Bin k is read from entries 2k and 2k+1 before entry k is overwritten.
    for (int k = 0; k < kResponseBins; ++k) {
        const float re = r2[2 * k];
        const float im = r2[2 * k + 1];
        const float power = re * re + im * im;
        r2[k] = static_cast<float>(1.0 / static_cast<double>(power));
        // A zero of A(z) on the unit circle (never from ordered frequencies)
        // has no finite response: leave the frame unshaped.
        if (!std::isfinite(r2[k])) return;
    }

    float* peakAmp = scratch.peakAmplitude;
    std::int32_t* peakBin = scratch.peakBin;
    int peaks = 0;
    peakAmp[peaks] = static_cast<float>(std::sqrt(static_cast<double>(r2[0])));
    peakBin[peaks++] = 0;
    for (int k = 1; k < kResponseBins - 1; ++k) {
        if (r2[k - 1] < r2[k] && r2[k] > r2[k + 1]) {
            peakAmp[peaks] = static_cast<float>(std::sqrt(static_cast<double>(r2[k])));
            peakBin[peaks++] = k;
        }
    }
    peakAmp[peaks] = static_cast<float>(std::sqrt(static_cast<double>(r2[kResponseBins - 1])));
    peakBin[peaks++] = kLastPeakBin;

    for (int j = 0; j + 1 < peaks; ++j) {
        const float a0 = peakAmp[j];
        const float rise = peakAmp[j + 1] - a0;
        const int b0 = peakBin[j];
        const float width = static_cast<float>(peakBin[j + 1] - b0);
        for (int n = b0; n < peakBin[j + 1]; ++n) envelope[n] = rise * static_cast<float>(n - b0) / width + a0;
    }

    const float gamma = static_cast<double>(voicing) > 0.1 ? 0.3f : 0.25f;
    const float spacing = 256.0f / pitchPeriod;
    float sumOld = 0.0f;
    float sumNew = kSumOffset;
    double ratio[kMaxHarmonics];
    for (int h = 0; h < count; ++h) {
        const int b = harmonicBin(h + 1, spacing);
        ratio[h] = std::sqrt(static_cast<double>(r2[b])) / static_cast<double>(envelope[b]);
    }
    float weight[kMaxHarmonics];
    powToFloat(ratio, count, static_cast<double>(gamma), weight);
    for (int h = 0; h < count; ++h) {
        sumOld += amplitudes[h];
        amplitudes[h] *= weight[h];
        sumNew += amplitudes[h];
    }
    const float rescale = sumOld / sumNew;
    for (int h = 0; h < count; ++h) amplitudes[h] *= rescale;
}

}  // namespace zorvik
