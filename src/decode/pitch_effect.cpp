#include "decode/pitch_effect.h"

#include <cmath>

#include "instance/core.h"
#include "math/rounded_math.h"

namespace zorvik {
namespace {

constexpr double kSemitone = 1.059463094359295;  // 2^(1/12)
constexpr float kLowestPitch = 64.0f;                  // Hz
constexpr float kHighestPitch = 500.0f;                // Hz

}  // namespace

std::uint16_t checkPitchMapping(const DecoderCore& core) {
    return core.pitchMapping != nullptr ? DCMP_E_PITCH_MAPPING : 0;
}

void applyPitchEffect(DecoderCore& core) {
    const bool monotone = core.monotoneSwitch == 1;
    if (!monotone && core.pitchShift == 0.0f) return;  // also true for -0.0
    if (!(core.voicingFraction > 0.0f)) return;        // unvoiced and lost frames keep their pitch

    float pitch;
    if (monotone) {
        pitch = core.monotonePitch;
    } else {
        // Rounded once from the exact product: what extended precision aims
        // at, without depending on the width of long double.
        pitch = roundedScaledPow(core.pitchFrequency, kSemitone, core.pitchShift);
    }
    if (!(pitch >= kLowestPitch)) pitch = kLowestPitch;  // NaN lands here as well
    if (pitch > kHighestPitch) pitch = kHighestPitch;
    core.pitchFrequency = pitch;
}

}  // namespace zorvik
