// Decoded speech has the character its frames describe, for every method.
#include <gtest/gtest.h>

#include <cmath>
#include <span>

#include "decode/frame_params.h"
#include "support/decode.h"
#include "support/signal.h"
#include "synth/lpc.h"

namespace zorvik::test {
namespace {

// Builds streams of synthetic frames, decodes them to 16-bit samples and measures the sound
// against what the frame parameters call for. The EveryMethod tests run once for each of methods
// 1, 2 and 3, mostly on forty identical frames, so one parameter can be judged at a time.
// Measurements usually go through settled(), which drops the start of the stream. The lost-frame
// test instead drives the decoder through a notify callback whose state travels in the parameter
// block's record.
constexpr std::array<std::uint8_t, 10> kVowel = {3, 7, 7, 7, 7, 7, 3, 3, 3, 3};

Bytes steadyStream(int voicing, int pitch, int gain, int frames, const std::array<std::uint8_t, 10>& lsf = kVowel) {
    return makeContainer(std::vector<Frame>(frames, makeFrame(voicing, pitch, gain, lsf)));
}

// A failed status is reported with EXPECT, since ASSERT cannot be used in a function that returns
// a value; the caller therefore still goes on to measure whatever was decoded.
std::vector<std::int16_t> decodeSamples(const Bytes& stream, std::uint16_t method) {
    DecodeOptions options;
    options.method = method;
    const DecodeResult result = decodeBuffer(stream, options);
    EXPECT_EQ(result.status, 0) << "detail " << result.detail;
    return toSamples(result.bytes);
}

// The settled middle of a steady stream, past the fade-in.
std::span<const std::int16_t> settled(const std::vector<std::int16_t>& s) {
    // Eight frames of 180 samples, so forty frames (7200 samples) leave 5760. The min turns a
    // shorter stream into an empty span instead of an out-of-range subspan. The span borrows the
    // vector, so a temporary may be passed only within one full expression.
    const std::size_t skip = std::min<std::size_t>(s.size(), 180 * 8);
    return std::span<const std::int16_t>(s).subspan(skip);
}

class EveryMethod : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(EveryMethod, FundamentalFollowsThePitchIndex) {
    for (int pitch : {10, 60, 128, 200}) {
        const auto samples = decodeSamples(steadyStream(15, pitch, 40, 40), GetParam());
        ASSERT_EQ(samples.size(), 40u * 180u);
        const double expected = pitchFromIndex(static_cast<std::uint8_t>(pitch));
        EXPECT_NEAR(fundamentalHz(settled(samples)), expected, 0.01 * expected) << "pitch index " << pitch;
    }
}

TEST_P(EveryMethod, SpectralPeakIsWhereTheFramesPutIt) {
    const std::array<std::array<std::uint8_t, 10>, 3> shapes = {{
        {2, 3, 3, 9, 9, 9, 4, 4, 4, 4},
        {5, 2, 2, 4, 12, 8, 2, 2, 5, 5},
        {7, 0, 9, 8, 6, 6, 2, 2, 2, 2},
    }};
    for (const auto& lsf : shapes) {
        std::int16_t indices[10];
        for (int i = 0; i < 10; ++i) indices[i] = lsf[i];
        float frequencies[10], lpc[10];
        decodeLsf(indices, frequencies);
        lsfToLpc(frequencies, lpc);
        // The expected peak comes from the same indices through the library's own LSF decoding, so
        // this holds synthesis to that envelope, within 150 Hz.
        const double expected = envelopePeakHz(lpc);
        const auto samples = decodeSamples(steadyStream(15, 60, 40, 40, lsf), GetParam());
        EXPECT_NEAR(lpcPeakHz(settled(samples)), expected, 150.0) << "first index " << int(lsf[0]);
    }
}

TEST_P(EveryMethod, LevelFollowsTheGainTable) {
    IndexRecord table{};
    initIndexRecord(table);
    const int low = 25, high = 40;
    // Table entries are base-ten logarithms of amplitude: a difference of 0.5 means 10 dB.
    // Comparing two levels cancels the method's own overall scale.
    const double expectedDb = 20.0 * (table.gainTable[high] - table.gainTable[low]);
    const auto quiet = decodeSamples(steadyStream(15, 60, low, 40), GetParam());
    const auto loud = decodeSamples(steadyStream(15, 60, high, 40), GetParam());
    EXPECT_NEAR(rmsDb(settled(loud)) - rmsDb(settled(quiet)), expectedDb, 1.0);
}

TEST_P(EveryMethod, UnvoicedStreamIsNoise) {
    const auto samples = decodeSamples(steadyStream(0, 60, 40, 40), GetParam());
    // Without this floor, silence could pass for noise.
    EXPECT_GT(rms(settled(samples)), 10.0);
    EXPECT_LT(periodicity(settled(samples)), 0.5);
    const auto voiced = decodeSamples(steadyStream(15, 60, 40, 40), GetParam());
    EXPECT_GT(periodicity(settled(voiced)), 0.8);
}

TEST_P(EveryMethod, SteadyFramesJoinWithoutClicks) {
    const auto samples = decodeSamples(steadyStream(15, 90, 45, 40), GetParam());
    const auto s = settled(samples);
    // The largest step at a block boundary is no larger than the steps inside blocks.
    int inside = 0, boundary = 0;
    for (std::size_t n = 1; n < s.size(); ++n) {
        const int step = std::abs(int(s[n]) - int(s[n - 1]));
        // settled() skips a whole number of frames, so multiples of 180 here are still frame
        // boundaries; another skip length would break that.
        if ((n % 180) == 0) boundary = std::max(boundary, step);
        else inside = std::max(inside, step);
    }
    EXPECT_LE(boundary, inside);
}

TEST_P(EveryMethod, LoudStreamsStayInsideSixteenBits) {
    // Gains up to the top of the table: no sample-to-sample jump that a
    // wrapped 16-bit value would cause.
    std::vector<Frame> frames;
    for (int i = 0; i < 60; ++i) frames.push_back(makeFrame(i % 16, 20 + 3 * i, 40 + (i % 24), kVowel));
    const auto samples = decodeSamples(makeContainer(frames), GetParam());
    // A wrap from 32767 to -32768 is a step of 65535, well over this limit.
    EXPECT_LT(maxStep(samples), 40000);
}

INSTANTIATE_TEST_SUITE_P(Methods, EveryMethod, ::testing::Values(1, 2, 3));

TEST(Methods, FixedPointMethodsPlayAtSixTenthsOfMethodOne) {
    const Bytes stream = steadyStream(15, 60, 40, 40);
    const double reference = rmsDb(settled(decodeSamples(stream, 1)));
    for (std::uint16_t method : {2, 3}) {
        const double level = rmsDb(settled(decodeSamples(stream, method)));
        // The ratio 0.6 is about -4.4 dB, so -6.4 to -2.4 dB passes.
        EXPECT_NEAR(level - reference, 20.0 * std::log10(0.6), 2.0) << "method " << method;
    }
}

// Frames declared lost from the notify routine.
struct LostPlan {
    int firstLost;
    int lastLost;
    int frame;
};

std::uint16_t DCMP_STDCALL loseFrames(std::uint32_t, std::uint32_t event, DcmpParamBlock* record) {
    if (event != DCMP_EVENT_FRAME) return 0;
    // The reference reaches the context stored beside the record, so the count lasts between
    // calls; the record must be the one inside a RecordWith<LostPlan>.
    auto& plan = RecordWith<LostPlan>::of(record).context;
    const bool lost = plan.frame >= plan.firstLost && plan.frame <= plan.lastLost;
    dcmpIndicateLostFrame(record, lost ? 1 : 0);
    ++plan.frame;
    return 0;
}

TEST(LostFrames, SecondLostFrameOnIsSilentAndSpeechResumes) {
    RecordWith<LostPlan> job{};
    // Frames 10 to 19 inclusive are lost, counting from 0.
    job.context = {10, 19, 0};
    DecodeOptions options;
    options.notify = &loseFrames;
    const auto result = decodeWithRecord(job.record, steadyStream(15, 60, 40, 40), options);
    ASSERT_EQ(result.status, 0);
    const auto samples = toSamples(result.bytes);
    ASSERT_EQ(samples.size(), 40u * 180u);
    const std::span<const std::int16_t> all(samples);
    EXPECT_GT(rms(all.subspan(5 * 180, 5 * 180)), 100.0);
    // Frame 10, the first lost one, is left unchecked; silence is required from sample 1980 to
    // 3599.
    for (std::size_t n = 11 * 180; n < 20 * 180; ++n) ASSERT_EQ(samples[n], 0) << "sample " << n;
    EXPECT_GT(rms(all.subspan(30 * 180, 10 * 180)), 100.0);
}

}  // namespace
}  // namespace zorvik::test
