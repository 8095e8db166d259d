// Harmonic amplitude shaping: weakens voiced harmonics in the valleys of the
// spectral envelope and keeps the sum of their amplitudes.
#pragma once

#include <cstdint>

namespace zorvik {

struct DecoderCore;

struct ShapingScratch {
    float response[258];        // FFT in/out: bins 0..128 of A(z) / 256
    float powerResponse[128];   // 1 / |bin|^2, the squared magnitude response up to a factor
    float peakAmplitude[100];   // amplitudes of the listed peaks (at most 65)
    std::int32_t peakBin[100];  // their grid bins
};

void shapeHarmonicAmplitudes(const float lpc[10], float voicing, float pitchPeriod, int voicedCount,
                             float* amplitudes, DecoderCore& core);

}  // namespace zorvik
