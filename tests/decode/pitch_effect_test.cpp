/*
 * Checks the voice effects applied to a decoded pitch: a shift in semitones or a fixed monotone
 * pitch, limited to 64 to 500 Hz and skipped for unvoiced frames. Most cases set the core by hand;
 * the lost-frame test runs decodeFrameParams first, as the effect works on its results.
 */
#include <gtest/gtest.h>

#include "decode/pitch_effect.h"
#include "support/synth_core.h"

namespace zorvik {
namespace {

// A shift of n semitones multiplies the pitch by 2 to the power n/12, so 7 turns 100 Hz into
// 149.83 Hz. A switch of exactly 1 replaces the pitch by monotonePitch and ignores the shift; a
// voicing of zero, of either sign, leaves the pitch alone.
struct PitchCase {
    const char* name;
    std::uint16_t monotoneSwitch;
    float shift;
    float monotonePitch;
    float voicing;
    float pitch;
    float expected;
};

TEST(ApplyPitchEffect, Cases) {
    const PitchCase cases[] = {
        {"up an octave", 0, 12.0f, 0.0f, 1.0f, 100.0f, 200.0f},
        {"up an octave, limited", 0, 12.0f, 0.0f, 1.0f, 300.0f, 500.0f},
        {"down an octave, limited", 0, -12.0f, 0.0f, 1.0f, 100.0f, 64.0f},
        {"a fifth up, partly voiced", 0, 7.0f, 0.0f, 0.2f, 100.0f, 149.830704f},
        {"no shift", 0, 0.0f, 0.0f, 1.0f, 137.0f, 137.0f},
        {"negative zero shift", 0, -0.0f, 0.0f, 1.0f, 137.0f, 137.0f},
        {"monotone", 1, 5.0f, 120.0f, 1.0f, 300.0f, 120.0f},
        {"monotone at zero", 1, 0.0f, 0.0f, 1.0f, 300.0f, 64.0f},
        {"monotone switch other than 1 is off", 2, 0.0f, 120.0f, 1.0f, 300.0f, 300.0f},
        {"unvoiced keeps its pitch", 0, 12.0f, 0.0f, 0.0f, 100.0f, 100.0f},
        {"unvoiced keeps its pitch, monotone", 1, 0.0f, 120.0f, 0.0f, 100.0f, 100.0f},
        {"negative zero voicing keeps its pitch", 1, 12.0f, 120.0f, -0.0f, 100.0f, 100.0f},
    };
    for (const PitchCase& c : cases) {
        // A new core for each case keeps settings from leaking into the next.
        auto t = test::makeTestCore(1);
        DecoderCore& core = t->core;
        core.monotoneSwitch = c.monotoneSwitch;
        core.pitchShift = c.shift;
        core.monotonePitch = c.monotonePitch;
        core.voicingFraction = c.voicing;
        core.pitchFrequency = c.pitch;
        applyPitchEffect(core);
        EXPECT_FLOAT_EQ(core.pitchFrequency, c.expected) << c.name;
    }
}

TEST(ApplyPitchEffect, LostFrameIsNeverMoved) {
    auto t = test::makeTestCore(1);
    DecoderCore& core = t->core;
    core.lostFrame = 1;
    core.fields[0] = 15;  // voiced fields, but the frame is lost
    core.fields[1] = 100;
    ASSERT_EQ(decodeFrameParams(core), 0);
    const float pitch = core.pitchFrequency;
    // Both effects are armed after decoding, so either one acting on the lost frame would move the
    // pitch.
    core.pitchShift = 12.0f;
    core.monotoneSwitch = 1;
    core.monotonePitch = 300.0f;
    applyPitchEffect(core);
    EXPECT_EQ(core.pitchFrequency, pitch);
}

TEST(CheckPitchMapping, RefusesAnyRecord) {
    auto t = test::makeTestCore(1);
    EXPECT_EQ(checkPitchMapping(t->core), 0);
    // Even a zeroed record is refused: its presence counts, not its contents.
    DcmpPitchMapping mapping{};
    t->core.pitchMapping = &mapping;
    EXPECT_EQ(checkPitchMapping(t->core), DCMP_E_PITCH_MAPPING);
}

}  // namespace
}  // namespace zorvik
