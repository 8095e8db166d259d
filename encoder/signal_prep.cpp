/*
 * Two recursive filters that prepare samples for analysis. Each keeps its history in locals, so a
 * signal has to be passed whole: a second call starts afresh.
 */
#include "signal_prep.h"

#include <cmath>

namespace zorvik::enc {

void highPass(const std::int16_t* in, std::size_t count, float* out) {
    constexpr float kPole = 0.985f;   // about 19 Hz at 8000 Hz
    float previousIn = count ? static_cast<float>(in[0]) : 0.0f;
    float previousOut = 0.0f;
    for (std::size_t n = 0; n < count; ++n) {
        const float x = static_cast<float>(in[n]);
        // A constant input cancels in x - previousIn and the remainder decays: a step of 100 gives
        // 100, 98.5, 97.0.
        previousOut = x - previousIn + kPole * previousOut;
        previousIn = x;
        out[n] = previousOut;
    }
}

void lowPass(const float* in, std::size_t count, float* out) {
    // Butterworth biquad, bilinear transform at fc = 1000 Hz.
    static const auto coefficients = [] {
        // The tangent prewarps the cutoff, so that it still falls at 1000 Hz after the bilinear
        // transform.
        const double k = std::tan(M_PI * 1000.0 / 8000.0);
        const double norm = 1.0 / (1.0 + std::sqrt(2.0) * k + k * k);
        struct C { float b0, b1, b2, a1, a2; };
        return C{static_cast<float>(k * k * norm), static_cast<float>(2.0 * k * k * norm),
                 static_cast<float>(k * k * norm), static_cast<float>(2.0 * (k * k - 1.0) * norm),
                 static_cast<float>((1.0 - std::sqrt(2.0) * k + k * k) * norm)};
    }();
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    for (std::size_t n = 0; n < count; ++n) {
        const float x = in[n];
        const float y = coefficients.b0 * x + coefficients.b1 * x1 + coefficients.b2 * x2 - coefficients.a1 * y1 -
                        coefficients.a2 * y2;
        // The older values move first; otherwise both delays would hold the newest sample.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[n] = y;
    }
}

}  // namespace zorvik::enc
