// Method 1 voiced excitation: phase-tracked harmonic oscillators that glide
// or cross-fade from block to block.
#pragma once

#include <cstdint>

#include "synth/synth_driver.h"

namespace zorvik {

struct DecoderCore;

struct OscillatorState {
    float prevAmplitude[kMaxHarmonics];   // amplitude at the end of the previous block
    float prevPhase[kMaxHarmonics];       // radians at the end of the previous block, jitter included
    float phaseTrack[kMaxHarmonics];      // jitter-free phase, radians, unwrapped
    float prevFundamental;                // radians per sample (0.062 at start)
    std::int32_t prevVoicedCount;         // Kv of the previous frame (47 at start)
    std::int32_t jitterPosition;          // next run start in the jitter table
    float voiced[kMaxBlock];              // voiced excitation of the block
    float excitation[kMaxBlock];          // input of the float synthesis filter
    float oldSegment[kMaxHalfSpan];       // scratch: segment continuing the previous frame
    float newSegment[kMaxHalfSpan];       // scratch: segment of the current frame
};

void initOscillatorState(OscillatorState& state);

// First entry of phaseJitterTable that a block of voicedCount harmonics
// reads when the jitter position is `position`.
int phaseJitterStart(int position, int voicedCount);
void oscillatorBank(int harmonicCount, DecoderCore& core);

}  // namespace zorvik
