// The inner loops of the method-1 oscillator bank: sinusoids from the sine
// table added to a block, with the phase and amplitude recurrences of each
// oscillator taken exactly as written (double phase, float amplitude).
#pragma once

namespace zorvik {

// One harmonic's oscillator over a block or a segment: phase in sine-table
// steps, its increment per sample, the chirp coefficient of a glide (0 for a
// fixed frequency), and the amplitude with its step per sample.
struct Oscillator {
    double theta;
    float increment;
    float chirp;
    float amplitude;
    float amplitudeStep;
};

// out[n] += amplitude_n * sine[index(theta_n + square_n * chirp)] for every
// oscillator, n = 0 .. count - 1, the terms of a sample added in oscillator
// order. glide: the chirp term and the amplitude steps are taken (otherwise
// both are left out). count <= 900.
void addOscillators(float* out, int count, const Oscillator* osc, int oscillators, bool glide);

// The same, one sample and one oscillator after the other: the reference
// that addOscillators must match to the last bit.
void addOscillatorsInOrder(float* out, int count, const Oscillator* osc, int oscillators, bool glide);

// The lanes run in 256-bit vectors where the processor has AVX2 (decided
// once per process). Tests turn this off to run the baseline version, or
// back on where the processor allows; both give the same bits.
void useAvx2OscillatorKernel(bool allowed);

// True when theta_0 + n * increment is exact in double for n = 0 .. count
// (then the recurrence theta += increment reaches exactly these values) and
// every phase of the block truncates to 32 bits.
bool closedFormPhases(const Oscillator& osc, int count);

}  // namespace zorvik
