#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "math/rounded_math.h"
#include "synth/rounded_pow.h"

namespace zorvik {
namespace {

// The exponents the shaping uses (half of 0.25 and of 0.3f), and others.
const std::vector<double> kExponents = {0.125, static_cast<double>(0.3f) / 2.0, 0.25, static_cast<double>(0.3f),
                                        1.0,   -1.0, -0.7, 0.001};

struct Powers {
    std::vector<double> value;
    std::vector<bool> certain;
};

Powers powers(const std::vector<double>& x, double y) {
    Powers p{std::vector<double>(x.size()), std::vector<bool>(x.size())};
    for (std::size_t i = 0; i < x.size(); i += kPowLanes) {
        double in[kPowLanes], v[kPowLanes];
        bool certain[kPowLanes];
        for (int l = 0; l < kPowLanes; ++l) in[l] = i + l < x.size() ? x[i + l] : 1.0;
        powEight(in, y, v, certain);
        for (int l = 0; l < kPowLanes && i + l < x.size(); ++l) p.value[i + l] = v[l], p.certain[i + l] = certain[l];
    }
    return p;
}

bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Where the float is called certain it is the float of the correctly
// rounded power, and the value is within the stated error of the power.
void expectCertainFloatsAreRounded(const std::vector<double>& x, double y) {
    const Powers p = powers(x, y);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!p.certain[i]) continue;
        const double rounded = roundedPow(x[i], y);
        ASSERT_TRUE(sameFloat(static_cast<float>(p.value[i]), static_cast<float>(rounded)))
            << "x " << x[i] << " y " << y;
        ASSERT_LE(std::fabs(p.value[i] / rounded - 1.0), 0x1p-44) << "x " << x[i] << " y " << y;
    }
}

TEST(PowEight, CertainOnPracticallyAllRandomValuesAndThenLibmsFloat) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> exponent(-63.9, 63.9);
    for (double y : kExponents) {
        std::vector<double> x(200000);
        for (double& v : x) v = std::exp2(exponent(rng));
        expectCertainFloatsAreRounded(x, y);
        const Powers p = powers(x, y);
        int uncertain = 0;
        for (bool c : p.certain) uncertain += !c;
        EXPECT_LT(uncertain, 200) << y;  // the band of the guard is 2^-14 of the values
    }
}

// Powers right at a midpoint between two floats are never certain; 1e-11
// away (about 2^22 ulp of double) they always are.
TEST(PowEight, UncertainExactlyNearMidpoints) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> result(0.01f, 3.0f);
    for (double y : kExponents) {
        if (std::fabs(y) < 0.1) continue;  // x = midpoint^(1/y) would leave the range
        std::vector<double> near, apart;
        for (int i = 0; i < 5000; ++i) {
            const float f = result(rng);
            const double midpoint = (static_cast<double>(f) + std::nextafter(f, 4.0f)) / 2.0;
            // x = midpoint^(1/y) lands within a few ulp of double of it.
            near.push_back(std::pow(midpoint, 1.0 / y));
            for (double offset : {1e-11, -1e-11}) apart.push_back(std::pow(midpoint * (1.0 + offset), 1.0 / y));
        }
        const Powers n = powers(near, y), a = powers(apart, y);
        for (std::size_t i = 0; i < near.size(); ++i) ASSERT_FALSE(n.certain[i]) << near[i] << " y " << y;
        for (std::size_t i = 0; i < apart.size(); ++i) ASSERT_TRUE(a.certain[i]) << apart[i] << " y " << y;
        expectCertainFloatsAreRounded(apart, y);
    }
}

TEST(PowEight, OutsideItsRangeNothingIsCertain) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> x = {0.0,    -0.0,   -1.0,  inf,    -inf, std::numeric_limits<double>::quiet_NaN(),
                                   0x1p-65, 0x1p64, 1e-300, 5e-324, 1e300, std::nextafter(0x1p-64, 0.0)};
    for (double y : kExponents) {
        const Powers p = powers(x, y);
        for (std::size_t i = 0; i < x.size(); ++i) EXPECT_FALSE(p.certain[i]) << x[i];
    }
    for (double y : {1.5, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
        const Powers p = powers({0.5, 1.0, 2.0}, y);
        for (bool c : p.certain) EXPECT_FALSE(c) << y;
    }
}

// The ends of the range, the split of the mantissa at sqrt(2), exact powers.
TEST(PowEight, EdgesOfTheRange) {
    std::vector<double> x = {0x1p-64, 1.0, 0.5, 2.0, 16.0, 1.0 / 16.0, std::sqrt(2.0), std::sqrt(0.5)};
    for (double v : {std::sqrt(2.0), std::sqrt(0.5), 1.0, 0x1p64}) {
        x.push_back(std::nextafter(v, 0.0));
        x.push_back(std::nextafter(v, 10.0));
    }
    for (double y : kExponents) {
        expectCertainFloatsAreRounded(x, y);
        const Powers p = powers({1.0, 16.0, 0x1p-64}, y);
        EXPECT_TRUE(p.certain[0] && p.certain[1] && p.certain[2]) << y;
        EXPECT_EQ(p.value[0], 1.0) << y;
    }
}

// powBatch, in SSE2 and AVX2 lanes and at every batch length the shaping
// uses, gives powEight's values and certainties bit for bit, including out
// of range.
TEST(PowBatch, SameBitsAsPowEightInEitherLanes) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> exponent(-66.0, 66.0);
    std::vector<double> x(64);
    std::vector<double> exponents = kExponents;
    exponents.push_back(1.5);
    for (int round = 0; round < 200; ++round) {
        for (double& v : x) v = std::exp2(exponent(rng));
        x[round % 64] = round % 2 ? 0.0 : -1.0;
        for (double y : exponents) {
            for (int count = kPowLanes; count <= 64; count += kPowLanes) {
                const std::vector<double> head(x.begin(), x.begin() + count);
                const Powers expected = powers(head, y);
                for (bool avx2 : {false, true}) {
                    useAvx2Pow(avx2);
                    std::vector<double> v(count);
                    bool certain[64];
                    powBatch(head.data(), count, y, v.data(), certain);
                    for (int i = 0; i < count; ++i) {
                        ASSERT_EQ(certain[i], expected.certain[i]) << x[i] << " y " << y << " avx2 " << avx2;
                        ASSERT_EQ(std::memcmp(&v[i], &expected.value[i], sizeof v[i]), 0) << x[i] << " y " << y;
                    }
                }
            }
        }
    }
    useAvx2Pow(true);
}

}  // namespace
}  // namespace zorvik
