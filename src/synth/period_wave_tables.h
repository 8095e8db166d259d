// Constant tables of the period-waveform stage (written by
// generate_fixed_tables.py into period_wave_tables.cpp).
#pragma once

#include <array>
#include <cstdint>

namespace zorvik {

inline constexpr int kWaveTrigSize = 1024;
inline constexpr int kFftTwiddles = 16;
inline constexpr int kPreEmphasisSize = 31;
inline constexpr int kKernelRows = 64;

// trunc(65536 * cos/sin(2*pi*i/1024)); index i is a phase in 1/1024 turn.
extern const std::array<std::int32_t, kWaveTrigSize> waveCosTable;
extern const std::array<std::int32_t, kWaveTrigSize> waveSinTable;
// trunc(65536 * cos/sin(2*pi*k/32)) for the 32-point FFT.
extern const std::array<std::int32_t, kFftTwiddles> fftTwiddleCos;
extern const std::array<std::int32_t, kFftTwiddles> fftTwiddleSin;
// (x / sin x)^4 at x = pi*(h+1)/128: lifts the upper harmonics against the
// smoothing of the interpolation kernel.
extern const std::array<float, kPreEmphasisSize> preEmphasisTable;
// Row p: 256 * cubic B-spline weights at fraction p/64, rounded down; the taps
// apply to the samples before, at, and the two after the read position.
extern const std::array<std::array<std::int16_t, 4>, kKernelRows> splineKernel;

}  // namespace zorvik
