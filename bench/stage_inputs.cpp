/*
 * Decodes the generated stream frame by frame, copies out what the synthesis stages work on, and
 * writes chosen parts of such a snapshot back into another core. Capture and start-up both go
 * through decodeFields, so a started core has passed through the same steps as the one the
 * snapshots came from. A snapshot holds plain values and no pointers, so it outlives its core. The
 * loaders check nothing: they expect a core that has already decoded a frame, with the method the
 * snapshot was captured with.
 */
#include "stage_inputs.h"

#include <algorithm>
#include <cstring>

#include "decode/pitch_effect.h"
#include "speech_stream.h"

namespace zorvik::bench {

std::uint16_t decodeFields(test::TestCore& t, const test::Frame& frame) {
    std::copy(frame.begin(), frame.end(), t.core.fields);
    // The steps build on each other and stop at the first non-zero status, which goes back to the
    // caller. The pitch effect is applied only after the mapping check has passed, and before
    // synthesis. After a failure the core already holds the new fields, so it is no longer in its
    // earlier state.
    if (const std::uint16_t s = decodeFrameParams(t.core); s != 0) return s;
    if (const std::uint16_t s = checkPitchMapping(t.core); s != 0) return s;
    applyPitchEffect(t.core);
    return synthFrame(t.core);
}

std::unique_ptr<test::TestCore> startedCore(std::uint16_t method) {
    auto t = test::makeTestCore(method);
    // A failure of the first frame gives null, and the core is released on return.
    if (decodeFields(*t, speechLikeFrames(1)[0]) != 0) return nullptr;
    return t;
}

std::vector<FrameInputs> captureFrameInputs(std::uint16_t method, int count) {
    std::vector<FrameInputs> inputs;
    auto t = test::makeTestCore(method);
    SynthBuffers& buf = *t->buffers;
    for (const test::Frame& frame : speechLikeFrames(count)) {
        // The excitation arrays of a snapshot have room for exactly the nominal block length, so a
        // frame of another length can't be stored. One such frame or one failed decode discards
        // the whole capture, so callers need only test for an empty result.
        if (decodeFields(*t, frame) != 0 || buf.driver.blockLength != kNominalFrameLength) return {};
        const DecoderCore& c = t->core;
        FrameInputs in{};
        std::memcpy(in.lsf, c.params->lsf, sizeof in.lsf);
        std::memcpy(in.lpc, c.params->lpc, sizeof in.lpc);
        in.pitchFrequency = c.pitchFrequency;
        in.pitchPeriod = buf.driver.pitchPeriod;
        in.voicingFraction = c.voicingFraction;
        in.voicingIndex = c.voicingIndex;
        in.frameGain = c.frameGain;
        in.harmonicCount = c.harmonicCount;
        in.voicedCount = c.voicedHarmonicCount;
        in.signalShift = buf.driver.signalShift;
        // Before shaping every voiced harmonic has the frame's gain (scaled
        // by 2.4 in the fixed-point methods).
        const float level = method == 1 ? c.frameGain : 2.4f * c.frameGain;
        // The unshaped amplitudes are rebuilt here because the driver's array already holds the
        // shaped ones after synthesis. With a gain of 100 and 3 voiced harmonics, elements 0 to 2
        // become 100 for method 1 or 240 for methods 2 and 3, and the rest 0.
        for (int k = 0; k < kMaxHarmonics; ++k) in.amplitude[k] = k < in.voicedCount ? level : 0.0f;
        std::memcpy(in.shapedAmplitude, buf.driver.harmonicAmplitude, sizeof in.shapedAmplitude);
        std::memcpy(in.mantissa, t->fixed.mantissa, sizeof in.mantissa);
        in.exponent = t->fixed.exponent;
        std::memcpy(in.subframeLpc, buf.envelope.subframeLpc, sizeof in.subframeLpc);
        std::memcpy(in.subframeMantissa, buf.envelope.subframeMantissa, sizeof in.subframeMantissa);
        std::memcpy(in.subframeExponent, buf.envelope.subframeExponent, sizeof in.subframeExponent);
        std::memcpy(in.excitation, buf.oscillator.excitation, sizeof in.excitation);
        std::memcpy(in.excitation16, buf.filter.excitation16, sizeof in.excitation16);
        inputs.push_back(in);
    }
    return inputs;
}

void loadFrameScalars(test::TestCore& t, const FrameInputs& in) {
    DecoderCore& c = t.core;
    c.pitchFrequency = in.pitchFrequency;
    c.voicingFraction = in.voicingFraction;
    c.voicingIndex = in.voicingIndex;
    c.frameGain = in.frameGain;
    c.harmonicCount = in.harmonicCount;
    c.voicedHarmonicCount = in.voicedCount;
    // The pitch period and the shift live with the driver and not in the core. The block length
    // isn't loaded: it stays as the first frame set it.
    t.buffers->driver.pitchPeriod = in.pitchPeriod;
    t.buffers->driver.signalShift = in.signalShift;
}

void loadShapedAmplitudes(test::TestCore& t, const FrameInputs& in) {
    std::memcpy(t.buffers->driver.harmonicAmplitude, in.shapedAmplitude, sizeof in.shapedAmplitude);
}

void loadMantissas(test::TestCore& t, const FrameInputs& in) {
    FixedHarmonicState& f = t.fixed;
    // The roll comes before the copy. With A in the core and B loaded, previous becomes A and
    // current B; in the other order both would be B.
    std::memcpy(f.prevMantissa, f.mantissa, sizeof f.mantissa);
    f.prevExponent = f.exponent;
    std::memcpy(f.mantissa, in.mantissa, sizeof f.mantissa);
    f.exponent = in.exponent;
}

void loadFloatFilterInput(test::TestCore& t, const FrameInputs& in) {
    SynthBuffers& buf = *t.buffers;
    std::memcpy(buf.envelope.subframeLpc, in.subframeLpc, sizeof in.subframeLpc);
    std::memcpy(buf.oscillator.excitation, in.excitation, sizeof in.excitation);
}

void loadFixedFilterInput(test::TestCore& t, const FrameInputs& in) {
    SynthBuffers& buf = *t.buffers;
    std::memcpy(buf.envelope.subframeMantissa, in.subframeMantissa, sizeof in.subframeMantissa);
    std::memcpy(buf.envelope.subframeExponent, in.subframeExponent, sizeof in.subframeExponent);
    std::memcpy(buf.filter.excitation16, in.excitation16, sizeof in.excitation16);
    // The shift belongs to the same frame as the 16-bit excitation, so the two are loaded
    // together.
    t.buffers->driver.signalShift = in.signalShift;
}

}  // namespace zorvik::bench
