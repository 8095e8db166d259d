/*
 * Checks how the indices of one frame become synthesis parameters, from the table lookups up to
 * decodeFrameParams. The lower tests pin decodeLsf, which sums one step per row and then repairs
 * the top frequencies, and the pitch and gain tables. The upper ones fill core.fields through
 * setFields, decode, and read the results from the core and its index record. The last test
 * depends on its order of calls, because prevLostFrame, the previous frequencies and the filter
 * memory carry over from one decode to the next.
 */
#include <gtest/gtest.h>

#include <array>

#include "decode/frame_params.h"
#include "decode/frame_tables.h"
#include "support/synth_core.h"

namespace zorvik {
namespace {

using test::makeTestCore;

void expectLsf(const float* actual, const std::array<float, 10>& expected) {
    // The comparison is exact, so a change in the order of the float additions can fail it; the
    // label counts from L1 while k counts from 0.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(actual[k], expected[k]) << "L" << k + 1;
}

TEST(DecodeLsf, AllZeroIndicesAddTheFirstStepOfEveryRow) {
    const std::int16_t indices[10] = {};
    float lsf[10];
    decodeLsf(indices, lsf);
    expectLsf(lsf, {80.805481f, 123.231277f, 203.569092f, 306.902405f, 402.689758f, 495.546204f, 660.212097f,
                    783.185608f, 955.628174f, 1064.29504f});
}

TEST(DecodeLsf, AllMaximumIndicesAreRepairedFromTheTop) {
    // Rows 0 and 6 to 9 hold eight steps and rows 1 to 5 hold sixteen, so 7 and 15 are the highest
    // indices in use.
    const std::int16_t indices[10] = {7, 15, 15, 15, 15, 15, 7, 7, 7, 7};
    float lsf[10];
    decodeLsf(indices, lsf);
    // L1..L4 keep their cumulative values; L5..L10 are pulled down 40 Hz apart.
    expectLsf(lsf, {566.941467f, 1271.87805f, 2249.69336f, 3285.63818f, 3700.0f, 3740.0f, 3780.0f, 3820.0f,
                    3860.0f, 3900.0f});
}

TEST(DecodeLsf, RepairStopsAtTheFirstFrequencyFarEnoughBelow) {
    struct Case {
        std::int16_t indices[10];
        int repaired;  // how many frequencies from the top are moved
    } cases[] = {
        {{7, 12, 12, 12, 0, 0, 0, 0, 7, 7}, 2},  // L9 3952.9 -> 3860, L8 2805.9 stays
        {{7, 12, 12, 12, 0, 0, 0, 0, 3, 7}, 1},  // L10 4015.6 -> 3900, L9 3259.8 stays
        {{7, 10, 10, 10, 0, 0, 0, 0, 0, 7}, 0},  // L10 3402.6: no repair
    };
    // Each case puts the end of the repair at another place. In the first, L10 goes to 3900 and L9
    // to 3860, and L8 at 2805.9 already lies below the next limit of 3820, so the walk down ends
    // there.
    for (const Case& c : cases) {
        float cumulative[10];
        // Rebuilds the running sum without the repair, as the reference for the frequencies that
        // must stay untouched.
        cumulative[0] = lsfDeltaTable[0][c.indices[0]];
        for (int k = 1; k < 10; ++k) cumulative[k] = cumulative[k - 1] + lsfDeltaTable[k][c.indices[k]];
        float lsf[10];
        decodeLsf(c.indices, lsf);
        for (int k = 0; k < 10; ++k) {
            const int fromTop = 9 - k;
            // fromTop is 0 for L10, so with two repaired the expected values are 3900 for L10,
            // 3860 for L9 and the plain sum from L8 down.
            const float expected = fromTop < c.repaired ? 3900.0f - 40.0f * static_cast<float>(fromTop) : cumulative[k];
            EXPECT_FLOAT_EQ(lsf[k], expected) << "repaired " << c.repaired << ", L" << k + 1;
        }
    }
}

TEST(PitchFromIndex, EndsAndMiddle) {
    // The index steps the period evenly, not the frequency: at 8000 samples a second, 64 Hz is 125
    // samples and 500 Hz is 16, which gives the span of 109 used below.
    EXPECT_EQ(pitchFromIndex(0), 64.0f);
    EXPECT_EQ(pitchFromIndex(255), 500.0f);
    // Period 125 - 128 x 109/255 = 70.28628 samples.
    EXPECT_EQ(pitchFromIndex(128), 113.820229f);
}

TEST(Tables, EndsAndShape) {
    EXPECT_FLOAT_EQ(gainTable[0], -0.3537996f);
    EXPECT_FLOAT_EQ(gainTable[63], 3.0357473f);
    for (int i = 1; i < kGainLevels; ++i) EXPECT_LT(gainTable[i - 1], gainTable[i]) << i;
    EXPECT_FLOAT_EQ(voicingTable[1], 0.06666667f);
    EXPECT_FLOAT_EQ(voicingTable[14], 0.93333334f);
    EXPECT_FLOAT_EQ(voicingTable[15], 1.0f);
    // These rows use eight steps; the rest of the row is zero padding, which would add nothing to
    // the running sum.
    for (int row : {0, 6, 7, 8, 9}) {
        for (int i = 8; i < kLsfRowLength; ++i) EXPECT_EQ(lsfDeltaTable[row][i], 0.0f) << row << "," << i;
    }
}

// Writes the field order the decoder reads: voicing, pitch, gain, then the ten frequency indices
// from element 3 on.
void setFields(DecoderCore& core, int voicing, int pitch, int gain, const std::array<std::uint8_t, 10>& lsf) {
    core.fields[0] = static_cast<std::uint8_t>(voicing);
    core.fields[1] = static_cast<std::uint8_t>(pitch);
    core.fields[2] = static_cast<std::uint8_t>(gain);
    for (int k = 0; k < 10; ++k) core.fields[3 + k] = lsf[k];
}

TEST(DecodeFrameParams, FieldsBecomeParameters) {
    auto t = makeTestCore(1);
    DecoderCore& core = t->core;
    setFields(core, 15, 255, 63, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(decodeFrameParams(core), 0);
    EXPECT_FLOAT_EQ(core.frameGain, 3.0357473f);
    EXPECT_FLOAT_EQ(core.voicingFraction, 1.0f);
    EXPECT_EQ(core.voicingIndex, 15);
    EXPECT_FLOAT_EQ(core.pitchFrequency, 500.0f);
    EXPECT_FLOAT_EQ(core.params->lsf[0], 80.805481f);
    EXPECT_EQ(t->index.pitchIndex, 255);
    EXPECT_EQ(t->index.gainIndex, 63);

    // Decoding the lowest indices on the same core shows that the values of the frame before are
    // replaced.
    setFields(core, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(decodeFrameParams(core), 0);
    EXPECT_FLOAT_EQ(core.frameGain, -0.3537996f);
    EXPECT_EQ(core.voicingFraction, 0.0f);
    EXPECT_FLOAT_EQ(core.pitchFrequency, 64.0f);
}

TEST(DecodeFrameParams, OtherCodecChangesNothing) {
    auto t = makeTestCore(1);
    DecoderCore& core = t->core;
    // The marker values set next differ from what these fields would decode to, so a partial write
    // before the refusal would show.
    core.stream.codecId = 1027;
    core.pitchFrequency = 123.0f;
    core.frameGain = 0.5f;
    core.params->lsf[0] = 42.0f;
    setFields(core, 15, 255, 63, {7, 15, 15, 15, 15, 15, 7, 7, 7, 7});
    EXPECT_EQ(decodeFrameParams(core), DCMP_E_CODEC_FRAME);
    EXPECT_EQ(core.pitchFrequency, 123.0f);
    EXPECT_EQ(core.frameGain, 0.5f);
    EXPECT_EQ(core.params->lsf[0], 42.0f);
    // The flag reads 1 after the refusal, the state in which a good frame restarts the history.
    EXPECT_EQ(core.prevLostFrame, 1);
}

TEST(DecodeFrameParams, GoodLostLostGood) {
    auto t = makeTestCore(1);
    DecoderCore& core = t->core;
    float* prevLsf = t->buffers->envelope.prevLsf;
    float* memory = t->buffers->filter.floatMemory;
    // Fills the filter memory with a value no reset leaves behind, so the checks can tell a
    // cleared memory from an untouched one.
    auto dirtyFilter = [&] {
        for (int k = 0; k < 10; ++k) memory[k] = 5.0f;
    };

    // Good frame (the first after construction starts from its own frequencies).
    setFields(core, 12, 100, 40, {3, 7, 7, 7, 7, 7, 3, 3, 3, 3});
    dirtyFilter();
    ASSERT_EQ(decodeFrameParams(core), 0);
    const float goodPitch = core.pitchFrequency;
    std::array<float, 10> goodLsf;
    for (int k = 0; k < 10; ++k) goodLsf[k] = core.params->lsf[k];
    for (int k = 0; k < 10; ++k) EXPECT_EQ(prevLsf[k], goodLsf[k]);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(memory[k], 0.0f);
    EXPECT_EQ(core.prevLostFrame, 0);

    // First lost frame: the last fields again, silent and unvoiced.
    for (int k = 0; k < 10; ++k) prevLsf[k] = 1.0f;
    // The history now holds 1 and the memory 5, and both must survive: a single lost frame keeps
    // the filter running on from the last good one.
    dirtyFilter();
    core.lostFrame = 1;
    ASSERT_EQ(decodeFrameParams(core), 0);
    // Far below the lowest table gain of about -0.35, so no coded frame can give this value.
    EXPECT_EQ(core.frameGain, -100.0f);
    EXPECT_EQ(core.voicingFraction, 0.0f);
    EXPECT_EQ(core.voicingIndex, 0);
    EXPECT_EQ(core.pitchFrequency, goodPitch);
    expectLsf(core.params->lsf, goodLsf);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(prevLsf[k], 1.0f);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(memory[k], 5.0f);

    // Second lost frame: neutral parameters in the current and previous frequencies.
    ASSERT_EQ(decodeFrameParams(core), 0);
    // lostFrame is still 1 and the fields are unchanged; what differs from the call before is the
    // state that call left. The memory still holds the 5s from the first lost frame, so the zeros
    // below prove a reset in this call.
    EXPECT_EQ(core.frameGain, -100.0f);
    EXPECT_EQ(core.pitchFrequency, 100.0f);
    for (int k = 0; k < 10; ++k) {
        // Multiplied in double and rounded once to float; a float product could differ in the last
        // bit and fail the exact comparison. The values run from 363.6 to 3636 Hz.
        const auto expected = static_cast<float>((k + 1) * 363.6);
        EXPECT_EQ(core.params->lsf[k], expected);
        EXPECT_EQ(prevLsf[k], expected);
        EXPECT_EQ(memory[k], 0.0f);
    }

    // Good frame after the gap: its own frequencies become the history.
    core.lostFrame = 0;
    // The second lost frame left the memory at zero, so it must be filled again for the next reset
    // to be visible.
    dirtyFilter();
    ASSERT_EQ(decodeFrameParams(core), 0);
    // The fields were set once at the start, so getting the first pitch back shows that the lost
    // frames did not overwrite them.
    EXPECT_EQ(core.pitchFrequency, goodPitch);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(prevLsf[k], goodLsf[k]);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(memory[k], 0.0f);
    EXPECT_EQ(core.prevLostFrame, 0);

    // A later good frame leaves the history to the synthesis.
    for (int k = 0; k < 10; ++k) prevLsf[k] = 2.0f;
    dirtyFilter();
    ASSERT_EQ(decodeFrameParams(core), 0);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(prevLsf[k], 2.0f);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(memory[k], 5.0f);
}

}  // namespace
}  // namespace zorvik
