// The container and its WAVE wrapping, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "container_writer.h"
#include "support/frames.h"
#include "zorvik/enc.h"

namespace zorvik::enc {
namespace {

using test::getU16;
using test::getU32;

// Goes through an integer and memcpy because reading a float through a cast pointer would break
// the aliasing and alignment rules.
float f32At(const std::uint8_t* p) {
    const std::uint32_t bits = getU32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// The braces zero the frame first, so nothing outside the 14 copied field bytes is left undefined.
ZencFrame frameOf(const test::Frame& fields) {
    ZencFrame f{};
    std::memcpy(f.fields, fields.data(), 14);
    return f;
}

// Sizes the buffer with zencOutputSize and requires the writer to fill exactly that many bytes, so
// each test that calls this also checks that the two functions agree. The checks are EXPECT rather
// than ASSERT because a gtest ASSERT can't be used in a function that returns a value.
std::vector<std::uint8_t> write(const std::vector<ZencFrame>& frames, unsigned form) {
    const auto count = static_cast<std::uint32_t>(frames.size());
    std::vector<std::uint8_t> out(zencOutputSize(count, form));
    std::size_t written = 0;
    EXPECT_EQ(zencWriteOutput(frames.data(), count, form, out.data(), out.size(), &written), ZENC_OK);
    EXPECT_EQ(written, out.size());
    return out;
}

TEST(Container, PacksFramesLikeTheReferencePacker) {
    std::vector<test::Frame> fields = {test::makeFrame(15, 255, 63), test::makeFrame(0, 0, 0),
                                       test::makeFrame(7, 128, 31)};
    fields[0][13] = 1;
    // Neighbouring fields differ, so two fields swapped or shifted during packing change the
    // bytes.
    fields[2] = {5, 77, 12, 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 1};
    std::vector<ZencFrame> frames;
    for (const auto& f : fields) frames.push_back(frameOf(f));
    // A frame takes 54 bits and frames follow each other without padding: 3 * 54 = 162 bits,
    // rounded up to 21 bytes, which leaves 6 spare bits at the end.
    std::vector<std::uint8_t> packed(packedFrameBytes(3));
    EXPECT_EQ(packed.size(), 21u);   // 162 bits
    packFrames(frames.data(), 3, packed.data());
    EXPECT_EQ(packed, test::packFrames(fields));
}

TEST(Container, MasksFieldsToTheirWidths) {
    ZencFrame f{};
    std::memset(f.fields, 0xFF, sizeof f.fields);
    // Left uninitialised on purpose of the check below: packFrames must write the last byte's two
    // unused bits as zero itself.
    std::uint8_t packed[7];
    packFrames(&f, 1, packed);
    // 54 one bits fill six bytes and the low six bits of the seventh. Excess bits of the last
    // field would show up as a final byte above 0x3F.
    const std::uint8_t expected[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F};
    EXPECT_EQ(std::memcmp(packed, expected, 7), 0);
}

TEST(Container, HeaderFields) {
    // Voiced frames at pitch indices 0 and 255 (64 and 500 Hz); the unvoiced
    // frame's pitch does not count.
    std::vector<ZencFrame> frames = {frameOf(test::makeFrame(3, 0, 10)), frameOf(test::makeFrame(0, 128, 0)),
                                     frameOf(test::makeFrame(15, 255, 20))};
    const auto out = write(frames, ZENC_OUTPUT_CONTAINER);
    // 56 bytes come before the packed frames, and the three frames pack into 21.
    ASSERT_EQ(out.size(), 56u + 21u);
    const std::uint8_t* p = out.data();
    EXPECT_EQ(std::memcmp(p, "QEL!", 4), 0);
    EXPECT_EQ(getU32(p + 4), 40u);
    EXPECT_EQ(getU16(p + 8), 1284u);
    EXPECT_EQ(getU16(p + 10), 180u);
    EXPECT_EQ(getU16(p + 12), 2u);
    EXPECT_EQ(getU32(p + 16), 0u);
    EXPECT_EQ(getU32(p + 20), 3u);
    EXPECT_EQ(getU32(p + 28), 8000u);
    EXPECT_FLOAT_EQ(f32At(p + 32), 64.0f);
    // The mean covers the voiced frames alone: (64 + 500) / 2 = 282. Its neighbours at offsets 32
    // and 40 are the lowest and highest voiced pitch.
    EXPECT_FLOAT_EQ(f32At(p + 36), 282.0f);
    EXPECT_FLOAT_EQ(f32At(p + 40), 500.0f);
    EXPECT_FLOAT_EQ(f32At(p + 44), 1.0f);
    EXPECT_EQ(std::memcmp(p + 48, "QELd", 4), 0);
    EXPECT_EQ(getU32(p + 52), 21u);
}

// The only frame has voicing 0, so its pitch index of 50 must not count. With no voiced frame
// there is nothing to average, and a division by zero would give a NaN, which fails this
// comparison.
TEST(Container, SilentRecordingHasZeroPitchFigures) {
    const auto out = write({frameOf(test::makeFrame(0, 50, 0))}, ZENC_OUTPUT_CONTAINER);
    for (int offset : {32, 36, 40}) EXPECT_EQ(f32At(out.data() + offset), 0.0f);
}

TEST(Container, WaveWrapping) {
    // One frame: a container of 56 + 7 = 63 bytes, odd, so a pad byte follows.
    const auto out = write({frameOf(test::makeFrame(4, 90, 30))}, ZENC_OUTPUT_WAVE);
    ASSERT_EQ(out.size(), 56u + 64u);
    const std::uint8_t* p = out.data();
    EXPECT_EQ(std::memcmp(p, "RIFF", 4), 0);
    // The RIFF size leaves out its own 8-byte chunk header but counts the pad byte: 120 - 8 = 112.
    EXPECT_EQ(getU32(p + 4), out.size() - 8);
    EXPECT_EQ(std::memcmp(p + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(getU32(p + 16), 16u);
    EXPECT_EQ(getU16(p + 20), 98u);
    EXPECT_EQ(getU16(p + 22), 1u);
    EXPECT_EQ(getU32(p + 24), 8000u);
    // Bytes per second: 54 bits for every 180 samples at 8000 Hz is 2400 bits, or 300 bytes.
    EXPECT_EQ(getU32(p + 28), 300u);
    EXPECT_EQ(std::memcmp(p + 36, "fact", 4), 0);
    EXPECT_EQ(getU32(p + 44), 180u);
    EXPECT_EQ(std::memcmp(p + 48, "data", 4), 0);
    // The data chunk states the container's real 63 bytes. The pad byte is not part of this size,
    // although it is in the file.
    EXPECT_EQ(getU32(p + 52), 63u);
    EXPECT_EQ(std::memcmp(p + 56, "QEL!", 4), 0);
    EXPECT_EQ(out.back(), 0u);
}

// An empty vector may hand over a null frame pointer, so null has to be accepted when the count is
// 0; with a count of 1 it is refused.
TEST(Container, EmptyInputMakesAnEmptyContainer) {
    const auto out = write({}, ZENC_OUTPUT_CONTAINER);
    ASSERT_EQ(out.size(), 56u);
    EXPECT_EQ(getU32(out.data() + 20), 0u);
    EXPECT_EQ(getU32(out.data() + 52), 0u);
}

TEST(Container, RefusesBadArgumentsAndShortBuffers) {
    ZencFrame frame{};
    std::uint8_t out[200];
    // Starts at a nonzero value so that the check for 0 proves the failing call reset it.
    std::size_t written = 99;
    // One frame needs 56 + 7 = 63 bytes, so 62 is one short.
    EXPECT_EQ(zencWriteOutput(&frame, 1, ZENC_OUTPUT_CONTAINER, out, 62, &written), ZENC_E_OUTPUT_SPACE);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(zencWriteOutput(&frame, 1, 7, out, sizeof out, &written), ZENC_E_ARGUMENT);
    EXPECT_EQ(zencWriteOutput(nullptr, 1, ZENC_OUTPUT_CONTAINER, out, sizeof out, &written), ZENC_E_ARGUMENT);
    EXPECT_EQ(zencWriteOutput(&frame, 1, ZENC_OUTPUT_CONTAINER, nullptr, sizeof out, &written), ZENC_E_ARGUMENT);
    EXPECT_EQ(zencOutputSize(1, 7), 0u);
    // The WAVE form counts speech samples in 32 bits: 23860930 frames no longer fit.
    EXPECT_EQ(zencOutputSize(23860930u, ZENC_OUTPUT_WAVE), 0u);
    // 23860929 * 180 = 4294967220 still fits under 4294967296, while one more frame makes
    // 4294967400.
    EXPECT_NE(zencOutputSize(23860929u, ZENC_OUTPUT_WAVE), 0u);
}

}  // namespace
}  // namespace zorvik::enc
