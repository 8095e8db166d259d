// A small complex FFT for the analysis (radix 2, sizes up to 512).
#pragma once

#include <complex>
#include <span>

namespace zorvik::enc {

inline constexpr int kMaxFftSize = 512;

// In-place forward transform, X[k] = sum x[n] e^(-j 2 pi k n / N). The size
// must be a power of two from 2 to kMaxFftSize.
void fft(std::span<std::complex<float>> data);

}  // namespace zorvik::enc
