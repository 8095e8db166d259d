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
// An unvoiced frame costs what a candidate of correlation 0.5 at a middle
// lag costs; every change between voiced and unvoiced costs a little more,
// so that a lone voiced frame needs a clearly periodic signal.
constexpr float kUnvoicedCost = 0.65f;
constexpr float kVoicingChangeCost = 0.3f;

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

void trackPitch(const PitchCandidates* frames, const bool* audible, std::size_t count, float* lag, int* backtrack) {
    // States per frame: its candidates 0 .. count-1, and unvoiced at kUnvoiced.
    constexpr int kUnvoiced = kMaxCandidates;
    constexpr int kStates = kMaxCandidates + 1;
    float cost[kStates];
    float nextCost[kStates];
    auto states = [&](std::size_t f) { return audible[f] ? frames[f].count : 0; };
    for (std::size_t f = 0; f < count; ++f) {
        const PitchCandidates& c = frames[f];
        int* from = backtrack + f * kStates;
        if (f == 0) {
            for (int i = 0; i < states(f); ++i) cost[i] = localCost(c, i);
            cost[kUnvoiced] = kUnvoicedCost;
            for (int i = 0; i < kStates; ++i) from[i] = kUnvoiced;
            continue;
        }
        const PitchCandidates& p = frames[f - 1];
        const int previous = states(f - 1);
        for (int i = 0; i < states(f); ++i) {
            int best = kUnvoiced;
            float bestCost = cost[kUnvoiced] + kVoicingChangeCost;
            for (int j = 0; j < previous; ++j) {
                const float step = cost[j] + kJumpCost * std::fabs(std::log2(c.lag[i] / p.lag[j]));
                if (step < bestCost) {
                    bestCost = step;
                    best = j;
                }
            }
            nextCost[i] = bestCost + localCost(c, i);
            from[i] = best;
        }
        int best = kUnvoiced;
        float bestCost = cost[kUnvoiced];
        for (int j = 0; j < previous; ++j)
            if (cost[j] + kVoicingChangeCost < bestCost) {
                bestCost = cost[j] + kVoicingChangeCost;
                best = j;
            }
        nextCost[kUnvoiced] = bestCost + kUnvoicedCost;
        from[kUnvoiced] = best;
        for (int i = 0; i < states(f); ++i) cost[i] = nextCost[i];
        cost[kUnvoiced] = nextCost[kUnvoiced];
    }
    if (count == 0) return;
    int state = kUnvoiced;
    for (int i = 0; i < states(count - 1); ++i)
        if (cost[i] < cost[state]) state = i;
    for (std::size_t f = count; f-- > 0;) {
        lag[f] = state == kUnvoiced ? 0.0f : frames[f].lag[state];
        state = backtrack[f * kStates + state];
    }
}

}  // namespace zorvik::enc
