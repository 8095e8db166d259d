// Inputs of every synthesis stage for each frame of the speech-like stream,
// taken from a real decode of it, so that a stage can be timed alone on the
// frames it meets in speech while its own state evolves as in a decode.
#pragma once

#include <cstdint>
#include <vector>

#include "support/frames.h"
#include "support/synth_core.h"

namespace zorvik::bench {

struct FrameInputs {
    float lsf[10];                    // decoded line spectral frequencies, Hz
    float lpc[10];                    // current predictor coefficients
    float pitchFrequency;             // Hz
    float pitchPeriod;                // samples
    float voicingFraction;
    std::int16_t voicingIndex;
    float frameGain;                  // linear per-harmonic gain (the driver's)
    std::uint16_t harmonicCount;      // K1
    std::uint16_t voicedCount;        // K2
    std::uint16_t signalShift;
    float amplitude[kMaxHarmonics];        // before shaping
    float shapedAmplitude[kMaxHarmonics];  // after shaping
    std::int16_t mantissa[kMaxHarmonics];  // method 3 amplitude mantissas
    std::uint16_t exponent;
    float subframeLpc[kSubframes][kLpcOrder];
    std::int16_t subframeMantissa[kSubframes][kLpcOrder];
    std::uint16_t subframeExponent[kSubframes];
    float excitation[kNominalFrameLength];          // method 1 filter input
    std::int16_t excitation16[kNominalFrameLength];  // methods 2 and 3 filter input
};

// A core of the given method that has decoded and synthesised the stream's
// first frame: block geometry, window and stage states are those of a decode.
// Null when synthesis is not available.
std::unique_ptr<test::TestCore> startedCore(std::uint16_t method);

// Decodes `count` frames of the speech-like stream with `method` and records
// what each stage received. Empty when synthesis is not available.
std::vector<FrameInputs> captureFrameInputs(std::uint16_t method, int count);

// Decodes one frame's fields into the core (parameters, pitch effect,
// synthesis); 0 on success.
std::uint16_t decodeFields(test::TestCore& t, const test::Frame& frame);

// Write parts of a frame's stage inputs into a started core the way the
// driver would, without touching the stages' own state. Each stage benchmark
// loads only what its stage reads, so the copies stay small beside the stage.
void loadFrameScalars(test::TestCore& t, const FrameInputs& in);      // pitch, voicing, gain, counts, shift
void loadShapedAmplitudes(test::TestCore& t, const FrameInputs& in);
void loadMantissas(test::TestCore& t, const FrameInputs& in);         // rolls current into previous first
void loadFloatFilterInput(test::TestCore& t, const FrameInputs& in);  // subframe sets and excitation
void loadFixedFilterInput(test::TestCore& t, const FrameInputs& in);

}  // namespace zorvik::bench
