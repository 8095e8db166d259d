// Per-instance synthesis state, allocated once with the decoder core.
#pragma once

#include <cstdint>

#include "decode/frame_params.h"
#include "synth/fixed_harmonic.h"
#include "synth/lpc.h"
#include "synth/noise.h"
#include "synth/oscillator_bank.h"
#include "synth/period_wave.h"
#include "synth/shaping.h"
#include "synth/synth_driver.h"
#include "synth/synth_filter.h"

namespace zorvik {

// The buffers of the driver, the envelope, the oscillator bank, the noise and
// the filters: one allocation.
struct SynthBuffers {
    DriverState driver;
    EnvelopeState envelope;
    ShapingScratch shaping;
    OscillatorState oscillator;
    NoiseState noise;
    FilterState filter;
    std::int16_t oldVoiced16[kMaxBlock];   // methods 2 and 3 voiced segments
    std::int16_t newVoiced16[kMaxBlock];
};

struct SynthState {
    IndexRecord* index;
    SynthBuffers* buffers;
    NoiseBank* noiseBank;
    WaveSynthState* wave;
    FixedHarmonicState* fixed;
};

}  // namespace zorvik
