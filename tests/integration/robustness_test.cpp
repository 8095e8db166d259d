// Failing allocations, failing files and caller buffers with guard bytes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>

#include "platform/memory.h"
#include "support/decode.h"
#include "support/images.h"
#include "support/record.h"

namespace zorvik::test {
namespace {

// Runs whole conversions through the library's C entry points under hostile conditions and checks
// the status, the detail and what is left behind. The tests share one pattern: build a container
// image, fill a parameter block with source and target addresses, run the job, then inspect the
// record, the file system or the bytes around the buffer. Routine input and output meet the test
// through one thread-local feed, which has to be reset before each job. Allocation failures are
// armed immediately before a job and disarmed before the results are checked.
Bytes shortStream(int frames = 30) {
    std::vector<Frame> out;
    // The first argument cycles through 0 to 15 and the second climbs by 5 a frame: 185 at the
    // last of 30 frames, 235 at the last of 40.
    for (int i = 0; i < frames; ++i) out.push_back(makeFrame(i % 16, 40 + 5 * i, 40));
    return makeContainer(out);
}

// Every "no memory" status; a failed decoder core reports 501 with one of them as detail.
const std::set<std::uint32_t> kMemoryCodes = {
    DCMP_E_NO_MEMORY_INSTANCE, DCMP_E_NO_MEMORY_INPUT_STREAM, DCMP_E_NO_MEMORY_OUTPUT_STREAM,
    DCMP_E_NO_MEMORY_FILE_STREAM, DCMP_E_NO_MEMORY_FILE_BUFFER, DCMP_E_NO_MEMORY_STAGING_BUFFER,
    DCMP_E_NO_MEMORY_INPUT_ROUTINE_BUFFER, DCMP_E_NO_MEMORY_OUTPUT_ROUTINE_BUFFER,
    DCMP_E_NO_MEMORY_PARAMETERS, DCMP_E_NO_MEMORY_BLOCK_SCRATCH, DCMP_E_NO_MEMORY_FRAME_LAYOUT,
    DCMP_E_NO_MEMORY_NOISE_BANK, DCMP_E_NO_MEMORY_SYNTH_STATE, DCMP_E_NO_MEMORY_FIXED_HARMONICS,
    DCMP_E_NO_MEMORY_SYNTH_BUFFERS, DCMP_E_NO_MEMORY_INDEX_RECORD};

// Carries state between a test and the two routine callbacks, which use nothing but this and their
// block. The feed borrows the input through a pointer, so that image must outlive the job; the
// collected output is its own.
struct Feed {
    const Bytes* bytes;
    std::size_t offset;
    Bytes collected;
};
thread_local Feed t_feed;

// Serves input in pieces: each call copies the smaller of the requested count and what is left,
// advances the offset and writes the real size back into the block. With 100 bytes left, a request
// for 4096 yields 100 and the next request yields 0, which is how the end of the input shows.
std::uint16_t DCMP_STDCALL feedInput(std::uint32_t, std::uint32_t command, DcmpRoutineBlock* block) {
    // Close returns before the block is touched, so it neither consumes input nor changes the
    // count.
    if (command == DCMP_ROUTINE_CLOSE) return 0;
    const std::size_t n = std::min<std::size_t>(block->count, t_feed.bytes->size() - t_feed.offset);
    std::copy_n(t_feed.bytes->begin() + std::ptrdiff_t(t_feed.offset), n, reinterpret_cast<std::uint8_t*>(block->data));
    t_feed.offset += n;
    block->count = static_cast<std::uint32_t>(n);
    return 0;
}

// Appends the block's bytes for both open and write, so anything handed over at open lands ahead
// of the samples. Other commands add nothing and still report success.
std::uint16_t DCMP_STDCALL collectOutput(std::uint32_t, std::uint32_t command, DcmpRoutineBlock* block) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(block->data);
    if (command == DCMP_ROUTINE_OPEN || command == DCMP_ROUTINE_WRITE) {
        t_feed.collected.insert(t_feed.collected.end(), p, p + block->count);
        // Open answers with a count of 0, while a write leaves the count as it came, meaning that
        // all of it was taken.
        block->count = command == DCMP_ROUTINE_OPEN ? 0 : block->count;
    }
    return 0;
}

// One way into or out of the library. The kind decides how the address is formed and whether a
// length or capacity goes with it; the name only labels failure messages.
struct Endpoint {
    const char* name;
    std::uint32_t type;
    enum Kind { File, Buffer, Routine } kind;
};

// Sweeps 7 inputs, 8 outputs and both call styles, 112 combinations in all. In each one the first
// allocation fails, then the second, and so on, until a run ends without reaching the chosen one.
TEST(Robustness, EveryFailingAllocationGivesAMemoryStatusAndLeaksNothing) {
    const Bytes plain = shortStream();
    const Bytes wave = makeCompressedWave(plain);
    Bytes streamBuffers = makeStreamHeader();
    {
        // The stream-buffer input is a stream header followed by the container image from byte 56
        // onward, so the image must be at least 56 bytes long.
        const Bytes frames(plain.begin() + 56, plain.end());
        streamBuffers.insert(streamBuffers.end(), frames.begin(), frames.end());
    }
    TempDir dir;
    const std::string containerFile = dir.file("in.qel"), waveFile = dir.file("in.wav");
    writeFileBytes(containerFile, plain);
    writeFileBytes(waveFile, wave);
    // Holds pointers to the images and paths declared above, which therefore have to stay alive
    // and unmoved for the whole sweep. The path is null unless the endpoint is a file.
    struct Input {
        Endpoint endpoint;
        const Bytes* bytes;
        const std::string* file;
    };
    const Input inputs[] = {{{"container file", DCMP_IN_CONTAINER_FILE, Endpoint::File}, &plain, &containerFile},
                            {{"container buffer", DCMP_IN_CONTAINER_BUFFER, Endpoint::Buffer}, &plain, nullptr},
                            {{"container routine", DCMP_IN_CONTAINER_ROUTINE, Endpoint::Routine}, &plain, nullptr},
                            {{"wave file", DCMP_IN_WAVE_FILE_COMPRESSED, Endpoint::File}, &wave, &waveFile},
                            {{"wave buffer", DCMP_IN_WAVE_BUFFER_COMPRESSED, Endpoint::Buffer}, &wave, nullptr},
                            {{"wave routine", DCMP_IN_WAVE_ROUTINE, Endpoint::Routine}, &wave, nullptr},
                            {{"stream buffers", DCMP_IN_STREAM_BUFFERS, Endpoint::Buffer}, &streamBuffers, nullptr}};
    const Endpoint outputs[] = {{"raw file", DCMP_OUT_RAW_FILE, Endpoint::File},
                                {"wave file", DCMP_OUT_WAVE_FILE, Endpoint::File},
                                {"aiff file", DCMP_OUT_AIFF_FILE, Endpoint::File},
                                {"raw buffer", DCMP_OUT_RAW_BUFFER, Endpoint::Buffer},
                                {"wave buffer", DCMP_OUT_WAVE_BUFFER, Endpoint::Buffer},
                                {"aiff buffer", DCMP_OUT_AIFF_BUFFER, Endpoint::Buffer},
                                {"raw routine", DCMP_OUT_RAW_ROUTINE, Endpoint::Routine},
                                {"wave routine", DCMP_OUT_WAVE_ROUTINE, Endpoint::Routine}};
    const std::string outFile = dir.file("out.bin");
    Bytes outBuffer(1 << 20);
    for (const Input& input : inputs) {
        const Endpoint& in = input.endpoint;
        const Bytes& container = *input.bytes;
        for (const Endpoint& out : outputs) {
            for (bool incremental : {false, true}) {
                // The loop has no end condition of its own. If a job makes 12 allocations, runs 1
                // to 12 each lose one, and run 13 is not reached, must succeed and breaks out. The
                // limit of 200 stops a job whose allocation count keeps growing.
                for (long n = 1;; ++n) {
                    ASSERT_LT(n, 200) << "allocations never ran out";
                    // Every run needs a fresh feed: without the reset, a routine input would
                    // continue from the offset where the previous run stopped.
                    t_feed = {&container, 0, {}};
                    DcmpParamBlock record = makeRecord();
                    record.synthesisMethod = 1;
                    record.inputType = in.type;
                    record.outputType = out.type;
                    // The same field takes a path, a buffer address or a callback address,
                    // according to the kind. Only buffers carry a length, so files and routines
                    // leave it at 0.
                    record.inputSource = in.kind == Endpoint::File     ? addressOf(input.file->c_str())
                                         : in.kind == Endpoint::Buffer ? addressOf(container.data())
                                                                       : reinterpret_cast<DcmpAddress>(&feedInput);
                    record.inputLength = in.kind == Endpoint::Buffer ? std::uint32_t(container.size()) : 0;
                    record.outputTarget = out.kind == Endpoint::File     ? addressOf(outFile.c_str())
                                          : out.kind == Endpoint::Buffer ? addressOf(outBuffer.data())
                                                                         : reinterpret_cast<DcmpAddress>(&collectOutput);
                    record.outputCapacity = out.kind == Endpoint::Buffer ? std::uint32_t(outBuffer.size()) : 0;
                    // Removes the file of an earlier successful run, so that the existence check
                    // further down speaks about this run alone.
                    std::filesystem::remove(outFile);
                    // Both counters are read as baselines and later compared as differences, so
                    // blocks that were already live do not disturb the result.
                    const long live = platform::liveBlocks();
                    const long counted = platform::allocationCount();
                    platform::failAllocation(n);
                    std::uint16_t status;
                    if (incremental) {
                        status = dcmpQelInit(&record);
                        if (status == 0) status = dcmpQelConvert(&record);
                        // Free runs whenever an instance exists, even after a failed init or
                        // convert, since a half-built job must also give its memory back. Its
                        // status is used only if the earlier steps succeeded, so the first failure
                        // is the one reported.
                        const std::uint16_t freed = record.instance ? dcmpQelFree(&record) : 0;
                        if (status == 0) status = freed;
                    } else {
                        status = dcmpZorvikDecompress(&record);
                    }
                    platform::failAllocation(0);
                    // Tells whether the job got as far as allocation n. If not, nothing was made
                    // to fail and the run has to be a plain success.
                    const bool reached = platform::allocationCount() - counted >= n;
                    // Checked on success and failure alike: the job must return to the starting
                    // number of live blocks and leave no instance handle in the record.
                    EXPECT_EQ(platform::liveBlocks(), live) << in.name << " -> " << out.name << ", allocation " << n;
                    EXPECT_EQ(record.instance, 0u);
                    if (!reached) {
                        EXPECT_EQ(status, 0) << in.name << " -> " << out.name;
                        break;
                    }
                    // The voice-effect state is optional: without it the job still succeeds.
                    if (status == 0) continue;
                    const bool memory = kMemoryCodes.count(status) ||
                                        (status == DCMP_E_CORE && kMemoryCodes.count(record.detail));
                    EXPECT_TRUE(memory) << in.name << " -> " << out.name << ", allocation " << n << ": status "
                                        << status << " detail " << record.detail;
                    // A failed job must not leave a partial file. Buffer and routine outputs have
                    // no file to look for.
                    if (out.kind == Endpoint::File) {
                        EXPECT_FALSE(std::filesystem::exists(outFile));
                    }
                }
            }
        }
    }
}

// Checks the pair of status and detail: the status names the stage that failed and the detail
// gives the cause.
TEST(Robustness, BadStreamsAndControlsFailWithTheirStatusAndDetail) {
    std::vector<Frame> frames(20, makeFrame(10, 60, 40));
    ContainerInfo other;
    other.codec = 1027;
    struct Case {
        const char* name;
        Bytes input;
        std::uint16_t method;
        std::uint16_t status;
        std::uint32_t detail;
    };
    // In the last case the detail is the tag that was found: the bytes 52 49 46 46 of "RIFF", read
    // as a little-endian number, give 0x46464952.
    const Case cases[] = {
        {"method 7", makeContainer(frames), 7, DCMP_E_FRAME, DCMP_E_SYNTH_METHOD},
        {"codec 1027", makeContainer(frames, other), 1, DCMP_E_CORE, DCMP_E_CODEC},
        {"RIFF as a container", makeCompressedWave(makeContainer(frames)), 1, DCMP_E_CONTAINER_TAG, 0x46464952u},
    };
    for (const Case& c : cases) {
        DecodeOptions options;
        options.method = c.method;
        const DecodeResult result = decodeBuffer(c.input, options);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.detail, c.detail) << c.name;
    }
    // A time scale changed to 0 by the notify routine fails the next frame.
    RecordWith<int> job{};
    DecodeOptions options;
    // The callback captures nothing, so its counter lives beside the record and is recovered from
    // the record pointer.
    options.notify = [](std::uint32_t, std::uint32_t event, DcmpParamBlock* record) DCMP_STDCALL -> std::uint16_t {
        // The counter moves only on frame events, because the event test comes first. It starts at
        // 0, so the fifth such event sets the scale to 0.
        if (event == DCMP_EVENT_FRAME && ++RecordWith<int>::of(record).context == 5) record->timeScale = 0.0f;
        return 0;
    };
    const DecodeResult slow = decodeWithRecord(job.record, makeContainer(frames), options);
    EXPECT_EQ(slow.status, DCMP_E_FRAME);
    EXPECT_EQ(slow.detail, DCMP_E_SPEED_LOW);
    EXPECT_EQ(slow.bytes.size(), 0u);
}

