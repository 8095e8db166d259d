#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "synth/rounded_pow.h"

namespace zorvik {
namespace {

// The exponents the shaping uses.
constexpr double kGammas[] = {0.25, static_cast<double>(0.3f)};

void expectSameAsLibm(const std::vector<double>& x, double y) {
    std::vector<float> fast(x.size()), libm(x.size());
    powToFloat(x.data(), static_cast<int>(x.size()), y, fast.data());
    powToFloatByLibm(x.data(), static_cast<int>(x.size()), y, libm.data());
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(std::memcmp(&fast[i], &libm[i], sizeof(float)), 0)
            << "x " << x[i] << " y " << y << ": " << fast[i] << " vs " << libm[i];
    }
}

TEST(PowToFloat, EqualsLibmOnRandomRatios) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> exponent(-40.0, 40.0);
    for (double y : {0.25, static_cast<double>(0.3f), 1.0, -1.0, -0.7, 0.001}) {
        std::vector<double> x(400001);  // not a multiple of four: the tail too
        for (double& v : x) v = std::exp2(exponent(rng));
        expectSameAsLibm(x, y);
    }
}

// Values whose power lies next to a midpoint between two floats: within the
// guard std::pow decides, a little farther the fast value is used; both
// must round as std::pow does.
TEST(PowToFloat, NearMidpointsTheGuardDefersToLibm) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> result(0.01f, 3.0f);
    for (double y : kGammas) {
        int deferred = 0, fastNear = 0;
        std::vector<double> x;
        for (int i = 0; i < 20000; ++i) {
            const float f = result(rng);
            const double midpoint = (static_cast<double>(f) + std::nextafter(f, 4.0f)) / 2.0;
            for (double offset : {0.0, 1e-15, -1e-15, 1e-11, -1e-11}) {
                const double v = std::pow(midpoint * (1.0 + offset), 1.0 / y);
                x.push_back(v);
                const bool needs = powToFloatNeedsLibm(v, y);
                if (offset == 0.0 || std::fabs(offset) < 1e-14) deferred += needs;
                else fastNear += !needs;
            }
        }
        // Practically every value at the midpoint is deferred, and values 1e-11
        // away (2^22 ulp of double) are evaluated fast.
        EXPECT_GT(deferred, 3 * 20000 * 99 / 100) << y;
        EXPECT_EQ(fastNear, 2 * 20000) << y;
        expectSameAsLibm(x, y);
    }
}

TEST(PowToFloat, OutsideItsRangeEveryValueComesFromLibm) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> x = {0.0,  -0.0, -1.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
                                   0x1p-65, 0x1p65, 1e-300, 5e-324, 1e300};
    for (double y : kGammas) {
        for (double v : x) EXPECT_TRUE(powToFloatNeedsLibm(v, y)) << v;
        expectSameAsLibm(x, y);
    }
    EXPECT_TRUE(powToFloatNeedsLibm(2.0, 1.5));
    expectSameAsLibm({0.5, 2.0, 3.0}, 1.5);
}

// The ends of the range, the split of the mantissa at sqrt(2), exact powers.
TEST(PowToFloat, EdgesOfTheFastRange) {
    std::vector<double> x = {0x1p-64, 0x1p64, 1.0, 0.5, 2.0, 16.0, 1.0 / 16.0, std::sqrt(2.0), std::sqrt(0.5)};
    for (double v : {std::sqrt(2.0), std::sqrt(0.5), 1.0, 0x1p-64, 0x1p64}) {
        x.push_back(std::nextafter(v, 0.0));
        x.push_back(std::nextafter(v, 10.0));
    }
    for (double y : kGammas) {
        expectSameAsLibm(x, y);
        EXPECT_FALSE(powToFloatNeedsLibm(1.0, y));
        EXPECT_FALSE(powToFloatNeedsLibm(16.0, y));
    }
}

}  // namespace
}  // namespace zorvik
