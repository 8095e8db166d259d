#include "lpc_analysis.h"

#include <array>
#include <cmath>

namespace zorvik::enc {
namespace {

// Hamming window and Gaussian lag window (60 Hz), built once.
struct Windows {
    std::array<float, kLpcWindow> hamming;
    std::array<double, kOrder + 1> lag;
};

const Windows& windows() {
    static const Windows w = [] {
        Windows t{};
        for (int n = 0; n < kLpcWindow; ++n)
            t.hamming[n] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * M_PI * n / (kLpcWindow - 1)));
        for (int k = 0; k <= kOrder; ++k) {
            const double x = 2.0 * M_PI * 60.0 * k / 8000.0;
            t.lag[k] = std::exp(-0.5 * x * x);
        }
        return t;
    }();
    return w;
}

// 0.994^k: widens every pole by about 15 Hz so that quantisation cannot
// turn a sharp formant into a whistle.
constexpr double kBandwidthExpansion = 0.994;
// -40 dB of white noise keeps the recursion well conditioned.
constexpr double kNoiseFloor = 1.0001;
// Below this energy (about RMS 0.2 over the window) the envelope is taken flat.
constexpr double kMinimumEnergy = 10.0;

}  // namespace

bool lpcAnalysis(const float* window, double a[kOrder]) {
    for (int i = 0; i < kOrder; ++i) a[i] = 0.0;
    const Windows& w = windows();
    std::array<double, kLpcWindow> x;
    for (int n = 0; n < kLpcWindow; ++n) x[n] = static_cast<double>(window[n]) * w.hamming[n];

    std::array<double, kOrder + 1> r{};
    for (int k = 0; k <= kOrder; ++k) {
        double sum = 0.0;
        for (int n = k; n < kLpcWindow; ++n) sum += x[n] * x[n - k];
        r[k] = sum * w.lag[k];
    }
    if (!(r[0] > kMinimumEnergy)) return false;
    r[0] *= kNoiseFloor;

    if (!levinsonDurbin(r, a)) return false;
    double factor = 1.0;
    for (int i = 0; i < kOrder; ++i) {
        factor *= kBandwidthExpansion;
        a[i] *= factor;
    }
    return true;
}

bool levinsonDurbin(const std::array<double, kOrder + 1>& r, double a[kOrder]) {
    // On A(z) = 1 + sum c_i z^-i; the predictor is a_i = -c_i.
    std::array<double, kOrder + 1> c{};
    std::array<double, kOrder + 1> previous{};
    c[0] = 1.0;
    double error = r[0];
    for (int m = 1; m <= kOrder; ++m) {
        double acc = r[m];
        for (int i = 1; i < m; ++i) acc += c[i] * r[m - i];
        const double k = -acc / error;
        if (!(std::fabs(k) < 1.0)) return false;
        previous = c;
        for (int i = 1; i < m; ++i) c[i] = previous[i] + k * previous[m - i];
        c[m] = k;
        error *= 1.0 - k * k;
    }
    for (int i = 0; i < kOrder; ++i) a[i] = -c[i + 1];
    return true;
}

}  // namespace zorvik::enc
