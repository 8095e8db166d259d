#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "synth/noise_filter.h"
#include "synth/noise_tables.h"

namespace zorvik {
namespace {

// The filter as a plain loop, one output after the other.
std::vector<double> referenceFilter(const std::vector<double>& extended, const double* taps, int count) {
    std::vector<double> out(count);
    for (int i = 0; i < count; ++i) {
        const double* x = extended.data() + i + kNoiseFilterHalf;
        double acc = taps[0] * x[0];
        for (int k = 1; k <= kNoiseFilterHalf; ++k) acc += taps[k] * (x[-k] + x[k]);
        out[i] = acc;
    }
    return out;
}

// Inputs of mixed magnitudes, so that the sums round at many places and a
// change of order shows in the last bits.
TEST(NoiseFilter, EachBuildGivesThePlainLoopsBits) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(-20, 20);
    double taps[kNoiseFilterHalf + 1];
    for (double& t : taps) t = std::ldexp(value(rng), scale(rng));
    for (const int count : {1, 15, 16, 17, 50, 3200}) {
        std::vector<double> extended(count + 2 * kNoiseFilterHalf);
        for (double& x : extended) x = std::ldexp(value(rng), scale(rng));
        const std::vector<double> want = referenceFilter(extended, taps, count);
        for (const bool avx2 : {false, true}) {
            useAvx2NoiseFilter(avx2);
            std::vector<double> got(count + 1, 7.0);
            filterSymmetric(extended.data(), taps, got.data(), count);
            EXPECT_EQ(std::memcmp(got.data(), want.data(), count * sizeof(double)), 0)
                << "count " << count << " avx2 " << avx2;
            EXPECT_EQ(got[count], 7.0) << "wrote past the end, count " << count;
        }
    }
    useAvx2NoiseFilter(true);
}

// Every decoded file depends on every sample of the tables: their checksum
// (FNV-1a over the samples in order) is the generator's as first written.
TEST(NoiseTables, SamplesAreThoseTheGeneratorAlwaysMade) {
    const NoiseTableSet& set = noiseTableSet();
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const auto& table : set.samples) {
        for (const std::int16_t s : table) {
            const auto u = static_cast<std::uint16_t>(s);
            for (const std::uint8_t byte : {static_cast<std::uint8_t>(u & 0xff), static_cast<std::uint8_t>(u >> 8)}) {
                hash = (hash ^ byte) * 0x100000001B3ull;
            }
        }
    }
    EXPECT_EQ(hash, 0x74f0ef9f151532b8ull);
}

}  // namespace
}  // namespace zorvik
