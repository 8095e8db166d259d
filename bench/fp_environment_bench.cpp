// What the floating-point environment guard costs: one entry and return of
// an export, and one call of application code from inside it, for a caller
// in the default environment and for one whose environment differs.
#include <benchmark/benchmark.h>

#include <cfenv>

#include "platform/fp_environment.h"

namespace {

void BM_FpEntry(benchmark::State& state) {
    const int rounding = state.range(0) != 0 ? FE_TOWARDZERO : FE_TONEAREST;
    std::fesetround(rounding);
    for (auto _ : state) {
        const zorvik::platform::LibraryFpScope fp;
        benchmark::ClobberMemory();
    }
    std::fesetround(FE_TONEAREST);
}
BENCHMARK(BM_FpEntry)->ArgName("caller_toward_zero")->Arg(0)->Arg(1);

int applicationRoutine(int v) {
    benchmark::DoNotOptimize(v);
    return v;
}

void BM_FpCallOut(benchmark::State& state) {
    const int rounding = state.range(0) != 0 ? FE_TOWARDZERO : FE_TONEAREST;
    std::fesetround(rounding);
    {
        const zorvik::platform::LibraryFpScope fp;
        for (auto _ : state) benchmark::DoNotOptimize(zorvik::platform::callApplication(applicationRoutine, 1));
    }
    std::fesetround(FE_TONEAREST);
}
BENCHMARK(BM_FpCallOut)->ArgName("caller_toward_zero")->Arg(0)->Arg(1);

}  // namespace
