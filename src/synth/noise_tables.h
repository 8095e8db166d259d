// The sixteen band-limited noise tables and the method-2 divisors.
#pragma once

#include <array>
#include <cstdint>

#include "synth/noise.h"

namespace zorvik {

struct NoiseTableSet {
    std::int16_t samples[kNoiseTables][kNoiseTableLength];
};

// Built on first use, once per process (thread-safe); never released.
const NoiseTableSet& noiseTableSet();

// Target RMS of table v as generated (table 15 is silent).
float noiseTableTargetRms(int table);

// Method-2 scale divisor per table.
extern const std::array<float, kNoiseTables> noiseDivisorTable;

}  // namespace zorvik
