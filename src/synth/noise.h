// Noise excitation from a bank of sixteen band-limited noise tables.
#pragma once

#include <cstdint>

#include "synth/synth_driver.h"

namespace zorvik {

struct DecoderCore;

inline constexpr int kNoiseTables = 16;
inline constexpr int kNoiseTableLength = 3200;

struct NoiseBank {
    std::uint16_t tableCount;                       // 16
    const std::int16_t (*tables)[kNoiseTableLength]; // process-wide constant data
    std::uint16_t tableLength;                      // 3200
    std::uint16_t readPosition;                     // next sample, shared by all tables
    const float* divisors;                          // method-2 scale divisor per table
};

struct NoiseState {
    std::int16_t prevNoiseTable;        // voicing index of the previous frame
    std::int16_t prevUnvoicedCount;     // Ku of the previous frame
    float prevGain;                     // per-harmonic gain of the previous frame
    float prevNoiseScale;               // new-segment scale of the previous frame (methods 2, 3)
    float noise[kMaxBlock];             // method-1 output
    float oldFloat[kMaxHalfSpan];       // method-1 working segments
    float newFloat[kMaxHalfSpan];
    std::int16_t old16[kMaxBlock];      // methods 2 and 3 output segments
    std::int16_t new16[kMaxBlock];
};

// Points the bank at the shared tables, built on first use once per process
// in static storage; that cannot fail, so the result is always true.
bool initNoiseBank(NoiseBank& bank);

void readNoise(std::int16_t* out, int count, NoiseBank& bank, int table, int stepBack);

// Voiced harmonics of a frame: those below v/15 of 3720 Hz, at most
// harmonicCount; a voicing index outside 0..15 counts as unvoiced.
int voicedHarmonics(int voicingIndex, float pitchPeriod, int harmonicCount);

// Fraction bits of the 16-bit noise multipliers: 15, 18 or 22.
int noiseMultiplierPrecision(float oldGain, float newGain);
void noiseExcitation(int harmonicCount, DecoderCore& core);
void noiseExcitationFixed(int harmonicCount, DecoderCore& core);
float noiseDivisor(const NoiseBank& bank, int table);

}  // namespace zorvik
