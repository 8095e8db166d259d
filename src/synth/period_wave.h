// Method 2 voiced excitation: one period table per frame from a 32-point
// fixed-point FFT, played by an interpolating wavetable oscillator.
#pragma once

#include <cstdint>

namespace zorvik {

struct DecoderCore;

struct WaveSynthState {
    std::int16_t waveA[68];         // period table: [0]=s63, [1..64]=s0..s63, [65..67]=s0..s2
    std::int16_t waveB[68];
    std::int16_t* oldWave;          // previous frame's table
    std::int16_t* newWave;          // current frame's table
    float prevRatio;                // pitch / sample rate of the previous frame; 0 after unvoiced
    std::uint32_t phase;            // bits 16..21 table position, 0..15 fraction
    float sweepThreshold;           // 40 / (0.03 * rate^2)
    std::uint16_t phaseOffsets[31]; // 1/1024 turn
    float prevVoicing;
    float amplitudeScratch[31];
    std::uint32_t randomState;      // phase-offset generator, per instance (starts at 1)
};

void initWaveSynthState(WaveSynthState& state, float sampleRate);
void periodWaveSynth(DecoderCore& core);
void buildPeriodWave(float* amplitudes, int count, const std::uint16_t* phaseOffsets, std::int16_t* wave);
void wavetableRead(std::int16_t* out, int count, const std::int16_t* wave, std::uint32_t mask,
                   std::int32_t step, std::int32_t startIncrement, std::uint32_t& phase);

}  // namespace zorvik
