// Each synthesis stage alone, and one whole frame per method, on the frames
// of the speech-like stream. A stage runs frame after frame on one core, so
// its own state (phases, filter memory, noise position) evolves as in a
// decode; per frame only the inputs the driver would hand it are loaded.
#include <benchmark/benchmark.h>

#include <cstring>
#include <numbers>
#include <vector>

#include "instance/core.h"
#include "math/rounded_math.h"
#include "speech_stream.h"
#include "stage_inputs.h"
#include "synth/fft.h"

namespace {

using zorvik::bench::FrameInputs;

constexpr int kStageFrames = 4000;  // 90 s of speech, cycled

// The first call captures all three methods, whichever one was asked for, and the static keeps
// them for the rest of the process, so later benchmarks and repeated calibration runs don't decode
// again. `method` must be 1, 2 or 3, as it indexes the array directly. A method whose capture
// failed keeps an empty vector, which callers have to test for.
const std::vector<FrameInputs>& inputsFor(std::uint16_t method) {
    static const std::vector<FrameInputs> inputs[3] = {
        zorvik::bench::captureFrameInputs(1, kStageFrames), zorvik::bench::captureFrameInputs(2, kStageFrames),
        zorvik::bench::captureFrameInputs(3, kStageFrames)};
    return inputs[method - 1];
}

// Runs `stage` once per iteration on consecutive frames; the counter
// ns_per_frame is the time of one call.
template <typename Load, typename Stage>
void runStage(benchmark::State& state, std::uint16_t method, Load load, Stage stage) {
    const auto& inputs = inputsFor(method);
    // A new core for every run, so each run starts from the state left by the stream's first frame
    // and not from where an earlier run stopped.
    auto core = zorvik::bench::startedCore(method);
    if (inputs.empty() || !core) {
        state.SkipWithError("synthesis is not available on this build");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const FrameInputs& in = inputs[i];
        // Wraps from the last frame to the first (3999 to 0) without resetting the core, so the
        // stage state carries across the seam. The very first call gets frame 0 again, which the
        // started core has already decoded.
        if (++i == inputs.size()) i = 0;
        // The load is inside the timed loop and counts towards the figure, so a loader should copy
        // no more than the stage reads.
        load(*core, in);
        stage(*core, in);
        // Makes the compiler treat the core's memory as read here. Without it, stores that nothing
        // in the loop reads back could be dropped.
        benchmark::ClobberMemory();
    }
    // One item is one frame, so the items-per-second figure reads as frames per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The load step for stages that take their inputs straight from the snapshot.
void nothing(zorvik::test::TestCore&, const FrameInputs&) {}

void BM_lsfToLpc(benchmark::State& state) {
    float lpc[10];
    runStage(state, 1, nothing, [&](zorvik::test::TestCore&, const FrameInputs& in) {
        zorvik::lsfToLpc(in.lsf, lpc);
        benchmark::DoNotOptimize(lpc);
    });
}
BENCHMARK(BM_lsfToLpc);

// The five subframe sets of a block (five conversions and their interpolation).
void BM_interpolateSubframeLpc(benchmark::State& state) {
    runStage(
        state, 1,
        [](zorvik::test::TestCore& t, const FrameInputs& in) {
            // This stage takes no argument but the core, so the frequencies have to be placed in
            // the core's parameters first.
            std::memcpy(t.core.params->lsf, in.lsf, sizeof in.lsf);
        },
        [](zorvik::test::TestCore& t, const FrameInputs&) { zorvik::interpolateSubframeLpc(t.core); });
}
BENCHMARK(BM_interpolateSubframeLpc);

// The block form of a frame's five subframe sets (methods 2 and 3).
void BM_toBlockFixed(benchmark::State& state) {
    std::int16_t mantissas[zorvik::kSubframes][zorvik::kLpcOrder];
    std::uint16_t exponents[zorvik::kSubframes];
    runStage(state, 2, nothing, [&](zorvik::test::TestCore&, const FrameInputs& in) {
        // One iteration converts all the subframe sets, each with its own exponent, so the time is
        // per frame and not per set.
        for (int s = 0; s < zorvik::kSubframes; ++s) {
            zorvik::toBlockFixed(in.subframeLpc[s], zorvik::kLpcOrder, mantissas[s], &exponents[s]);
        }
        benchmark::DoNotOptimize(mantissas);
        benchmark::DoNotOptimize(exponents);
    });
}
BENCHMARK(BM_toBlockFixed);

void BM_realFft(benchmark::State& state) {
    float data[258];
    runStage(state, 1, nothing, [&](zorvik::test::TestCore&, const FrameInputs& in) {
        // The transform has no separate output and overwrites `data`, so the whole buffer is
        // rebuilt on each call. It then holds the prediction polynomial 1, -lpc[0], ..., -lpc[9]
        // in elements 0 to 10, and zeros after that.
        std::memset(data, 0, sizeof data);
        data[0] = 1.0f;
        for (int i = 0; i < 10; ++i) data[1 + i] = -in.lpc[i];
        zorvik::realFft(data, 8);
        benchmark::DoNotOptimize(data);
    });
}
BENCHMARK(BM_realFft);

void BM_shapeHarmonicAmplitudes(benchmark::State& state) {
    float amplitude[zorvik::kMaxHarmonics];
    runStage(state, 1, nothing, [&](zorvik::test::TestCore& t, const FrameInputs& in) {
        // Shaping works in place, so the unshaped amplitudes are restored before every call.
        // Otherwise each call would shape the result of the one before.
        std::memcpy(amplitude, in.amplitude, sizeof amplitude);
        zorvik::shapeHarmonicAmplitudes(in.lpc, in.voicingFraction, in.pitchPeriod, in.voicedCount, amplitude,
                                        t.core);
        benchmark::DoNotOptimize(amplitude);
    });
}
BENCHMARK(BM_shapeHarmonicAmplitudes);

void BM_noiseExcitation(benchmark::State& state) {
    // The scalars don't include the noise position, which therefore moves on from call to call.
    runStage(state, 1, zorvik::bench::loadFrameScalars, [](zorvik::test::TestCore& t, const FrameInputs& in) {
        zorvik::noiseExcitation(in.harmonicCount, t.core);
    });
}
BENCHMARK(BM_noiseExcitation);

void BM_noiseExcitationFixed(benchmark::State& state) {
    // The argument picks both the core and the captured inputs. The two must agree, since the
    // fixed-point values differ between methods.
    const auto method = static_cast<std::uint16_t>(state.range(0));
    runStage(state, method, zorvik::bench::loadFrameScalars, [](zorvik::test::TestCore& t, const FrameInputs& in) {
        zorvik::noiseExcitationFixed(in.harmonicCount, t.core);
    });
}
BENCHMARK(BM_noiseExcitationFixed)->ArgName("method")->Arg(2)->Arg(3);

void BM_oscillatorBank(benchmark::State& state) {
    runStage(
        state, 1,
        [](zorvik::test::TestCore& t, const FrameInputs& in) {
            // The two loaders write separate fields, so their order is free. Neither touches the
            // oscillator phases, which continue from the preceding call.
            zorvik::bench::loadFrameScalars(t, in);
            zorvik::bench::loadShapedAmplitudes(t, in);
        },
        [](zorvik::test::TestCore& t, const FrameInputs& in) { zorvik::oscillatorBank(in.harmonicCount, t.core); });
}
BENCHMARK(BM_oscillatorBank);

void BM_periodWaveSynth(benchmark::State& state) {
    runStage(
        state, 2,
        [](zorvik::test::TestCore& t, const FrameInputs& in) {
            zorvik::bench::loadFrameScalars(t, in);
            zorvik::bench::loadShapedAmplitudes(t, in);
        },
        [](zorvik::test::TestCore& t, const FrameInputs&) { zorvik::periodWaveSynth(t.core); });
}
BENCHMARK(BM_periodWaveSynth);

void BM_fixedHarmonicSynth(benchmark::State& state) {
    runStage(
        state, 3,
        [](zorvik::test::TestCore& t, const FrameInputs& in) {
            zorvik::bench::loadFrameScalars(t, in);
            // Must run exactly once per synthesis call, because it also moves the current
            // mantissas to the previous set. A second load of the same frame would make both sets
            // equal.
            zorvik::bench::loadMantissas(t, in);
        },
        [](zorvik::test::TestCore& t, const FrameInputs&) { zorvik::fixedHarmonicSynth(t.core); });
}
BENCHMARK(BM_fixedHarmonicSynth);

void BM_synthFilter(benchmark::State& state) {
    // Coefficients and excitation are replaced for each frame, while the filter memory stays in
    // the core and links one block to the next.
    runStage(state, 1, zorvik::bench::loadFloatFilterInput,
             [](zorvik::test::TestCore& t, const FrameInputs&) { zorvik::synthFilter(t.core); });
}
BENCHMARK(BM_synthFilter);

// The same filter on one frame's inputs again and again: no loads between
// calls, so the figure is the filter's own (the memory carries over).
void BM_synthFilterRepeated(benchmark::State& state) {
    const auto& inputs = inputsFor(1);
    auto core = zorvik::bench::startedCore(1);
    if (inputs.empty() || !core) {
        state.SkipWithError("synthesis is not available on this build");
        return;
    }
    // The only load, done before timing starts: the frame in the middle of the capture, index 2000
    // of 4000.
    zorvik::bench::loadFloatFilterInput(*core, inputs[inputs.size() / 2]);
    for (auto _ : state) {
        zorvik::synthFilter(core->core);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_synthFilterRepeated);

void BM_synthFilterFixed(benchmark::State& state) {
    const auto method = static_cast<std::uint16_t>(state.range(0));
    runStage(state, method, zorvik::bench::loadFixedFilterInput,
             [](zorvik::test::TestCore& t, const FrameInputs&) { zorvik::synthFilterFixed(t.core); });
}
BENCHMARK(BM_synthFilterFixed)->ArgName("method")->Arg(2)->Arg(3);

// One whole frame: parameter decoding, pitch effect and synthesis.
void BM_SynthFrame(benchmark::State& state) {
    const auto method = static_cast<std::uint16_t>(state.range(0));
    // Raw field values and not captured inputs, since decodeFields derives everything a stage
    // needs on its own. The list can't be empty, as kStageFrames is positive.
    const auto frames = zorvik::bench::speechLikeFrames(kStageFrames);
    auto core = zorvik::bench::startedCore(method);
    if (!core) {
        state.SkipWithError("synthesis is not available on this build");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        if (zorvik::bench::decodeFields(*core, frames[i]) != 0) {
            state.SkipWithError("a frame failed");
            // SkipWithError only marks the run as failed and doesn't leave the loop, so the break
            // is needed.
            break;
        }
        if (++i == frames.size()) i = 0;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SynthFrame)->ArgName("method")->Arg(1)->Arg(2)->Arg(3);

// The noise filters' 2240 sines (built once per process), each a call of
// roundedSin(double): the double fast path with its exact fallback.
void BM_roundedSinNoiseArguments(benchmark::State& state) {
    std::vector<double> args;
    // 14 values of v times 160 of k give the 2240 arguments. They run from about 0.237 (v = 1, k =
    // 1: fc = 301.67 / 8000 = 0.0377) to about 473.5 (v = 14, k = 160: fc = 0.4710), so most lie
    // well beyond one turn of the circle.
    for (int v = 1; v <= 14; ++v) {
        const double fc = (v * 4000.0 / 15.0 + 35.0) / 8000.0;
        for (int k = 1; k <= 160; ++k) args.push_back(2.0 * std::numbers::pi * fc * k);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        // One sine per iteration, so the reported time is for a single call and not for the whole
        // set.
        benchmark::DoNotOptimize(zorvik::roundedSin(args[i]));
        if (++i == args.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_roundedSinNoiseArguments);

}  // namespace
