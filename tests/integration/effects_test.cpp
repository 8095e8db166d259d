// Voice effects and lost frames through the exported interface.
#include <gtest/gtest.h>

#include <cmath>
#include <span>

#include "decode/frame_params.h"
#include "support/decode.h"
#include "support/record.h"
#include "support/signal.h"

namespace zorvik::test {
namespace {

// Switches effects on from the notify routine at a chosen frame.
struct EffectPlan {
    // Compared with the count of frame events seen so far, so 0 acts on the first event. The count
    // starts at 0 and rises, so -1 never matches and gives a run in which applyPlan leaves the
    // record untouched.
    int fromFrame = 0;
    float pitchShift = 0.0f;
    std::uint16_t monotone = 0;
    float monotonePitch = 0.0f;
    std::uint32_t echo = 0;
    // Frame events seen so far. It advances in the copy held beside the record, so a plan passed
    // to decodeWithPlan can be used again and starts from 0.
    int frame = 0;
};

// Finds its plan through the record pointer, so it may only be installed on a record that sits
// inside a RecordWith<EffectPlan>.
std::uint16_t DCMP_STDCALL applyPlan(std::uint32_t, std::uint32_t event, DcmpParamBlock* record) {
    if (event != DCMP_EVENT_FRAME) return 0;
    auto& plan = RecordWith<EffectPlan>::of(record).context;
    // The counter moves on at every frame event but matches once: with fromFrame 20 the 21st event
    // writes the settings. Nothing rewrites them afterwards; later frames keep what the record
    // then holds.
    if (plan.frame++ == plan.fromFrame) {
        record->pitchShift = plan.pitchShift;
        record->monotoneSwitch = plan.monotone;
        record->monotonePitch = plan.monotonePitch;
        dcmpSetVoiceEffects(record, plan.echo);
    }
    return 0;
}

// Runs one whole decode with its own copy of the plan. The status check is an EXPECT because a
// fatal assertion cannot be used in a function that returns a value; after a failure the samples
// so far are still returned.
std::vector<std::int16_t> decodeWithPlan(const Bytes& stream, const EffectPlan& plan, std::uint16_t method = 1) {
    RecordWith<EffectPlan> job{};
    job.context = plan;
    DecodeOptions options;
    options.method = method;
    options.notify = &applyPlan;
    const DecodeResult result = decodeWithRecord(job.record, stream, options);
    EXPECT_EQ(result.status, 0) << result.detail;
    return toSamples(result.bytes);
}

// Identical frames give a constant pitch, so the frame count alone sets the length: the default 40
// frames become 40 * 180 = 7200 samples.
Bytes steady(int voicing, int pitch, int frames = 40) {
    return makeContainer(std::vector<Frame>(frames, makeFrame(voicing, pitch, 40)));
}

// A view, not a copy: `s` must outlive the result, and `from` must not exceed its size.
std::span<const std::int16_t> tail(const std::vector<std::int16_t>& s, std::size_t from) {
    return std::span<const std::int16_t>(s).subspan(from);
}

TEST(PitchEffects, ShiftAndMonotoneActOnVoicedFramesWithinLimits) {
    struct Case {
        int pitchIndex;
        float shift;
        std::uint16_t monotone;
        float monotonePitch;
        double expected;  // Hz; 0 means "pitch of the index times 2^(shift/12), limited"
    };
    // A shift of 12 doubles the pitch and -12 halves it. The last row sets both a shift of 7 and a
    // monotone pitch of 120 Hz and expects 120 Hz, so the monotone pitch wins over the shift.
    const Case cases[] = {
        {40, 12.0f, 0, 0.0f, 0}, {200, 12.0f, 0, 0.0f, 0}, {120, -12.0f, 0, 0.0f, 0},
        {5, -12.0f, 0, 0.0f, 0}, {200, 0.0f, 1, 120.0f, 120.0}, {20, 7.0f, 1, 120.0f, 120.0},
    };
    for (std::uint16_t method : {1, 2, 3}) {
        for (const Case& c : cases) {
            EffectPlan plan;
            plan.pitchShift = c.shift;
            plan.monotone = c.monotone;
            plan.monotonePitch = c.monotonePitch;
            double expected = c.expected;
            if (expected == 0) {
                expected = pitchFromIndex(static_cast<std::uint8_t>(c.pitchIndex)) * std::pow(2.0, c.shift / 12.0);
                // A shifted pitch that leaves 64 to 500 Hz is expected at the nearer limit, not at
                // its computed value.
                expected = std::clamp(expected, 64.0, 500.0);
            }
            const auto samples = decodeWithPlan(steady(15, c.pitchIndex), plan, method);
            // The first 8 frames (1440 samples) are left out so that the measurement sees settled
            // speech; 5760 samples remain. The tolerance is one percent, for example 1.2 Hz at 120
            // Hz.
            EXPECT_NEAR(fundamentalHz(tail(samples, 8 * 180)), expected, 0.01 * expected)
                << "method " << method << " index " << c.pitchIndex << " shift " << c.shift;
        }
    }
}

TEST(PitchEffects, UnvoicedFramesNeverChange) {
    EffectPlan plan;
    plan.pitchShift = 12.0f;
    // The default plan also fires at frame 0 and writes zeros, so both runs go through the same
    // calls and differ in the pitch shift alone.
    EXPECT_EQ(decodeWithPlan(steady(0, 60), plan), decodeWithPlan(steady(0, 60), EffectPlan{}));
    // Starting again from a default plan removes the shift, so the second comparison tests the
    // monotone switch by itself.
    plan = EffectPlan{};
    plan.monotone = 1;
    plan.monotonePitch = 200.0f;
    EXPECT_EQ(decodeWithPlan(steady(0, 60), plan), decodeWithPlan(steady(0, 60), EffectPlan{}));
}

TEST(PitchEffects, SwitchingOnMidStreamChangesOnlyLaterFrames) {
    EffectPlan plan;
    plan.fromFrame = 20;
    plan.pitchShift = 5.0f;
    const auto plain = decodeWithPlan(steady(15, 80), EffectPlan{.fromFrame = -1});
    const auto shifted = decodeWithPlan(steady(15, 80), plan);
    // Must hold before the comparison below, which walks `shifted` by the length of `plain`.
    ASSERT_EQ(plain.size(), shifted.size());
    // The frame announced as 20 is the first shifted one; its block begins at sample 20 * 180.
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 20 * 180, shifted.begin()));
    // Starts at sample 3780, one frame after the first shifted one. Block 20 itself is judged by
    // neither comparison.
    EXPECT_NE(std::vector<std::int16_t>(plain.begin() + 21 * 180, plain.end()),
              std::vector<std::int16_t>(shifted.begin() + 21 * 180, shifted.end()));
}

