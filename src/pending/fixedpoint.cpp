// Temporary stand-ins for stage set-up functions that other branches provide;
// they let the synthesis test fixture link. They do no real work: the states
// stay zero-filled and the noise bank reports that it has no tables.
#include "decode/frame_params.h"
#include "synth/lpc.h"
#include "synth/noise.h"
#include "synth/oscillator_bank.h"

namespace zorvik {

void initIndexRecord(IndexRecord&) {}
void initEnvelopeState(EnvelopeState&) {}
void initOscillatorState(OscillatorState&) {}
bool initNoiseBank(NoiseBank&) { return false; }

}  // namespace zorvik
