/*
 * Checks how a decoder core is built, refused and released. The fixture imitates an instance whose
 * header has been read; createCore takes the record's wishes into the core and builds it, and
 * buildCore is also called directly on a bare core. A failed build may leave blocks behind for
 * releaseCore, so the tests compare counts of live blocks before and after. Processor family and
 * allocation failures are overridden for the whole process and must be reset after each test.
 */
#include <gtest/gtest.h>

#include "record/record.h"
#include "instance/core.h"
#include "instance/instance.h"
#include "platform/memory.h"
#include "platform/processor.h"
#include "support/record.h"

namespace zorvik {
namespace {

// An instance as set-up leaves it after the header was read.
struct CoreSetUp {
    DcmpParamBlock record = test::makeRecord();
    Instance instance{};
    InputStream input{};

    CoreSetUp() {
        instance.streams.tag = kInstanceTag;
        // Points into the instance itself, so the fixture has to stay where it was built.
        instance.streams.facts = &instance.core.stream;
        instance.streams.inputStream = &input;
        input.tag = kInputStreamTag;
        input.sampleBytes = 1;
        record.instance = test::addressOf(&instance);
        // A method is given, so the processor is not asked unless a test sets this to 0.
        record.synthesisMethod = 1;
        DecoderCore& c = instance.core;
        c.stream.codecId = kCodec8k;
        c.stream.inputSampleRate = c.stream.outputSampleRate = 8000;
        // Sample size 1 and gain 0.75 differ from what createCore has to leave, 2 and 1.0, so a
        // step that was missed would show.
        c.stream.bytesPerSample = 1;
        c.stream.streamGain = 0.75f;
    }
    ~CoreSetUp() {
        // Asks first because releasing an empty core is an error; tests that released their core
        // themselves pass through here too.
        if (coreHoldsMemory(instance.core)) releaseCore(instance.core);
        // Both overrides outlive the fixture and would reach the following tests.
        platform::overrideProcessorFamily(0);
        platform::failAllocation(0);
    }
    DecoderCore& core() { return instance.core; }
};

TEST(CreateCore, BuildsEveryPart) {
    CoreSetUp s;
    // Only the difference counts, as other blocks may be alive already.
    const long before = platform::liveBlocks();
    ASSERT_EQ(s.record.outputSampleBytes, 0);
    ASSERT_EQ(createCore(&s.record, kModeDecode), 0);
    const DecoderCore& c = s.core();
    EXPECT_EQ(c.coreBuilt, 1);
    EXPECT_EQ(c.mode, kModeDecode);
    EXPECT_EQ(c.stream.channels, 1);
    // The record asks for no sample size, and 0 is taken as 2 bytes, for the input stream as well.
    EXPECT_EQ(c.stream.bytesPerSample, 2);
    EXPECT_EQ(s.input.sampleBytes, 2);
    EXPECT_EQ(c.stream.streamGain, 1.0f);
    EXPECT_EQ(c.sampleRate, 8000.0f);
    EXPECT_EQ(c.nominalFrameLength, 180);
    EXPECT_EQ(c.prevLostFrame, 1);
    EXPECT_EQ(c.speedCycleActive, 0);
    EXPECT_EQ(c.fieldCount, 14);
    EXPECT_EQ(c.frameBits, 54);
    // 8000 samples a second in frames of 180, at 54 bits each: 8000 * 54 / 180 = 2400.
    EXPECT_EQ(c.bitRate, 2400);
    ASSERT_NE(c.fieldWidths, nullptr);
    // The widths add up to the 54 bits of a frame.
    const std::uint8_t widths[14] = {4, 8, 6, 3, 4, 4, 4, 4, 4, 3, 3, 3, 3, 1};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(c.fieldWidths[i], widths[i]) << i;
    ASSERT_NE(c.synth, nullptr);
    EXPECT_NE(c.scratch8, nullptr);
    EXPECT_NE(c.params, nullptr);
    EXPECT_NE(c.synth->buffers, nullptr);
    EXPECT_NE(c.synth->noiseBank, nullptr);
    EXPECT_NE(c.synth->wave, nullptr);
    EXPECT_NE(c.synth->fixed, nullptr);
    ASSERT_NE(c.synth->index, nullptr);
    EXPECT_EQ(c.synth->index->gainCount, 64);
    EXPECT_EQ(c.synth->index->voicingCount, 16);
    EXPECT_EQ(c.stream.outputSampleRate, 8000u);
    // Nine blocks, the same nine that the allocation sweep lets fail one by one; a new allocation
    // changes both tests.
    EXPECT_EQ(platform::liveBlocks() - before, 9);

    EXPECT_EQ(releaseCore(s.core()), 0);
    EXPECT_EQ(platform::liveBlocks(), before);
    EXPECT_EQ(s.core().coreBuilt, 0);
    EXPECT_FALSE(coreHoldsMemory(s.core()));
    EXPECT_EQ(releaseCore(s.core()), DCMP_E_CODEC_FRAME);  // nothing left: not built
}

TEST(CreateCore, OutputSampleSizeAndRateFromTheRecord) {
    CoreSetUp s;
    s.record.outputSampleBytes = 1;
    s.record.outputSampleRate = 8000;
    // Cleared so that the 8000 checked below can only come from the record.
    s.core().stream.outputSampleRate = 0;
    ASSERT_EQ(createCore(&s.record, kModeDecode), 0);
    EXPECT_EQ(s.core().stream.bytesPerSample, 1);
    EXPECT_EQ(s.input.sampleBytes, 1);
    EXPECT_EQ(s.core().stream.outputSampleRate, 8000u);
}

TEST(CreateCore, MethodByProcessorFamily) {
    const struct {
        std::uint32_t family;
        std::uint16_t method;
    } cases[] = {{386, 2}, {486, 3}, {586, 1}, {686, 3}, {1, 3}};
    for (const auto& c : cases) {
        CoreSetUp s;
        s.record.synthesisMethod = 0;
        // A mark that shows whether the detail was written: the three known families leave it
        // alone, the others set it to 0 and get method 3.
        s.record.detail = 77;
        platform::overrideProcessorFamily(c.family);
        ASSERT_EQ(createCore(&s.record, kModeDecode), 0) << c.family;
        EXPECT_EQ(s.core().synthesisMethod, c.method) << c.family;
        EXPECT_EQ(s.record.synthesisMethod, c.method) << c.family;
        const bool known = c.family == 386 || c.family == 486 || c.family == 586;
        EXPECT_EQ(s.record.detail, known ? 77u : 0u) << c.family;
    }
}

TEST(CreateCore, GivenMethodIsKeptEvenWhenInvalid) {
    CoreSetUp s;
    s.record.synthesisMethod = 7;
    // Family 386 would give method 2, so the 7 shows that a given method wins and is not checked
    // here.
    platform::overrideProcessorFamily(386);
    ASSERT_EQ(createCore(&s.record, kModeDecode), 0);
    EXPECT_EQ(s.core().synthesisMethod, 7);
    EXPECT_EQ(s.record.synthesisMethod, 7);
}

TEST(CreateCore, ShortRecordGetsAMethodButNoWriteBack) {
    CoreSetUp s;
    s.record.recordSize = DCMP_RECORD_SIZE_V1;
    // The record's stated size decides which fields exist. The method chosen for family 586 goes
    // into the core only, and this field must be neither read nor overwritten.
    s.record.synthesisMethod = 2;  // beyond the short record: not read
    platform::overrideProcessorFamily(586);
    ASSERT_EQ(createCore(&s.record, kModeDecode), 0);
    EXPECT_EQ(s.core().synthesisMethod, 1);
    EXPECT_EQ(s.record.synthesisMethod, 2);
}

TEST(CreateCore, EachAllocationFailureHasItsCodeAndLeaksNothing) {
    // In the order of the allocations, so moving one in the core means moving its code here. The
    // synthesis state's code stands twice, for the third and the seventh block.
    const std::uint32_t codes[] = {
        DCMP_E_NO_MEMORY_BLOCK_SCRATCH,   DCMP_E_NO_MEMORY_PARAMETERS, DCMP_E_NO_MEMORY_SYNTH_STATE,
        DCMP_E_NO_MEMORY_INDEX_RECORD,    DCMP_E_NO_MEMORY_SYNTH_BUFFERS, DCMP_E_NO_MEMORY_NOISE_BANK,
        DCMP_E_NO_MEMORY_SYNTH_STATE,     DCMP_E_NO_MEMORY_FIXED_HARMONICS, DCMP_E_NO_MEMORY_FRAME_LAYOUT,
    };
    for (long n = 1; n <= 9; ++n) {
        CoreSetUp s;
        const long before = platform::liveBlocks();
        // Set after the fixture and the count, so that `n` counts the allocations of createCore
        // alone.
        platform::failAllocation(n);
        EXPECT_EQ(createCore(&s.record, kModeDecode), DCMP_E_CORE) << n;
        platform::failAllocation(0);
        EXPECT_EQ(s.record.detail, codes[n - 1]) << n;
        EXPECT_EQ(s.core().coreBuilt, 0) << n;
        // If the first allocation fails, nothing is held. From the second on the earlier blocks
        // stay with the core, and the caller has to release them.
        EXPECT_EQ(coreHoldsMemory(s.core()), n > 1) << n;
        if (n > 1) {
            EXPECT_EQ(releaseCore(s.core()), 0) << n;  // a partly built core is released whole
        }
        EXPECT_EQ(platform::liveBlocks(), before) << n;
    }
}

TEST(CreateCore, RefusedSetUps) {
    {
        CoreSetUp s;
        EXPECT_EQ(createCore(&s.record, 3), 1);
        EXPECT_EQ(s.record.detail, 3u);
    }
    {
        CoreSetUp s;
        s.instance.streams.tag = 0x1234;
        EXPECT_EQ(createCore(&s.record, kModeDecode), DCMP_E_INSTANCE_TAG);
        // For a wrong tag the detail shows the value that was found.
        EXPECT_EQ(s.record.detail, 0x1234u);
    }
    {
        CoreSetUp s;
        s.input.tag = 0x99;
        EXPECT_EQ(createCore(&s.record, kModeDecode), DCMP_E_INPUT_TAG);
        EXPECT_EQ(s.record.detail, 0x99u);
    }
    {
        CoreSetUp s;
        s.core().stream.codecId = kCodec11k;
        EXPECT_EQ(createCore(&s.record, kModeDecode), DCMP_E_CORE);
        // The returned status says only that the core failed; the reason is in the detail.
        EXPECT_EQ(s.record.detail, static_cast<std::uint32_t>(DCMP_E_CODEC));
    }
    {
        CoreSetUp s;
        const long before = platform::liveBlocks();
        s.record.outputSampleRate = 11025;  // no resampling
        EXPECT_EQ(createCore(&s.record, kModeDecode), DCMP_E_CORE);
        EXPECT_EQ(s.record.detail, static_cast<std::uint32_t>(DCMP_E_RATE_MISMATCH));
        // The refused core may hold blocks, so it is released before the count is compared.
        releaseCore(s.core());
        EXPECT_EQ(platform::liveBlocks(), before);
    }
}

// Calls buildCore without record or instance. The pairs lie close to the limits: 7901 still counts
// as 8 kHz, while 7900 and 8100 go to the next codec, which is recognised but refused.
TEST(BuildCore, CodecFromTheRateWhenTheHeaderGaveNone) {
    const struct {
        std::uint32_t rate;
        std::uint16_t codec;
    } cases[] = {{8050, kCodec8k}, {7901, kCodec8k}, {8100, kCodec11k}, {7900, kCodec11k}, {11000, kCodec11k},
                 {15000, kCodec11k}, {22000, kCodec22k}, {30000, kCodec22k}, {22049, kCodec22k}};
    for (const auto& c : cases) {
        DecoderCore core{};
        core.mode = kModeDecode;
        core.stream.inputSampleRate = core.stream.outputSampleRate = c.rate;
        const std::uint16_t status = buildCore(core);
        EXPECT_EQ(core.stream.codecId, c.codec) << c.rate;
        EXPECT_EQ(status, c.codec == kCodec8k ? 0 : DCMP_E_CODEC) << c.rate;
        if (c.codec == kCodec8k) {
            // The real rate is used, not 8000, and the division drops the fraction: 8050 gives
            // 2415, and 7901 gives 2370.
            EXPECT_EQ(core.bitRate, static_cast<std::uint16_t>(c.rate * 54 / 180)) << c.rate;
        }
        // Called for refused cores as well; its status is ignored because those may hold nothing.
        releaseCore(core);
    }
}

TEST(BuildCore, ModeMustBeDecoding) {
    DecoderCore core{};
    core.stream.codecId = kCodec8k;
    core.mode = 1;
    EXPECT_EQ(buildCore(core), DCMP_E_CORE_MODE);
    // The mode is refused before the first allocation, so no release is needed.
    EXPECT_FALSE(coreHoldsMemory(core));
}

}  // namespace
}  // namespace zorvik