TEST(Echo, SingleEchoOnMemoryOutputMatchesItsFormula) {
    const Bytes stream = steady(15, 80, 30);
    const auto dry = decodeWithPlan(stream, EffectPlan{.fromFrame = -1});
    EffectPlan plan;
    plan.echo = 3;
    const auto wet = decodeWithPlan(stream, plan);
    ASSERT_EQ(dry.size(), wet.size());
    for (std::size_t t = 0; t < dry.size(); ++t) {
        // The delayed term reads the dry signal, not earlier output, so there is one echo and no
        // feedback. It lies 360 samples, or two frames, back; before that only the gain of 0.99
        // applies. With 1000 now and 500 then, y = 990 + 380 = 1370.
        const double y = 0.99 * dry[t] + (t >= 360 ? 0.76 * dry[t - 360] : 0.0);
        // Fractions are dropped toward zero before limiting, so -1.5 becomes -1. Two dry samples
        // of 30000 give 52500, which is held at 32767.
        const double expected = std::clamp(std::trunc(y), -32768.0, 32767.0);
        ASSERT_EQ(wet[t], expected) << "sample " << t;
    }
}

TEST(Echo, LeavesTheHeaderAloneAndWorksOnEightBitSamples) {
    const Bytes stream = steady(15, 80, 30);
    auto run = [&](std::uint32_t echo, std::uint32_t outputType, std::uint16_t sampleBytes) {
        RecordWith<EffectPlan> job{};
        job.context.echo = echo;
        DecodeOptions options;
        options.notify = &applyPlan;
        options.outputType = outputType;
        options.sampleBytes = sampleBytes;
        const DecodeResult result = decodeWithRecord(job.record, stream, options);
        EXPECT_EQ(result.status, 0);
        return result.bytes;
    };
    const Bytes dryWave = run(0, DCMP_OUT_WAVE_BUFFER, 2), wetWave = run(3, DCMP_OUT_WAVE_BUFFER, 2);
    ASSERT_EQ(dryWave.size(), wetWave.size());
    EXPECT_TRUE(std::equal(dryWave.begin(), dryWave.begin() + 44, wetWave.begin()));
    // Without this check, an echo that did nothing at all would pass the header comparison.
    EXPECT_NE(dryWave, wetWave);

    const Bytes dry8 = run(0, DCMP_OUT_RAW_BUFFER, 1), wet8 = run(3, DCMP_OUT_RAW_BUFFER, 1);
    ASSERT_EQ(dry8.size(), 30u * 180u);
    ASSERT_EQ(dry8.size(), wet8.size());
    for (std::size_t t = 0; t < dry8.size(); ++t) {
        // Turns an unsigned byte into the 16-bit value it stands for: 128 is silence and gives 0,
        // 200 gives 72 * 256 = 18432.
        auto value = [&](std::size_t i) { return (int(dry8[i]) - 128) * 256.0; };
        const double y = std::clamp(std::trunc(0.99 * value(t) + (t >= 360 ? 0.76 * value(t - 360) : 0.0)), -32768.0,
                                    32767.0);
        // The shift rounds down, also for negative values. A steady byte of 200 before the echo
        // sets in gives 18247, shifted to 71, hence 199. The limits on y keep the sum within 0 to
        // 255.
        ASSERT_EQ(wet8[t], static_cast<std::uint8_t>((static_cast<int>(y) >> 8) + 128)) << "sample " << t;
    }
}

