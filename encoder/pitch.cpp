#include "pitch.h"

#include <cmath>

namespace zorvik::enc {
namespace {

// A full octave between neighbouring frames costs as much as a drop of the
// correlation by 0.6; natural glides of a few per cent cost little.
constexpr float kJumpCost = 0.6f;
// Longer lags pay slightly more, so that a period and its double, equally
// correlated, resolve to the period.
constexpr float kLagCost = 0.08f;

float localCost(const PitchCandidates& c, int i) {
    return 1.0f - c.score[i] + kLagCost * std::log2(c.lag[i] / kMinLag);
}

}  // namespace

void pitchCandidates(const float* x, const double* energy, std::ptrdiff_t centre, PitchCandidates& out) {
    float rho[kMaxLag + 2] = {};
    for (int lag = kMinLag - 1; lag <= kMaxLag + 1; ++lag) {
        const std::ptrdiff_t a = centre - (kPitchWindow + lag) / 2;
        const std::ptrdiff_t b = a + lag;
        // Four partial sums in single precision: enough for a correlation,
        // and the loop vectorises.
        float partial[4] = {};
        for (int n = 0; n < kPitchWindow; n += 4)
            for (int i = 0; i < 4; ++i) partial[i] += x[a + n + i] * x[b + n + i];
        const double cross = static_cast<double>(partial[0]) + partial[1] + partial[2] + partial[3];
        const double ea = energy[a + kPitchWindow] - energy[a];
        const double eb = energy[b + kPitchWindow] - energy[b];
        const double norm = std::sqrt(ea * eb);
        rho[lag] = norm > 1e-3 ? static_cast<float>(cross / norm) : 0.0f;
    }

    out.count = 0;
    out.best = 0.0f;
    for (int lag = kMinLag; lag <= kMaxLag; ++lag) {
        const float r = rho[lag];
        if (!(r > 0.2f && r >= rho[lag - 1] && r > rho[lag + 1])) continue;
        // Parabolic refinement of the peak.
        const float left = rho[lag - 1], right = rho[lag + 1];
        const float curvature = left - 2.0f * r + right;
        float offset = curvature < 0.0f ? 0.5f * (left - right) / curvature : 0.0f;
        if (offset > 0.5f) offset = 0.5f;
        if (offset < -0.5f) offset = -0.5f;
        float refinedLag = static_cast<float>(lag) + offset;
        if (refinedLag < kMinLag) refinedLag = kMinLag;
        if (refinedLag > kMaxLag) refinedLag = kMaxLag;
        float score = r - 0.25f * (left - right) * offset;
        if (score > 1.0f) score = 1.0f;
        if (score > out.best) out.best = score;
        // Keep the strongest kMaxCandidates peaks.
        int slot = out.count;
        if (out.count == kMaxCandidates) {
            slot = 0;
            for (int i = 1; i < kMaxCandidates; ++i)
                if (out.score[i] < out.score[slot]) slot = i;
            if (out.score[slot] >= score) continue;
        } else {
            ++out.count;
        }
        out.lag[slot] = refinedLag;
        out.score[slot] = score;
    }
}

void trackPitch(const PitchCandidates* frames, const bool* voiced, std::size_t count, float* lag, int* backtrack) {
    // backtrack holds count * kMaxCandidates predecessors; cost of the best
    // path ending in each candidate of the current frame is carried along.
    float cost[kMaxCandidates] = {};
    float nextCost[kMaxCandidates];
    std::size_t runStart = 0;
    auto finishRun = [&](std::size_t end) {   // frames runStart .. end-1 are voiced
        if (end == runStart) return;
        int best = 0;
        const PitchCandidates& last = frames[end - 1];
        for (int i = 1; i < last.count; ++i)
            if (cost[i] < cost[best]) best = i;
        for (std::size_t f = end; f-- > runStart;) {
            lag[f] = frames[f].lag[best];
            best = backtrack[f * kMaxCandidates + best];
        }
    };
    for (std::size_t f = 0; f < count; ++f) {
        const PitchCandidates& c = frames[f];
        if (!voiced[f] || c.count == 0) {
            finishRun(f);
            lag[f] = 0.0f;
            runStart = f + 1;
            continue;
        }
        if (f == runStart) {
            for (int i = 0; i < c.count; ++i) {
                cost[i] = localCost(c, i);
                backtrack[f * kMaxCandidates + i] = 0;
            }
            continue;
        }
        const PitchCandidates& p = frames[f - 1];
        for (int i = 0; i < c.count; ++i) {
            int from = 0;
            float bestCost = 0.0f;
            for (int j = 0; j < p.count; ++j) {
                const float step = cost[j] + kJumpCost * std::fabs(std::log2(c.lag[i] / p.lag[j]));
                if (j == 0 || step < bestCost) {
                    bestCost = step;
                    from = j;
                }
            }
            nextCost[i] = bestCost + localCost(c, i);
            backtrack[f * kMaxCandidates + i] = from;
        }
        for (int i = 0; i < c.count; ++i) cost[i] = nextCost[i];
    }
    finishRun(count);
}

}  // namespace zorvik::enc
