/*
 * Refits a predictor to its own power response with the part above an edge frequency scaled. The
 * coefficients of A(z), padded to 256 points, go through the FFT; the inverse squared magnitude,
 * weighted per bin, is summed against a cosine table into an autocorrelation, and levinsonDurbin
 * turns that back into coefficients.
 */
#include "noise_band.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#include "fft.h"
#include "lpc_analysis.h"

namespace zorvik::enc {
namespace {

constexpr int kGrid = 256;
constexpr int kBins = kGrid / 2;
constexpr double kBinHz = 8000.0 / kGrid;
constexpr double kFadeBins = 4.0;

// cos(pi k lag / 128) with the trapezoid rule's half weight at both ends, built once.
const std::array<std::array<double, kBins + 1>, kOrder + 1>& cosines() {
    static const auto table = [] {
        std::array<std::array<double, kBins + 1>, kOrder + 1> t{};
        for (int lag = 0; lag <= kOrder; ++lag)
            for (int k = 0; k <= kBins; ++k) t[lag][k] = (k == 0 || k == kBins ? 0.5 : 1.0) * std::cos(M_PI * k * lag / kBins);
        return t;
    }();
    return table;
}

}  // namespace

bool raiseNoiseBand(const double a[kOrder], float edgeHz, double factor, double out[kOrder]) {
    std::array<std::complex<float>, kGrid> spectrum{};
    spectrum[0] = 1.0f;
    for (int i = 0; i < kOrder; ++i) spectrum[i + 1] = static_cast<float>(-a[i]);
    fft(spectrum);
    const double edge = edgeHz / kBinHz;
    std::array<double, kBins + 1> power{};
    for (int k = 0; k <= kBins; ++k) {
        // With `edgeHz` 2000 the edge is bin 64: at a factor of 2.88, bin 66 has share 0.5 and
        // weight 1.94, and bins from 68 up get the full 2.88.
        const double share = std::clamp((k - edge) / kFadeBins, 0.0, 1.0);
        power[k] = (1.0 + share * (factor - 1.0)) / std::max(static_cast<double>(std::norm(spectrum[k])), 1e-12);
    }
    // Autocorrelation of that power response (trapezoid rule over 0..4000 Hz).
    const auto& basis = cosines();
    std::array<double, kOrder + 1> r{};
    for (int lag = 0; lag <= kOrder; ++lag) {
        double sum = 0.0;
        for (int k = 0; k <= kBins; ++k) sum += power[k] * basis[lag][k];
        // Left unscaled, since a common factor of r cancels in the recursion.
        r[lag] = sum;
    }
    if (!(r[0] > 0.0)) return false;
    r[0] *= 1.0001;
    // A failed recursion may leave partial values, so it works on a local array and `out` changes
    // only on success.
    double fitted[kOrder];
    if (!levinsonDurbin(r, fitted)) return false;
    std::copy(fitted, fitted + kOrder, out);
    return true;
}

}  // namespace zorvik::enc
