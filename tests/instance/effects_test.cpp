/*
 * Feeds short PCM buffers through applyVoiceEffect on an instance set up over memory, and checks
 * single samples against values worked out by hand. The helpers turn 16-bit samples into
 * little-endian bytes and back, and the fixture sets the instance up and tears it down around each
 * test. The delay line belongs to the instance, so a test that needs it silent again tears the
 * record down and sets it up afresh. The last test leaves the effects and covers the lost-frame
 * flag of the decoder core.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "record/record.h"
#include "instance/effects.h"
#include "instance/instance.h"
#include "support/setup_records.h"

using namespace zorvik;
using namespace zorvik::test;

namespace {

// The low byte goes first. Masking keeps the two's complement bits of a negative sample: -2
// becomes 0xFE, 0xFF.
std::vector<std::uint8_t> samplesToBytes(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    for (std::int16_t s : samples) {
        bytes.push_back(static_cast<std::uint8_t>(s & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    return bytes;
}

// The OR is done in int, and the cast brings the sign back: 0xFF, 0xFF gives 65535, then -1. The
// index counts samples, so 2 * i + 1 must lie inside the buffer.
std::int16_t sampleAt(const std::vector<std::uint8_t>& bytes, std::size_t i) {
    return static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

// An instance set up over memory; its effect state has a cleared delay line.
class EffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        record = memoryToMemory(input, output);
        ASSERT_EQ(setUp(&record, 0), DCMP_OK);
        ASSERT_NE(instanceOf(&record)->effects, nullptr);
    }
    void TearDown() override { tearDown(&record); }

    // The effect works in place; taking the bytes by value keeps the caller's buffer as it was, so
    // one buffer can be applied again or compared with the result.
    std::vector<std::uint8_t> apply(std::vector<std::uint8_t> bytes) {
        applyVoiceEffect(&record, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        return bytes;
    }
    // Needs at least one sample, since the first one is always written.
    std::vector<std::uint8_t> impulse(std::size_t samples, std::int16_t value = 10000) {
        std::vector<std::int16_t> s(samples, 0);
        s[0] = value;
        return samplesToBytes(s);
    }

    std::vector<std::uint8_t> input = countingBytes(16), output = std::vector<std::uint8_t>(16);
    DcmpParamBlock record{};
};

// One impulse of 10000: the direct sound is 9900; the echoes follow every D
// samples, repeating (decaying by g) for a feedback echo, once for a single echo.
TEST_F(EffectTest, EachEffectEchoesAnImpulse) {
    // A feedback echo repeats the scaled output, a single echo the raw input. With gain 0.76 the
    // first echo is therefore 9900 * 0.76 = 7524 in one case and 10000 * 0.76 = 7600 in the other.
    struct Case {
        std::uint32_t effect, delay;
        double gain;
        bool feedback;
    };
    for (const Case& c : {Case{1, 96, 0.76, true}, Case{2, 800, 0.5, false}, Case{3, 360, 0.76, false},
                          Case{4, 1200, 0.45, true}, Case{5, 2200, 0.5, true}}) {
        SCOPED_TRACE(c.effect);
        // A fresh instance per case, or echoes still held from the previous effect would mix into
        // this one.
        tearDown(&record);
        ASSERT_EQ(setUp(&record, 0), DCMP_OK);
        ASSERT_EQ(dcmpSetVoiceEffects(&record, c.effect), DCMP_OK);
        // Long enough for four repeats, so a single echo that wrongly comes back would show.
        const std::size_t length = 4 * c.delay + 10;
        const std::vector<std::uint8_t> out = apply(impulse(length));
        for (std::size_t t = 0; t < length; ++t) {
            double expected = 0;
            if (t == 0) {
                expected = 9900;
            } else if (t % c.delay == 0 && (c.feedback || t == c.delay)) {
                expected = c.feedback ? 9900 * std::pow(c.gain, static_cast<double>(t / c.delay)) : 10000 * c.gain;
            }
            // The effect yields whole samples while the expected value is a real number, hence the
            // tolerance of one.
            ASSERT_NEAR(sampleAt(out, t), expected, 1.0) << "t = " << t;
        }
    }
}

TEST_F(EffectTest, WorkedExamplesAreExact) {
    dcmpSetVoiceEffects(&record, 1);
    std::vector<std::uint8_t> out = apply(impulse(200));
    EXPECT_EQ(sampleAt(out, 0), 9900);
    EXPECT_EQ(sampleAt(out, 96), 7524);
    // 9900 * 0.76 * 0.76 = 5718.24, of which the whole part remains.
    EXPECT_EQ(sampleAt(out, 192), 5718);

    tearDown(&record);
    ASSERT_EQ(setUp(&record, 0), DCMP_OK);
    dcmpSetVoiceEffects(&record, 3);
    out = apply(impulse(400));
    EXPECT_EQ(sampleAt(out, 0), 9900);
    EXPECT_EQ(sampleAt(out, 360), 7600);
}

// The delay line lives as long as the instance: an echo crosses buffers.
TEST_F(EffectTest, EchoesCarryOverToTheNextBuffer) {
    dcmpSetVoiceEffects(&record, 1);
    apply(impulse(50));
    // The impulse lies 96 samples before its echo. The first buffer covers 50 of them, so the echo
    // falls on sample 96 - 50 = 46 of this one.
    const std::vector<std::uint8_t> next = apply(samplesToBytes(std::vector<std::int16_t>(50, 0)));
    EXPECT_EQ(sampleAt(next, 46), 7524);
}

TEST_F(EffectTest, AnyBufferSizeIsProcessedWhole) {
    dcmpSetVoiceEffects(&record, 3);
    // 65540 bytes do not fit a 16-bit count, which would wrap to 4 and leave the impulse at byte
    // 65536 unprocessed.
    std::vector<std::uint8_t> bytes(65540, 0);
    bytes[65536] = 0x10;  // sample 32768 = 10000
    bytes[65537] = 0x27;
    const std::vector<std::uint8_t> out = apply(bytes);
    EXPECT_EQ(sampleAt(out, 32768), 9900);
    EXPECT_EQ(sampleAt(out, 32769), 0);
}

// Sums beyond 16 bits saturate: 0.99 * 7945 + 0.76 * 32767 = 32768.47.
TEST_F(EffectTest, SumsBeyondSixteenBitsSaturate) {
    dcmpSetVoiceEffects(&record, 3);
    std::vector<std::int16_t> samples(361, 0);
    samples[0] = 32767;
    samples[360] = 7945;
    std::vector<std::uint8_t> out = apply(samplesToBytes(samples));
    EXPECT_EQ(sampleAt(out, 360), 32767);

    // The line still holds samples of the positive run, so the negative run starts from a new
    // instance.
    tearDown(&record);
    ASSERT_EQ(setUp(&record, 0), DCMP_OK);
    dcmpSetVoiceEffects(&record, 3);
    // The negative side: 0.99 * -7946 + 0.76 * -32768 = -32770.22, held at -32768.
    samples[0] = -32768;
    samples[360] = -7946;
    out = apply(samplesToBytes(samples));
    EXPECT_EQ(sampleAt(out, 360), -32768);
}

TEST_F(EffectTest, SelectionRules) {
    const std::vector<std::uint8_t> original = impulse(20);
    EXPECT_EQ(apply(original), original);  // none selected at set-up

    EXPECT_EQ(dcmpSetVoiceEffects(&record, 3), DCMP_OK);
    EXPECT_EQ(dcmpSetVoiceEffects(&record, 6), DCMP_OK);  // unknown: changes nothing
    EXPECT_EQ(instanceOf(&record)->effects->selected, 3u);
    // 9900 instead of 10000 shows that effect 3 is still at work after the unknown number.
    EXPECT_EQ(sampleAt(apply(original), 0), 9900);

    EXPECT_EQ(dcmpSetVoiceEffects(&record, 0), DCMP_OK);
    EXPECT_EQ(apply(original), original);

    // Selecting an effect without a record or an instance is no error, unlike the lost-frame call
    // below.
    EXPECT_EQ(dcmpSetVoiceEffects(nullptr, 1), DCMP_OK);
    DcmpParamBlock empty = makeRecord();
    EXPECT_EQ(dcmpSetVoiceEffects(&empty, 1), DCMP_OK);
}

TEST_F(EffectTest, LostFrameIndication) {
    DecoderCore& core = instanceOf(&record)->core;
    // Any non-zero argument is stored as 1, here 5.
    EXPECT_EQ(dcmpIndicateLostFrame(&record, 5), DCMP_OK);
    EXPECT_EQ(core.lostFrame, 1);
    EXPECT_EQ(dcmpIndicateLostFrame(&record, 0), DCMP_OK);
    EXPECT_EQ(core.lostFrame, 0);

    EXPECT_EQ(dcmpIndicateLostFrame(nullptr, 1), DCMP_E_NO_RECORD);
    DcmpParamBlock empty = makeRecord();
    EXPECT_EQ(dcmpIndicateLostFrame(&empty, 1), DCMP_E_INSTANCE_TAG);
    // An instance with a foreign tag is refused, its tag is reported in detail, and its flag stays
    // untouched.
    Instance foreign{};
    foreign.streams.tag = 0x77;
    empty.instance = addressOf(&foreign);
    EXPECT_EQ(dcmpIndicateLostFrame(&empty, 1), DCMP_E_INSTANCE_TAG);
    EXPECT_EQ(empty.detail, 0x77u);
    EXPECT_EQ(foreign.core.lostFrame, 0);
}

}  // namespace
