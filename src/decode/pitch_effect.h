// Pitch voice effects (semitone shift, monotone) on voiced frames.
#pragma once

#include <cstdint>

namespace zorvik {

struct DecoderCore;

std::uint16_t checkPitchMapping(const DecoderCore& core);
void applyPitchEffect(DecoderCore& core);

}  // namespace zorvik
