/*
 * Checks the FFT routines against a direct double-precision sum, signals with known spectra and
 * written-out table contents. Signals pass through a helper that makes room for the last bin and
 * transforms in place, and a second helper compares the interleaved bins within a tolerance. Where
 * two routes must agree exactly, raw bytes are compared. The table-failure and AVX2 switches act
 * outside the test that flips them, so each is set back after use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "support/capabilities.h"
#include "synth/fft.h"

namespace zorvik {
namespace {

constexpr int kN = 256;
constexpr double kPi = std::numbers::pi;

// (1/N) sum x[n] e^(-j 2 pi n k / N) for k = 0..N/2, in double.
std::vector<std::complex<double>> directDft(const std::vector<float>& x) {
    const std::size_t n = x.size();
    std::vector<std::complex<double>> w(n);
    for (std::size_t i = 0; i < n; ++i) w[i] = std::polar(1.0, -2.0 * kPi * static_cast<double>(i) / n);
    std::vector<std::complex<double>> bins(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> s = 0;
        // Taking i * k modulo n finds the factor within one turn: with n = 8, i = 3 and k = 4,
        // index 12 becomes 4, the same angle.
        for (std::size_t i = 0; i < n; ++i) s += static_cast<double>(x[i]) * w[(i * k) % n];
        bins[k] = s / static_cast<double>(n);
    }
    return bins;
}

// Takes the signal by value, so callers keep theirs for the reference sum. The buffer grows to 2^m
// + 2 floats because the result is N/2 + 1 complex bins: 256 samples give 129 bins, or 258 floats.
// EXPECT is used because ASSERT needs a function that returns void.
std::vector<float> transformed(std::vector<float> x, int m) {
    x.resize((std::size_t{1} << m) + 2, 0.0f);
    EXPECT_TRUE(realFft(x.data(), m));
    return x;
}

void expectBins(const std::vector<float>& out, const std::vector<std::complex<double>>& want, double tol) {
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_NEAR(out[2 * k], want[k].real(), tol) << "re " << k;
        EXPECT_NEAR(out[2 * k + 1], want[k].imag(), tol) << "im " << k;
    }
}

TEST(RealFft, KnownSignals) {
    struct Case {
        const char* name;
        float (*sample)(int n);
        int bin;            // the one non-zero bin, -1: all bins 1/256
        double value;
    };
    // The transform scales by 1/N, so a constant 1 puts 1 in bin 0, not 256. The cosine splits
    // evenly between bin 5 and its mirror 251, and just the lower half is returned, hence 0.5. The
    // alternating signal sits at N/2, its own mirror, and keeps the full 1.
    const Case cases[] = {
        {"impulse", [](int n) { return n == 0 ? 1.0f : 0.0f; }, -1, 1.0 / kN},
        {"constant", [](int) { return 1.0f; }, 0, 1.0},
        {"alternating", [](int n) { return n % 2 ? -1.0f : 1.0f; }, kN / 2, 1.0},
        {"cosine at bin 5",
         [](int n) { return static_cast<float>(std::cos(2.0 * kPi * 5 * n / kN)); }, 5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> x(kN);
        for (int n = 0; n < kN; ++n) x[n] = c.sample(n);
        const std::vector<float> out = transformed(x, 8);
        std::vector<std::complex<double>> want(kN / 2 + 1, c.bin < 0 ? c.value : 0.0);
        if (c.bin >= 0) want[c.bin] = c.value;
        expectBins(out, want, 1e-6);
        // The imaginary parts of the end bins are written as exact zeros.
        EXPECT_EQ(out[1], 0.0f);
        EXPECT_EQ(out[kN + 1], 0.0f);
    }
}

TEST(RealFft, CoefficientVectorGivesThePolynomialResponse) {
    const float a[10] = {1.3f, -0.4f, 0.25f, -0.6f, 0.1f, 0.05f, -0.2f, 0.3f, -0.1f, 0.02f};
    std::vector<float> x(kN, 0.0f);
    x[0] = 1.0f;
    // The samples are 1, -a[0], ..., -a[9], so the transform is 1 - sum a_i z^-i on the unit
    // circle. Bin k lies at the angle 2 pi k / 256, which is the pi k / 128 used below.
    for (int i = 0; i < 10; ++i) x[i + 1] = -a[i];
    std::vector<std::complex<double>> want(kN / 2 + 1);
    for (int k = 0; k <= kN / 2; ++k) {
        std::complex<double> sum = 1.0;
        for (int i = 1; i <= 10; ++i) sum -= static_cast<double>(a[i - 1]) * std::polar(1.0, -kPi * k * i / 128.0);
        want[k] = sum / static_cast<double>(kN);
    }
    expectBins(transformed(x, 8), want, 1e-6);
}

// Every pass shape: a single butterfly, radix-4 only, a final radix-2 pass,
// a full 1024-point block, and radix-2 passes beyond the block.
TEST(RealFft, MatchesTheDirectTransformAtEverySize) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // The generator runs on from one size to the next, so a change to this list also changes the
    // samples of the sizes after it.
    for (int m : {1, 2, 3, 4, 5, 6, 8, 9, 11, 12, 13}) {
        SCOPED_TRACE(m);
        std::vector<float> x(std::size_t{1} << m);
        for (float& v : x) v = u(rng);
        expectBins(transformed(x, m), directDft(x), 2e-6);
    }
}

TEST(RealFft, TablesAreCachedAndReusedWithIdenticalResults) {
    std::vector<float> x(kN);
    for (int n = 0; n < kN; ++n) x[n] = static_cast<float>(std::sin(0.37 * n) + 0.1 * n / kN);
    // The table pointers are taken between two transforms; finding the same ones afterwards shows
    // that the second transform did not rebuild or move the tables.
    const std::vector<float> first = transformed(x, 8);
    const float* twiddles = twiddleTable(8);
    const std::int32_t* reverse = bitReverseTable(7);
    ASSERT_NE(twiddles, nullptr);
    ASSERT_NE(reverse, nullptr);
    const std::vector<float> second = transformed(x, 8);
    EXPECT_EQ(twiddleTable(8), twiddles);
    EXPECT_EQ(bitReverseTable(7), reverse);
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

// Up to one block the transform runs on split real and imaginary arrays;
// it must give exactly what the interleaved passes give, bit for bit.
TEST(ComplexFft, SplitLayoutEqualsInterleavedBitForBit) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (int k = 1; k <= 12; ++k) {
        SCOPED_TRACE(k);
        // The count is in complex values, so k = 12 means 4096 values and 8192 floats. No bit
        // reversal comes first, which does not matter because both routes get the same data.
        const int count = 1 << k;
        std::vector<float> data(2 * static_cast<std::size_t>(count));
        for (float& v : data) v = value(rng);
        std::vector<float> split = data;
        complexFft(split.data(), count, twiddleTable(k));
        complexFftInterleaved(data.data(), count, twiddleTable(k));
        ASSERT_EQ(std::memcmp(split.data(), data.data(), data.size() * sizeof(float)), 0);
    }
}

// The transform of a short head skips the butterflies that only move zeros;
// its bins must equal realFft's as numbers (a zero may differ in sign only).
TEST(RealFft256Head, EqualsTheFullTransform) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coefficient(-2.0f, 2.0f);
    std::uniform_int_distribution<int> pick(0, 3);
    for (int trial = 0; trial < 20000; ++trial) {
        std::vector<float> full(kN + 2, 0.0f);
        // Heads of 1 to 12 values, some entries exact zeros, some huge or tiny.
        const int used = 1 + trial % 12;
        for (int i = 0; i < used; ++i) {
            switch (pick(rng)) {
                case 0: full[i] = 0.0f; break;
                case 1: full[i] = coefficient(rng) * 1e-30f; break;
                default: full[i] = coefficient(rng) * (trial % 3 == 0 ? 1e15f : 1.0f);
            }
        }
        std::vector<float> head = full;
        // The other buffer keeps zeros in these places, so a value read from here would show up as
        // differing bins.
        for (int i = 12; i < kN + 2; ++i) head[i] = 1234.5f;  // must not be read
        std::vector<float> narrow = head;
        ASSERT_TRUE(realFft(full.data(), 8));
        ASSERT_TRUE(realFft256Head(head.data()));
        for (int i = 0; i < kN + 2; ++i) ASSERT_EQ(head[i], full[i]) << "trial " << trial << " entry " << i;
        // The SSE2 lanes give the bits of the AVX2 ones, zero signs included.
        useAvx2FftHead(false);
        ASSERT_TRUE(realFft256Head(narrow.data()));
        // Set back inside the loop, because the first call of the next trial must take the AVX2
        // route again.
        useAvx2FftHead(true);
        ASSERT_EQ(std::memcmp(narrow.data(), head.data(), head.size() * sizeof(float)), 0) << "trial " << trial;
    }
}

TEST(RealFft256Head, NonFiniteHeadsAndMissingTablesBehaveAsRealFft) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float odd : {inf, -inf, nan}) {
        std::vector<float> full(kN + 2, 0.0f);
        full[0] = 1.0f;
        // The odd value lies within the 12-value head. Bytes are compared below because NaN is not
        // equal to itself, and a float comparison would fail even on identical results.
        full[3] = odd;
        std::vector<float> head = full;
        ASSERT_TRUE(realFft(full.data(), 8));
        ASSERT_TRUE(realFft256Head(head.data()));
        EXPECT_EQ(std::memcmp(head.data(), full.data(), full.size() * sizeof(float)), 0) << odd;
    }
    std::vector<float> x(kN + 2, 0.5f);
    const std::vector<float> before = x;
    simulateFftTableFailure(true);
    const bool ok = realFft256Head(x.data());
    simulateFftTableFailure(false);
    EXPECT_FALSE(ok);
    EXPECT_EQ(x, before);
}

TEST(FftTables, Contents) {
    const std::int32_t* r = bitReverseTable(3);
    ASSERT_NE(r, nullptr);
    // Each index with its three bits reversed: 3 is 011 and becomes 110, which is 6.
    const std::int32_t want[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r[i], want[i]) << i;
    const std::int32_t* r1 = bitReverseTable(0);
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(r1[0], 0);

    // Entry k is e^(-j 2 pi k / 8) at the double argument k * (2 pi / 8),
    // correctly rounded to double, then to float; written out, because the C
    // library's cosine is not the reference (MinGW's differs at k = 2 and 6).
    const float want8[16] = {0x1p+0f,         -0x0p+0f,         0x1.6a09e6p-1f,  -0x1.6a09e6p-1f,
                             0x1.1a6264p-54f, -0x1p+0f,         -0x1.6a09e6p-1f, -0x1.6a09e6p-1f,
                             -0x1p+0f,        -0x1.1a6264p-53f, -0x1.6a09e6p-1f, 0x1.6a09e6p-1f,
                             -0x1.a79394p-53f, 0x1p+0f,         0x1.6a09e6p-1f,  0x1.6a09e6p-1f};
    const float* w = twiddleTable(3);
    ASSERT_NE(w, nullptr);
    // The comparison takes -0 and 0 as equal. Tiny entries such as the real part at k = 2 are not
    // zero because the double nearest pi / 2 is not pi / 2 itself.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(w[k], want8[k]) << k;
    EXPECT_EQ(twiddleTable(-1), nullptr);
    EXPECT_EQ(twiddleTable(32), nullptr);
}

TEST(BitReversePermute, SmallSizes) {
    float one[4] = {1, 2, 3, 4};
    bitReversePermute(one, 1);
    EXPECT_EQ(std::vector<float>(one, one + 4), (std::vector<float>{1, 2, 3, 4}));
    float two[8] = {0, 10, 1, 11, 2, 12, 3, 13};
    // The second argument is the number of index bits, so 2 means four complex pairs. Pairs 1 (01)
    // and 2 (10) change places, each with both its floats, while 0 and 3 read the same in reverse.
    bitReversePermute(two, 2);
    EXPECT_EQ(std::vector<float>(two, two + 8), (std::vector<float>{0, 10, 2, 12, 1, 11, 3, 13}));
}

TEST(RealFft, RefusesWithoutTablesAndLeavesDataUnchanged) {
    std::vector<float> x(kN + 2);
    for (int n = 0; n < kN + 2; ++n) x[n] = static_cast<float>(n % 7) - 3.0f;
    const std::vector<float> before = x;
    simulateFftTableFailure(true);
    const bool ok = realFft(x.data(), 8);
    const float* table = twiddleTable(8);
    simulateFftTableFailure(false);
    EXPECT_FALSE(ok);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(x, before);
    // These sizes must be refused before the data is touched: x holds 258 floats, while m = 31
    // would need over two thousand million.
    for (int m : {0, -3, 31}) {
        EXPECT_FALSE(realFft(x.data(), m)) << m;
        EXPECT_EQ(x, before) << m;
    }
    EXPECT_TRUE(realFft(x.data(), 8));  // tables come back once memory does
}

TEST(RealFft, ConcurrentFirstUseBuildsOneTableAndAgrees) {
    ZORVIK_NEEDS_THREADS();
    constexpr int kThreads = 8;
    constexpr int kLog2 = 15;  // a size no other test here builds
    std::vector<float> input(std::size_t{1} << kLog2);
    for (std::size_t n = 0; n < input.size(); ++n) input[n] = static_cast<float>(std::cos(0.01 * n * n));
    std::vector<std::vector<float>> results(kThreads, input);
    std::vector<const float*> tables(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // to its own results[t] and tables[t], so no lock is needed, and the joins make the values
        // visible here.
        threads.emplace_back([&, t] {
            results[t].resize(input.size() + 2, 0.0f);
            // Each thread counts itself in and waits for the rest, so that all eight enter realFft
            // close together and race for the first build.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            // The entry stays null if the transform fails, so comparing with the non-null
            // tables[0] also catches a failure in another thread.
            if (realFft(results[t].data(), kLog2)) tables[t] = twiddleTable(kLog2);
        });
    }
    for (std::thread& th : threads) th.join();
    ASSERT_NE(tables[0], nullptr);
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(tables[t], tables[0]) << t;
        EXPECT_EQ(results[t], results[0]) << t;
    }
    std::vector<float> again = input;
    again.resize(input.size() + 2, 0.0f);
    ASSERT_TRUE(realFft(again.data(), kLog2));
    EXPECT_EQ(again, results[0]);
}

}  // namespace
}  // namespace zorvik
