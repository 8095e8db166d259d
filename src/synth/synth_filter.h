// The 10th-order all-pole synthesis filter over five subframes, writing
// 16-bit PCM: floating point (method 1) and fixed point (methods 2 and 3).
#pragma once

#include <cstdint>

#include "synth/synth_driver.h"

namespace zorvik {

struct DecoderCore;

struct FilterState {
    float floatMemory[10];              // y[L-10..L-1] of the previous block (method 1)
    std::int16_t fixedMemory[10];       // the same at unit scale (methods 2 and 3)
    std::int16_t excitation16[kMaxBlock];  // methods 2 and 3 excitation
};

void synthFilter(DecoderCore& core);
void synthFilterFixed(DecoderCore& core);
// Lets tests run the baseline build of the fixed-point filter on a machine
// with AVX2 (false), or the AVX2 build again where there is one (true).
void useAvx2SynthFilter(bool allowed);

}  // namespace zorvik
