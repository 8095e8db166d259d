#include "voicing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#include "fft.h"

namespace zorvik::enc {
namespace {

constexpr float kSliceHz = 248.0f;
constexpr float kBinHz = 8000.0f / kVoicingFft;
// A slice is harmonic when its correlation reaches this.
constexpr float kHarmonic = 0.55f;
constexpr int kLagTrials = 5;
constexpr float kLagStep = 0.5f;

const std::array<float, kVoicingWindow>& hann() {
    static const auto w = [] {
        std::array<float, kVoicingWindow> t{};
        for (int n = 0; n < kVoicingWindow; ++n)
            t[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * (n + 0.5) / kVoicingWindow));
        return t;
    }();
    return w;
}

}  // namespace

void bandCorrelations(const float* x, std::ptrdiff_t centre, float lag, float rho[kVoicingBands],
                      float energy[kVoicingBands]) {
    const auto& w = hann();
    const int whole = static_cast<int>(lag);
    const float fraction = lag - static_cast<float>(whole);
    const std::ptrdiff_t first = centre - whole / 2 - kVoicingWindow / 2;
    const std::ptrdiff_t second = first + whole;
    // Both real segments in one complex transform.
    std::array<std::complex<float>, kVoicingFft> z{};
    for (int n = 0; n < kVoicingWindow; ++n) z[n] = {w[n] * x[first + n], w[n] * x[second + n]};
    fft(z);

    // The period drifts within a frame: each slice takes the best of a few
    // lags around the given one (steps of half a sample, shifted in the spectrum).
    std::array<std::array<double, kVoicingBands>, kLagTrials> cross{};
    std::array<double, kVoicingBands> e1{}, e2{};
    double total = 0.0;
    for (int k = 1; k < kVoicingFft / 2; ++k) {
        const std::complex<float> zk = z[k];
        const std::complex<float> zn = std::conj(z[kVoicingFft - k]);
        const std::complex<float> a = 0.5f * (zk + zn);
        const std::complex<float> b = std::complex<float>(0.0f, -0.5f) * (zk - zn);
        const int slice = static_cast<int>(static_cast<float>(k) * kBinHz / kSliceHz);
        const double pa = std::norm(a), pb = std::norm(b);
        total += pa + pb;
        if (slice >= kVoicingBands) continue;
        e1[slice] += pa;
        e2[slice] += pb;
        const std::complex<float> ab = a * std::conj(b);
        for (int t = 0; t < kLagTrials; ++t) {
            // The second segment started `fraction + shift` samples too early.
            const float shift = fraction + kLagStep * static_cast<float>(t - kLagTrials / 2);
            const float phase = static_cast<float>(2.0 * M_PI) * static_cast<float>(k) * shift / kVoicingFft;
            cross[t][slice] += std::real(ab * std::complex<float>(std::cos(phase), -std::sin(phase)));
        }
    }
    for (int s = 0; s < kVoicingBands; ++s) {
        double best = cross[0][s];
        for (int t = 1; t < kLagTrials; ++t) best = std::max(best, cross[t][s]);
        cross[0][s] = best;
    }
    for (int s = 0; s < kVoicingBands; ++s) {
        const double norm = std::sqrt(e1[s] * e2[s]);
        rho[s] = norm > 0.0 ? static_cast<float>(cross[0][s] / norm) : 0.0f;
        energy[s] = total > 0.0 ? static_cast<float>((e1[s] + e2[s]) / total) : 0.0f;
    }
}

float voicedFraction(const float rho[kVoicingBands], const float energy[kVoicingBands], float pitchHz) {
    double score = 0.0, bestScore = 0.0;
    int best = 0;
    for (int s = 0; s < kVoicingBands; ++s) {
        // A slice below the fundamental holds no harmonic: whatever
        // correlates there (rumble, low-passed noise) is no evidence.
        if ((s + 1) * kSliceHz < 0.8f * pitchHz) continue;
        score += std::sqrt(static_cast<double>(energy[s])) * (rho[s] - kHarmonic);
        if (score > bestScore) {
            bestScore = score;
            best = s + 1;
        }
    }
    return static_cast<float>(best) / kVoicingBands;
}

}  // namespace zorvik::enc
