// Every way of running a conversion gives the same PCM.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/memory.h"
#include "support/decode.h"
#include "support/record.h"

namespace zorvik::test {
namespace {

// Builds the same varied stream on every call, so separate decodes can be compared byte for byte.
// Voicing is 0 in every third group of seven frames, first in frames 14 to 20, and runs from 15
// down to 11 elsewhere. The other values cycle with different periods.
Bytes speechLikeStream(int frames) {
    std::vector<Frame> out;
    for (int i = 0; i < frames; ++i) {
        const int voicing = (i / 7) % 3 == 2 ? 0 : 15 - (i % 5);
        out.push_back(makeFrame(voicing, 40 + (i * 13) % 120, 30 + (i * 7) % 20,
                                {std::uint8_t(i % 8), std::uint8_t(3 + i % 9), 7, std::uint8_t(i % 16), 7, 6, 3, 2, 4, 3}));
    }
    return makeContainer(out);
}

// The status is that of the first call that failed, or 0; the output holds what was collected up
// to then.
struct Incremental {
    Bytes output;
    std::uint16_t status = 0;
};

// Feeds the input in pieces and collects the output in buffers of
// outputPiece bytes, as an application streaming through memory would.
Incremental convertIncrementally(const Bytes& input, std::size_t inputPiece, std::size_t outputPiece) {
    Incremental result;
    DcmpParamBlock record = makeRecord();
    record.inputType = DCMP_IN_CONTAINER_BUFFER;
    record.outputType = DCMP_OUT_RAW_BUFFER;
    record.synthesisMethod = 1;
    std::size_t fed = std::min(input.size(), std::size_t(56) + inputPiece);  // the header comes whole
    Bytes window(input.begin(), input.begin() + std::ptrdiff_t(fed));
    Bytes out(outputPiece);
    record.inputSource = addressOf(window.data());
    record.inputLength = static_cast<std::uint32_t>(window.size());
    record.outputTarget = addressOf(out.data());
    record.outputCapacity = static_cast<std::uint32_t>(out.size());
    if ((result.status = dcmpQelInit(&record)) != 0) return result;
    // The bound keeps a converter that makes no progress from hanging the test.
    for (int guard = 0; guard < 1000000; ++guard) {
        out.assign(outputPiece, 0);
        record.outputTarget = addressOf(out.data());
        record.outputCount = 0;
        // The window was replaced at the end of the last round and its bytes may have moved, so
        // the address and length must be given again before each call.
        record.inputSource = addressOf(window.data());
        record.inputLength = static_cast<std::uint32_t>(window.size());
        if ((result.status = dcmpQelConvert(&record)) != 0) break;
        result.output.insert(result.output.end(), out.begin(), out.begin() + record.outputCount);
        const bool moreInput = fed < input.size();
        // An empty output alone is not the end, since the converter may just need more input. It
        // ends the loop when the whole input had already been handed over before this call.
        if (record.outputCount == 0 && !moreInput) break;
        // Keep what was not consumed, add the next piece.
        Bytes next(window.begin() + record.inputPosition, window.end());
        const std::size_t add = std::min(inputPiece, input.size() - fed);
        next.insert(next.end(), input.begin() + std::ptrdiff_t(fed), input.begin() + std::ptrdiff_t(fed + add));
        fed += add;
        window = std::move(next);
        // The new window begins at the first unconsumed byte, so the position starts over. Keeping
        // the old one would skip input.
        record.inputPosition = 0;
    }
    out.assign(outputPiece, 0);
    record.outputTarget = addressOf(out.data());
    record.outputCount = 0;
    // Freeing can still deliver output, so it gets a cleared buffer and a zero count, and its
    // bytes are appended like the others. It also runs after a failed conversion.
    const std::uint16_t freed = dcmpQelFree(&record);
    if (result.status == 0) result.status = freed;
    result.output.insert(result.output.end(), out.begin(), out.begin() + record.outputCount);
    return result;
}

TEST(Conversion, EveryCallGivesTheSamePcm) {
    const Bytes input = speechLikeStream(120);
    const DecodeResult whole = decodeBuffer(input);
    ASSERT_EQ(whole.status, 0);
    // Each frame gives 180 samples of 2 bytes, so 120 frames make 43200 bytes.
    ASSERT_EQ(whole.bytes.size(), 120u * 180u * 2u);

    TempDir dir;
    writeFileBytes(dir.file("in.qel"), input);
    DcmpParamBlock record = makeRecord();
    // The record holds the addresses of these characters, so the strings must outlive the
    // conversion.
    const std::string in = dir.file("in.qel"), out = dir.file("out.raw");
    record.inputType = DCMP_IN_CONTAINER_FILE;
    record.inputSource = addressOf(in.c_str());
    record.outputType = DCMP_OUT_RAW_FILE;
    record.outputTarget = addressOf(out.c_str());
    record.synthesisMethod = 1;
    ASSERT_EQ(dcmpZorvikDecompress(&record), 0) << record.detail;
    EXPECT_EQ(readFileBytes(out), whole.bytes);

    for (std::size_t piece : {1u, 7u, 4096u}) {
        // All three sizes are odd and none is a multiple of the 360 bytes of a frame, so buffer
        // ends do not line up with samples or frames.
        for (std::size_t outPiece : {361u, 1001u, 8191u}) {
            const Incremental inc = convertIncrementally(input, piece, outPiece);
            ASSERT_EQ(inc.status, 0) << piece << "/" << outPiece;
            EXPECT_EQ(inc.output, whole.bytes) << "input pieces " << piece << ", output buffers " << outPiece;
        }
    }
}

// A count of -1 means that no frame event has come yet.
struct MemoryWatch {
    long firstFrameLive = -1;
    long lastFrameLive = -1;
    std::size_t firstFrameBytes = 0;
};

// Finds its context through the record, which must therefore be the one inside a
// RecordWith<MemoryWatch>. It answers 0 so that the conversion goes on.
std::uint16_t DCMP_STDCALL watchMemory(std::uint32_t, std::uint32_t event, DcmpParamBlock* record) {
    auto& watch = RecordWith<MemoryWatch>::of(record).context;
    if (event != DCMP_EVENT_FRAME) return 0;
    if (watch.firstFrameLive < 0) {
        watch.firstFrameLive = platform::liveBlocks();
        watch.firstFrameBytes = platform::liveBytes();
    }
    watch.lastFrameLive = platform::liveBlocks();
    return 0;
}

TEST(Conversion, NothingIsAllocatedPerFrameAndAnInstanceIsSmall) {
    const Bytes input = speechLikeStream(2000);
    for (std::uint16_t method : {1, 2, 3}) {
        const long before = platform::liveBlocks();
        const std::size_t bytesBefore = platform::liveBytes();
        RecordWith<MemoryWatch> job{};
        DecodeOptions options;
        options.method = method;
        options.notify = &watchMemory;
        options.capacity = 2000u * 180u * 2u;
        ASSERT_EQ(decodeWithRecord(job.record, input, options).status, 0);
        EXPECT_EQ(job.context.firstFrameLive, job.context.lastFrameLive) << "method " << method;
        // The bytes in use before the job are subtracted, so the 512 KiB limit applies to what
        // this conversion holds at its first frame.
        EXPECT_LT(job.context.firstFrameBytes - bytesBefore, 512u * 1024u) << "method " << method;
        EXPECT_EQ(platform::liveBlocks(), before);
    }
}

}  // namespace
}  // namespace zorvik::test
