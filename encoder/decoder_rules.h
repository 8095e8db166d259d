// What the decoder makes of each index field, taken from the decoder itself
// so that encoder and decoder cannot disagree about a table entry.
#pragma once

#include <array>
#include <cstdint>

namespace zorvik::enc {

inline constexpr int kOrder = 10;          // LPC order, line spectral frequencies per frame
inline constexpr int kVoicingLevels = 16;
inline constexpr int kPitchLevels = 256;
inline constexpr int kGainLevels = 64;
inline constexpr float kVoicedBandTop = 3720.0f;   // Hz: voicing index 15 voices up to here

// Field widths of the frame, in stream order.
inline constexpr std::array<int, 14> kFieldWidths = {4, 8, 6, 3, 4, 4, 4, 4, 4, 3, 3, 3, 3, 1};
inline constexpr int kLsfField = 3;        // first frequency field
inline constexpr int kFrameBitsTotal = 54;

struct DecoderRules {
    std::array<float, kPitchLevels> pitchHz;     // decoded pitch per pitch index
    std::array<float, kGainLevels> gainLog10;    // decoded gain (log10) per gain index
    // lsfStep[k][j]: what index j of frequency field k adds to the frequency
    // below it (for k = 0, the first frequency itself), Hz.
    std::array<std::array<float, 16>, kOrder> lsfStep;
    std::array<int, kOrder> lsfLevels;           // 8 or 16 per frequency field
};

// Built once per process from the decoder's functions.
const DecoderRules& decoderRules();

// The decoder's frequencies (Hz) for ten frequency indices, top-end repair included.
void decodedLsf(const std::array<std::uint8_t, kOrder>& indices, float lsfHz[kOrder]);

// How many harmonics the decoder makes of a decoded pitch and voicing index,
// in its own single-precision steps, and the exponent of its formant
// sharpening.
struct DecoderHarmonics {
    float period;   // samples
    int k1;         // harmonics below the top of the band, 1..60
    int k2;         // harmonics given an amplitude, 0..60
    int kv;         // harmonics played, min(k1, k2)
    double gamma;   // sharpening exponent: 0.3 for frames voiced above 0.1, else 0.25
};
DecoderHarmonics decoderHarmonics(float decodedPitchHz, int voicing);

}  // namespace zorvik::enc
