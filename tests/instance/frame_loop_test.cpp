/*
 * Drives frameLoop through the Harness, which holds a hand-made instance with input and output in
 * vectors, and checks what each call consumes, writes, counts and announces. A frame is 54 bits
 * long and follows the previous one without padding, so the read position is a byte position plus
 * a bit offset in the core. At normal speed a frame gives 180 samples, or 360 bytes. Tests often
 * call the loop twice on one harness, giving it new input or room in between, to show what state
 * survives a return. Further tests call the block length, speed control and 8-bit conversion
 * functions directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"
#include "instance/pcm8.h"
#include "instance/speed_control.h"

namespace zorvik {
namespace {

using test::Bytes;
using test::Frame;
using test::Harness;
using test::makeFrame;
using test::notifyLog;
using test::packFrames;

// Three bit patterns for the unpacker. The values of the first need 4 + 8 + 6 + 3 + 5 * 4 + 4 * 3
// + 1 = 54 bits, so each of its bits is set; the second mixes ones and zeros; the third is mostly
// zeros, where a bit taken from a neighbouring field stands out.
const std::vector<Frame> kFrames = [] {
    Frame full = makeFrame(15, 255, 63, {7, 15, 15, 15, 15, 15, 7, 7, 7, 7});
    full[13] = 1;
    Frame mixed = makeFrame(10, 0xA5, 0x2A, {5, 9, 6, 12, 3, 10, 2, 6, 1, 4});
    Frame sparse = makeFrame(1, 0x80, 1, {0, 1, 0, 8, 0, 1, 4, 0, 0, 0});
    sparse[13] = 1;
    return std::vector<Frame>{full, mixed, sparse};
}();

// The stream shifted left by `bits` (0..7), as if the first frame began there.
Bytes shifted(const Bytes& bytes, int bits) {
    Bytes out(bytes.size() + 1, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[i] |= static_cast<std::uint8_t>(bytes[i] << bits);
        out[i + 1] |= static_cast<std::uint8_t>(bytes[i] >> (8 - bits));
    }
    return out;
}

TEST(FrameLoop, UnpacksConsecutiveFramesWithoutAlignment) {
    Harness h;
    h.logEvents();
    h.record.framesRemaining = 3;
    h.record.reserved110 = 0xBEEF;
    h.setInput(packFrames(kFrames));
    // Ten bytes more than three blocks, so that a write past the last block would hit the 0xEE
    // fill.
    h.setOutput(3 * 360 + 10);

    EXPECT_EQ(h.loop(), DCMP_S_NEED_INPUT);
    ASSERT_EQ(notifyLog().events, 3);
    EXPECT_EQ(notifyLog().fields, kFrames);
    // 54 bits a frame: the second begins at bit 6 of the seventh byte.
    EXPECT_EQ(notifyLog().bitOffsets, (std::vector<std::uint16_t>{6, 4, 2}));
    // Three frames are 162 bits, which is 20 whole bytes and 2 bits. The position counts only
    // whole bytes; the byte holding those 2 bits is not yet consumed.
    EXPECT_EQ(h.input.position, 20u);
    EXPECT_EQ(h.output.count, 3u * 360u);
    EXPECT_EQ(h.out[3 * 360], 0xEE);
    EXPECT_EQ(h.record.framesRemaining, 0u);
    EXPECT_EQ(h.record.lastEvent, DCMP_EVENT_FRAME);
    EXPECT_EQ(notifyLog().lastEventSeen, DCMP_EVENT_FRAME);
    // The loop clears this field, whatever the caller left in it.
    EXPECT_EQ(h.record.reserved110, 0);
}

TEST(FrameLoop, FrameSplitAcrossBuffersDecodesAsIfWhole) {
    Harness h;
    h.logEvents();
    const Bytes stream = shifted(packFrames(kFrames), 3);
    // The stream was shifted by 3 bits, so reading has to start at bit 3 of the first byte.
    h.core().bitOffset = 3;
    h.setOutput(4 * 360);

    // Only the first byte: 5 bits of the frame. Nothing is consumed.
    h.setInput(Bytes(stream.begin(), stream.begin() + 1));
    EXPECT_EQ(h.loop(), DCMP_S_NEED_INPUT);
    EXPECT_EQ(h.input.position, 0u);
    EXPECT_EQ(h.core().bitOffset, 3);
    EXPECT_EQ(notifyLog().events, 0);

    // First frame whole, second cut 7 bits in: it stays unconsumed.
    h.setInput(Bytes(stream.begin(), stream.begin() + 8));
    EXPECT_EQ(h.loop(), DCMP_S_NEED_INPUT);
    // The first frame ends at bit 3 + 54 = 57, which is bit 1 of byte 7. The 64 bits given leave 7
    // of the second frame.
    EXPECT_EQ(h.input.position, 7u);
    EXPECT_EQ(h.core().bitOffset, 1);
    EXPECT_EQ(notifyLog().events, 1);

    // The next buffer begins with the unconsumed byte, as a refill leaves it.
    h.setInput(Bytes(stream.begin() + 7, stream.end()));
    // The bit offset of 1 stays in the core between calls while the position starts again at 0.
    // Dropping the byte at position 7 would lose 7 bits of the second frame.
    EXPECT_EQ(h.loop(), DCMP_S_NEED_INPUT);
    ASSERT_EQ(notifyLog().events, 3);
    EXPECT_EQ(notifyLog().fields, kFrames);
    // The output was set up once, so the count adds up over all three calls.
    EXPECT_EQ(h.output.count, 3u * 360u);
}

// A frame cut short gives up its voicing (4 bits) and pitch (8 more) as
// soon as they are there, without being consumed: a lost frame that follows
// takes them from it, the other fields from the last whole frame.
TEST(FrameLoop, PartialFrameGivesUpVoicingAndPitchAsSoonAsTheirBitsArrive) {
    const Bytes stream = packFrames({kFrames[0], kFrames[1]});  // the second frame starts at bit 6 of byte 6
    const struct {
        std::size_t bytes;  // of the stream
        bool voicing, pitch;
    } cases[] = {{7, false, false}, {8, true, false}, {9, true, true}, {13, true, true}};
    // The second frame has 2, 10, 18 and 50 bits here. Voicing needs the first 4 and pitch the
    // next 8, so 10 bits are enough for voicing but not for pitch, and 50 are still four short of
    // a frame.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << 8 * c.bytes - 54 << " bits of the second frame");
        Harness h;
        h.setInput(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(c.bytes)));
        h.setOutput(4 * 360);
        EXPECT_EQ(h.loop(), DCMP_S_NEED_INPUT);
        EXPECT_EQ(h.input.position, 6u);
        EXPECT_EQ(h.core().bitOffset, 6);
        // One less than the harness's 1000: the first frame is counted, the partial one is not.
        EXPECT_EQ(h.record.framesRemaining, 999u);
        // Start from the last whole frame and replace only the fields whose bits have arrived.
        Frame want = kFrames[0];
        if (c.voicing) want[0] = kFrames[1][0];
        if (c.pitch) want[1] = kFrames[1][1];
        const Frame fields = [&] {
            Frame f{};
            for (int i = 0; i < 14; ++i) f[i] = h.core().fields[i];
            return f;
        }();
        EXPECT_EQ(fields, want);
    }
}

TEST(FrameLoop, FrameWaitsForRoomWithoutBeingUnpackedAgain) {
    Harness h;
    h.logEvents();
    h.record.framesRemaining = 5;
    h.setInput(packFrames({kFrames[0]}));
    // One sample short of a block. The frame is unpacked and its bits are consumed, but it is
    // neither counted nor announced until there is room.
    h.setOutput(179 * 2);

    EXPECT_EQ(h.loop(), DCMP_S_OUTPUT_FULL);
    EXPECT_EQ(h.core().framePending, 1);
    EXPECT_EQ(h.input.position, 6u);
    EXPECT_EQ(h.core().bitOffset, 6);
    EXPECT_EQ(h.record.framesRemaining, 5u);
    EXPECT_EQ(notifyLog().events, 0);
    EXPECT_EQ(h.output.count, 0u);

    h.setOutput(180 * 2);
    // With no input left, the block below can only come from the fields kept in the core.
    h.input.valid = h.input.position;  // nothing more to unpack
    EXPECT_EQ(h.loop(), DCMP_S_NEED_INPUT);
    EXPECT_EQ(h.core().framePending, 0);
    EXPECT_EQ(notifyLog().events, 1);
    EXPECT_EQ(notifyLog().fields[0], kFrames[0]);
    EXPECT_EQ(h.record.framesRemaining, 4u);
    EXPECT_EQ(h.output.count, 360u);
}

// The frame count limits the loop even when input and room are plentiful, and running out of it
// gives the same status as running out of input.
TEST(FrameLoop, NoFramesRemainingConsumesNothing) {
    Harness h;
    h.record.framesRemaining = 0;
    h.setInput(packFrames(kFrames));
    h.setOutput(4000);
    EXPECT_EQ(h.loop(), DCMP_S_NEED_INPUT);
    EXPECT_EQ(h.input.position, 0u);
    EXPECT_EQ(h.output.count, 0u);
}

// One block stands for n frames with n = trunc(1 / t), at least one. At 0.3, n is 3 and the block
// is 3 * 0.3 * 180 = 162 samples; at 0.7, n is 1 and it is 126; at 1.5 a single frame gives 270.
TEST(BlockLength, ByTimeScale) {
    const struct {
        float timeScale;
        std::uint16_t samples;
    } cases[] = {{0.3f, 162}, {0.5f, 180}, {1.0f, 180}, {1.5f, 270}, {2.0f, 360}, {5.0f, 900}, {0.25f, 180},
                 {0.7f, 126}, {0.2f, 180}};
    for (const auto& c : cases) {
        EXPECT_EQ(blockSamplesFor(repeatCountFor(c.timeScale), c.timeScale), c.samples) << c.timeScale;
    }
}

// Below 1.0 a cycle of n frames yields one block, made from its first frame. At 0.7, 1 / t is
// about 1.43, so n is 1 and no frame is skipped.
TEST(SpeedControl, DecodesTheFirstOfEveryNFrames) {
    const struct {
        float timeScale;
        const char* pattern;  // D decoded, S skipped
    } cases[] = {{0.5f, "DSDSDSDS"}, {0.3f, "DSSDSSDS"}, {0.25f, "DSSSDSSS"}, {1.0f, "DDDDDDDD"},
                 {2.0f, "DDDDDDDD"}, {0.7f, "DDDDDDDD"}};
    for (const auto& c : cases) {
        // A new core for each case, since the place in the cycle is kept in the core between
        // calls.
        auto t = test::makeTestCore(1);
        t->core.timeScale = c.timeScale;
        std::string pattern;
        for (int i = 0; i < 8; ++i) {
            bool skipped = false;
            ASSERT_EQ(speedControl(t->core, skipped), 0);
            pattern += skipped ? 'S' : 'D';
            if (skipped) {
                // A skipped frame must give a length of zero, or the loop would ask for room and
                // write a block for it.
                EXPECT_EQ(t->core.blockLength, 0);
            }
        }
        EXPECT_EQ(pattern, c.pattern) << c.timeScale;
    }
}

TEST(SpeedControl, RefusesTimeScalesOutOfRange) {
    const struct {
        float timeScale;
        std::uint16_t status;
    } cases[] = {{0.1f, DCMP_E_SPEED_LOW}, {0.0f, DCMP_E_SPEED_LOW}, {-1.0f, DCMP_E_SPEED_LOW},
                 {5.5f, DCMP_E_SPEED_HIGH}, {std::nanf(""), DCMP_E_SPEED_LOW}};
    for (const auto& c : cases) {
        auto t = test::makeTestCore(1);
        t->core.timeScale = c.timeScale;
        bool skipped = false;
        EXPECT_EQ(speedControl(t->core, skipped), c.status) << c.timeScale;
    }
}

// Out of range, the frame still asks for the room of its block before the
// speed control refuses it: above 5.0 that of trunc(180 t) samples made even,
// below 0.2 that of n x t with n = trunc(1 / t), and 180 samples where 1 / t
// has no value. Without the room the frame waits uncounted (92).
TEST(FrameLoop, OutOfRangeTimeScaleAsksForRoomBeforeItIsRefused) {
    const struct {
        float timeScale;
        std::uint32_t samples;
        // 6.0 asks for 180 * 6 = 1080 samples. 1e30 is held at 65534, the largest even 16-bit
        // count. At 0.15, n is 6 and the block is 6 * 0.15 * 180 = 162 samples.
        std::uint16_t inner;
    } cases[] = {{6.0f, 1080, DCMP_E_SPEED_HIGH}, {5.1f, 918, DCMP_E_SPEED_HIGH}, {1e30f, 65534, DCMP_E_SPEED_HIGH},
                 {0.15f, 162, DCMP_E_SPEED_LOW},  {0.1f, 180, DCMP_E_SPEED_LOW},  {0.0f, 180, DCMP_E_SPEED_LOW},
                 {-2.0f, 180, DCMP_E_SPEED_LOW},  {std::nanf(""), 180, DCMP_E_SPEED_LOW}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeScale);
        Harness h;
        h.record.timeScale = c.timeScale;
        h.core().timeScale = c.timeScale;
        h.setInput(packFrames({kFrames[0]}));
        // A block takes two bytes per sample, so this is one byte short.
        h.setOutput(2 * c.samples - 1);
        EXPECT_EQ(h.loop(), DCMP_S_OUTPUT_FULL);
        EXPECT_EQ(h.record.framesRemaining, 1000u) << "not counted without room";
        h.setOutput(2 * c.samples);
        EXPECT_EQ(h.loop(), DCMP_E_FRAME);
        EXPECT_EQ(h.record.detail, c.inner);
        // The refused frame has been counted by now: the room check comes before the count, the
        // speed control after it.
        EXPECT_EQ(h.record.framesRemaining, 999u);
    }
}

TEST(FrameLoop, OutputFollowsTheSpeedControl) {
    const struct {
        float timeScale;
        std::uint32_t samples;  // for six frames
    } cases[] = {{0.3f, 2 * 162}, {0.5f, 3 * 180}, {1.0f, 6 * 180}, {1.5f, 6 * 270}, {2.0f, 6 * 360}, {5.0f, 6 * 900}};
    for (const auto& c : cases) {
        Harness h;
        h.record.framesRemaining = 6;
        // With no notify routine set, the time scale in the core is the one in force. Tests that
        // log events set the record as well, because the controls are copied from it after each
        // call back.
        h.core().timeScale = c.timeScale;
        h.setInput(packFrames(std::vector<Frame>(6, kFrames[1])));
        h.setOutput(6 * 1800);
        EXPECT_EQ(h.loop(), DCMP_S_NEED_INPUT);
        EXPECT_EQ(h.output.count, c.samples * 2) << c.timeScale;
    }
}

TEST(FrameLoop, TimeScaleChangedMidCycleFinishesTheCycle) {
    // A cycle of three frames at 0.3; the routine switches to 1.0 at the
    // second frame. The two frames left in the cycle are dropped; the fourth
    // starts a cycle of one.
    Harness h;
    h.logEvents();
    h.core().timeScale = 0.3f;
    h.record.timeScale = 0.3f;
    h.setInput(packFrames(std::vector<Frame>(4, kFrames[1])));
    // Exactly the two blocks expected: 162 samples for the first cycle and 180 for the fourth
    // frame.
    h.setOutput(162 * 2 + 180 * 2);
    notifyLog().timeScaleToSet = 1.0f;
    notifyLog().timeScaleFromEvent = 2;
    EXPECT_EQ(h.loop(), DCMP_S_NEED_INPUT);
    // Skipped frames are announced too, which is how the routine can change the speed in the
    // middle of a cycle.
    EXPECT_EQ(notifyLog().events, 4);
    EXPECT_EQ(h.output.count, 162u * 2 + 180u * 2);
}

TEST(FrameLoop, NotifyRoutineStopsTheConversion) {
    Harness h;
    h.logEvents();
    // Any answer other than zero asks to stop; it comes back in detail and stays in the core as
    // the stop request.
    notifyLog().answer = 7;
    h.record.framesRemaining = 3;
    h.setInput(packFrames(kFrames));
    h.setOutput(4000);
    EXPECT_EQ(h.loop(), DCMP_E_STOPPED);
    EXPECT_EQ(h.record.detail, 7u);
    EXPECT_EQ(h.core().stopRequest, 7);
    EXPECT_EQ(h.record.framesRemaining, 2u);  // the announced frame is counted, not decoded
    EXPECT_EQ(h.output.count, 0u);
}

TEST(FrameLoop, ControlsAreReadBackAfterTheCallBack) {
    Harness h;
    h.logEvents();
    notifyLog().timeScaleToSet = 2.0f;
    // These controls are set in the record only, so finding them in the core afterwards shows that
    // they were copied.
    h.record.pitchShift = 3.0f;
    h.record.monotoneSwitch = 1;
    h.record.monotonePitch = 150.0f;
    h.record.framesRemaining = 1;
    h.setInput(packFrames({kFrames[1]}));
    h.setOutput(4000);
    EXPECT_EQ(h.loop(), DCMP_S_NEED_INPUT);
    // 360 samples at time scale 2.0: the change applies to the very frame that was announced.
    EXPECT_EQ(h.output.count, 720u);
    EXPECT_EQ(h.core().timeScale, 2.0f);
    EXPECT_EQ(h.core().pitchShift, 3.0f);
    EXPECT_EQ(h.core().monotoneSwitch, 1);
    EXPECT_EQ(h.core().monotonePitch, 150.0f);
    EXPECT_EQ(h.core().pitchFrequency, 150.0f);  // the monotone pitch reached the frame
}

TEST(FrameLoop, BlockLengthenedByTheCallBackWaitsForRoom) {
    Harness h;
    h.logEvents();
    notifyLog().timeScaleToSet = 2.0f;
    h.record.framesRemaining = 1;
    h.setInput(packFrames({kFrames[1]}));
    // Room for the 180 samples asked for before the call back, but not for the 360 needed after
    // it. The room has to be checked again, or the block would run past the buffer.
    h.setOutput(200 * 2);
    EXPECT_EQ(h.loop(), DCMP_S_OUTPUT_FULL);
    EXPECT_EQ(h.output.count, 0u);
    EXPECT_EQ(h.out[0], 0xEE);
    EXPECT_EQ(h.record.framesRemaining, 0u);

    // The last frame, already counted, still decodes once there is room.
    h.setOutput(360 * 2);
    // The count is already zero here. The loop has to finish the frame in hand before it lets the
    // count end the run.
    EXPECT_EQ(h.loop(), DCMP_S_NEED_INPUT);
    EXPECT_EQ(h.output.count, 720u);
    EXPECT_EQ(notifyLog().events, 1);  // announced once
    EXPECT_EQ(h.record.framesRemaining, 0u);
}

TEST(FrameLoop, LostFrameComesFirstInEveryRun) {
    Harness h;
    h.logEvents();
    h.core().lostFrame = 1;
    // With no input at all, a full output is still reported first, because the lost frame's block
    // is due before any reading.
    h.setInput({});
    h.setOutput(179 * 2);
    EXPECT_EQ(h.loop(), DCMP_S_OUTPUT_FULL);
    EXPECT_EQ(h.output.count, 0u);

    h.setOutput(3 * 360);
    EXPECT_EQ(h.loop(), DCMP_S_NEED_INPUT);
    EXPECT_EQ(h.output.count, 360u);
    EXPECT_EQ(h.core().voicingFraction, 0.0f);
    EXPECT_EQ(notifyLog().events, 0);  // no frame was read
    EXPECT_EQ(h.record.framesRemaining, 1000u);

    // Every frame of the input decodes as lost too.
    h.setInput(packFrames({kFrames[0]}));
    EXPECT_EQ(h.loop(), DCMP_S_NEED_INPUT);
    // Two more blocks: one for the lost frame that opens the run, one for the frame read from the
    // input.
    EXPECT_EQ(h.output.count, 3u * 360u);
    EXPECT_EQ(h.core().voicingFraction, 0.0f);
    EXPECT_EQ(h.core().pitchFrequency, 100.0f);
}

// The loop returns one status for a failing stage and puts the stage's own status in detail. Each
// case spoils a single thing in an otherwise working core, and no case may leave output behind.
TEST(FrameLoop, FailingStageEndsWith504AndItsStatus) {
    // Declared outside the loop because the core keeps only its address.
    DcmpPitchMapping mapping{};
    const struct {
        const char* name;
        void (*spoil)(DecoderCore&, DcmpPitchMapping&);
        std::uint32_t detail;
    } cases[] = {
        {"other codec", [](DecoderCore& c, DcmpPitchMapping&) { c.stream.codecId = 1027; }, DCMP_E_CODEC_FRAME},
        {"time scale too small", [](DecoderCore& c, DcmpPitchMapping&) { c.timeScale = 0.1f; }, DCMP_E_SPEED_LOW},
        {"time scale too large", [](DecoderCore& c, DcmpPitchMapping&) { c.timeScale = 6.0f; }, DCMP_E_SPEED_HIGH},
        {"pitch mapping", [](DecoderCore& c, DcmpPitchMapping& m) { c.pitchMapping = &m; }, DCMP_E_PITCH_MAPPING},
        {"no decoder core", [](DecoderCore& c, DcmpPitchMapping&) { c.coreBuilt = 0; }, DCMP_E_CODEC_FRAME},
    };
    for (const auto& c : cases) {
        Harness h;
        c.spoil(h.core(), mapping);
        h.setInput(packFrames(kFrames));
        h.setOutput(4000);
        EXPECT_EQ(h.loop(), DCMP_E_FRAME) << c.name;
        EXPECT_EQ(h.record.detail, c.detail) << c.name;
        EXPECT_EQ(h.output.count, 0u) << c.name;
    }
}

// The low byte is dropped without rounding, and adding 128 moves the signed range to 0..255.
// 0x1234 gives 0x12 + 0x80 = 0x92; -1 has the top byte 0xFF and wraps to 0x7F; 0x00FF still counts
// as silence, 0x80.
TEST(EightBitOutput, SampleConversion) {
    const struct {
        std::int16_t sample;
        std::uint8_t byte;
    } cases[] = {{0x1234, 0x92}, {-1, 0x7F}, {0, 0x80}, {32767, 0xFF}, {-32768, 0x00}, {0x00FF, 0x80}, {-256, 0x7F}};
    for (const auto& c : cases) EXPECT_EQ(toUnsigned8(c.sample), c.byte) << c.sample;
}

TEST(EightBitOutput, OneBytePerSampleIsTheTopByteOffsetBy128) {
    // The same frames decoded at 16 bits serve as the reference, so the test relies on two fresh
    // harnesses producing equal samples.
    Harness wide;
    wide.record.framesRemaining = 2;
    wide.setInput(packFrames(kFrames));
    wide.setOutput(720);
    EXPECT_EQ(wide.loop(), DCMP_S_NEED_INPUT);
    ASSERT_EQ(wide.output.count, 720u);

    Harness h;
    h.core().stream.bytesPerSample = 1;
    h.record.framesRemaining = 3;
    h.setInput(packFrames(kFrames));
    // Two blocks of 180 bytes leave 40, too few for the third.
    h.setOutput(400);
    EXPECT_EQ(h.loop(), DCMP_S_OUTPUT_FULL);  // room for 2 x 180 bytes only
    EXPECT_EQ(h.output.count, 360u);
    for (int i = 0; i < 360; ++i) {
        const auto sample = static_cast<std::int16_t>(wide.out[2 * i] | (wide.out[2 * i + 1] << 8));
        ASSERT_EQ(h.out[i], static_cast<std::uint8_t>((sample >> 8) + 128)) << i;
    }
    EXPECT_EQ(h.out[360], 0xEE);
}

TEST(FrameLoop, OddOutputOffsetIsWrittenWhole) {
    Harness h;
    h.record.framesRemaining = 1;
    h.setInput(packFrames({kFrames[1]}));
    // One spare byte on either side of the block, so a write that is moved to an even address or
    // runs over shows in the fill.
    h.setOutput(1 + 360 + 1);
    h.output.count = 1;
    EXPECT_EQ(h.loop(), DCMP_S_NEED_INPUT);
    EXPECT_EQ(h.output.count, 361u);
    EXPECT_EQ(h.out[0], 0xEE);
    EXPECT_EQ(h.out[361], 0xEE);
    // The same block as at an even offset.
    Harness even;
    even.record.framesRemaining = 1;
    even.setInput(packFrames({kFrames[1]}));
    even.setOutput(360);
    EXPECT_EQ(even.loop(), DCMP_S_NEED_INPUT);
    for (int i = 0; i < 360; ++i) ASSERT_EQ(h.out[1 + i], even.out[i]) << i;
}

}  // namespace
}  // namespace zorvik
