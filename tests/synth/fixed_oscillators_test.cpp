// The oscillators run samples side by side in vector lanes; these tests hold
// them (the sweep in each of its builds) to the plain per-sample recurrences
// on many random inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "synth/fixed_harmonic.h"
#include "synth/fixed_harmonic_tables.h"
#include "synth/fixed_oscillators.h"

namespace zorvik {
namespace {

std::int16_t add16(std::int32_t a, std::int32_t b) { return static_cast<std::int16_t>(a + b); }

void referenceSteady(const std::int16_t* mantissas, const std::uint16_t* input, std::uint16_t* output,
                     std::uint16_t w, int n, int count, std::int16_t* segment) {
    for (int h = 0; h < count; ++h) {
        const auto increment = static_cast<std::uint16_t>((h + 1) * w);
        const std::int32_t a = mantissas[h];
        std::uint16_t phi = input[h];
        for (int t = 0; t < n; ++t) {
            segment[t] = add16(segment[t], (fixedSineTable[phi >> 6] * a) >> 15);
            phi = static_cast<std::uint16_t>(phi + increment);
        }
        output[h] = phi;
    }
}

void referenceSweep(const std::int16_t* mantissas, const std::int16_t* prevMantissas, std::uint16_t exponent,
                    std::uint16_t prevExponent, const std::uint16_t* input, std::uint16_t* output,
                    std::uint16_t omega, std::uint16_t prevOmega, int n, int count, std::int16_t* segment,
                    std::uint16_t& resultExponent) {
    const std::uint16_t common = std::min(exponent, prevExponent);
    resultExponent = common;
    if (n <= 0) return;
    const int newShift = 16 - (exponent - common);
    const int oldShift = 16 - (prevExponent - common);
    const float reciprocal = 1.0f / static_cast<float>(n);
    const auto a = static_cast<std::int32_t>(
        static_cast<long double>(std::int32_t{omega} - std::int32_t{prevOmega}) * 1024.0L / n);
    const auto base = static_cast<std::uint32_t>((std::int32_t{prevOmega} << 11) - a);
    for (int h = 0; h < count; ++h) {
        const auto k = static_cast<std::uint32_t>(h + 1);
        std::uint32_t theta = static_cast<std::uint32_t>(input[h]) << 11;
        std::uint32_t increment = k * base;
        const std::uint32_t increment2 = k * 2u * static_cast<std::uint32_t>(a);
        std::int32_t amplitude = std::int32_t{prevMantissas[h]} << oldShift;
        const auto target = static_cast<std::int32_t>(static_cast<std::uint32_t>(mantissas[h]) << newShift);
        const auto difference = static_cast<std::int32_t>(static_cast<std::uint32_t>(target) -
                                                          static_cast<std::uint32_t>(amplitude));
        const auto amplitudeStep = static_cast<std::int32_t>(static_cast<float>(difference) * reciprocal);
        for (int t = 0; t < n; ++t) {
            segment[t] = add16(segment[t], (fixedSineTable[theta >> 17] * (amplitude >> 16)) >> 15);
            increment += increment2;
            amplitude = static_cast<std::int32_t>(static_cast<std::uint32_t>(amplitude) +
                                                  static_cast<std::uint32_t>(amplitudeStep));
            theta = (theta + increment) & ((1u << 27) - 1);
        }
        output[h] = static_cast<std::uint16_t>(theta >> 11);
    }
}

// Random inputs over the whole range of every argument, with the block
// lengths and harmonic counts of a decode and the edges of the lanes (sample
// counts around multiples of 8 and of the 256-sample passes).
struct Inputs {
    std::array<std::int16_t, kMaxHarmonics> mantissas, prevMantissas;
    std::array<std::uint16_t, kMaxHarmonics> input;
    std::uint16_t exponent, prevExponent, omega, prevOmega;
    int n, count;
    std::vector<std::int16_t> segment;
};

Inputs randomInputs(std::mt19937& rng, int trial) {
    static constexpr int kLengths[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 115, 162, 180, 255, 256, 257, 264, 575, 900, 1024};
    std::uniform_int_distribution<int> any16(-32768, 32767);
    Inputs in{};
    const bool extreme = trial % 4 == 0;  // full-range mantissas; otherwise decoded-like ones
    for (int h = 0; h < kMaxHarmonics; ++h) {
        in.mantissas[h] = static_cast<std::int16_t>(extreme ? any16(rng) : any16(rng) & 0x3FFF);
        in.prevMantissas[h] = static_cast<std::int16_t>(extreme ? any16(rng) : any16(rng) & 0x3FFF);
        in.input[h] = static_cast<std::uint16_t>(any16(rng));
    }
    in.exponent = static_cast<std::uint16_t>(rng() % 16);
    in.prevExponent = static_cast<std::uint16_t>(rng() % 16);
    if (trial % 3 == 0) {
        in.omega = static_cast<std::uint16_t>(any16(rng));
        in.prevOmega = static_cast<std::uint16_t>(any16(rng));
    } else {
        in.prevOmega = static_cast<std::uint16_t>(524 + rng() % 3573);
        in.omega = static_cast<std::uint16_t>(in.prevOmega + static_cast<int>(rng() % 400) - 250);
    }
    in.n = kLengths[rng() % std::size(kLengths)];
    in.count = static_cast<int>(rng() % (kMaxHarmonics + 1));
    in.segment.resize(static_cast<std::size_t>(in.n) + 1);
    for (auto& x : in.segment) x = static_cast<std::int16_t>(any16(rng));
    return in;
}

// Holds the sweep to its baseline build for the life of the object.
struct BaselineSweep {
    explicit BaselineSweep(bool force) { forceBaselineFixedSweep(force); }
    ~BaselineSweep() { forceBaselineFixedSweep(false); }
};

TEST(FixedOscillatorLanes, SweepMatchesPerSampleRecurrence) {
    for (const bool avx2 : {false, true}) {
        if (avx2 && !fixedSweepHasAvx2()) continue;
        const BaselineSweep build(!avx2);
        std::mt19937 rng(20261222);
        for (int trial = 0; trial < 3000; ++trial) {
            const Inputs in = randomInputs(rng, trial);
            std::vector<std::int16_t> expected = in.segment;
            std::vector<std::int16_t> actual = in.segment;
            std::array<std::uint16_t, kMaxHarmonics> expectedEnd{};
            std::array<std::uint16_t, kMaxHarmonics> actualEnd{};
            expectedEnd.fill(0xABCD);
            actualEnd.fill(0xABCD);
            std::uint16_t expectedExponent = 99;
            std::uint16_t actualExponent = 99;
            referenceSweep(in.mantissas.data(), in.prevMantissas.data(), in.exponent, in.prevExponent,
                           in.input.data(), expectedEnd.data(), in.omega, in.prevOmega, in.n, in.count,
                           expected.data(), expectedExponent);
            oscillateSweep(in.mantissas.data(), in.prevMantissas.data(), in.exponent, in.prevExponent,
                           in.input.data(), actualEnd.data(), in.omega, in.prevOmega, in.n, in.count, actual.data(),
                           actualExponent);
            const char* name = avx2 ? "AVX2" : "baseline";
            ASSERT_EQ(actual, expected) << name << " trial " << trial << " n " << in.n << " count " << in.count;
            ASSERT_EQ(actualEnd, expectedEnd) << name << " trial " << trial;
            ASSERT_EQ(actualExponent, expectedExponent) << name << " trial " << trial;
        }
    }
}

TEST(FixedOscillatorLanes, SteadyMatchesPerSampleRecurrence) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 3000; ++trial) {
        const Inputs in = randomInputs(rng, trial);
        const std::uint16_t w = trial % 2 ? in.omega : in.prevOmega;
        std::vector<std::int16_t> expected = in.segment;
        std::vector<std::int16_t> actual = in.segment;
        std::array<std::uint16_t, kMaxHarmonics> expectedEnd{};
        std::array<std::uint16_t, kMaxHarmonics> actualEnd{};
        expectedEnd.fill(0xABCD);
        actualEnd.fill(0xABCD);
        referenceSteady(in.mantissas.data(), in.input.data(), expectedEnd.data(), w, in.n, in.count,
                        expected.data());
        oscillateSteady(in.mantissas.data(), in.input.data(), actualEnd.data(), w, in.n, in.count, actual.data());
        ASSERT_EQ(actual, expected) << "trial " << trial << " n " << in.n << " count " << in.count;
        ASSERT_EQ(actualEnd, expectedEnd) << "trial " << trial;
    }
}

}  // namespace
}  // namespace zorvik
