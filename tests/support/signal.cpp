/*
 * Measures level, pitch, periodicity, spectral peak and sample steps of 16-bit signals. The pitch
 * measures search lags directly in the time domain, while lpcPeakHz fits a predictor and passes
 * its coefficients to envelopePeakHz for the frequency scan. The functions share no state, and
 * sums are kept in double so that squares of full-scale samples do not overflow.
 */
#include "support/signal.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>

namespace zorvik::test {

double rms(std::span<const std::int16_t> s) {
    if (s.empty()) return 0.0;
    double sum = 0.0;
    for (auto v : s) sum += double(v) * v;
    return std::sqrt(sum / double(s.size()));
}

// The floor makes silence -180 dB instead of minus infinity.
double rmsDb(std::span<const std::int16_t> s) { return 20.0 * std::log10(std::max(rms(s), 1e-9)); }

namespace {

std::vector<double> autocorrelation(std::span<const std::int16_t> s, int maxLag) {
    std::vector<double> r(maxLag + 1, 0.0);
    for (int lag = 0; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (std::size_t n = lag; n < s.size(); ++n) sum += double(s[n]) * s[n - lag];
        r[lag] = sum;
    }
    return r;
}

}  // namespace

double fundamentalHz(std::span<const std::int16_t> s, double rate) {
    // At 8000 Hz these are lags 13 to 160, so at least 320 samples are required: two of the
    // longest periods.
    const int minLag = int(rate / 600.0), maxLag = int(rate / 50.0);
    if (s.size() < std::size_t(2 * maxLag)) return 0.0;
    // One lag beyond the search range, so that r[best + 1] exists even when `best` is maxLag.
    auto r = autocorrelation(s, maxLag + 1);
    if (r[0] <= 0.0) return 0.0;
    // Normalise for the shrinking overlap so that the first strong peak wins.
    int best = minLag;
    double bestValue = -1e300;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        const double v = r[lag] / double(s.size() - lag);
        if (v > bestValue) bestValue = v, best = lag;
    }
    // Prefer the shortest lag whose peak is nearly as strong (octave errors).
    for (int lag = minLag; lag < best; ++lag) {
        const double v = r[lag] / double(s.size() - lag);
        // A period of 40 also correlates at 80 and 120, and one of those may win by a hair. The
        // neighbour tests demand a true local peak, so the slope leading up to a peak is not taken
        // for it.
        if (v > 0.9 * bestValue && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            best = lag;
            break;
        }
    }
    // Places the vertex of the parabola through three neighbouring values. With 8, 10, 9 around
    // lag 40 the shift is 0.5 * (-1) / (-3), about 0.17, giving about 199.2 Hz instead of 200 at a
    // rate of 8000.
    const double a = r[best - 1], b = r[best], c = r[best + 1];
    const double denom = a - 2 * b + c;
    const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
    return rate / (best + shift);
}

double periodicity(std::span<const std::int16_t> s, double rate) {
    const int minLag = int(rate / 600.0), maxLag = int(rate / 50.0);
    if (s.size() < std::size_t(2 * maxLag)) return 0.0;
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        // Dividing by the energies of both overlapping stretches bounds the ratio by 1 and makes
        // it independent of level. Because `best` starts at 0, negative correlation reports as 0.
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t n = lag; n < s.size(); ++n) {
            xy += double(s[n]) * s[n - lag];
            xx += double(s[n]) * s[n];
            yy += double(s[n - lag]) * s[n - lag];
        }
        if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

double envelopePeakHz(std::span<const float> lpc, double rate) {
    double bestHz = 0.0, best = -1.0;
    // Scans up to half the rate in 4000 steps, 1 Hz each at 8000 Hz, leaving out both ends; k =
    // 1000 stands for 1000 Hz there.
    for (int k = 1; k < 4000; ++k) {
        const double w = M_PI * k / 4000.0;
        std::complex<double> a = 1.0;
        for (std::size_t i = 0; i < lpc.size(); ++i) a -= double(lpc[i]) * std::polar(1.0, -w * double(i + 1));
        const double g = 1.0 / std::norm(a);
        if (g > best) best = g, bestHz = w * rate / (2 * M_PI);
    }
    return bestHz;
}

// Applies a Hamming window, takes the autocorrelation and solves for the predictor with the
// Levinson-Durbin recursion. Silence returns 0 before any division.
double lpcPeakHz(std::span<const std::int16_t> s, double rate) {
    constexpr int order = 10;
    std::vector<double> x(s.size());
    for (std::size_t n = 0; n < s.size(); ++n) {
        const double w = 0.54 - 0.46 * std::cos(2 * M_PI * double(n) / double(s.size() - 1));
        x[n] = w * s[n];
    }
    std::vector<double> r(order + 1, 0.0);
    for (int lag = 0; lag <= order; ++lag)
        for (std::size_t n = lag; n < x.size(); ++n) r[lag] += x[n] * x[n - lag];
    if (r[0] <= 0) return 0.0;
    // Lifting r[0] slightly keeps the prediction error away from zero for signals that are almost
    // perfectly predictable, such as a pure tone.
    r[0] *= 1.0001;
    std::vector<double> a(order + 1, 0.0), prev(order + 1, 0.0);
    double err = r[0];
    for (int i = 1; i <= order; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j) acc -= prev[j] * r[i - j];
        const double k = acc / err;
        a[i] = k;
        // Reads the previous order from `prev`, because updating `a` in place would mix old and
        // new coefficients.
        for (int j = 1; j < i; ++j) a[j] = prev[j] - k * prev[i - j];
        err *= (1 - k * k);
        prev = a;
    }
    std::vector<float> coeffs(order);
    // Skips a[0], which is unused: envelopePeakHz expects the coefficient of delay 1 first.
    for (int i = 0; i < order; ++i) coeffs[i] = float(a[i + 1]);
    return envelopePeakHz(coeffs, rate);
}

int maxStep(std::span<const std::int16_t> s) {
    int best = 0;
    for (std::size_t n = 1; n < s.size(); ++n) best = std::max(best, std::abs(int(s[n]) - int(s[n - 1])));
    return best;
}

std::vector<std::int16_t> toSamples(const std::vector<std::uint8_t>& bytes) {
    // An odd last byte is dropped.
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

}  // namespace zorvik::test
