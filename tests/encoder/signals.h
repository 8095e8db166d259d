// Test signals at 8000 Hz.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace zorvik::enc::test {

using Samples = std::vector<std::int16_t>;

// Clamps before the cast, since converting an out-of-range double is undefined. The cast drops the
// fraction toward zero.
inline std::int16_t clip(double v) {
    return static_cast<std::int16_t>(v > 32767.0 ? 32767.0 : (v < -32768.0 ? -32768.0 : v));
}

inline Samples tone(double hz, double amplitude, std::size_t n, double offset = 0.0) {
    Samples s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = clip(offset + amplitude * std::sin(2.0 * M_PI * hz * i / 8000.0));
    return s;
}

// The generator is seeded afresh on each call, so equal arguments give equal noise.
inline Samples whiteNoise(double rms, std::size_t n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0.0, rms);
    Samples s(n);
    for (auto& v : s) v = clip(normal(rng));
    return s;
}

// A vowel-like sound: band-limited pulses (every harmonic below 3800 Hz at
// equal amplitude) whose pitch glides from `startHz` to `endHz`, through two
// formant resonators (700 and 1200 Hz) and a weaker third (2500 Hz).
inline Samples vowel(double startHz, double endHz, std::size_t n, double peak = 12000.0) {
    std::vector<double> y(n);
    double phase = 0.0;
    struct Resonator {
        double a1, a2, y1 = 0, y2 = 0;
        Resonator(double hz, double bw) {
            // The pole radius follows from the bandwidth: 80 Hz gives about 0.969. Below 1 the
            // ringing decays.
            const double r = std::exp(-M_PI * bw / 8000.0);
            a1 = 2 * r * std::cos(2 * M_PI * hz / 8000.0);
            a2 = -r * r;
        }
        double step(double x) {
            const double out = x + a1 * y1 + a2 * y2;
            // The older output must be saved before y1 is overwritten.
            y2 = y1;
            y1 = out;
            return out;
        }
    } f1(700, 80), f2(1200, 90), f3(2500, 120);
    double largest = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double hz = startHz + (endHz - startHz) * static_cast<double>(i) / static_cast<double>(n);
        // Accumulating the phase in cycles keeps the glide free of jumps; dropping a whole cycle
        // changes no harmonic.
        phase += hz / 8000.0;
        if (phase >= 1.0) phase -= 1.0;
        double pulse = 0.0;
        // At 110 Hz this sums 34 harmonics, up to 3740 Hz. The pitch must be positive, or the loop
        // would not end.
        for (int h = 1; h * hz < 3800.0; ++h) pulse += std::cos(2.0 * M_PI * h * phase);
        const double v = f2.step(f1.step(pulse));
        y[i] = v + 0.3 * f3.step(v);
        largest = std::fmax(largest, std::fabs(y[i]));
    }
    Samples s(n);
    // Scaling needs the largest value of the whole signal, hence a second pass.
    for (std::size_t i = 0; i < n; ++i) s[i] = clip(y[i] * peak / largest);
    return s;
}

}  // namespace zorvik::enc::test
