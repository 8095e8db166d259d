#include "synth/synth_filter.h"

#include <cmath>
#include <cstdint>

#include "instance/core.h"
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

constexpr int kOlderTerms = 8;  // states y[n-12] .. y[n-5]

// Sum of the products of the states y[n-12] .. y[n-5] with their mantissas,
// modulo 2^32; written as a plain reduction so that the compiler forms it in
// vector lanes of 16-bit products.
std::uint32_t olderTerms(const std::int16_t* states, const std::int16_t* mantissas) {
    std::uint32_t sum = 0;
#pragma GCC unroll 1  // kept as a loop: unrolled, it is no longer formed in vector lanes
    for (int i = 0; i < kOlderTerms; ++i) sum += static_cast<std::uint32_t>(states[i] * mantissas[i]);
    return sum;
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
            // product of two floats is exact in double; the sum differs from
            // the extended-precision one by far less than a unit in the last
            // place of the float it is rounded to, so y[n] is the same value
            // or, at a rounding boundary, one unit in the last place away.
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

void synthFilterFixed(DecoderCore& core) {
    SynthBuffers& buf = buffers(core);
    const int length = buf.driver.blockLength;
    if (!validBlock(length)) return;
    const std::uint16_t shift = buf.driver.signalShift < kMaxShift ? buf.driver.signalShift : kMaxShift;
    std::int16_t* memory = buf.filter.fixedMemory;

    // The memory is kept at unit scale; the block works at the signal's scale.
    std::int16_t work[kMaxBlock + kMemory];
    for (int i = 0; i < kMemory; ++i) work[i] = static_cast<std::int16_t>(shiftLeft(memory[i], shift));

    int n = 0;
    for (int s = 0; s < kSubframes; ++s) {
        const int len = subframeLength(length, s);
        filterSubframe(len, core.outputPosition + n, work + kMemory + n, buf.filter.excitation16 + n,
                       buf.envelope.subframeMantissa[s], buf.envelope.subframeExponent[s], shift);
        n += len;
    }

    for (int i = 0; i < kMemory; ++i) memory[i] = static_cast<std::int16_t>(work[length + i] >> shift);
}

// 32-bit accumulation that wraps like the register it models: no saturation,
// the stages choose their exponents so that the signal stays in 16 bits.
void filterSubframe(int length, std::int16_t* output, std::int16_t* work, const std::int16_t* excitation,
                    const std::int16_t* mantissas, std::uint16_t exponent, std::uint16_t signalShift) {
    if (length <= 0) return;
    const std::uint16_t e = exponent < kMaxShift ? exponent : kMaxShift;
    const std::uint16_t shift = signalShift < kMaxShift ? signalShift : kMaxShift;
    // A sample waits only for the product with the newest state, one
    // addition and the shift. The rest of its sum is formed two samples
    // ahead, while the samples before it are: the states y[n-5] .. y[n-10]
    // as one dot product of 16-bit values (vector lanes, two of them with
    // zero mantissas), y[n-2] .. y[n-4] as scalar products. Being carried
    // from one iteration to a later one, that partial sum cannot be merged
    // by the compiler with the newest product. Sums modulo 2^32 do not
    // depend on their order, and every product of two 16-bit values fits
    // 32 bits: the result is exactly that of the plain ten-term loop.
    std::int16_t olderMantissas[kOlderTerms] = {};  // for y[n-12] .. y[n-5]
    for (int i = 2; i < kOlderTerms; ++i) olderMantissas[i] = mantissas[kLpcOrder + 1 - i];
    const std::int32_t m0 = mantissas[0];
    const std::int32_t m1 = mantissas[1];
    const std::int32_t m2 = mantissas[2];
    const std::int32_t m3 = mantissas[3];
    // Everything but the product with y[n-1], from the states themselves
    // (the first two samples) ...
    auto fromStates = [&](int n) {
        std::uint32_t sum = shiftLeft(excitation[n], e);
        for (int i = 1; i < kLpcOrder; ++i) sum += static_cast<std::uint32_t>(mantissas[i] * work[n - 1 - i]);
        return sum;
    };
    // ... and for the sample two after the one just formed, y[n-2], given
    // y[n-3] and y[n-4].
    auto twoAhead = [&](int n, std::int32_t newest, std::int32_t y3, std::int32_t y4) {
        return olderTerms(work + n - kLpcOrder - 2, olderMantissas) + shiftLeft(excitation[n], e) +
               static_cast<std::uint32_t>(m3 * y4) + static_cast<std::uint32_t>(m2 * y3) +
               static_cast<std::uint32_t>(m1 * newest);
    };
    std::uint32_t next = fromStates(0);
    std::uint32_t after = length > 1 ? fromStates(1) : 0;
    std::int32_t y1 = work[-1];  // y[n-1]
    std::int32_t y2 = work[-2];  // y[n-2]

    // While the states fit 16 bits, a state is its own stored value: the next
    // product takes it without a sign extension, and the outputs are formed
    // afterwards from the stored states. The first state that wraps ends
    // this loop; from there on each sample is formed the plain way.
    int n = 0;
    std::int32_t state = 0;
    for (;;) {
        state = static_cast<std::int32_t>(next + static_cast<std::uint32_t>(m0 * y1)) >> e;
        if (state != static_cast<std::int16_t>(state)) break;
        work[n] = static_cast<std::int16_t>(state);
        if (++n == length) break;
        next = after;
        if (n + 1 < length) after = twoAhead(n + 1, state, y1, y2);
        y2 = y1;
        y1 = state;
    }
    for (int i = 0; i < n; ++i) output[i] = static_cast<std::int16_t>(work[i] >> shift);
    while (n < length) {
        const auto sample = static_cast<std::int16_t>(state);
        work[n] = sample;
        output[n] = static_cast<std::int16_t>(state >> shift);
        if (++n == length) break;
        next = after;
        if (n + 1 < length) after = twoAhead(n + 1, sample, y1, y2);
        y2 = y1;
        y1 = sample;
        state = static_cast<std::int32_t>(next + static_cast<std::uint32_t>(m0 * y1)) >> e;
    }
}

}  // namespace zorvik
