// Harmonic amplitude shaping: weakens voiced harmonics in the valleys of the
// spectral envelope and keeps the sum of their amplitudes.
#pragma once

#include <cstdint>

namespace zorvik {

struct DecoderCore;

struct ShapingScratch {
    float response[258];        // FFT in/out, then the power response in 0..127
    float peakEnvelope[258];    // 0..127 hold the peak envelope
    float peakAmplitude[100];
    std::int32_t peakBin[100];
};

void shapeHarmonicAmplitudes(const float lpc[10], float voicing, float pitchPeriod, int voicedCount,
                             float* amplitudes, DecoderCore& core);

}  // namespace zorvik
