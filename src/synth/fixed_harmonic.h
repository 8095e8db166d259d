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
    std::uint16_t prevExponent;                // of the previous mantissas
    std::uint16_t sweepExponent;               // exponent of the swept voiced segment
    std::uint16_t masterPhase[kMaxHarmonics];  // 1/65536 turn, at the start of the next block
    std::uint16_t endPhase[kMaxHarmonics];     // phase at the end of the last block
    std::uint16_t startPhase[kMaxHarmonics];   // perturbed start phases of the block
    std::uint16_t initialPattern[kMaxHarmonics];  // master phases after a restart
    std::uint16_t omega;                       // fundamental increment per sample
    std::uint16_t prevOmega;                   // that of the previous frame
    std::uint16_t voicedCount;                 // K2
    std::uint16_t prevVoicedCount;             // K2 of the previous frame
    std::int16_t randomPosition;               // next read in the phase-offset table
};

// Everything zero except the initial phase pattern, which also seeds the
// master phases.
void initFixedHarmonicState(FixedHarmonicState& state);
void fixedHarmonicSynth(DecoderCore& core);

// trunc(65536 / pitchPeriod): the phase advance of the first harmonic per
// sample, in 1/65536 turn.
std::uint16_t fundamentalIncrement(float pitchPeriod);
// False when the fundamental rises by more than an eighth of its new value:
// the frame is then joined to the previous one by two segments.
bool joinsBySweep(std::uint16_t prevOmega, std::uint16_t omega);

// output[h] = input[h] + (h+1) * (((w1 + w2) * n) >> 1) mod 65536 for
// first <= h < last: the advance over n samples (n may be negative) of a
// fundamental moving from w1 to w2.
void advancePhases(std::int16_t n, const std::uint16_t* input, std::uint16_t* output, std::uint16_t w1,
                   std::uint16_t w2, int first, int last);
// Start phases of the core's current frame: the master phases plus offsets
// that grow with the harmonic number and the unvoiced part of the frame.
void perturbPhases(DecoderCore& core, const std::uint16_t* master, std::uint16_t* start);
// Adds `count` harmonics of fundamental increment w with constant amplitudes
// to segment[0 .. n-1]; output[h] is the phase after the last sample.
void oscillateSteady(const std::int16_t* mantissas, const std::uint16_t* input, std::uint16_t* output,
                     std::uint16_t w, int n, int count, std::int16_t* segment);
// Adds `count` harmonics whose frequency moves linearly from prevOmega to
// omega and whose amplitude moves from the previous to the current mantissa
// over n samples; stores the exponent of the result.
void oscillateSweep(const std::int16_t* mantissas, const std::int16_t* prevMantissas, std::uint16_t exponent,
                    std::uint16_t prevExponent, const std::uint16_t* input, std::uint16_t* output,
                    std::uint16_t omega, std::uint16_t prevOmega, int n, int count, std::int16_t* segment,
                    std::uint16_t& resultExponent);

inline constexpr int kJoinTwoSegments = 0;
inline constexpr int kJoinSweep = 1;
// Writes the excitation buffer from the voiced and noise segments.
void mixFixedExcitation(DecoderCore& core, int mode);

}  // namespace zorvik