TEST(Robustness, FailingFilesGiveTheirStatusAndLeaveNoOutput) {
    const Bytes container = shortStream();
    TempDir dir;
    const std::string inFile = dir.file("in.qel");
    writeFileBytes(inFile, container);
    // A regular file used as a parent directory makes the output path impossible to create,
    // whatever rights the user has.
    writeFileBytes(dir.file("plain"), {1, 2, 3});
    const std::string below = dir.file("plain") + "/out.wav";
    std::filesystem::create_directory(dir.file("adir"));
    struct Case {
        const char* name;
        std::string input, output;
        std::uint16_t status;
    };
#if defined(_WIN32)
    // Windows refuses to open a directory as a file, and has no full device.
    const Case cases[] = {
        {"missing input", dir.file("missing.qel"), dir.file("a.wav"), DCMP_E_OPEN_INPUT},
        {"a directory as input", dir.file("adir"), dir.file("b.wav"), DCMP_E_OPEN_INPUT},
        {"output below a regular file", inFile, below, DCMP_E_CREATE_OUTPUT},
    };
    std::printf("full disk: skipped, Windows has no /dev/full\n");
#else
    // Here a directory can be opened for reading and fails only at the first read, hence the read
    // status. /dev/full opens normally and refuses writes for lack of space.
    const Case cases[] = {
        {"missing input", dir.file("missing.qel"), dir.file("a.wav"), DCMP_E_OPEN_INPUT},
        {"unreadable input", dir.file("adir"), dir.file("b.wav"), DCMP_E_READ},
        {"output below a regular file", inFile, below, DCMP_E_CREATE_OUTPUT},
        {"full disk", inFile, "/dev/full", DCMP_E_WRITE},
    };
#endif
    for (const Case& c : cases) {
        DcmpParamBlock record = makeRecord();
        record.synthesisMethod = 1;
        record.inputType = DCMP_IN_CONTAINER_FILE;
        record.inputSource = addressOf(c.input.c_str());
        record.outputType = DCMP_OUT_WAVE_FILE;
        record.outputTarget = addressOf(c.output.c_str());
        EXPECT_EQ(dcmpZorvikDecompress(&record), c.status) << c.name;
        // The device exists before and after the job, so it is left out of the check. For the path
        // below a regular file, exists simply returns false.
        if (c.output != "/dev/full") {
            EXPECT_FALSE(std::filesystem::exists(c.output)) << c.name;
        }
    }
#if !defined(_WIN32)
    // A failed output that is a device is never removed.
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
#endif
}

