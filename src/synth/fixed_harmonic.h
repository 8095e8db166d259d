// Method 3 voiced excitation: one 16-bit sine oscillator per harmonic.
#pragma once

#include <cstdint>

#include "synth/synth_driver.h"

namespace zorvik {

struct DecoderCore;

struct FixedHarmonicState {
    std::int16_t mantissa[kMaxHarmonics];      // amplitude mantissas, current frame
    std::int16_t prevMantissa[kMaxHarmonics];  // previous frame
    std::uint16_t exponent;                    // amplitude = mantissa * 2^-exponent
    std::uint16_t prevExponent;
    std::uint16_t sweepExponent;               // exponent of the swept voiced segment
    std::uint16_t masterPhase[kMaxHarmonics];  // 1/65536 turn, at the start of the next block
    std::uint16_t endPhase[kMaxHarmonics];
    std::uint16_t startPhase[kMaxHarmonics];
    std::uint16_t initialPattern[kMaxHarmonics];
    std::uint16_t omega;                       // fundamental increment per sample
    std::uint16_t prevOmega;
    std::uint16_t voicedCount;                 // K2
    std::uint16_t prevVoicedCount;
    std::int16_t randomPosition;               // next read in the phase-offset table
};

void initFixedHarmonicState(FixedHarmonicState& state);
void fixedHarmonicSynth(DecoderCore& core);

}  // namespace zorvik
