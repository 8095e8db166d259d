// Most of the tables' build time (14 tables of 3200 outputs, 160 pairs each)
// is this loop. One output's sum is a chain of dependent additions, so
// eight outputs (sixteen with AVX2) run side by side in vector lanes, each
// with its own sum in the order of the plain loop: every lane performs the
// same IEEE double operations on the same operands in the same order as the
// scalar code (no reassociation; -ffp-contract=off keeps the products
// unfused), so the outputs have the same bits in either build.
#include "synth/noise_filter.h"

#include "synth/cpu_features.h"
#include "synth/lanes.h"

namespace zorvik {
namespace {

double outputAt(const double* centre, const double* taps) {
    double acc = taps[0] * centre[0];
    for (int k = 1; k <= kNoiseFilterHalf; ++k) acc += taps[k] * (centre[-k] + centre[k]);
    return acc;
}

using Two = double __attribute__((vector_size(16)));
using Four = double __attribute__((vector_size(32)));

// kBlock outputs side by side, in vectors of type V. More outputs than the
// processor has registers for make the compiler spill the sums (sixteen in
// SSE2 lanes ran a third slower than eight).
template <typename V, int kBlock>
ZORVIK_LANES_INLINE void filterLanes(const double* extended, const double* taps, double* out, int count) {
    constexpr int kWidth = sizeof(V) / sizeof(double);
    constexpr int kVectors = kBlock / kWidth;
    static_assert(kBlock % kWidth == 0);
    int i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        const double* centre = extended + i + kNoiseFilterHalf;
        V acc[kVectors];
        for (int v = 0; v < kVectors; ++v) acc[v] = taps[0] * loadLanes<V>(centre + v * kWidth);
        for (int k = 1; k <= kNoiseFilterHalf; ++k) {
            const double t = taps[k];
            for (int v = 0; v < kVectors; ++v) {
                acc[v] += t * (loadLanes<V>(centre + v * kWidth - k) + loadLanes<V>(centre + v * kWidth + k));
            }
        }
        for (int v = 0; v < kVectors; ++v) storeLanes(out + i + v * kWidth, acc[v]);
    }
    for (; i < count; ++i) out[i] = outputAt(extended + i + kNoiseFilterHalf, taps);
}

#if defined(__x86_64__) || defined(__i386__)
#define ZORVIK_NOISE_FILTER_AVX2 1
// Four vectors of four doubles: the same lanes in half the instructions.
__attribute__((target("avx2"))) void filterAvx2(const double* extended, const double* taps, double* out, int count) {
    filterLanes<Four, 16>(extended, taps, out, count);
}

bool avx2NoiseFilter = cpuHasAvx2();
#endif

void filterBaseline(const double* extended, const double* taps, double* out, int count) {
    filterLanes<Two, 8>(extended, taps, out, count);
}

}  // namespace

void filterSymmetric(const double* extended, const double* taps, double* out, int count) {
#ifdef ZORVIK_NOISE_FILTER_AVX2
    if (avx2NoiseFilter) return filterAvx2(extended, taps, out, count);
#endif
    filterBaseline(extended, taps, out, count);
}

void useAvx2NoiseFilter(bool allowed) {
#ifdef ZORVIK_NOISE_FILTER_AVX2
    avx2NoiseFilter = allowed && cpuHasAvx2();
#else
    (void)allowed;
#endif
}

}  // namespace zorvik
