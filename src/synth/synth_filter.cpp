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
    const std::uint16_t e = exponent < kMaxShift ? exponent : kMaxShift;
    const std::uint16_t shift = signalShift < kMaxShift ? signalShift : kMaxShift;
    // The last ten states live in registers, newest first, and the sum is
    // formed with the newest term last, so that a sample waits only for one
    // product and one addition. Sums modulo 2^32 do not depend on their
    // order: the result is exactly that of the plain ten-term loop.
    std::int32_t m[kLpcOrder];
    std::int32_t y[kLpcOrder];
    for (int i = 0; i < kLpcOrder; ++i) {
        m[i] = mantissas[i];
        y[i] = work[-1 - i];
    }
    auto product = [&](int i) { return static_cast<std::uint32_t>(m[i] * y[i]); };
    for (int n = 0; n < length; ++n) {
        const std::uint32_t older = (shiftLeft(excitation[n], e) + (product(1) + product(2))) +
                                    ((product(3) + product(4)) + (product(5) + product(6))) +
                                    ((product(7) + product(8)) + product(9));
        const std::int32_t state = static_cast<std::int32_t>(older + product(0)) >> e;
        const auto sample = static_cast<std::int16_t>(state);
        work[n] = sample;
        output[n] = static_cast<std::int16_t>(state >> shift);
        for (int i = kLpcOrder - 1; i > 0; --i) y[i] = y[i - 1];
        y[0] = sample;
    }
}

}  // namespace zorvik
