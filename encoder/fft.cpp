/*
 * Computes an unscaled forward transform in place: the samples are first swapped into bit-reversed
 * order, then butterfly passes join transforms of length 1 into 2, 4 and so on up to n. The passes
 * share one table of factors, built on the first call.
 */
#include "fft.h"

#include <array>
#include <cmath>
#include <utility>

namespace zorvik::enc {
namespace {

// e^(-j 2 pi k / kMaxFftSize) for k < kMaxFftSize / 2; smaller sizes take every n-th entry.
const std::array<std::complex<float>, kMaxFftSize / 2>& twiddles() {
    static const auto table = [] {
        std::array<std::complex<float>, kMaxFftSize / 2> t{};
        for (int k = 0; k < kMaxFftSize / 2; ++k) {
            const double angle = -2.0 * M_PI * k / kMaxFftSize;
            t[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
        }
        return t;
    }();
    return table;
}

}  // namespace

void fft(std::span<std::complex<float>> data) {
    const auto n = static_cast<int>(data.size());
    const auto& w = twiddles();
    // Here j counts in bit-reversed order: the carry runs from the top bit down. For n = 8, i = 3
    // (011) gives j = 6 (110). Swapping only when i < j keeps a pair from being swapped back.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    for (int len = 2; len <= n; len <<= 1) {
        const int stride = kMaxFftSize / len;
        const int half = len / 2;
        for (int start = 0; start < n; start += len) {
            for (int k = 0; k < half; ++k) {
                const std::complex<float> t = w[k * stride] * data[start + k + half];
                data[start + k + half] = data[start + k] - t;
                data[start + k] += t;
            }
        }
    }
}

}  // namespace zorvik::enc
