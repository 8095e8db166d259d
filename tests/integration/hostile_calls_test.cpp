// Call sequences and inputs at the edges of the interface: incremental
// output into AIFF-C memory images, set-ups that fail half-way, compressed
// WAVE data sizes that lie, and the statuses of inputs that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/memory.h"
#include "support/decode.h"
#include "support/frames.h"
#include "support/images.h"
#include "support/record.h"
#include "support/setup_records.h"

namespace zorvik::test {
namespace {

constexpr int kFrames = 40;
constexpr std::uint32_t kAiffHeader = 86;

Bytes speechContainer(int frames = kFrames) {
    std::vector<Frame> list;
    for (int i = 0; i < frames; ++i) list.push_back(makeFrame(8 + i % 8, 40 + 3 * i, 30 + i % 15));
    return makeContainer(list);
}

// A memory-to-memory record over `input` and `output`, method 1.
DcmpParamBlock memoryRecord(const Bytes& input, Bytes& output, std::uint32_t inputType, std::uint32_t outputType) {
    return memoryInputRecord(input, inputType, outputType, addressOf(output.data()),
                             static_cast<std::uint32_t>(output.size()));
}

// The data chunk's size field of a WAVE image set to `size`.
void setDataSize(Bytes& image, std::uint32_t size) {
    const char tag[] = "data";
    const auto at = std::search(image.begin(), image.end(), tag, tag + 4);
    ASSERT_NE(at, image.end());
    const auto field = static_cast<std::size_t>(at - image.begin()) + 4;
    for (int i = 0; i < 4; ++i) image[field + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
}

// Init, Convert as the input grows, Free: every sample reaches the caller's
// buffer once, in AIFF order (16-bit big-endian, 8-bit signed), behind the
// header written at open, and equal to what the whole job gives.
TEST(IncrementalOutput, AiffMemoryImageHoldsTheWholeJobsSamples) {
    const Bytes input = speechContainer();
    for (const std::uint16_t sampleBytes : {2, 1}) {
        for (const std::uint32_t growth : {0u, 37u}) {
            SCOPED_TRACE(testing::Message() << sampleBytes << "-byte samples, input growing by " << growth);
            DecodeOptions options;
            options.outputType = DCMP_OUT_AIFF_BUFFER;
            options.sampleBytes = sampleBytes;
            const DecodeResult whole = decodeBuffer(input, options);
            ASSERT_EQ(whole.status, 0);
            ASSERT_EQ(whole.bytes.size(), kAiffHeader + kFrames * 180u * sampleBytes);

            Bytes out(whole.bytes.size() + 4000, 0xEE);
            DcmpParamBlock r = memoryRecord(input, out, DCMP_IN_CONTAINER_BUFFER, DCMP_OUT_AIFF_BUFFER);
            r.outputSampleBytes = sampleBytes;
            if (growth != 0) r.inputLength = 100;
            ASSERT_EQ(dcmpQelInit(&r), 0);
            ASSERT_EQ(r.outputCount, kAiffHeader);
            const Bytes header(out.begin(), out.begin() + kAiffHeader);
            do {
                if (growth != 0) r.inputLength = std::min<std::uint32_t>(r.inputLength + growth, input.size());
                ASSERT_EQ(dcmpQelConvert(&r), 0) << r.detail;
            } while (r.inputLength < input.size());
            ASSERT_EQ(dcmpQelFree(&r), 0);

            ASSERT_EQ(r.outputCount, whole.bytes.size());
            EXPECT_TRUE(std::equal(header.begin(), header.end(), out.begin())) << "the header as open wrote it";
            EXPECT_TRUE(std::equal(whole.bytes.begin() + kAiffHeader, whole.bytes.end(), out.begin() + kAiffHeader))
                << "the samples of the whole job";
        }
    }
}

// A set-up that fails after it has created the instance leaves none: the
// incremental calls that follow refuse cleanly, nothing leaks, no output
// file is left.
TEST(FailedSetUp, LeavesNoInstanceToConvertOrFree) {
    TempDir dir;
    const std::string unwritable = dir.file("missing/out.wav");
    const Bytes container = speechContainer();
    const Bytes pcm = countingBytes(2000);
    struct Case {
        const char* name;
        const Bytes& input;
        std::uint32_t inputType, outputType;
        std::uint32_t outputRate;
        std::uint16_t status;
        std::uint32_t detail;
    } cases[] = {
        {"PCM into a file that cannot be created", pcm, DCMP_IN_RAW_BUFFER, DCMP_OUT_RAW_FILE, 0,
         DCMP_E_CREATE_OUTPUT, ENOENT},
        {"speech into a file that cannot be created", container, DCMP_IN_CONTAINER_BUFFER, DCMP_OUT_WAVE_FILE, 0,
         DCMP_E_CREATE_OUTPUT, ENOENT},
        {"a decoder core that cannot be built", container, DCMP_IN_CONTAINER_BUFFER, DCMP_OUT_RAW_FILE, 16000,
         DCMP_E_CORE, DCMP_E_RATE_MISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long live = platform::liveBlocks();
        Bytes unused;
        DcmpParamBlock r = memoryRecord(c.input, unused, c.inputType, c.outputType);
        r.outputTarget = addressOf(unwritable.c_str());
        r.outputSampleRate = c.outputRate;
        if (!DCMP_TYPE_COMPRESSED(c.inputType)) {
            r.inputSampleBytes = 2;
            r.inputSampleRate = 8000;
        }
        EXPECT_EQ(dcmpQelInit(&r), c.status);
        EXPECT_EQ(r.detail, c.detail);
        EXPECT_EQ(r.instance, 0u);
        EXPECT_EQ(dcmpQelConvert(&r), DCMP_E_NO_INSTANCE);
        EXPECT_EQ(dcmpQelFree(&r), DCMP_E_NO_INSTANCE);
        EXPECT_EQ(platform::liveBlocks(), live);
        EXPECT_FALSE(std::filesystem::exists(unwritable));
    }
}

// Compressed WAVE in memory: the buffer is all there is, and the container
// counts its frames, so a data chunk that declares too little (or 0, as a
// streaming writer leaves it) does not cut the speech off. A format chunk
// with 0 channels is read when a "fact" chunk gives the count.
TEST(CompressedWave, MemoryImagesDecodeEveryFrame) {
    const Bytes container = speechContainer();
    const DecodeResult plain = decodeBuffer(container);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(plain.bytes.size(), kFrames * 360u);
    WaveFormat noChannels;
    noChannels.formatTag = 98;
    noChannels.channels = 0;
    struct Case {
        const char* name;
        Bytes image;
        long dataSize;  // written into the data chunk; negative: as built
    } cases[] = {
        {"data size 70", makeCompressedWave(container), 70},
        {"data size 0", makeCompressedWave(container), 0},
        {"data size as built", makeCompressedWave(container), -1},
        {"0 channels with a fact count", makeWave(noChannels, container, kFrames), -1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.dataSize >= 0) setDataSize(c.image, static_cast<std::uint32_t>(c.dataSize));
        DecodeOptions options;
        options.inputType = DCMP_IN_WAVE_BUFFER_COMPRESSED;
        const DecodeResult r = decodeBuffer(c.image, options);
        EXPECT_EQ(r.status, 0) << r.detail;
        EXPECT_EQ(r.bytes, plain.bytes);
    }
}

// Refusals that say what is wrong, in the order the frame loop meets them.
TEST(Statuses, SayWhatIsWrong) {
    const Bytes container = speechContainer();
    const Bytes wave = makeCompressedWave(container);
    const Bytes waveWithFact = makeCompressedWave(container, kFrames);
    struct Case {
        const char* name;
        const Bytes& input;
        std::uint32_t inputType;
        std::uint32_t inputLength;  // bytes of the input given
        std::uint16_t recordSize;
        float timeScale;
        std::uint32_t capacity;
        std::uint16_t status;
        std::uint32_t detail;
        std::uint32_t framesRemaining;  // after the call
    } cases[] = {
        // The header cannot be read from no bytes (taking the length from
        // the header would read past the buffer).
        {"compressed WAVE image of no bytes", wave, DCMP_IN_WAVE_BUFFER_COMPRESSED, 0, DCMP_RECORD_SIZE, 1.0f, 100000,
         DCMP_E_READ, ENODATA, 0},
        {"container of no bytes", container, DCMP_IN_CONTAINER_BUFFER, 0, DCMP_RECORD_SIZE, 1.0f, 100000, DCMP_E_READ,
         ENODATA, 0},
        // Short records are not validated: the frame asks for its room first.
        {"time scale 6 without room for its block", container, DCMP_IN_CONTAINER_BUFFER, 0xFFFFFFFF,
         DCMP_RECORD_SIZE_V1, 6.0f, 2000, DCMP_S_BUFFER_FULL, DCMP_S_OUTPUT_FULL, kFrames},
        {"time scale 0 without room for its block", container, DCMP_IN_CONTAINER_BUFFER, 0xFFFFFFFF,
         DCMP_RECORD_SIZE_V1, 0.0f, 300, DCMP_S_BUFFER_FULL, DCMP_S_OUTPUT_FULL, kFrames},
        {"time scale 6 with room", container, DCMP_IN_CONTAINER_BUFFER, 0xFFFFFFFF, DCMP_RECORD_SIZE_V1, 6.0f, 100000,
         DCMP_E_FRAME, DCMP_E_SPEED_HIGH, kFrames - 1},
        // Compressed WAVE under a PCM type code, refused once the header
        // has filled the stream and framesRemaining.
        {"compressed WAVE as PCM", waveWithFact, DCMP_IN_WAVE_BUFFER, 0xFFFFFFFF, DCMP_RECORD_SIZE, 1.0f, 100000,
         DCMP_E_COMPRESSED_AS_PCM, 12345, kFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.capacity);
        DcmpParamBlock r = memoryRecord(c.input, out, c.inputType, DCMP_OUT_RAW_BUFFER);
        r.inputLength = std::min<std::uint32_t>(c.inputLength, c.input.size());
        r.recordSize = c.recordSize;
        r.timeScale = c.timeScale;
        r.detail = 12345;
        EXPECT_EQ(dcmpZorvikDecompress(&r), c.status);
        EXPECT_EQ(r.detail, c.detail);
        EXPECT_EQ(r.framesRemaining, c.framesRemaining);
        EXPECT_EQ(r.instance, 0u);
    }
}

// A caller that changes the record's type codes between Init and Free does
// not change the job: it goes on reading and writing the media it was set up
// with (it freed the caller's memory buffer at close as if it were ours, and
// took a file name for an input buffer), and nothing leaks.
TEST(ChangedTypeCodes, AJobKeepsTheMediaItWasSetUpWith) {
    TempDir dir;
    const std::string inFile = dir.file("in.qel"), outFile = dir.file("out.raw");
    const Bytes input = speechContainer();
    writeFileBytes(inFile, input);
    const DecodeResult whole = decodeBuffer(input);
    ASSERT_EQ(whole.status, 0);
    struct Case {
        const char* name;
        std::uint32_t inputType, outputType;      // at set-up
        std::uint32_t laterInput, laterOutput;    // written into the record after Init
    } cases[] = {
        {"memory to memory, then file codes", DCMP_IN_CONTAINER_BUFFER, DCMP_OUT_RAW_BUFFER, DCMP_IN_CONTAINER_FILE,
         DCMP_OUT_RAW_FILE},
        {"file to file, then memory codes", DCMP_IN_CONTAINER_FILE, DCMP_OUT_RAW_FILE, DCMP_IN_CONTAINER_BUFFER,
         DCMP_OUT_RAW_BUFFER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long live = platform::liveBlocks();
        std::filesystem::remove(outFile);
        Bytes out(whole.bytes.size() + 1000);
        const bool memory = DCMP_TYPE_MEDIUM(c.outputType) == DCMP_MEDIUM_BUFFER;
        DcmpParamBlock r = memoryRecord(input, out, c.inputType, c.outputType);
        if (!memory) {
            r.inputSource = addressOf(inFile.c_str());
            r.inputLength = 0;
            r.outputTarget = addressOf(outFile.c_str());
            r.outputCapacity = 0;
        }
        ASSERT_EQ(dcmpQelInit(&r), 0) << r.detail;
        r.inputType = c.laterInput;
        r.outputType = c.laterOutput;
        if (!memory) r.inputLength = 4000;  // more than a file name holds
        EXPECT_EQ(dcmpQelConvert(&r), 0) << r.detail;
        EXPECT_EQ(dcmpQelFree(&r), 0) << r.detail;
        EXPECT_EQ(platform::liveBlocks(), live);
        if (memory) {
            EXPECT_EQ(Bytes(out.begin(), out.begin() + r.outputCount), whole.bytes);
        } else {
            EXPECT_EQ(readFileBytes(outFile), whole.bytes);
        }
    }
}

}  // namespace
}  // namespace zorvik::test
