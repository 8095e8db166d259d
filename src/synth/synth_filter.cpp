#include "synth/synth_filter.h"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "instance/core.h"
#include "synth/cpu_features.h"
#include "synth/lanes.h"
#include "synth/lpc.h"

namespace zorvik {

namespace {

constexpr int kMemory = kLpcOrder;
constexpr std::uint16_t kMaxShift = 31;  // shifts stay below the 32-bit width

// Subframes 0..3 have trunc(L * 0.2) samples, subframe 4 the rest.
int subframeLength(int blockLength, int subframe) {
    const int regular = static_cast<int>(blockLength * 0.2);
    return subframe < kSubframes - 1 ? regular : blockLength - (kSubframes - 1) * regular;
}

// The driver's blocks are 36 to 900 samples; anything else is not filtered.
bool validBlock(int blockLength) { return blockLength > 0 && blockLength <= kMaxBlock; }

std::int16_t clipToPcm(float y) {
    if (y > 32767.0f) return 32767;
    if (y < -32768.0f) return -32768;
    if (std::isnan(y)) return 0;
    return static_cast<std::int16_t>(y);
}

// Left shift as two's-complement multiplication by 2^shift, modulo 2^32.
std::uint32_t shiftLeft(std::int32_t value, std::uint16_t shift) {
    return static_cast<std::uint32_t>(value) << shift;
}

}  // namespace

void synthFilter(DecoderCore& core) {
    SynthBuffers& buf = buffers(core);
    const int length = buf.driver.blockLength;
    if (!validBlock(length)) return;
    float* memory = buf.filter.floatMemory;

    // The outputs are floats; the history holds them widened to double once,
    // so that each product does not widen its operand again.
    double work[kMaxBlock + kMemory];
    for (int i = 0; i < kMemory; ++i) work[i] = memory[i];

    const float* x = buf.oscillator.excitation;
    double* y = work + kMemory;
    int n = 0;
    double last = y[-1];  // y[n-1], kept in a register: it is the one term each sample waits for
    for (int s = 0; s < kSubframes; ++s) {
        double a[kLpcOrder];
        for (int i = 0; i < kLpcOrder; ++i) a[i] = buf.envelope.subframeLpc[s][i];
        const int end = n + subframeLength(length, s);
        for (; n < end; ++n) {
            // The sum is taken in double, the older nine terms first and in
            // pairs, so that a sample waits for one product and two additions
            // instead of ten extended-precision additions in a row. Each
            // product of two floats is exact in double, but the roundings of
            // the double sum are bounded by the size of its terms, not of the
            // result: coefficients made for the terms to cancel can move the
            // float it rounds to by more than one unit in the last place. On
            // every decodable input tried the terms never cancel that far,
            // and y[n] is the same value as with extended precision or, at a
            // rounding boundary, one unit in the last place away.
            const double older = ((a[1] * y[n - 2] + a[2] * y[n - 3]) + (a[3] * y[n - 4] + a[4] * y[n - 5])) +
                                 ((a[5] * y[n - 6] + a[6] * y[n - 7]) + (a[7] * y[n - 8] + a[8] * y[n - 9])) +
                                 a[9] * y[n - 10];
            last = static_cast<float>(static_cast<double>(x[n]) + (a[0] * last + older));
            y[n] = last;
        }
    }

    for (int i = 0; i < kMemory; ++i) memory[i] = static_cast<float>(work[length + i]);
    for (n = 0; n < length; ++n) core.outputPosition[n] = clipToPcm(static_cast<float>(y[n]));
}

// 32-bit accumulation that wraps like the register it models: no saturation,
// the stages choose their exponents so that the signal stays in 16 bits.
//
// A sample waits only for the product with the newest state, one addition
// and the shift; the recurrence runs in vector lanes, where each of these is
// one instruction, with the state held in all four 32-bit lanes. The rest of
// each sum is formed ahead: at each step the newest state's product with m1
// joins the next sample's partial sum, and the previous state's products
// with m2 .. m9 join those of the eight samples after it (the lanes of P0
// and P1, which move down one lane per sample). Taken from the previous
// state, the far products do not compete for the multipliers with the
// chain's own product when a state is formed (5.4 instead of 6.5 cycles a
// sample). A product is taken by pmaddwd of the state's lane with a lane
// holding the mantissa in its low half and zero in its high half: that is
// the product of the mantissa with the state's low 16 bits, the state as it
// is stored, so a state that does not fit 16 bits takes no other path. At
// each subframe the partial sums are formed anew from the stored states with
// that subframe's mantissas. Sums modulo 2^32 do not depend on their order:
// the result is exactly that of the plain ten-term loop.
namespace {

using Lanes = std::uint32_t __attribute__((vector_size(16)));
using SignedLanes = std::int32_t __attribute__((vector_size(16)));

struct FixedBlockInput {
    int length;
    std::uint16_t shift;
    std::int16_t* memory;
    const std::int16_t (*mantissas)[kLpcOrder];
    const std::uint16_t* exponents;
    const std::int16_t* excitation;
    std::int16_t* output;
};

ZORVIK_LANES_INLINE Lanes broadcast(std::uint32_t x) { return Lanes{x, x, x, x}; }
template <int lane>
ZORVIK_LANES_INLINE Lanes broadcastLane(Lanes v) {
    return __builtin_shufflevector(v, v, lane, lane, lane, lane);
}
// Lanes 1..3 of `a` and lane 0 of `b`: the partial sums one sample on.
ZORVIK_LANES_INLINE Lanes next(Lanes a, Lanes b) { return __builtin_shufflevector(a, b, 1, 2, 3, 4); }

// Per lane, the product of the low 16 bits of `state` with the low 16 bits of
// `mantissa`, whose high half is zero.
ZORVIK_LANES_INLINE Lanes products(Lanes state, Lanes mantissa) {
#if defined(__SSE2__)
    return reinterpret_cast<Lanes>(_mm_madd_epi16(reinterpret_cast<__m128i>(state), reinterpret_cast<__m128i>(mantissa)));
#else
    const auto low = [](Lanes v) { return reinterpret_cast<Lanes>(reinterpret_cast<SignedLanes>(v << 16) >> 16); };
    return low(state) * low(mantissa);
#endif
}

// The block: states[0..9] hold y[-10..-1] (their low halves count), and
// sample n is kept in states[10 + n] as the full 32-bit value after the
// shift.
ZORVIK_LANES_INLINE void filterBlock(const FixedBlockInput& in) {
    const int length = in.length;
    const int shift = in.shift;
    // The memory is kept at unit scale; the block works at the signal's scale.
    std::uint32_t states[kMemory + kMaxBlock];
    for (int i = 0; i < kMemory; ++i) states[i] = shiftLeft(in.memory[i], shift);
    // The excitation shifted by its subframe's exponent, defined up to
    // length + 8 (the lanes past a subframe are not used).
    std::uint32_t scaled[kMaxBlock + 12];
    std::uint16_t exponents[kSubframes];
    for (int s = 0, n = 0; s < kSubframes; ++s) {
        exponents[s] = in.exponents[s] < kMaxShift ? in.exponents[s] : kMaxShift;
        for (const int end = n + subframeLength(length, s); n < end; ++n)
            scaled[n] = shiftLeft(in.excitation[n], exponents[s]);
    }
    for (int i = 0; i < 12; ++i) scaled[length + i] = 0;

    std::uint32_t* y = states + kMemory;
    Lanes newest = broadcast(y[-1]);
    Lanes second = broadcast(y[-2]);
    for (int s = 0, n = 0; s < kSubframes; ++s) {
        const int len = subframeLength(length, s);
        if (len == 0) continue;
        const std::uint32_t* x = scaled + n;
        const int e = exponents[s];
        // w[j]: mantissas j .. j+3 (zero past the last), each in the low half
        // of its lane.
        const std::int16_t* row = in.mantissas[s];
        Lanes w[kLpcOrder];
        for (int j = 0; j < 7; ++j) {
            w[j] = Lanes{static_cast<std::uint16_t>(row[j]), static_cast<std::uint16_t>(row[j + 1]),
                         static_cast<std::uint16_t>(row[j + 2]), static_cast<std::uint16_t>(row[j + 3])};
        }
        for (int j = 7; j < kLpcOrder; ++j) w[j] = next(w[j - 1], Lanes{});
        const Lanes m0 = broadcastLane<0>(w[0]);
        const Lanes m1 = broadcastLane<1>(w[0]);
        // What the steps hold before the first: the partial sums of samples
        // n .. n+8 over the states up to y[n-3], and that of sample n with
        // the product of m1 and y[n-2].
        Lanes q0 = Lanes{x[0], x[1], x[2], x[3]};
        Lanes q1 = Lanes{x[4], x[5], x[6], x[7]};
        for (int r = -10; r < -2; ++r) q0 += products(broadcast(y[n + r]), w[-1 - r]);
        for (int r = -6; r < -2; ++r) q1 += products(broadcast(y[n + r]), w[3 - r]);
        Lanes a = broadcastLane<0>(q0) + products(second, m1);
        Lanes p0 = next(q0, q1);
        Lanes p1 = next(q1, Lanes{x[8], 0, 0, 0});
        std::uint32_t* out = y + n;
        std::int16_t* output = in.output + n;
        for (int k = 0; k < len; ++k) {
            const Lanes state = reinterpret_cast<Lanes>(reinterpret_cast<SignedLanes>(a + products(newest, m0)) >> e);
            out[k] = state[0];
            // The output is the state before it is cut to 16 bits.
            output[k] = static_cast<std::int16_t>(reinterpret_cast<SignedLanes>(state)[0] >> shift);
            p0 += products(second, w[2]);
            p1 += products(second, w[6]);
            a = broadcastLane<0>(p0) + products(newest, m1);
            p0 = next(p0, p1);
            p1 = next(p1, Lanes{x[k + 9], 0, 0, 0});
            second = newest;
            newest = state;
        }
        n += len;
    }

    // The memory is the stored state.
    for (int i = 0; i < kMemory; ++i)
        in.memory[i] = static_cast<std::int16_t>(static_cast<std::int16_t>(states[length + i]) >> shift);
}

#if defined(__x86_64__) || defined(__i386__)
#define ZORVIK_FILTER_AVX2 1
// The same code in three-operand instructions, with one-instruction lane shifts.
__attribute__((target("avx2"))) void filterBlockAvx2(const FixedBlockInput& in) { filterBlock(in); }

bool avx2Filter = cpuHasAvx2();
#endif

void filterBlockBaseline(const FixedBlockInput& in) { filterBlock(in); }

}  // namespace

void useAvx2SynthFilter(bool allowed) {
#ifdef ZORVIK_FILTER_AVX2
    avx2Filter = allowed && cpuHasAvx2();
#else
    (void)allowed;
#endif
}

void synthFilterFixed(DecoderCore& core) {
    SynthBuffers& buf = buffers(core);
    const int length = buf.driver.blockLength;
    if (!validBlock(length)) return;
    const FixedBlockInput in{length,
                             buf.driver.signalShift < kMaxShift ? buf.driver.signalShift : kMaxShift,
                             buf.filter.fixedMemory,
                             buf.envelope.subframeMantissa,
                             buf.envelope.subframeExponent,
                             buf.filter.excitation16,
                             core.outputPosition};
#ifdef ZORVIK_FILTER_AVX2
    if (avx2Filter) return filterBlockAvx2(in);
#endif
    filterBlockBaseline(in);
}

}  // namespace zorvik
