// The frame gain: the decoder's output power for a gain of 1 is predicted
// from the frame's quantised envelope, pitch and voicing, and the gain index
// is the one that brings that power to the input's.
#pragma once

#include <cstdint>

#include "decoder_rules.h"

namespace zorvik::enc {

// Output power (mean square, 16-bit units) that the decoder's default
// synthesis produces for this envelope, pitch and voicing at a linear
// gain of 1.
double decodedPowerAtUnitGain(const float lsfHz[kOrder], float decodedPitchHz, int voicing);

// log10 of the gain that makes the decoder's output power `targetPower`
// for a frame of this voicing index.
float gainForPower(double targetPower, double powerAtUnitGain, int voicing);

}  // namespace zorvik::enc
