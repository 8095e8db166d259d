// Frames read back out of images, and the decoder's parameters per frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/frames.h"
#include "support/images.h"
#include "zorvik/enc.h"

namespace {

using zorvik::test::Bytes;
using zorvik::test::Frame;

// At 54 bits a frame, the second frame starts at bit 54 and the third at bit 108, neither on a
// byte boundary, so a reader that rounds to bytes between frames fails.
std::vector<Frame> sampleFrames() {
    std::vector<Frame> frames = {zorvik::test::makeFrame(15, 255, 63), zorvik::test::makeFrame(0, 0, 0),
                                 zorvik::test::makeFrame(7, 128, 31)};
    frames[0][13] = 1;
    frames[2] = {5, 77, 12, 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 1};
    return frames;
}

// Checks the status, copies the frames out and frees the buffer. The count starts at 99, so a
// refusal has to set it to 0 for the result to come back empty, which RefusesImagesItCannotRead
// relies on.
std::vector<Frame> readBack(const Bytes& image, std::uint16_t expectedStatus = ZENC_OK) {
    std::uint8_t* fields = nullptr;
    std::size_t count = 99;
    EXPECT_EQ(zencReadFrames(image.data(), image.size(), &fields, &count), expectedStatus);
    std::vector<Frame> frames(count);
    // The reader returns one byte per field, ZENC_FIELD_COUNT bytes per frame, which matches the
    // layout of Frame and allows a single copy. The test on count avoids copying from a null
    // pointer when there are no frames.
    if (count) std::memcpy(frames.data(), fields, count * ZENC_FIELD_COUNT);
    // The buffer belongs to the caller and goes back through zencFree, not free or delete.
    zencFree(fields);
    return frames;
}

TEST(FrameDump, ReadsEveryHeaderForm) {
    const auto frames = sampleFrames();
    const Bytes packed = zorvik::test::packFrames(frames);
    Bytes stream = zorvik::test::makeStreamHeader();
    // In this form the packed frames follow the stream header directly.
    stream.insert(stream.end(), packed.begin(), packed.end());
    const Bytes container = zorvik::test::makeContainer(frames);
    // An extra chunk of odd length that the reader has to step over without taking it for frames.
    const Bytes withMarker =
        zorvik::test::makeContainer(packed, 3, {}, {zorvik::test::makeChunk("QELm", Bytes(5, 0xAA))});
    // Six images of the same three frames, so one expected list serves for all of them.
    for (const Bytes& image : {container, withMarker, zorvik::test::makeCompressedWave(container, 3),
                               zorvik::test::makeOldHeaderStream(packed, 3, 40),
                               zorvik::test::makeOldHeaderStream(packed, 3, 44), stream}) {
        EXPECT_EQ(readBack(image), frames);
    }
}

TEST(FrameDump, StopsAtTheStatedCountAndAtTheLastWholeFrame) {
    const auto frames = sampleFrames();
    const Bytes packed = zorvik::test::packFrames(frames);   // 162 bits in 21 bytes
    // The bytes of the third frame are present, but the stated count of 2 wins.
    EXPECT_EQ(readBack(zorvik::test::makeContainer(packed, 2)), std::vector<Frame>(frames.begin(), frames.begin() + 2));
    // 20 bytes hold two whole frames and most of the third.
    const Bytes cut(packed.begin(), packed.end() - 1);
    // 20 bytes are 160 bits: two frames use 108, and the 52 left over are two short of a third.
    // The partial frame is dropped and the status stays ZENC_OK.
    EXPECT_EQ(readBack(zorvik::test::makeContainer(cut, 3)), std::vector<Frame>(frames.begin(), frames.begin() + 2));
    // A data chunk that states more than the file holds still gives what is there.
    const Bytes wave = zorvik::test::makeCompressedWave(zorvik::test::makeContainer(frames));
    // Keeps end() - 7 below inside the vector.
    ASSERT_GT(wave.size(), 7u);
    // Of the 21 packed bytes at least 14 remain, or 112 bits, which is two whole frames.
    EXPECT_EQ(readBack(Bytes(wave.begin(), wave.end() - 7)).size(), 2u);
}

TEST(FrameDump, RefusesImagesItCannotRead) {
    const Bytes container = zorvik::test::makeContainer(sampleFrames());
    struct Case {
        const char* what;
        Bytes image;
        std::uint16_t status;
    };
    // ZENC_E_TRUNCATED is for images that end too early, ZENC_E_FORMAT for ones whose content is
    // wrong however long they are. The cut at 30 bytes falls inside the header; the one at 48
    // falls just before the data chunk.
    const std::vector<Case> cases = {
        {"empty", {}, ZENC_E_TRUNCATED},
        {"PCM WAVE", zorvik::test::makePcm16Wave({1, 2, 3}), ZENC_E_FORMAT},
        {"unknown tag", Bytes{'a', 'b', 'c', 'd', 0, 0, 0, 0}, ZENC_E_FORMAT},
        {"header cut", Bytes(container.begin(), container.begin() + 30), ZENC_E_TRUNCATED},
        {"no data chunk", Bytes(container.begin(), container.begin() + 48), ZENC_E_TRUNCATED},
        {"old header of 41 bytes", zorvik::test::makeOldHeaderStream({}, 0, 41), ZENC_E_FORMAT},
        {"stream header size 24", zorvik::test::makeStreamHeader(1284, 0, 180, 24), ZENC_E_FORMAT},
        {"data before any header", zorvik::test::makeChunk("QELd", Bytes(7, 0)), ZENC_E_FORMAT},
    };
    for (const Case& c : cases) {
        // Adds the case name to any failure, including those raised inside readBack.
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(readBack(c.image, c.status).empty());
    }
    std::uint8_t* fields = nullptr;
    std::size_t count = 0;
    // The image itself is valid here, so only the missing output pointer can cause the refusal.
    EXPECT_EQ(zencReadFrames(container.data(), container.size(), nullptr, &count), ZENC_E_ARGUMENT);
    EXPECT_EQ(zencReadFrames(nullptr, 10, &fields, &count), ZENC_E_ARGUMENT);
}

TEST(FrameDump, ParamsAreTheDecodersValues) {
    ZencFrameParams p{};
    Frame low{};   // every index 0
    ASSERT_EQ(zencFrameParams(low.data(), &p), ZENC_OK);
    // EXPECT_EQ rather than a tolerance: the parameters must equal the decoder's floats exactly.
    EXPECT_EQ(p.voicing, 0.0f);
    EXPECT_EQ(p.pitchHz, 64.0f);
    EXPECT_EQ(p.gainLog10, -0.3537996f);
    EXPECT_EQ(p.lsfHz[0], 80.80548f);
    // Each frequency field after the first can code a step up from the one below, as here:
    // 80.80548 + 42.4258 is about 123.23 Hz.
    EXPECT_EQ(p.lsfHz[1], 80.80548f + 42.4258f);

    Frame high{};
    // The largest index each field can hold, for example (1 << 3) - 1 = 7 for a field of 3 bits.
    for (std::size_t f = 0; f < ZENC_FIELD_COUNT; ++f) high[f] = static_cast<std::uint8_t>((1 << zorvik::test::kFieldWidths[f]) - 1);
    ASSERT_EQ(zencFrameParams(high.data(), &p), ZENC_OK);
    EXPECT_EQ(p.voicing, 1.0f);
    EXPECT_EQ(p.pitchHz, 500.0f);
    EXPECT_EQ(p.gainLog10, 3.0357473f);
    // The top-end repair: 3900 Hz at the top, 40 Hz steps down to L5.
    const float top[6] = {3700, 3740, 3780, 3820, 3860, 3900};
    // Compares lsfHz[4] to lsfHz[9], so the 3900 Hz entry is the last of the ten.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(p.lsfHz[4 + k], top[k]);
    EXPECT_EQ(p.lsfHz[0], 566.94147f);

    Frame wide = low;
    // 8 needs a fourth bit. An index too large is refused here, whereas packFrames masks it to the
    // field's width.
    wide[3] = 8;   // the first frequency field is 3 bits wide
    EXPECT_EQ(zencFrameParams(wide.data(), &p), ZENC_E_ARGUMENT);
    EXPECT_EQ(zencFrameParams(nullptr, &p), ZENC_E_ARGUMENT);
    EXPECT_EQ(zencFrameParams(low.data(), nullptr), ZENC_E_ARGUMENT);
}

}  // namespace
