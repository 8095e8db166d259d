// Voicing: how much of the band is harmonic. The decoder voices harmonics
// up to v/15 of 3720 Hz, so the band is judged in fifteen slices of 248 Hz.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorvik::enc {

inline constexpr int kVoicingBands = 15;
inline constexpr int kVoicingFft = 256;
// The highest voicing index sent: the whole band, as the analysis finds it.
// A cap at 8 (noise above 2133 Hz) had been chosen on a recognition measure
// that favoured a weak upper band; on the mended measure sending the
// analysed voicing makes fewer word errors on flite and festival speech
// for every method, and a smaller envelope distance for methods 1 and 3
// (tools/README.md).
inline constexpr std::uint8_t kVoicingCap = 15;
// Segments short enough that a gliding pitch stays coherent across them.
inline constexpr int kVoicingWindow = 160;
// The caller keeps this many samples readable on both sides of the centre.
inline constexpr int kVoicingReach = kVoicingFft / 2 + 128;

// Normalised correlation of the signal with itself one period later, per
// slice of 248 Hz: two windowed segments `lag` apart (the fraction of a
// sample corrected in the spectrum), their cross spectrum summed per slice.
// `energy` receives each slice's share of the frame's energy.
void bandCorrelations(const float* signal, std::ptrdiff_t centre, float lag, float rho[kVoicingBands],
                      float energy[kVoicingBands]);

// The voiced share of the band, 0..1: the split into a voiced bottom and an
// unvoiced top that agrees best with the slices' correlations, each slice
// counted by the square root of its energy (so that quiet valleys between
// formants neither break nor carry the voiced band). Slices below the
// fundamental are not judged.
float voicedFraction(const float rho[kVoicingBands], const float energy[kVoicingBands], float pitchHz);

}  // namespace zorvik::enc
