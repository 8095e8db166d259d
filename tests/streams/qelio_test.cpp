#include "streams/qelio.h"

#include <gtest/gtest.h>

#include "instance/instance.h"
#include "support/frames.h"
#include "support/record.h"

namespace zorvik {
namespace {

using test::Bytes;

struct HeaderReader {
    DcmpParamBlock record = test::makeRecord();
    Instance instance{};
    InputStream stream{};
    Bytes bytes;

    std::uint16_t read(const Bytes& input, std::uint32_t inputType = DCMP_IN_CONTAINER_BUFFER,
                       std::uint32_t start = 0) {
        bytes = input;
        instance.streams.tag = kInstanceTag;
        instance.streams.facts = &instance.core.stream;
        record.instance = test::addressOf(&instance);
        record.inputType = inputType;
        stream.tag = kInputStreamTag;
        stream.data = bytes.data();
        stream.valid = static_cast<std::uint32_t>(bytes.size());
        stream.position = start;
        return readCompressedHeader(&record, stream);
    }
    const DecoderCore& core() const { return instance.core; }
};

Bytes truncated(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ContainerHeader, StoresTheStreamFactsAndStopsOnTheData) {
    test::ContainerInfo info;
    info.codec = 1284;
    info.samplesPerFrame = 180;
    info.bytesPerSample = 1;
    info.flags = 0xA5A5;
    info.sampleRate = 8000;
    info.pitchMin = 70.5f;
    info.pitchMean = 110.25f;
    info.pitchMax = 230.0f;
    info.gain = 0.75f;
    HeaderReader h;
    ASSERT_EQ(h.read(test::makeContainer(Bytes(14, 0x55), 2, info)), 0);
    EXPECT_EQ(h.stream.position, 56u);
    EXPECT_EQ(h.core().stream.codecId, 1284);
    EXPECT_EQ(h.core().stream.samplesPerFrame, 180);
    EXPECT_EQ(h.core().stream.bytesPerSample, 1);
    EXPECT_EQ(h.stream.flags, 0xA5A5u);
    EXPECT_EQ(h.record.framesRemaining, 2u);
    EXPECT_EQ(h.core().stream.inputSampleRate, 8000u);
    EXPECT_EQ(h.core().stream.outputSampleRate, 8000u);
    EXPECT_EQ(h.core().stream.pitchMin, 70.5f);
    EXPECT_EQ(h.core().stream.pitchMean, 110.25f);
    EXPECT_EQ(h.core().stream.pitchMax, 230.0f);
    EXPECT_EQ(h.core().stream.streamGain, 0.75f);
}

TEST(ContainerHeader, StartsAtTheStreamPositionAndStepsOverOtherChunks) {
    HeaderReader h;
    // Six foreign bytes lie in front, so the data starts at 6 + 56 = 62.
    ASSERT_EQ(h.read(concat(Bytes(6, 0xEE), test::makeContainer(Bytes(7, 0), 1)), DCMP_IN_CONTAINER_BUFFER, 6), 0);
    EXPECT_EQ(h.stream.position, 62u);

    const Bytes marker = test::makeChunk("QELm", Bytes(5, 1));
    const Bytes info = test::makeChunk("QELi", Bytes(3, 2));
    ASSERT_EQ(h.read(test::makeContainer(Bytes(7, 0), 1, {}, {marker, info})), 0);
    // A chunk takes 8 bytes plus its body, so bodies of 5 and 3 bytes add 13 and 11 and the data
    // starts at 80. The odd bodies are stepped over without a pad byte.
    EXPECT_EQ(h.stream.position, 56u + 13u + 11u);
    EXPECT_EQ(h.record.framesRemaining, 1u);
}

TEST(ContainerHeader, OlderHeaderOfBothSizes) {
    test::ContainerInfo info;
    info.gain = 0.5f;
    info.sampleRate = 8050;
    HeaderReader h;
    ASSERT_EQ(h.read(test::makeOldHeaderStream(Bytes(7, 0), 9, 40, info)), 0);
    EXPECT_EQ(h.stream.position, 40u);
    EXPECT_EQ(h.core().stream.streamGain, 1.0f);
    EXPECT_EQ(h.record.framesRemaining, 9u);
    EXPECT_EQ(h.core().stream.inputSampleRate, 8050u);
    EXPECT_EQ(h.core().stream.pitchMean, 120.0f);

    ASSERT_EQ(h.read(test::makeOldHeaderStream(Bytes(7, 0), 9, 44, info)), 0);
    EXPECT_EQ(h.stream.position, 44u);
    EXPECT_EQ(h.core().stream.streamGain, 0.5f);
}

TEST(ContainerHeader, FaultsAndTruncations) {
    const Bytes container = test::makeContainer(Bytes(7, 0), 1);
    Bytes riff;
    test::putTag(riff, "RIFF");
    test::putU32(riff, 100);
    Bytes oldOddSize = test::makeOldHeaderStream(Bytes(7, 0), 1, 44);
    // The low byte of the size follows the four-byte tag. As 42 is neither 40 nor 44, the reader
    // refuses the header by its tag, which is why the detail is QELh and not 42.
    oldOddSize[4] = 42;
    Bytes bigBody(44, 0);
    const Bytes wideHeader = concat(test::makeChunk("QEL!", bigBody), test::makeChunk("QELd", {}));
    Bytes endless = test::makeContainer(Bytes(7, 0), 1, {}, {test::makeChunk("QELm", {})});
    // The extra chunk starts at 48, behind the container header. Adding the 8 bytes of tag and
    // size to 0xFFFFFFFF gives 7 in 32 bits, which would pass for a short step forward.
    endless[48 + 4] = endless[48 + 5] = endless[48 + 6] = endless[48 + 7] = 0xFF;  // QELm size 0xFFFFFFFF
    Bytes overlong = test::makeContainer(Bytes(7, 0), 1, {}, {test::makeChunk("QELm", Bytes(4, 0))});
    overlong[48 + 5] = 0x10;  // a body of 0x1004 bytes: past the end of the buffer

    // The detail says what stopped the reader: the tag it found, the size that chunk or header
    // claims, or 0 if too few bytes are left for a tag. The container cut at 2 bytes gives 0, at 5
    // the tag QEL!, and at 30 the 40 body bytes that are not all there.
    struct Case {
        const char* name;
        Bytes input;
        std::uint16_t status;
        std::uint32_t detail;
    } cases[] = {
        {"RIFF given as a container", riff, DCMP_E_CONTAINER_TAG, 0x46464952u},
        {"older header of another size", oldOddSize, DCMP_E_CONTAINER_TAG, test::tagValue("QELh")},
        {"container header of 44 bytes", wideHeader, DCMP_E_CONTAINER_HEADER_SIZE, 44},
        {"no bytes at all", {}, DCMP_E_CONTAINER_TAG, 0},
        {"two bytes", truncated(container, 2), DCMP_E_CONTAINER_TAG, 0},
        {"tag without its size", truncated(container, 5), DCMP_E_CONTAINER_TAG, test::tagValue("QEL!")},
        {"container header cut short", truncated(container, 30), DCMP_E_CONTAINER_HEADER_SIZE, 40},
        {"no data chunk in the buffer", truncated(container, 48), DCMP_E_CONTAINER_TAG, 0},
        {"data chunk header cut short", truncated(container, 52), DCMP_E_CONTAINER_TAG, test::tagValue("QELd")},
        {"chunk size that would wrap", endless, DCMP_E_CONTAINER_HEADER_SIZE, 0xFFFFFFFFu},
        {"chunk body past the buffer", overlong, DCMP_E_CONTAINER_HEADER_SIZE, 0x1004},
        {"older header cut short", truncated(test::makeOldHeaderStream({}, 1, 44), 42),
         DCMP_E_CONTAINER_HEADER_SIZE, 44},
    };
    for (const Case& c : cases) {
        HeaderReader h;
        // With a leftover value in place, an expected detail of 0 passes only if the reader writes
        // it.
        h.record.detail = 12345;
        EXPECT_EQ(h.read(c.input), c.status) << c.name;
        EXPECT_EQ(h.record.detail, c.detail) << c.name;
    }
}

TEST(ContainerHeader, DataChunkMayReachBeyondTheBuffer) {
    // The frames of a file arrive buffer by buffer: only the chunk header must be present.
    Bytes container = test::makeContainer(Bytes(7, 0), 1);
    // The data chunk's tag is at 48 and its size at 52, low byte first, so these two bytes make
    // the size at least 65535.
    container[52] = 0xFF;  // data size far beyond the buffer
    container[53] = 0xFF;
    HeaderReader h;
    // Cut right behind the data chunk's header: not one frame byte is present and the header is
    // still accepted.
    ASSERT_EQ(h.read(truncated(container, 56)), 0);
    EXPECT_EQ(h.stream.position, 56u);
}

TEST(StreamHeader, FixedFactsAndStepsOverItself) {
    HeaderReader h;
    h.record.framesRemaining = 77;
    ASSERT_EQ(h.read(concat(test::makeStreamHeader(1284, 0x1234, 180), Bytes(7, 0)), DCMP_IN_STREAM_BUFFERS), 0);
    EXPECT_EQ(h.stream.position, 16u);
    EXPECT_EQ(h.core().stream.codecId, 1284);
    EXPECT_EQ(h.stream.flags, 0x1234u);
    EXPECT_EQ(h.core().stream.samplesPerFrame, 180);
    EXPECT_EQ(h.core().stream.inputSampleRate, 8000u);
    EXPECT_EQ(h.core().stream.outputSampleRate, 8000u);
    EXPECT_EQ(h.core().stream.bytesPerSample, 1);
    EXPECT_EQ(h.record.framesRemaining, 0u);
    EXPECT_EQ(h.core().stream.pitchMean, 0.0f);
    EXPECT_EQ(h.core().stream.streamGain, 0.0f);
}

TEST(StreamHeader, Faults) {
    Bytes wrongTag = test::makeStreamHeader();
    // Only the last letter of the tag changes, so the reader finds qelx.
    wrongTag[3] = 'x';
    // The size is judged before the tag: a container has both wrong here and is reported by its
    // size. The detail of a size fault is the 16 bytes required, not the size found, as the case
    // with 24 shows.
    struct Case {
        const char* name;
        Bytes input;
        std::uint16_t status;
        std::uint32_t detail;
    } cases[] = {
        {"size field 24", test::makeStreamHeader(1284, 0, 180, 24), DCMP_E_STREAM_HEADER_SIZE, 16},
        {"wrong tag", wrongTag, DCMP_E_STREAM_HEADER_TAG, test::tagValue("qelx")},
        {"cut short", truncated(test::makeStreamHeader(), 10), DCMP_E_STREAM_HEADER_SIZE, 16},
        {"container under a stream type", test::makeContainer(Bytes(7, 0), 1), DCMP_E_STREAM_HEADER_SIZE, 16},
    };
    for (const Case& c : cases) {
        HeaderReader h;
        EXPECT_EQ(h.read(c.input, DCMP_IN_STREAM_BUFFERS), c.status) << c.name;
        EXPECT_EQ(h.record.detail, c.detail) << c.name;
        // A refused header is not stepped over, not even in part.
        EXPECT_EQ(h.stream.position, 0u) << c.name;
    }
}

}  // namespace
}  // namespace zorvik
