// Harmonic amplitude shaping: weakens voiced harmonics in the valleys of the
// spectral envelope and keeps the sum of their amplitudes.
#pragma once

#include <cstdint>

namespace zorvik {

struct DecoderCore;

struct ShapingScratch {
    float response[258];        // FFT in/out: bins 0..128 of A(z) / 256
    float powerResponse[132];   // 1 / |bin|^2, the squared magnitude response up to a factor;
                                // bins 128.. hold +inf, below which no bin is a peak
    float peakAmplitude[129];   // amplitude of each peak, by its bin (bin 128: the closing one)
};

void shapeHarmonicAmplitudes(const float lpc[10], float voicing, float pitchPeriod, int voicedCount,
                             float* amplitudes, DecoderCore& core);

}  // namespace zorvik
