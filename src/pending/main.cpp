// TEMPORARY STAND-INS for functions that other engineers own, so that the
// frame loop, the decoder core and the conversion calls link and can be
// tested. None of them does the real work; the lead deletes this file when
// the real code is merged.
#include "instance/effects.h"
#include "instance/instance.h"
#include "instance/speed_control.h"
#include "synth/synth_state.h"

namespace zorvik {

namespace {
// Returned by stand-ins that stand for a whole operation: "not available".
constexpr std::uint16_t kNotAvailable = 0xFFFF;
}  // namespace

// Stand-in: set-up is not on this branch.
std::uint16_t setUp(DcmpParamBlock* record, std::uint16_t) {
    if (record != nullptr) record->detail = kNotAvailable;
    return kNotAvailable;
}

// Stand-in: tear-down is not on this branch.
std::uint16_t tearDown(DcmpParamBlock*) { return kNotAvailable; }

// Stand-in: no voice effect is applied.
void applyVoiceEffect(DcmpParamBlock*, std::uint8_t*, std::uint32_t) {}

// Stand-ins: the stage states stay zero-filled.
void initOscillatorState(OscillatorState&) {}
// Stand-in: builds no noise tables (the bank stays empty); reports success
// so that core construction can be exercised.
bool initNoiseBank(NoiseBank&) { return true; }

// Stand-in for synthesis: a block of silence with the real block geometry
// (r = repeat count x time scale; 180 r samples, made even; the previous
// geometry when r is out of range), so that counts and positions can be tested.
std::uint16_t synthGate(DecoderCore& core) {
    if (core.codecId != kCodec8k) return DCMP_E_CODEC_FRAME;
    DriverState& state = driver(core);
    if (const std::uint16_t samples = blockSamplesFor(core.repeatCount, core.timeScale); samples != 0) {
        state.blockLength = static_cast<std::int16_t>(samples);
    }
    core.blockLength = static_cast<std::uint16_t>(state.blockLength);
    for (int i = 0; i < state.blockLength; ++i) core.outputPosition[i] = 0;
    return 0;
}

}  // namespace zorvik
