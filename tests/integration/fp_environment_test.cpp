// Decoding gives the same samples whatever floating-point environment the
// caller's thread is in, and the caller's code (its notify and stream
// routines, and its own code after the call) always runs in the
// environment it set. The environment is set and read here with the C
// library and the processor's own instructions, not with the library's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <string>
#include <vector>

#include "support/capabilities.h"
#include "support/fp_environments.h"
#include "support/frames.h"
#include "support/record.h"
#include "zorvik/dcmp.h"
#include "zorvik/platform.h"

using zorvik::test::Bytes;

using namespace zorvik::test;

namespace {

// What the application's code saw of the environment.
struct Seen {
    FpControl expected;
    int calls = 0;
    int wrong = 0;
};
Seen g_seen;

void look() {
    ++g_seen.calls;
    if (!(readFpControl() == g_seen.expected)) ++g_seen.wrong;
}

std::uint16_t DCMP_STDCALL notify(std::uint32_t, std::uint32_t, DcmpParamBlock*) {
    look();
    return 0;
}

// Routine streams over a memory image.
struct Feed {
    const Bytes* input = nullptr;
    std::size_t offset = 0;
    Bytes output;
};
Feed g_feed;

std::uint16_t DCMP_STDCALL feedInput(std::uint32_t, std::uint32_t command, DcmpRoutineBlock* block) {
    look();
    if (command == DCMP_ROUTINE_CLOSE) return 0;
    const std::size_t n = std::min<std::size_t>(block->count, g_feed.input->size() - g_feed.offset);
    std::copy_n(g_feed.input->begin() + static_cast<std::ptrdiff_t>(g_feed.offset), n,
                reinterpret_cast<std::uint8_t*>(block->data));
    g_feed.offset += n;
    block->count = static_cast<std::uint32_t>(n);
    return 0;
}

std::uint16_t DCMP_STDCALL collectOutput(std::uint32_t, std::uint32_t command, DcmpRoutineBlock* block) {
    look();
    const auto* p = reinterpret_cast<const std::uint8_t*>(block->data);
    if (command == DCMP_ROUTINE_WRITE) g_feed.output.insert(g_feed.output.end(), p, p + block->count);
    if (command == DCMP_ROUTINE_OPEN) block->count = 0;  // a headerless output has no header to take
    return 0;
}

std::uint64_t fnv1a(const Bytes& bytes) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001B3ull;
    return hash;
}

enum class Path { WholeJob, Incremental, Routines, Playback };

struct Outcome {
    std::uint16_t status = 0xFFFF;
    Bytes pcm;
    FpControl after;
    int flagsAfter = 0;
};

// One conversion of `input` through `path` while the thread is in `e`.
Outcome convert(const FpEnvironmentCase& e, Path path, const Bytes& input, std::uint16_t method,
                const std::string& capture) {
    Bytes output(1u << 20);
    DcmpParamBlock record = zorvik::test::makeRecord();
    record.inputType = DCMP_IN_CONTAINER_BUFFER;
    record.inputSource = zorvik::test::addressOf(input.data());
    record.inputLength = static_cast<std::uint32_t>(input.size());
    record.outputType = DCMP_OUT_RAW_BUFFER;
    record.outputTarget = zorvik::test::addressOf(output.data());
    record.outputCapacity = static_cast<std::uint32_t>(output.size());
    record.synthesisMethod = method;
    record.notifyRoutine = reinterpret_cast<DcmpAddress>(&notify);
    g_feed = Feed{&input, 0, {}};
    if (path == Path::Routines) {
        record.inputType = DCMP_IN_CONTAINER_ROUTINE;
        record.inputSource = reinterpret_cast<DcmpAddress>(&feedInput);
        record.outputType = DCMP_OUT_RAW_ROUTINE;
        record.outputTarget = reinterpret_cast<DcmpAddress>(&collectOutput);
    }
    if (path == Path::Playback) record.outputType = DCMP_OUT_DEVICE;

    Outcome out;
    InFpEnvironment in(e);
    g_seen = Seen{in.set(), 0, 0};
    switch (path) {
        case Path::WholeJob:
        case Path::Routines: out.status = dcmpZorvikDecompress(&record); break;
        case Path::Incremental:
            out.status = dcmpQelInit(&record);
            if (out.status == 0) out.status = dcmpQelConvert(&record);
            if (const std::uint16_t freed = dcmpQelFree(&record); out.status == 0) out.status = freed;
            break;
        case Path::Playback:
            out.status = dcmpZorvikPlay(&record);
            if (out.status == 0) dcmpPlatformRunMessageLoop();
            break;
    }
    out.after = readFpControl();
    out.flagsAfter = std::fetestexcept(FE_ALL_EXCEPT);
    in.leave();

    if (path == Path::Routines) {
        out.pcm = g_feed.output;
    } else if (path == Path::Playback) {
        const Bytes file = zorvik::test::readFileBytes(capture);
        if (file.size() >= 44) out.pcm.assign(file.begin() + 44, file.end());
    } else {
        out.pcm.assign(output.begin(), output.begin() + std::min<std::size_t>(record.outputCount, output.size()));
    }
    return out;
}

Bytes hello() { return zorvik::test::readFileBytes(std::string(ZORVIK_SOURCE_DIR) + "/examples/hello.qel"); }

