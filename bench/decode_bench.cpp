// Whole conversions through the public interface, instance set-up and
// tear-down, and the memory of a long stream against a short one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "speech_stream.h"
#include "synth/noise_filter.h"
#include "support/record.h"
#include "zorvik/dcmp.h"

namespace {

constexpr int kFrames = 4000;  // 90 s of speech
constexpr double kFrameSeconds = 0.0225;

DcmpParamBlock memoryRecord(const zorvik::test::Bytes& input, std::vector<std::uint8_t>& output, int method) {
    DcmpParamBlock record{};
    record.recordSize = DCMP_RECORD_SIZE;
    record.timeScale = 1.0f;
    record.inputType = DCMP_IN_CONTAINER_BUFFER;
    record.inputSource = zorvik::test::addressOf(input.data());
    record.inputLength = static_cast<std::uint32_t>(input.size());
    record.outputType = DCMP_OUT_RAW_BUFFER;
    record.outputTarget = zorvik::test::addressOf(output.data());
    record.outputCapacity = static_cast<std::uint32_t>(output.size());
    record.synthesisMethod = static_cast<std::uint16_t>(method);
    return record;
}

// What the library holds, sampled at every frame event: the instance is
// complete by the first frame, and any allocation made for a frame shows as
// a count that grows between the first and the last event.
struct MemoryProbe {
    long frames = 0;
    long allocationsAtFirstFrame = 0;
    long allocationsAtLastFrame = 0;
    std::size_t bytesAtFirstFrame = 0;
    std::size_t peakBytes = 0;
};
MemoryProbe g_probe;

std::uint16_t DCMP_STDCALL probe(std::uint32_t, std::uint32_t event, DcmpParamBlock*) {
    if (event != DCMP_EVENT_FRAME) return 0;
    const std::size_t bytes = zorvik::platform::liveBytes();
    if (g_probe.frames++ == 0) {
        g_probe.allocationsAtFirstFrame = zorvik::platform::allocationCount();
        g_probe.bytesAtFirstFrame = bytes;
    }
    g_probe.allocationsAtLastFrame = zorvik::platform::allocationCount();
    g_probe.peakBytes = std::max(g_probe.peakBytes, bytes);
    return 0;
}

void reportMemory(benchmark::State& state, std::size_t bytesBefore) {
    state.counters["instance_bytes"] = static_cast<double>(g_probe.bytesAtFirstFrame - bytesBefore);
    state.counters["peak_bytes"] = static_cast<double>(g_probe.peakBytes - bytesBefore);
    state.counters["allocs_per_frame"] =
        g_probe.frames > 1 ? static_cast<double>(g_probe.allocationsAtLastFrame - g_probe.allocationsAtFirstFrame) /
                                 static_cast<double>(g_probe.frames - 1)
                           : 0.0;
}

// 90 s of speech from a memory buffer into a memory buffer. Counters:
// us_per_frame and x_real_time from the CPU time of one conversion, and the
// memory figures of one more conversion with a probing notify routine.
void decodeFromMemory(benchmark::State& state, const zorvik::test::Bytes& input) {
    const int method = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> output(kFrames * 180 * 2);
    for (auto _ : state) {
        DcmpParamBlock record = memoryRecord(input, output, method);
        if (dcmpZorvikDecompress(&record) != 0 || record.outputCount != output.size()) {
            state.SkipWithError("conversion failed");
            return;
        }
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["us_per_frame"] = benchmark::Counter(
        kFrames * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_real_time"] = benchmark::Counter(kFrames * kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate);

    g_probe = MemoryProbe{};
    const std::size_t before = zorvik::platform::liveBytes();
    DcmpParamBlock record = memoryRecord(input, output, method);
    record.notifyRoutine = zorvik::test::addressOf(reinterpret_cast<const void*>(&probe));
    if (dcmpZorvikDecompress(&record) != 0) state.SkipWithError("probed conversion failed");
    reportMemory(state, before);
}

void BM_DecodeStream(benchmark::State& state) { decodeFromMemory(state, zorvik::bench::speechLikeContainer(kFrames)); }
BENCHMARK(BM_DecodeStream)->ArgName("method")->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The same on the hard male stream: the most harmonics, the slowest frames.
void BM_DecodeHardMale(benchmark::State& state) { decodeFromMemory(state, zorvik::bench::hardMaleContainer(kFrames)); }
BENCHMARK(BM_DecodeHardMale)->ArgName("method")->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// A container file of the given duration decoded to /dev/null: what the
// library holds must not grow with the length of the stream.
void BM_LongStreamMemory(benchmark::State& state) {
    const long seconds = state.range(0);
    const int frames = static_cast<int>(static_cast<double>(seconds) / kFrameSeconds);
    zorvik::test::TempDir dir;
    const std::string name = dir.file("speech.qel");
    zorvik::test::writeFileBytes(name, zorvik::bench::speechLikeContainer(frames));
    const std::string sink = "/dev/null";
    for (auto _ : state) {
        g_probe = MemoryProbe{};
        const std::size_t before = zorvik::platform::liveBytes();
        DcmpParamBlock record{};
        record.recordSize = DCMP_RECORD_SIZE;
        record.timeScale = 1.0f;
        record.inputType = DCMP_IN_CONTAINER_FILE;
        record.inputSource = zorvik::test::addressOf(name.c_str());
        record.outputType = DCMP_OUT_RAW_FILE;
        record.outputTarget = zorvik::test::addressOf(sink.c_str());
        record.synthesisMethod = 1;
        record.notifyRoutine = zorvik::test::addressOf(reinterpret_cast<const void*>(&probe));
        if (dcmpZorvikDecompress(&record) != 0 || g_probe.frames != frames) {
            state.SkipWithError("conversion failed");
            return;
        }
        reportMemory(state, before);
        state.counters["frames"] = static_cast<double>(g_probe.frames);
    }
}
BENCHMARK(BM_LongStreamMemory)->ArgName("seconds")->Arg(10)->Arg(36000)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SetUpAndTearDown(benchmark::State& state) {
    const auto input = zorvik::bench::speechLikeContainer(1);
    std::vector<std::uint8_t> output(1024);
    for (auto _ : state) {
        DcmpParamBlock record = memoryRecord(input, output, 1);
        if (dcmpQelInit(&record) != 0 || dcmpQelFree(&record) != 0) {
            state.SkipWithError("set-up or tear-down failed");
            break;
        }
    }
}
BENCHMARK(BM_SetUpAndTearDown);

// The bulk of the noise tables' build, which every process pays once at its
// first set-up: the 321-tap filter over the 14 filtered tables.
void BM_NoiseTableFilter(benchmark::State& state) {
    constexpr int kLength = 3200;
    std::vector<double> extended(kLength + 2 * zorvik::kNoiseFilterHalf), out(kLength);
    std::uint32_t seed = 1;
    for (double& x : extended) x = static_cast<double>(seed = seed * 1664525u + 1013904223u) / 4294967296.0 - 0.5;
    double taps[zorvik::kNoiseFilterHalf + 1];
    for (int k = 0; k <= zorvik::kNoiseFilterHalf; ++k) taps[k] = 1.0 / (1 + k);
    for (auto _ : state) {
        for (int table = 1; table < 15; ++table) zorvik::filterSymmetric(extended.data(), taps, out.data(), kLength);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_NoiseTableFilter)->Unit(benchmark::kMicrosecond);

// CPU seconds of this process so far.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The library's own loop on a container file, memory to memory: the file is
// read first, and each method decodes it `runs` times, the methods taking
// turns. Prints one line per method: the method and its median CPU seconds.
int loopOverFile(const std::string& name, int runs) {
    const zorvik::test::Bytes input = zorvik::test::readFileBytes(name);
    if (input.empty()) {
        std::fprintf(stderr, "zorvik_bench: cannot read %s\n", name.c_str());
        return 1;
    }
    // Room for every frame the bytes can hold (54 bits a frame), 360 bytes each.
    std::vector<std::uint8_t> output((input.size() * 8 / 54 + 1) * 360);
    std::vector<double> seconds[3];
    for (int run = 0; run < runs; ++run) {
        for (int method = 1; method <= 3; ++method) {
            DcmpParamBlock record = memoryRecord(input, output, method);
            const double start = cpuSeconds();
            if (const std::uint16_t s = dcmpZorvikDecompress(&record); s != 0) {
                std::fprintf(stderr, "zorvik_bench: decoding %s failed with status %u\n", name.c_str(), s);
                return 1;
            }
            seconds[method - 1].push_back(cpuSeconds() - start);
        }
    }
    for (int method = 1; method <= 3; ++method) {
        std::vector<double>& s = seconds[method - 1];
        std::sort(s.begin(), s.end());
        std::printf("%d %.6f\n", method, s[s.size() / 2]);
    }
    return 0;
}

}  // namespace

// `--loop-file=FILE [--loop-runs=N]` times the library's loop on a
// container file (above).
// `--write-speech=FILE [--speech-method=N]` writes the decoded benchmark
// stream (method 1 unless named) as headerless 16-bit PCM: the peer
// decoder's input, and a reference to compare a faster build with.
// `--write-container=FILE` writes the benchmark stream itself, as a
// container: the WebAssembly build's benchmark (web/bench.mjs) decodes it.
// Otherwise run the benchmarks.
int main(int argc, char** argv) {
    int method = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--speech-method=", 0) == 0) method = std::atoi(arg.c_str() + 16);
    }
    int loopRuns = 9;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--loop-runs=", 0) == 0) loopRuns = std::max(1, std::atoi(arg.c_str() + 12));
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--loop-file=", 0) == 0) return loopOverFile(arg.substr(12), loopRuns);
        if (arg.rfind("--write-container=", 0) == 0) {
            const auto input = zorvik::bench::speechLikeContainer(kFrames);
            std::FILE* f = std::fopen(arg.substr(18).c_str(), "wb");
            if (f == nullptr) return 1;
            const bool ok = std::fwrite(input.data(), 1, input.size(), f) == input.size();
            return std::fclose(f) == 0 && ok ? 0 : 1;
        }
        if (arg.rfind("--write-speech=", 0) == 0) {
            const auto input = zorvik::bench::speechLikeContainer(kFrames);
            std::vector<std::uint8_t> output(kFrames * 180 * 2);
            DcmpParamBlock record = memoryRecord(input, output, method);
            if (const std::uint16_t s = dcmpZorvikDecompress(&record); s != 0) {
                std::fprintf(stderr, "zorvik_bench: decoding failed with status %u\n", s);
                return 1;
            }
            std::FILE* f = std::fopen(arg.substr(15).c_str(), "wb");
            if (f == nullptr) return 1;
            const bool ok = std::fwrite(output.data(), 1, record.outputCount, f) == record.outputCount;
            return std::fclose(f) == 0 && ok ? 0 : 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
