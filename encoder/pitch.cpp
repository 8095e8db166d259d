#include "pitch.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zorvik::enc {
namespace {

// A full octave between neighbouring frames costs as much as a drop of the
// correlation by 0.6; natural glides of a few per cent cost little.
constexpr float kJumpCost = 0.6f;
// A step of more than half an octave within voiced speech is an octave
// error, not a glide: at the edges of a voiced run a decaying formant
// resonance correlates at a fraction of the period, and a cheap jump let the
// track start or end a run on a sub-multiple (a 450 Hz onset before a 90 Hz
// vowel). Such a frame is better unvoiced or on the run's own pitch.
constexpr float kLeapOctaves = 0.5f;
constexpr float kLeapCost = 2.0f;
// Longer lags pay slightly more, so that a period and its double, equally
// correlated, resolve to the period. No more than that: at 0.08 per octave a
// quarter of the period gained 0.16 over the period, enough to carry a
// vowel whose first formant sits on its fourth harmonic to four times its
// pitch when the correlation at the period was 0.15 higher.
constexpr float kLagCost = 0.04f;
// An unvoiced frame costs what a candidate of correlation 0.5 at a middle
// lag costs; every change between voiced and unvoiced costs a little more,
// so that a lone voiced frame needs a clearly periodic signal.
constexpr float kUnvoicedCost = 0.65f;
constexpr float kVoicingChangeCost = 0.3f;

bool withinHalfOctave(float a, float b) {
    constexpr float kHalfOctave = 1.41421356f;
    return a < b * kHalfOctave && b < a * kHalfOctave;
}

float jumpCost(float lag, float previousLag) {
    const float octaves = std::fabs(std::log2(lag / previousLag));
    return kJumpCost * octaves + (octaves > kLeapOctaves ? kLeapCost : 0.0f);
}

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
                const float step = cost[j] + jumpCost(c.lag[i], p.lag[j]);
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

namespace {

// A short run more than an octave from the median pitch of the longer runs
// in the kSpeakerWindow frames before it is not this speaker's voice: a
// fricative or a click correlating at a formant's period (500 Hz frames in
// a pause of a 100 Hz voice). Only past frames count, so the mend needs no
// look-ahead beyond the run itself.
bool farFromSpeaker(const float* lag, std::size_t start, std::size_t end) {
    // Runs are only shortened to nothing while the track is mended, never
    // joined, so a run's length here is the one it had on entry. No heap:
    // the analysis allocates nothing after its one block.
    std::array<float, kSpeakerWindow> recent;
    std::size_t kept = 0;
    for (std::size_t f = start > kSpeakerWindow ? start - kSpeakerWindow : 0; f < start;) {
        if (lag[f] == 0.0f) {
            ++f;
            continue;
        }
        std::size_t first = f;
        while (first > 0 && lag[first - 1] > 0.0f) --first;
        std::size_t last = f;
        while (last < start && lag[last] > 0.0f) ++last;
        const bool longRun = last - first > static_cast<std::size_t>(kStrayRun);
        for (; f < last; ++f)
            if (longRun) recent[kept++] = lag[f];
    }
    if (kept == 0) return false;
    std::nth_element(recent.begin(), recent.begin() + kept / 2, recent.begin() + kept);
    const float speaker = recent[kept / 2];
    double logSum = 0.0;
    for (std::size_t f = start; f < end; ++f) logSum += std::log2(lag[f] / speaker);
    return std::fabs(logSum / static_cast<double>(end - start)) > 1.0;
}

}  // namespace

void mendTrack(float* lag, const bool* audible, std::size_t count, bool* bridged) {
    auto runEnd = [&](std::size_t f) {
        while (f < count && lag[f] > 0.0f) ++f;
        return f;
    };
    // Every run [start, end): compare a short one with the nearest longer run
    // on either side, each as it stands when reached.
    for (std::size_t start = 0; start < count;) {
        if (lag[start] == 0.0f) {
            ++start;
            continue;
        }
        const std::size_t end = runEnd(start);
        const std::size_t length = end - start;
        bool stray = false;
        if (length <= static_cast<std::size_t>(kStrayRun)) stray = farFromSpeaker(lag, start, end);
        if (!stray && length <= static_cast<std::size_t>(kStrayRun)) {
            // Left: the run ending within kStrayGap frames before `start`.
            for (std::size_t gap = 1; gap <= static_cast<std::size_t>(kStrayGap) && gap < start && !stray; ++gap) {
                const std::size_t last = start - 1 - gap;
                if (lag[last] == 0.0f) continue;
                std::size_t first = last;
                while (first > 0 && lag[first - 1] > 0.0f) --first;
                stray = last + 1 - first > length && !withinHalfOctave(lag[start], lag[last]);
                break;
            }
            for (std::size_t gap = 1; gap <= static_cast<std::size_t>(kStrayGap) && end + gap < count && !stray; ++gap) {
                const std::size_t first = end + gap;
                if (lag[first] == 0.0f) continue;
                stray = runEnd(first) - first > length && !withinHalfOctave(lag[end - 1], lag[first]);
                break;
            }
        }
        if (stray)
            for (std::size_t f = start; f < end; ++f) lag[f] = 0.0f;
        start = end;
    }

    for (std::size_t f = 0; f < count; ++f) bridged[f] = false;
    for (std::size_t f = 1; f + 1 < count; ++f)
        bridged[f] = lag[f] == 0.0f && lag[f - 1] > 0.0f && lag[f + 1] > 0.0f && audible[f] &&
                     withinHalfOctave(lag[f - 1], lag[f + 1]);
    for (std::size_t f = 1; f + 1 < count; ++f)
        if (bridged[f]) lag[f] = std::sqrt(lag[f - 1] * lag[f + 1]);
}

}  // namespace zorvik::enc
