// Measurements a listener would notice, for tests on decoded speech.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zorvik::test {

double rms(std::span<const std::int16_t> samples);
double rmsDb(std::span<const std::int16_t> samples);
// Fundamental in Hz from the autocorrelation peak between 50 and 600 Hz,
// refined by parabolic interpolation; 0 when the signal is silent.
double fundamentalHz(std::span<const std::int16_t> samples, double rate = 8000.0);
// Highest normalised autocorrelation for lags of 50..600 Hz: near 1 for a
// periodic signal, small for noise.
double periodicity(std::span<const std::int16_t> samples, double rate = 8000.0);
// Frequency in Hz of the strongest peak of a 10th-order LPC fit of the signal.
double lpcPeakHz(std::span<const std::int16_t> samples, double rate = 8000.0);
// Frequency in Hz of the strongest peak of the all-pole envelope 1/A(z),
// A(z) = 1 - sum a_i z^-i.
double envelopePeakHz(std::span<const float> lpc, double rate = 8000.0);
// Largest |x[n] - x[n-1]|.
int maxStep(std::span<const std::int16_t> samples);

std::vector<std::int16_t> toSamples(const std::vector<std::uint8_t>& bytes);

}  // namespace zorvik::test
