// Frame synthesis driver: block geometry, harmonic counts and gain, and the
// calls of the stages in the order of the chosen method.
#pragma once

#include <cstdint>

namespace zorvik {

struct DecoderCore;

inline constexpr int kMaxHarmonics = 60;
inline constexpr int kMaxBlock = 1024;      // longest block is 900 samples (time scale 5.0)
inline constexpr int kMaxHalfSpan = 575;    // halfSpan at time scale 5.0
inline constexpr int kCrossFadeLength = 1386;

struct DriverState {
    std::int16_t blockLength;       // samples in the current block
    std::int16_t overlapLength;     // cross-fade length between the two segments
    std::int16_t halfSpan;          // length of each of the two segments
    std::int16_t prevBlockLength;   // blockLength the window was last built for
    float crossFadeWindow[kCrossFadeLength];  // trapezoid, 2*halfSpan+1 entries used
    float pitchPeriod;              // samples: 8000 / pitch frequency
    float harmonicAmplitude[kMaxHarmonics];   // harmonics 1..60 of the current frame
    std::uint16_t signalShift;      // power-of-two headroom of the fixed-point stages
};

std::uint16_t synthGate(DecoderCore& core);

// Block geometry for r = repeat count * time scale: blockLength,
// overlapLength, halfSpan, the core's block length, and the window when the
// block length changed. Leaves everything as it was when r is outside 0.2..5.0.
void setBlockGeometry(DecoderCore& core);

// Method 3: moves the amplitude mantissas and exponent to "previous", finds
// the exponent of the first voicedCount amplitudes, lowers signalShift to
// it, and writes the 16-bit mantissas of all 60 amplitudes.
void setAmplitudeMantissas(DecoderCore& core, int voicedCount);
std::uint16_t synthFrame(DecoderCore& core);

}  // namespace zorvik
