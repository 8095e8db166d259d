// TEMPORARY STAND-INS for stages owned by other branches, so that the
// synthesis driver, noise and oscillator stages link and their tests run.
// None of them does the real work: each leaves its outputs as zeros (or
// untouched). Delete this file when the real stages are merged.
#include "instance/core.h"

namespace zorvik {

void initIndexRecord(IndexRecord& record) { record = IndexRecord{}; }
void initEnvelopeState(EnvelopeState& state) { state = EnvelopeState{}; }
void initWaveSynthState(WaveSynthState& state, float) { state = WaveSynthState{}; }
void initFixedHarmonicState(FixedHarmonicState& state) { state = FixedHarmonicState{}; }

// Stand-in: no coefficients (all zero), so shaping and filtering do nothing.
void lsfToLpc(const float*, float lpc[kLpcOrder]) {
    for (int i = 0; i < kLpcOrder; ++i) lpc[i] = 0.0f;
}
void interpolateSubframeLpc(DecoderCore& core) { buffers(core).envelope = EnvelopeState{}; }
void toBlockFixed(const float*, int count, std::int16_t* mantissas, std::uint16_t* exponent) {
    for (int i = 0; i < count; ++i) mantissas[i] = 0;
    *exponent = 31;
}
// Stand-in: amplitudes left unshaped.
void shapeHarmonicAmplitudes(const float*, float, float, int, float*, DecoderCore&) {}
// Stand-ins: no PCM is written.
void synthFilter(DecoderCore&) {}
void synthFilterFixed(DecoderCore&) {}
void periodWaveSynth(DecoderCore&) {}
void fixedHarmonicSynth(DecoderCore&) {}

}  // namespace zorvik
