// Choosing index fields against the decoder's own tables.
#pragma once

#include <array>
#include <cstdint>

#include "decoder_rules.h"

namespace zorvik::enc {

// Frequency indices for ten target frequencies (Hz, ascending). Each index
// is chosen against the already quantised frequency below it (a beam of
// the best partial paths), and the finished paths are judged on what the
// decoder makes of them, top-end repair included. The error is weighted by
// the closeness of neighbouring frequencies (formant peaks matter most).
std::array<std::uint8_t, kOrder> quantiseLsf(const float targetHz[kOrder]);

inline constexpr int kLsfBeam = 16;
using LsfIndices = std::array<std::uint8_t, kOrder>;

// The finished paths of a beam `width` wide (at most kLsfBeam), best
// first; with the full width the first is quantiseLsf's choice. Returns
// how many were written, 1 to `width`.
int lsfCandidates(const float targetHz[kOrder], LsfIndices* out, int width = kLsfBeam);

// The pitch index whose decoded pitch is nearest to `hz` on a log scale.
std::uint8_t pitchIndex(float hz);

// The gain index whose decoded log10 gain is nearest to `log10Gain`.
std::uint8_t gainIndex(float log10Gain);

// round(fraction * 15), limited to 0..15.
std::uint8_t voicingIndex(float fraction);

}  // namespace zorvik::enc
