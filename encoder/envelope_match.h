// Analysis by synthesis of a frame's envelope: candidate frequency indices
// are judged on the power the decoder plays in each band (its harmonics,
// sharpened towards the formant peaks, and its noise above the voiced
// band), against the original frame's power in the same bands.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "quantise.h"

namespace zorvik::enc {

// The caller keeps this many samples readable on both sides of the centre.
inline constexpr int kMatchReach = 128;
inline constexpr int kMaxMatchBands = 80;
inline constexpr int kBandwidthCandidates = 4;

// The comparison bands of one frame: one per voiced harmonic the decoder
// plays, and bark-wide bands of its noise above the voiced band. They are
// fixed by the frame's decoded pitch and voicing, whatever envelope is sent.
struct MatchBands {
    int count = 0;
    std::array<std::int16_t, kMaxMatchBands> harmonic{};   // 0-based harmonic, or -1 for a noise band
    std::array<std::int16_t, kMaxMatchBands> firstBin{};   // noise bands: bins [firstBin, endBin)
    std::array<std::int16_t, kMaxMatchBands> endBin{};
    std::array<float, kMaxMatchBands> weight{};
    std::array<float, kMaxMatchBands> originalDb{};        // the original's power in the band
    // What synthesis methods 1, 2 and 3 play in the band, in dB against
    // method 1's model at the same level.
    std::array<std::array<float, kMaxMatchBands>, 3> offsetDb{};
    double totalWeight = 0.0;
    // The decoder's output power at a linear gain of 1 (dB, mean square in
    // 16-bit units) below which the top gain cannot reach the frame's
    // level; the shortfall adds its square to the distance. Left at its
    // default, no level is out of reach.
    double neededDb = -1e30;
    float period = 0.0f;   // the decoder's pitch period, samples
    int k1 = 1, k2 = 0, kv = 0, noiseFirstBin = 1;
    float gamma = 0.25f;
};

// The bands of the frame centred at `centre` (the high-passed signal,
// kMatchReach samples readable on both sides) for the decoded pitch and
// the voicing index that will be sent.
void matchBands(const float* centre, float decodedPitchHz, int voicing, MatchBands& bands);

// Weighted mean square difference in dB between the original's band powers
// and those the decoder makes of these frequencies, the level difference
// removed (the gain is fitted afterwards, unless the level is out of its
// reach: see neededDb), for synthesis method 1, 2 or 3,
// or 0 for the mean over the three (one stream serves every method).
double envelopeDistance(const MatchBands& bands, const float lsfHz[kOrder], int method = 0);

// Candidates beside the quantiser's paths for the envelope of predictor
// `a`: the best kBandwidthCandidates paths for the same envelope with
// broader formants (poles moved away from the unit circle), so that the
// match can choose the bandwidth that the decoder's sharpening needs.
// Returns how many were written, at most `capacity`.
int bandwidthCandidates(const double a[kOrder], LsfIndices* out, int capacity);

// The candidate whose decoded bands are closest to the original's; ties go
// to the earlier one. `distance` receives its distance.
int closestCandidate(const MatchBands& bands, std::span<const LsfIndices> candidates, double& distance);

}  // namespace zorvik::enc