// Covers 108 combinations of output type, sample width, time scale and capacity. The odd capacity
// 7777 matters for two-byte samples, which cannot fill an odd number of bytes evenly.
TEST(Robustness, ConversionsNeverWriteOutsideTheCallersBuffer) {
    const Bytes container = shortStream(40);
    constexpr std::size_t kGuard = 64;
    for (std::uint32_t type : {DCMP_OUT_RAW_BUFFER, DCMP_OUT_WAVE_BUFFER, DCMP_OUT_AIFF_BUFFER}) {
        for (std::uint16_t bytes : {1, 2}) {
            for (float scale : {0.2f, 0.5f, 1.0f, 1.7f, 3.0f, 5.0f}) {
                for (std::uint32_t capacity : {1000u, 7777u, 100000u}) {
                    // The caller's buffer sits between two guards. For capacity 1000 the region
                    // has 1128 bytes: guard 0 to 63, buffer 64 to 1063, guard 1064 to 1127.
                    Bytes region(capacity + 2 * kGuard, 0xA5);
                    DcmpParamBlock record = makeRecord();
                    record.synthesisMethod = 1;
                    record.inputType = DCMP_IN_CONTAINER_BUFFER;
                    record.inputSource = addressOf(container.data());
                    record.inputLength = static_cast<std::uint32_t>(container.size());
                    record.outputType = type;
                    record.outputTarget = addressOf(region.data() + kGuard);
                    record.outputCapacity = capacity;
                    record.outputSampleBytes = bytes;
                    record.timeScale = scale;
                    const std::uint16_t status = dcmpZorvikDecompress(&record);
                    // A full buffer is an accepted result here, since the small capacities may not
                    // hold the whole output. The call is not repeated to fetch the rest.
                    EXPECT_TRUE(status == 0 || status == DCMP_S_BUFFER_FULL) << status;
                    EXPECT_LE(record.outputCount, capacity);
                    for (std::size_t i = 0; i < kGuard; ++i) {
                        ASSERT_EQ(region[i], 0xA5) << "before the buffer, type " << type << " scale " << scale;
                        // Walks the rear guard backwards from the last byte: with 1128 bytes, i =
                        // 0 looks at 1127 and i = 63 at 1064.
                        ASSERT_EQ(region[region.size() - 1 - i], 0xA5)
                            << "after the buffer, type " << type << " scale " << scale << " capacity " << capacity;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace zorvik::test
