/*
 * Builds a ready-to-run decoder core: stream settings first, then links to the storage held by the
 * same TestCore, then the stages' init functions. Tests may still change fields such as the repeat
 * count or time scale before decoding.
 */
#include "support/synth_core.h"

namespace zorvik::test {

std::unique_ptr<TestCore> makeTestCore(std::uint16_t method) {
    auto t = std::make_unique<TestCore>();
    t->buffers = std::make_unique<SynthBuffers>();
    DecoderCore& c = t->core;
    c.stream.codecId = kCodec8k;
    c.stream.samplesPerFrame = 180;
    c.stream.inputSampleRate = c.stream.outputSampleRate = 8000;
    c.stream.bytesPerSample = 2;
    c.stream.streamGain = 1.0f;
    c.synthesisMethod = method;
    c.mode = kModeDecode;
    c.stream.channels = 1;
    c.fieldCount = kFieldCount;
    c.frameBits = kFrameBits;
    c.bitRate = 2400;
    c.timeScale = 1.0f;
    c.repeatCount = 1;
    // This and the pointers below lead into the heap object: handing on the unique_ptr keeps them
    // valid, moving the TestCore itself would not.
    c.params = &t->params;
    c.sampleRate = 8000.0f;
    c.prevLostFrame = 1;
    c.nominalFrameLength = kNominalFrameLength;
    c.scratch8 = t->scratch8;
    c.outputPosition = t->output;
    c.synth = &t->synth;
    t->synth.index = &t->index;
    t->synth.buffers = t->buffers.get();
    t->synth.noiseBank = &t->noiseBank;
    t->synth.wave = &t->wave;
    t->synth.fixed = &t->fixed;
    initIndexRecord(t->index);
    initEnvelopeState(t->buffers->envelope);
    initOscillatorState(t->buffers->oscillator);
    initNoiseBank(t->noiseBank);
    initWaveSynthState(t->wave, 8000.0f);
    initFixedHarmonicState(t->fixed);
    c.coreBuilt = 1;
    return t;
}

}  // namespace zorvik::test
