// Whole conversions through the public interface, and instance set-up.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "platform/memory.h"
#include "speech_stream.h"
#include "zorvik/dcmp.h"

namespace {

constexpr int kFrames = 4000;  // 90 s of speech

DcmpParamBlock memoryRecord(const zorvik::test::Bytes& input, std::vector<std::uint8_t>& output, int method) {
    DcmpParamBlock record{};
    record.recordSize = DCMP_RECORD_SIZE;
    record.timeScale = 1.0f;
    record.inputType = DCMP_IN_CONTAINER_BUFFER;
    record.inputSource = reinterpret_cast<DcmpAddress>(input.data());
    record.inputLength = static_cast<std::uint32_t>(input.size());
    record.outputType = DCMP_OUT_RAW_BUFFER;
    record.outputTarget = reinterpret_cast<DcmpAddress>(output.data());
    record.outputCapacity = static_cast<std::uint32_t>(output.size());
    record.synthesisMethod = static_cast<std::uint16_t>(method);
    return record;
}

struct MemoryProbe {
    long allocationsAtFirstFrame = -1;
    long allocationsAtLastFrame = -1;
    std::size_t bytesAtFirstFrame = 0;
};
MemoryProbe g_probe;

std::uint16_t DCMP_STDCALL probe(std::uint32_t, std::uint32_t event, DcmpParamBlock*) {
    if (event != DCMP_EVENT_FRAME) return 0;
    if (g_probe.allocationsAtFirstFrame < 0) {
        g_probe.allocationsAtFirstFrame = zorvik::platform::allocationCount();
        g_probe.bytesAtFirstFrame = zorvik::platform::liveBytes();
    }
    g_probe.allocationsAtLastFrame = zorvik::platform::allocationCount();
    return 0;
}

void BM_DecodeStream(benchmark::State& state) {
    const int method = static_cast<int>(state.range(0));
    const auto input = zorvik::bench::speechLikeContainer(kFrames);
    std::vector<std::uint8_t> output(kFrames * 180 * 2);
    for (auto _ : state) {
        DcmpParamBlock record = memoryRecord(input, output, method);
        if (dcmpZorvikDecompress(&record) != 0) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["us_per_frame"] = benchmark::Counter(
        static_cast<double>(kFrames) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_real_time"] = benchmark::Counter(kFrames * 0.0225, benchmark::Counter::kIsIterationInvariantRate);

    // Memory figures from one more run with a probing notify routine.
    g_probe = MemoryProbe{};
    const std::size_t before = zorvik::platform::liveBytes();
    DcmpParamBlock record = memoryRecord(input, output, method);
    record.notifyRoutine = reinterpret_cast<DcmpAddress>(&probe);
    dcmpZorvikDecompress(&record);
    state.counters["instance_bytes"] = static_cast<double>(g_probe.bytesAtFirstFrame - before);
    state.counters["allocs_per_frame"] =
        static_cast<double>(g_probe.allocationsAtLastFrame - g_probe.allocationsAtFirstFrame) / kFrames;
}
BENCHMARK(BM_DecodeStream)->ArgName("method")->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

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

}  // namespace

// `--write-speech=FILE` writes the decoded benchmark stream as headerless
// 16-bit PCM, the peer decoder's input; otherwise run the benchmarks.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--write-speech=", 0) == 0) {
            const auto input = zorvik::bench::speechLikeContainer(kFrames);
            std::vector<std::uint8_t> output(kFrames * 180 * 2);
            DcmpParamBlock record = memoryRecord(input, output, 1);
            if (dcmpZorvikDecompress(&record) != 0) return 1;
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
