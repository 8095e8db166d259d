// Spectral envelope: line spectral frequencies to predictor coefficients,
// the five interpolated subframe sets, and their 16-bit block form.
#pragma once

#include <cstdint>

namespace zorvik {

struct DecoderCore;

inline constexpr int kLpcOrder = 10;
inline constexpr int kSubframes = 5;

// A frequency set and its predictor coefficients, as lsfToLpc gives them.
struct ConvertedSet {
    float lsf[kLpcOrder];  // Hz
    float lpc[kLpcOrder];
    bool valid;            // false until a set is stored
};

struct EnvelopeState {
    float prevLsf[kLpcOrder];                        // Hz, previous frame's frequencies
    ConvertedSet frameSet;                           // this frame's own set, from frameLsfToLpc
    ConvertedSet previousFrameSet;                   // the frame before's, for its subframe 0
    float subframeLpc[kSubframes][kLpcOrder];        // predictor set per subframe
    std::int16_t subframeMantissa[kSubframes][kLpcOrder];  // methods 2 and 3
    std::uint16_t subframeExponent[kSubframes];      // coefficient = mantissa * 2^-exponent
};

// Frequencies the history starts from: 300, 700, ..., 3900 Hz.
void initEnvelopeState(EnvelopeState& state);

void lsfToLpc(const float lsf[kLpcOrder], float lpc[kLpcOrder]);
// lsfToLpc of the frame's frequencies into its predictor coefficients; the
// pair is kept for the subframe interpolation, which may meet it again.
void frameLsfToLpc(DecoderCore& core);
void interpolateSubframeLpc(DecoderCore& core);
void toBlockFixed(const float* values, int count, std::int16_t* mantissas, std::uint16_t* exponent);

}  // namespace zorvik