// A voiced stream whose envelope has an exactly zero bin on the shaping
// grid: its reciprocal divides by zero, and an infinity meets a zero.
Bytes zeroBinStream() {
    std::vector<zorvik::test::Frame> frames;
    for (int i = 0; i < 40; ++i) frames.push_back(zorvik::test::makeFrame(15, 20 + 5 * i, 40, {0, 1, 0, 0, 0, 1, 0, 4, 6, 4}));
    return zorvik::test::makeContainer(frames);
}

class FpEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        capture_ = dir_.file("played.wav");
        ASSERT_EQ(dcmpPlatformSelectDevice(("capture:" + capture_).c_str()), 0);
    }
    void TearDown() override { dcmpPlatformSelectDevice("null"); }

    // Every environment, every path: the same PCM as `want` (by checksum),
    // and the caller's environment in its routines and after return.
    void expectSameEverywhere(const Bytes& input, std::uint16_t method, std::uint64_t want, std::size_t bytes,
                              const std::vector<Path>& paths) {
        for (const FpEnvironmentCase& e : fpEnvironmentCases()) {
            for (const Path path : paths) {
                SCOPED_TRACE(testing::Message() << e.name << ", method " << method << ", path " << int(path));
                const Outcome o = convert(e, path, input, method, capture_);
                const Seen seen = g_seen;
                EXPECT_EQ(o.status, 0);
                EXPECT_EQ(o.pcm.size(), bytes);
                EXPECT_EQ(fnv1a(o.pcm), want) << std::hex << "0x" << fnv1a(o.pcm);
                EXPECT_GT(seen.calls, 0);
                EXPECT_EQ(seen.wrong, 0) << "of " << seen.calls << " calls of the application's routines";
                EXPECT_TRUE(o.after == fpControlOf(e)) << "the caller's environment after return";
                EXPECT_EQ(o.flagsAfter, 0) << "flags the library raised are the caller's to see";
            }
        }
    }

    zorvik::test::TempDir dir_;
    std::string capture_;
};

// Taken in the default environment; the Windows builds decode the examples
// to the same bytes as Linux.
struct Pinned {
    std::uint16_t method;
    std::uint64_t checksum;
};
constexpr std::size_t kHelloBytes = 75960;
constexpr Pinned kHello[] = {{1, 0x4610b7107ef28bcbull}, {2, 0x77b9453d497f2443ull}, {3, 0x5d678ed647902c61ull}};

TEST_F(FpEnvironment, EveryMethodDecodesThePinnedSamplesInEveryEnvironment) {
    const Bytes input = hello();
    ASSERT_FALSE(input.empty());
    for (const Pinned& p : kHello) {
        std::vector<Path> paths = {Path::WholeJob, Path::Incremental, Path::Routines};
        // Playback needs the device worker's thread.
        if (ZORVIK_HAS_THREADS) paths.push_back(Path::Playback);
        expectSameEverywhere(input, p.method, p.checksum, kHelloBytes, paths);
    }
}

// A routine that changes the environment changes the caller's: it is
// still in force in the next routine and after return, and the samples do
// not follow it.
std::uint16_t DCMP_STDCALL switchToTruncation(std::uint32_t, std::uint32_t event, DcmpParamBlock*) {
    if (event == DCMP_EVENT_FRAME) {
        if (g_seen.calls++ > 0 && std::fegetround() != FE_TOWARDZERO) ++g_seen.wrong;
        std::fesetround(FE_TOWARDZERO);
    }
    return 0;
}

TEST_F(FpEnvironment, WhatARoutineSetsStaysTheCallersAndNotTheLibrarys) {
#ifndef FE_TOWARDZERO
    GTEST_SKIP() << "one rounding mode only";
#else
    // WebAssembly names the mode but rounds to nearest only.
    const int mode = std::fegetround();
    std::fesetround(FE_TOWARDZERO);
    const bool settable = std::fegetround() == FE_TOWARDZERO;
    std::fesetround(mode);
    if (!settable) GTEST_SKIP() << "rounding toward zero cannot be set here";
    const Bytes input = hello();
    Bytes output(1u << 20);
    DcmpParamBlock record = zorvik::test::makeRecord();
    record.inputType = DCMP_IN_CONTAINER_BUFFER;
    record.inputSource = zorvik::test::addressOf(input.data());
    record.inputLength = static_cast<std::uint32_t>(input.size());
    record.outputType = DCMP_OUT_RAW_BUFFER;
    record.outputTarget = zorvik::test::addressOf(output.data());
    record.outputCapacity = static_cast<std::uint32_t>(output.size());
    record.synthesisMethod = 1;
    record.notifyRoutine = reinterpret_cast<DcmpAddress>(&switchToTruncation);
    g_seen = Seen{};
    InFpEnvironment in(fpEnvironmentCases()[0]);
    const std::uint16_t status = dcmpZorvikDecompress(&record);
    const int after = std::fegetround();
    in.leave();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(after, FE_TOWARDZERO);
    EXPECT_GT(g_seen.calls, 1);
    EXPECT_EQ(g_seen.wrong, 0);
    output.resize(record.outputCount);
    EXPECT_EQ(fnv1a(output), kHello[0].checksum);
#endif
}

TEST_F(FpEnvironment, AZeroShapingBinTrapsInNoEnvironment) {
    const Bytes input = zeroBinStream();
    for (const std::uint16_t method : {1, 2, 3}) {
        const Outcome reference = convert(fpEnvironmentCases()[0], Path::WholeJob, input, method, capture_);
        ASSERT_EQ(reference.status, 0);
        expectSameEverywhere(input, method, fnv1a(reference.pcm), reference.pcm.size(), {Path::WholeJob});
    }
}

}  // namespace
