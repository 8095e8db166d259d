#include "lsf.h"

#include <array>
#include <cmath>

namespace zorvik::enc {
namespace {

constexpr int kHalf = kOrder / 2;
constexpr int kGridSteps = 128;    // search grid, uniform in frequency (31.25 Hz)
constexpr int kBisections = 12;    // refines a root to below 0.01 Hz

// sum_{k=0..5} c_k T_k(x) by Clenshaw's recurrence.
double chebyshev(const std::array<double, kHalf + 1>& c, double x) {
    double b1 = 0.0, b2 = 0.0;
    for (int k = kHalf; k >= 1; --k) {
        const double b0 = 2.0 * x * b1 - b2 + c[k];
        b2 = b1;
        b1 = b0;
    }
    return x * b1 - b2 + c[0];
}

// The search grid's points, cos(pi * i / kGridSteps).
const std::array<double, kGridSteps + 1>& gridPoints() {
    static const auto table = [] {
        std::array<double, kGridSteps + 1> t{};
        for (int i = 0; i <= kGridSteps; ++i) t[i] = std::cos(M_PI * i / kGridSteps);
        return t;
    }();
    return table;
}

}  // namespace

bool lpcToLsf(const double a[kOrder], float lsfHz[kOrder]) {
    std::array<double, kOrder + 2> coef{};   // A(z): 1, -a1 .. -a10, 0
    coef[0] = 1.0;
    for (int i = 0; i < kOrder; ++i) coef[i + 1] = -a[i];
    // P/(1 + z^-1) and Q/(1 - z^-1): symmetric, degree 10.
    std::array<double, kOrder + 1> p{}, q{};
    for (int i = 0; i <= kOrder; ++i) {
        const double pi = coef[i] + coef[kOrder + 1 - i];
        const double qi = coef[i] - coef[kOrder + 1 - i];
        p[i] = pi - (i ? p[i - 1] : 0.0);
        q[i] = qi + (i ? q[i - 1] : 0.0);
    }
    // On the unit circle e^(j5w) P'(e^jw) = p5 + 2 sum_{k=1..5} p_{5-k} cos(kw).
    std::array<double, kHalf + 1> cp{}, cq{};
    cp[0] = p[kHalf] * 0.5;
    cq[0] = q[kHalf] * 0.5;
    for (int k = 1; k <= kHalf; ++k) {
        cp[k] = p[kHalf - k];
        cq[k] = q[kHalf - k];
    }

    const auto& grid = gridPoints();
    float found[kOrder];
    int count = 0;
    int step = 0;
    double xLow = 1.0;
    double fLow = chebyshev(cp, xLow);
    while (count < kOrder && step < kGridSteps) {
        const auto& c = (count % 2 == 0) ? cp : cq;
        const double xHigh = grid[step + 1];
        const double fHigh = chebyshev(c, xHigh);
        if ((fLow <= 0.0) != (fHigh <= 0.0)) {
            double lo = xLow, hi = xHigh, flo = fLow;
            for (int i = 0; i < kBisections; ++i) {
                const double mid = 0.5 * (lo + hi);
                const double fmid = chebyshev(c, mid);
                if ((fmid <= 0.0) == (flo <= 0.0)) {
                    lo = mid;
                    flo = fmid;
                } else {
                    hi = mid;
                }
            }
            const double x = 0.5 * (lo + hi);
            found[count++] = static_cast<float>(std::acos(x) * 4000.0 / M_PI);
            // The next root belongs to the other polynomial: search it from here.
            xLow = x;
            fLow = chebyshev((count % 2 == 0) ? cp : cq, xLow);
            continue;
        }
        xLow = xHigh;
        fLow = fHigh;
        ++step;
    }
    if (count < kOrder) return false;
    for (int i = 0; i < kOrder; ++i) lsfHz[i] = found[i];
    return true;
}

void lsfToLpc(const float lsfHz[kOrder], double a[kOrder]) {
    // Multiply out (1 +- z^-1) * prod (1 + c z^-1 + z^-2) for each half.
    std::array<double, kOrder + 2> p{}, q{};
    p[0] = q[0] = 1.0;
    p[1] = 1.0;
    q[1] = -1.0;
    int degree = 1;
    for (int i = 0; i < kOrder; ++i) {
        auto& poly = (i % 2 == 0) ? p : q;
        const double c = -2.0 * std::cos(lsfHz[i] * M_PI / 4000.0);
        const int d = degree + 2 * (i / 2);   // current degree of this half
        for (int j = d + 2; j >= 2; --j) poly[j] += c * poly[j - 1] + poly[j - 2];
        poly[1] += c * poly[0];
    }
    for (int j = 1; j <= kOrder; ++j) a[j - 1] = -0.5 * (p[j] + q[j]);
}

void flatLsf(float lsfHz[kOrder]) {
    for (int i = 0; i < kOrder; ++i) lsfHz[i] = static_cast<float>((i + 1) * 4000.0 / (kOrder + 1));
}

}  // namespace zorvik::enc
