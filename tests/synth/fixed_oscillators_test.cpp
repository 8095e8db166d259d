// The oscillators and the sweep's noise cross-fade run samples side by side
// in vector lanes; these tests hold them (the sweep in each of its builds) to
// the plain per-sample formulas on many random inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "synth/fixed_harmonic.h"
#include "synth/fixed_harmonic_tables.h"
#include "synth/fixed_oscillators.h"
#include "synth/segment_mix.h"
#include "support/synth_core.h"

namespace zorvik {
namespace {

// The sum is cut to 16 bits and wraps instead of saturating: 32767 + 1 becomes -32768. Since
// wrapping does not depend on the order of additions, lanes may add harmonics in another order and
// still match.
std::int16_t add16(std::int32_t a, std::int32_t b) { return static_cast<std::int16_t>(a + b); }

// The phase is kept in 16 bits so that overflow is the wrap of a full turn, and its top 10 bits
// index the 1024 sine entries. With n = 0 each output phase is simply the input phase, while
// entries from count on are not written.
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
    // The frame with the smaller exponent sets the scale, so its mantissas keep all their bits.
    // This result is stored even for an empty block, which leaves the segment and the end phases
    // untouched.
    const std::uint16_t common = std::min(exponent, prevExponent);
    resultExponent = common;
    if (n <= 0) return;
    // Amplitudes carry 16 fraction bits. One of the two shifts is always 16 and the other is
    // smaller by the exponent difference: exponents 4 and 6 give 16 and 14, and exponents up to 15
    // keep both at 1 or more.
    const int newShift = 16 - (exponent - common);
    const int oldShift = 16 - (prevExponent - common);
    const float reciprocal = 1.0f / static_cast<float>(n);
    // This is half the change of the increment per sample, in units of 1/2048 of a phase step, cut
    // toward zero. Going from 819 to 901 over 180 samples gives 82 * 1024 / 180 = 466.49, stored
    // as 466.
    const auto a = static_cast<std::int32_t>(
        static_cast<long double>(std::int32_t{omega} - std::int32_t{prevOmega}) * 1024.0L / n);
    // Starting a below the old increment centres the ramp: as 2a is added before each step, the
    // first step is prevOmega * 2048 + a. The n steps then sum to n times the mean of both
    // increments, apart from the cut in a.
    const auto base = static_cast<std::uint32_t>((std::int32_t{prevOmega} << 11) - a);
    for (int h = 0; h < count; ++h) {
        const auto k = static_cast<std::uint32_t>(h + 1);
        // The 16-bit phase gains 11 fraction bits and so fills 27 bits; shifting right by 17
        // leaves the 10-bit table index.
        std::uint32_t theta = static_cast<std::uint32_t>(input[h]) << 11;
        // The products may pass 2^32 for high harmonics. Unsigned wrap does no harm, because 2^32
        // is a whole number of 2^27 turns.
        std::uint32_t increment = k * base;
        const std::uint32_t increment2 = k * 2u * static_cast<std::uint32_t>(a);
        std::int32_t amplitude = std::int32_t{prevMantissas[h]} << oldShift;
        const auto target = static_cast<std::int32_t>(static_cast<std::uint32_t>(mantissas[h]) << newShift);
        // The difference wraps modulo 2^32 instead of overflowing. From 32767 to -32768 at equal
        // exponents it comes out as +65536, a climb of one unit that passes the top of the range.
        const auto difference = static_cast<std::int32_t>(static_cast<std::uint32_t>(target) -
                                                          static_cast<std::uint32_t>(amplitude));
        // The step is the rounded float product with the reciprocal, cut toward zero. Dividing by
        // n directly could round differently and break the bit-exact match.
        const auto amplitudeStep = static_cast<std::int32_t>(static_cast<float>(difference) * reciprocal);
        for (int t = 0; t < n; ++t) {
            // The amplitude is used before it is stepped, so sample 0 has the full previous
            // amplitude and the target would be reached only at sample n, one past the block.
            segment[t] = add16(segment[t], (fixedSineTable[theta >> 17] * (amplitude >> 16)) >> 15);
            // The increment has to grow before it is added to theta, because base was lowered by a
            // to suit this order.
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
// counts around multiples of 8, of the 32 of the AVX-512 sweep and of the
// 256-sample passes).
struct Inputs {
    std::array<std::int16_t, kMaxHarmonics> mantissas, prevMantissas;
    std::array<std::uint16_t, kMaxHarmonics> input;
    std::uint16_t exponent, prevExponent, omega, prevOmega;
    int n, count;
    std::vector<std::int16_t> segment;
};

// The result depends only on the generator's state and the trial number, so a failing trial can be
// repeated from the same seed.
Inputs randomInputs(std::mt19937& rng, int trial) {
    static constexpr int kLengths[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 115, 162, 180, 255, 256, 257, 264, 575, 900, 1024};
    std::uniform_int_distribution<int> any16(-32768, 32767);
    Inputs in{};
    // Every fourth trial draws signed mantissas from the full 16-bit range, which makes sums and
    // differences wrap. The others keep 14 bits, 0 to 16383.
    const bool extreme = trial % 4 == 0;  // full-range mantissas; otherwise decoded-like ones
    for (int h = 0; h < kMaxHarmonics; ++h) {
        in.mantissas[h] = static_cast<std::int16_t>(extreme ? any16(rng) : any16(rng) & 0x3FFF);
        in.prevMantissas[h] = static_cast<std::int16_t>(extreme ? any16(rng) : any16(rng) & 0x3FFF);
        in.input[h] = static_cast<std::uint16_t>(any16(rng));
    }
    in.exponent = static_cast<std::uint16_t>(rng() % 16);
    in.prevExponent = static_cast<std::uint16_t>(rng() % 16);
    // Every third trial draws arbitrary increments. The rest take the old one from 524 to 4096,
    // the values for pitch periods of 125 and 16, and move it by -250 to +149.
    if (trial % 3 == 0) {
        in.omega = static_cast<std::uint16_t>(any16(rng));
        in.prevOmega = static_cast<std::uint16_t>(any16(rng));
    } else {
        in.prevOmega = static_cast<std::uint16_t>(524 + rng() % 3573);
        in.omega = static_cast<std::uint16_t>(in.prevOmega + static_cast<int>(rng() % 400) - 250);
    }
    in.n = kLengths[rng() % std::size(kLengths)];
    // The remainder is taken with one more than the maximum, so both zero harmonics and the full
    // set occur.
    in.count = static_cast<int>(rng() % (kMaxHarmonics + 1));
    // The extra sample lies just past the block. As whole vectors are compared, a lane that writes
    // beyond n is caught there.
    in.segment.resize(static_cast<std::size_t>(in.n) + 1);
    for (auto& x : in.segment) x = static_cast<std::int16_t>(any16(rng));
    return in;
}

enum class SweepBuild { Baseline, Avx2, Avx512 };

// Holds the sweep to one build for the life of the object.
struct ForcedSweep {
    explicit ForcedSweep(SweepBuild build) {
        // Baseline sets both switches, Avx2 only rules out AVX-512, and Avx512 clears both.
        forceBaselineFixedSweep(build == SweepBuild::Baseline);
        forceFixedSweepWithoutAvx512(build != SweepBuild::Avx512);
    }
    // Both switches are global to the sweep, so they are cleared on every exit, including the
    // early return of a failed ASSERT. Later tests would otherwise run on the forced build.
    ~ForcedSweep() {
        forceBaselineFixedSweep(false);
        forceFixedSweepWithoutAvx512(false);
    }
};

TEST(FixedOscillatorLanes, SweepMatchesPerSampleRecurrence) {
    for (const SweepBuild which : {SweepBuild::Baseline, SweepBuild::Avx2, SweepBuild::Avx512}) {
        // A vector build is skipped where its query reports it as absent; the baseline is tested
        // everywhere.
        if (which == SweepBuild::Avx2 && !fixedSweepHasAvx2()) continue;
        if (which == SweepBuild::Avx512 && !fixedSweepHasAvx512()) continue;
        const ForcedSweep build(which);
        // Seeding inside the loop gives each build the same 3000 inputs, so a trial number means
        // the same case in every failure message.
        std::mt19937 rng(20261222);
        for (int trial = 0; trial < 3000; ++trial) {
            const Inputs in = randomInputs(rng, trial);
            std::vector<std::int16_t> expected = in.segment;
            std::vector<std::int16_t> actual = in.segment;
            std::array<std::uint16_t, kMaxHarmonics> expectedEnd{};
            std::array<std::uint16_t, kMaxHarmonics> actualEnd{};
            // The fill value exposes stray writes: end phases from count upward must keep it, and
            // so must all of them when n is 0.
            expectedEnd.fill(0xABCD);
            actualEnd.fill(0xABCD);
            // Exponents drawn here lie between 0 and 15, so 99 would survive only if the call did
            // not store its result.
            std::uint16_t expectedExponent = 99;
            std::uint16_t actualExponent = 99;
            referenceSweep(in.mantissas.data(), in.prevMantissas.data(), in.exponent, in.prevExponent,
                           in.input.data(), expectedEnd.data(), in.omega, in.prevOmega, in.n, in.count,
                           expected.data(), expectedExponent);
            oscillateSweep(in.mantissas.data(), in.prevMantissas.data(), in.exponent, in.prevExponent,
                           in.input.data(), actualEnd.data(), in.omega, in.prevOmega, in.n, in.count, actual.data(),
                           actualExponent);
            const char* name = which == SweepBuild::Avx512 ? "AVX-512" : which == SweepBuild::Avx2 ? "AVX2" : "baseline";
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
        // The steady oscillator takes a single increment, so alternating between the two drawn
        // values uses both distributions.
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

// The sweep's excitation, sample by sample: voiced block plus the noise
// segments, cross-faded with weights 65536 - t * step and t * step.
std::vector<std::int16_t> referenceSweepMix(const SynthBuffers& b, int halfSpan, int overlap, int shift) {
    // The block has three parts: old noise alone, the overlap, then new noise alone. With spans of
    // 115 and an overlap of 50 they are 65 + 50 + 65 = 180 samples, while an overlap equal to the
    // span leaves only the middle part.
    const int oldOnly = halfSpan - overlap;
    std::vector<std::int16_t> x(static_cast<std::size_t>(2 * halfSpan - overlap));
    for (int j = 0; j < oldOnly; ++j) x[j] = add16(shiftRight(b.newVoiced16[j], shift), b.noise.old16[j]);
    const std::int32_t step = crossFadeStep(overlap);
    // The weight 65536 means one and does not fit in 16 bits. The largest product, -32768 * 65536,
    // is exactly the lowest 32-bit value, so it still fits.
    std::int32_t down = 65536;
    std::int32_t up = 0;
    for (int t = 0; t < overlap; ++t) {
        const int j = oldOnly + t;
        // Each product is floored separately, and adding before the shift would give other
        // results. With both noises at -1 and weights 32111 and 33425, the parts are -1 and -1, a
        // sum of -2, where a joint shift would give -1.
        const auto fadingOut = static_cast<std::int16_t>((b.noise.old16[j] * down) >> 16);
        // Old noise and the voiced block are indexed by block position, but new noise starts at
        // the overlap and is indexed by t. The tail below therefore continues it at overlap + t.
        const auto fadingIn = static_cast<std::int16_t>((b.noise.new16[t] * up) >> 16);
        x[j] = add16(add16(fadingOut, fadingIn), shiftRight(b.newVoiced16[j], shift));
        down -= step;
        up += step;
    }
    for (int t = 0; t < oldOnly; ++t) {
        x[halfSpan + t] = add16(shiftRight(b.newVoiced16[halfSpan + t], shift), b.noise.new16[overlap + t]);
    }
    return x;
}

TEST(FixedOscillatorLanes, SweepMixMatchesPerSampleCrossFade) {
    // Overlaps with a last weight of exactly 65536 (65 = 64 + 1, 2, 3), the
    // block geometry's 50, and others; shifts beyond 15 and below 0.
    struct Geometry {
        int halfSpan, overlap;
    };
    const Geometry geometries[] = {{115, 50}, {115, 0}, {115, 1}, {115, 2}, {115, 3},
                                   {200, 65}, {575, 575}, {300, 129}, {40, 17}};
    auto t = test::makeTestCore(3);
    SynthBuffers& b = *t->buffers;
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> any16(-32768, 32767);
    for (const Geometry& g : geometries) {
        for (int shift : {-3, 0, 1, 7, 15, 16, 40}) {
            // All buffers are refilled for each case, the output among them. A sample the mix
            // failed to write would then hold random data instead of a plausible result from the
            // case before.
            for (auto* buffer : {b.newVoiced16, b.noise.old16, b.noise.new16, b.filter.excitation16}) {
                // Random values with the edges of the products sprinkled in.
                static constexpr std::int16_t kEdges[] = {-32768, -32767, -2, -1, 0, 1, 32767};
                for (int i = 0; i < kMaxBlock; ++i) {
                    const bool edge = rng() % 4 == 0;
                    buffer[i] = edge ? kEdges[rng() % std::size(kEdges)] : static_cast<std::int16_t>(any16(rng));
                }
            }
            b.driver.halfSpan = static_cast<std::int16_t>(g.halfSpan);
            b.driver.overlapLength = static_cast<std::int16_t>(g.overlap);
            // The mix shifts by sweepExponent - signalShift, and both fields are unsigned, so a
            // negative shift is built from the second one: -3 becomes 0 and 3, while 40 becomes 40
            // and 0.
            t->fixed.sweepExponent = static_cast<std::uint16_t>(shift < 0 ? 0 : shift);
            b.driver.signalShift = static_cast<std::uint16_t>(shift < 0 ? -shift : 0);
            const std::vector<std::int16_t> expected = referenceSweepMix(b, g.halfSpan, g.overlap, shift);
            // The sample behind the block is read before the mix runs, since its random value is
            // what the last check compares against.
            const std::int16_t beyond = b.filter.excitation16[expected.size()];
            mixFixedExcitation(t->core, kJoinSweep);
            const std::vector<std::int16_t> actual(b.filter.excitation16, b.filter.excitation16 + expected.size());
            ASSERT_EQ(actual, expected) << "half span " << g.halfSpan << " overlap " << g.overlap << " shift " << shift;
            EXPECT_EQ(b.filter.excitation16[expected.size()], beyond) << "writes past the block";
        }
    }
}

}  // namespace
}  // namespace zorvik
