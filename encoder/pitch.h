// Pitch estimation over 64-500 Hz: normalised cross-correlation of the
// low-passed signal, a few candidates per frame, and a track across frames
// that resists octave jumps.
#pragma once

#include <cstddef>

namespace zorvik::enc {

inline constexpr int kMinLag = 16;          // 500 Hz
inline constexpr int kMaxLag = 125;         // 64 Hz
inline constexpr int kPitchWindow = 192;    // samples compared at every lag (a multiple of 4)
inline constexpr int kMaxCandidates = 4;

struct PitchCandidates {
    float lag[kMaxCandidates];      // samples, fractional
    float score[kMaxCandidates];    // normalised correlation at that lag
    int count;
    float best;                     // the highest correlation found
};

// Candidates around `centre` of `lowPassed`. `energy` holds the running sums
// of lowPassed^2 (energy[i] = sum of the first i squares); the caller keeps
// kMaxLag + kPitchWindow samples readable on both sides of the centre.
void pitchCandidates(const float* lowPassed, const double* energy, std::ptrdiff_t centre, PitchCandidates& out);

// Chooses per frame one candidate or none (unvoiced): the lowest-cost path
// through all frames, in which a frame pays for a weak correlation (or a
// fixed price for being unvoiced), a step between voiced neighbours pays
// for its change of pitch on a log scale, and a change between voiced and
// unvoiced pays a little. Frames not `audible` are unvoiced. `lag` receives
// 0 for unvoiced frames; `backtrack` holds count * (kMaxCandidates + 1) entries.
void trackPitch(const PitchCandidates* frames, const bool* audible, std::size_t count, float* lag, int* backtrack);

// Mends the edges of the voiced runs of a track from trackPitch. A short
// run (kStrayRun frames at most) that lies within kStrayGap frames of a
// longer run at a pitch more than half an octave away is an octave error
// (formant ringing at a vowel's onset or offset) and becomes unvoiced. Then
// a single unvoiced frame between two voiced frames of nearly the same
// pitch, if `audible`, takes their geometric mean lag and is flagged in
// `bridged`; between pitches further apart it stays unvoiced. A short run
// more than an octave from the median of the longer runs in the
// kSpeakerWindow frames before it (about a second) is unvoiced too.
inline constexpr int kStrayRun = 3;
inline constexpr int kStrayGap = 2;
inline constexpr std::size_t kSpeakerWindow = 45;
void mendTrack(float* lag, const bool* audible, std::size_t count, bool* bridged);

}  // namespace zorvik::enc
