// Method 2 voiced excitation: one period table per frame from a 32-point
// fixed-point FFT, played by an interpolating wavetable oscillator.
#pragma once

#include <cstdint>

namespace zorvik {

struct DecoderCore;

struct WaveSynthState {
    std::int16_t waveA[68];         // period table: [0]=s63, [1..64]=s0..s63, [65..67]=s0..s2
    std::int16_t waveB[68];         // the two buffers alternate frame by frame
    std::int16_t* oldWave;          // previous frame's table
    std::int16_t* newWave;          // current frame's table
    float prevRatio;                // pitch / sample rate of the previous frame; 0 after unvoiced
    std::uint32_t phase;            // bits 16..21 table position, 0..15 fraction
    float sweepThreshold;           // 40 / (0.03 * rate^2)
    std::uint16_t phaseOffsets[31]; // 1/1024 turn
    float prevVoicing;              // voicing fraction of the previous frame
    float amplitudeScratch[31];     // first harmonic amplitudes of the frame
    std::uint32_t randomState;      // phase-offset generator, per instance (starts at 1)
};

// Phase increments of one segment, in 1/65536 of a table position per sample:
// the phase after i samples is phase0 + i*start + i*i*step.
struct WaveIncrements {
    std::int32_t start;
    std::int32_t step;
};

// Zero state, buffers A and B as old and new wave, the sweep threshold for
// the sample rate, and the phase-offset generator at its start value 1.
void initWaveSynthState(WaveSynthState& state, float sampleRate);
// The increments of the old and the new segment of a block of blockLength
// samples whose pitch moves from prevRatio to ratio (cycles per sample): a
// sweep from the old pitch for both when the change is within the threshold,
// otherwise each segment at its own pitch.
void segmentIncrements(float prevRatio, float ratio, int blockLength, float sweepThreshold,
                       WaveIncrements& oldSegment, WaveIncrements& newSegment);
void periodWaveSynth(DecoderCore& core);
// Writes the period table of `count` (<= 31) harmonics into wave (68 entries
// with guards); pre-emphasises the amplitudes in place.
void buildPeriodWave(float* amplitudes, int count, const std::uint16_t* phaseOffsets, std::int16_t* wave);
// Plays count samples of a period table with cubic B-spline interpolation;
// phase advances by startIncrement + (2i+1)*step after sample i.
void wavetableRead(std::int16_t* out, int count, const std::int16_t* wave, std::uint32_t mask,
                   std::int32_t step, std::int32_t startIncrement, std::uint32_t& phase);

// True when this build and the processor offer the AVX2 builds of the table
// build and the read, which the stage then uses; both builds give the same
// values.
bool periodWaveHasAvx2();
// While true, the baseline builds run even where AVX2 is offered. For tests;
// not meant to be changed while a decode runs.
void forceBaselinePeriodWave(bool force);

}  // namespace zorvik