TEST(LostFrames, EachIncrementalRunStartsWithOneSubstituteFrame) {
    const Bytes stream = steady(15, 80, 10);
    Bytes out(1 << 16);
    DcmpParamBlock record = makeRecord();
    record.inputType = DCMP_IN_CONTAINER_BUFFER;
    record.inputSource = addressOf(stream.data());
    record.inputLength = static_cast<std::uint32_t>(stream.size());
    record.outputType = DCMP_OUT_RAW_BUFFER;
    record.outputTarget = addressOf(out.data());
    record.outputCapacity = static_cast<std::uint32_t>(out.size());
    record.synthesisMethod = 1;
    ASSERT_EQ(dcmpQelInit(&record), 0);
    ASSERT_EQ(dcmpQelConvert(&record), 0);
    EXPECT_EQ(record.outputCount, 10u * 360u);
    // The input is used up: a run with the flag set still gives one block.
    ASSERT_EQ(dcmpIndicateLostFrame(&record, 1), 0);
    for (int run = 0; run < 3; ++run) {
        // Clearing the count makes the next figure that of one run, and puts its block at the
        // start of `out`, where the check below reads it.
        record.outputCount = 0;
        ASSERT_EQ(dcmpQelConvert(&record), 0);
        EXPECT_EQ(record.outputCount, 360u) << "run " << run;
        // The first substitute block is checked for its length alone; the following two must be
        // exact silence.
        if (run > 0) {
            const auto samples = toSamples(Bytes(out.begin(), out.begin() + 360));
            EXPECT_EQ(rms(samples), 0.0) << "run " << run;
        }
    }
    record.outputCount = 0;
    EXPECT_EQ(dcmpQelFree(&record), 0);
}

TEST(LostFrames, InterfaceChecksItsArguments) {
    EXPECT_EQ(dcmpIndicateLostFrame(nullptr, 1), DCMP_E_NO_RECORD);
    DcmpParamBlock record = makeRecord();
    // This record has been through no set-up call, which the lost-frame call reports by status.
    // The effects call below answers 0 for the same record and even for a null one, so its result
    // does not show that an effect was taken.
    EXPECT_EQ(dcmpIndicateLostFrame(&record, 1), DCMP_E_INSTANCE_TAG);
    EXPECT_EQ(dcmpSetVoiceEffects(nullptr, 1), 0);
    EXPECT_EQ(dcmpSetVoiceEffects(&record, 9), 0);
}

}  // namespace
}  // namespace zorvik::test
