// Spectral envelope: line spectral frequencies to predictor coefficients,
// the five interpolated subframe sets, and their 16-bit block form.
#pragma once

#include <cstdint>

namespace zorvik {

struct DecoderCore;

inline constexpr int kLpcOrder = 10;
inline constexpr int kSubframes = 5;

struct EnvelopeState {
    float prevLsf[kLpcOrder];                        // Hz, previous frame's frequencies
    float subframeLpc[kSubframes][kLpcOrder];        // predictor set per subframe
    std::int16_t subframeMantissa[kSubframes][kLpcOrder];  // methods 2 and 3
    std::uint16_t subframeExponent[kSubframes];      // coefficient = mantissa * 2^-exponent
};

// Frequencies the history starts from: 300, 700, ..., 3900 Hz.
void initEnvelopeState(EnvelopeState& state);

void lsfToLpc(const float lsf[kLpcOrder], float lpc[kLpcOrder]);
void interpolateSubframeLpc(DecoderCore& core);
void toBlockFixed(const float* values, int count, std::int16_t* mantissas, std::uint16_t* exponent);

}  // namespace zorvik
