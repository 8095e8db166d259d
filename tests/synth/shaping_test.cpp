#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "decode/frame_params.h"
#include "math/rounded_math.h"
#include "support/synth_core.h"
#include "synth/fft.h"
#include "synth/lpc.h"
#include "synth/shaping.h"

namespace zorvik {
namespace {

constexpr float kFormantLsf[10] = {270, 480, 820, 1150, 1550, 1900, 2450, 2800, 3300, 3600};
constexpr float kZeroAtDc[10] = {1.0f};  // A(z) = 1 - z^-1

// The stage step by step in its plainest form: the full 256-point
// transform, reciprocals in double (an exactly zero bin gives an infinite
// one, and the arithmetic goes on with it), the whole peak envelope, one
// correctly rounded power per harmonic, and unshaped amplitudes only where
// the result is not finite. The stage must give the same bits.
void referenceShaping(const float lpc[10], float voicing, float period, int count, float* amplitudes) {
    bool zero = true;
    for (int i = 0; i < 10; ++i) zero = zero && lpc[i] == 0.0f;
    if (count <= 0 || zero) return;
    std::vector<float> r2(258, 0.0f), envelope(258, 0.0f);
    r2[0] = 1.0f;
    for (int i = 0; i < 10; ++i) r2[i + 1] = -lpc[i];
    if (!realFft(r2.data(), 8)) return;
    for (int k = 0; k < 128; ++k) {
        const float power = r2[2 * k] * r2[2 * k] + r2[2 * k + 1] * r2[2 * k + 1];
        r2[k] = static_cast<float>(1.0 / static_cast<double>(power));
    }
    std::vector<float> peakAmp = {static_cast<float>(std::sqrt(static_cast<double>(r2[0])))};
    std::vector<int> peakBin = {0};
    for (int k = 1; k < 127; ++k) {
        if (r2[k - 1] < r2[k] && r2[k] > r2[k + 1]) {
            peakAmp.push_back(static_cast<float>(std::sqrt(static_cast<double>(r2[k]))));
            peakBin.push_back(k);
        }
    }
    peakAmp.push_back(static_cast<float>(std::sqrt(static_cast<double>(r2[127]))));
    peakBin.push_back(128);
    for (std::size_t j = 0; j + 1 < peakBin.size(); ++j) {
        const float rise = peakAmp[j + 1] - peakAmp[j];
        const float width = static_cast<float>(peakBin[j + 1] - peakBin[j]);
        for (int n = peakBin[j]; n < peakBin[j + 1]; ++n) {
            envelope[n] = rise * static_cast<float>(n - peakBin[j]) / width + peakAmp[j];
        }
    }
    const float gamma = static_cast<double>(voicing) > 0.1 ? 0.3f : 0.25f;
    const float spacing = 256.0f / period;
    const std::vector<float> unshaped(amplitudes, amplitudes + count);
    float sumOld = 0.0f, sumNew = 0.00001f;
    for (int h = 0; h < count; ++h) {
        const int b = std::min(static_cast<int>(static_cast<float>(h + 1) * spacing + 0.5f), 127);
        sumOld += amplitudes[h];
        const double ratio = std::sqrt(static_cast<double>(r2[b])) / static_cast<double>(envelope[b]);
        amplitudes[h] *= static_cast<float>(roundedPow(ratio, static_cast<double>(gamma)));
        sumNew += amplitudes[h];
    }
    const float rescale = sumOld / sumNew;
    for (int h = 0; h < count; ++h) {
        amplitudes[h] *= rescale;
        // Only where the arithmetic itself gives no finite amplitude.
        if (!std::isfinite(amplitudes[h])) amplitudes[h] = unshaped[static_cast<std::size_t>(h)];
    }
}

struct Amplitudes {
    float v[kMaxHarmonics];
    explicit Amplitudes(float voiced, int count) {
        for (int i = 0; i < kMaxHarmonics; ++i) v[i] = i < count ? voiced : 1000.0f + static_cast<float>(i);
    }
    float sum(int count) const {
        float s = 0;
        for (int i = 0; i < count; ++i) s += v[i];
        return s;
    }
    bool sameBits(const Amplitudes& o) const { return std::memcmp(v, o.v, sizeof v) == 0; }
};

class Shaping : public ::testing::Test {
protected:
    std::unique_ptr<test::TestCore> t = test::makeTestCore(1);
    float formants[10];
    void SetUp() override { lsfToLpc(kFormantLsf, formants); }
    void shape(const float lpc[10], float voicing, float period, int count, Amplitudes& a) {
        shapeHarmonicAmplitudes(lpc, voicing, period, count, a.v, t->core);
    }
};

TEST_F(Shaping, LeavesAmplitudesUntouchedWhenThereIsNothingToShape) {
    const float zeros[10] = {};
    struct Case {
        const char* name;
        const float* lpc;
        int count;
        bool noTables;
    };
    const Case cases[] = {
        {"zero coefficients", zeros, 30, false},
        {"no voiced harmonics", formants, 0, false},
        {"no FFT tables", formants, 30, true},
        {"A(z) zero at 0 Hz: every shaped amplitude non-finite", kZeroAtDc, 30, false},
    };
    for (const Case& c : cases) {
        Amplitudes a(0.7f, 30);
        const Amplitudes before = a;
        simulateFftTableFailure(c.noTables);
        shape(c.lpc, 1.0f, 57.0f, c.count, a);
        simulateFftTableFailure(false);
        EXPECT_TRUE(a.sameBits(before)) << c.name;
    }
}

// Random ascending frequency sets (sharp formants and flat spectra), every
// pitch and voicing the driver produces, and the odd coefficient set.
TEST_F(Shaping, GivesTheBitsOfThePlainComputation) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 4000; ++trial) {
        float lsf[10];
        float f = 50.0f + 300.0f * unit(rng);
        for (float& v : lsf) {
            v = f;
            f += (trial % 4 == 0 ? 20.0f : 60.0f) + 500.0f * unit(rng) * unit(rng);
            f = std::min(f, 3990.0f);
        }
        float lpc[10];
        lsfToLpc(lsf, lpc);
        if (trial % 97 == 0) lpc[trial % 10] = 0.0f;
        // Now and then a period below the decodable range or a full 60
        // harmonics, so that the upper bins are held at 127.
        const float period = trial % 7 == 0 ? 8.0f + 8.0f * unit(rng) : 16.0f + 109.0f * unit(rng);
        const float voicing = trial % 5 == 0 ? 0.06666667f : unit(rng);
        const int count = trial % 11 == 0 ? 60 : std::min(60, static_cast<int>(voicing * period * 0.465f + 0.5f));
        Amplitudes a(0.01f + unit(rng), count);
        Amplitudes want = a;
        shape(lpc, voicing, period, count, a);
        referenceShaping(lpc, voicing, period, count, want.v);
        ASSERT_TRUE(a.sameBits(want)) << "trial " << trial;
    }
    // Resonances placed at every bin, alone and in pairs, so that peaks and
    // segments meet the ends of the grid and every word boundary of the
    // stage's peak set; harmonics reach bin 127.
    for (int k = 1; k < 128; ++k) {
        for (const double radius : {0.9, 0.995}) {
            const double theta = 2.0 * 3.14159265358979 * k / 256.0;
            const double other = 2.0 * 3.14159265358979 * ((k * 37) % 127 + 1) / 256.0;
            // (1 - 2 r cos(t) z^-1 + r^2 z^-2) (1 - 2 r cos(o) z^-1 + r^2 z^-2)
            const double a1 = 2.0 * radius * std::cos(theta), a2 = -radius * radius;
            const double b1 = 2.0 * radius * std::cos(other), b2 = -radius * radius;
            const float single[10] = {static_cast<float>(a1), static_cast<float>(a2)};
            const float pair[10] = {static_cast<float>(a1 + b1), static_cast<float>(a2 + b2 - a1 * b1),
                                    static_cast<float>(-a1 * b2 - a2 * b1), static_cast<float>(-a2 * b2)};
            for (const float* lpc : {single, pair}) {
                Amplitudes a(0.5f, 60);
                Amplitudes want = a;
                shape(lpc, 1.0f, 110.0f, 60, a);
                referenceShaping(lpc, 1.0f, 110.0f, 60, want.v);
                ASSERT_TRUE(a.sameBits(want)) << "bin " << k << " radius " << radius << (lpc == pair ? " pair" : "");
            }
        }
    }
}

// A decodable frequency set whose A(z) is exactly zero at one grid bin: the
// shaping still follows the arithmetic (an infinite peak there), which stays
// finite for every pitch of this set.
TEST_F(Shaping, AnExactlyZeroBinStillShapesWhereTheArithmeticIsFinite) {
    const std::int16_t indices[10] = {0, 1, 0, 0, 0, 1, 0, 4, 6, 4};
    float lsf[10], lpc[10];
    decodeLsf(indices, lsf);
    lsfToLpc(lsf, lpc);
    std::vector<float> bins(258, 0.0f);
    bins[0] = 1.0f;
    for (int i = 0; i < 10; ++i) bins[i + 1] = -lpc[i];
    ASSERT_TRUE(realFft(bins.data(), 8));
    int zeroBins = 0;
    for (int k = 0; k < 128; ++k) zeroBins += bins[2 * k] == 0.0f && bins[2 * k + 1] == 0.0f;
    ASSERT_EQ(zeroBins, 1) << "the fixture must hit a zero of A(z) exactly";

    int shaped = 0;
    for (int p = 16; p <= 125; ++p) {
        const float period = static_cast<float>(p);
        const int count = std::min(60, static_cast<int>(period * 0.465f + 0.5f));
        Amplitudes a(0.5f, count);
        const Amplitudes flat = a;
        Amplitudes want = a;
        shape(lpc, 1.0f, period, count, a);
        referenceShaping(lpc, 1.0f, period, count, want.v);
        ASSERT_TRUE(a.sameBits(want)) << "period " << p;
        shaped += !a.sameBits(flat);
    }
    EXPECT_EQ(shaped, 125 - 16 + 1) << "every pitch is shaped, none left flat";
}

TEST_F(Shaping, KeepsTheSumAndTouchesNothingFromK2On) {
    for (int count : {1, 12, 27, 60}) {
        SCOPED_TRACE(count);
        const float period = count == 60 ? 125.0f : 57.0f;
        Amplitudes a(100.0f, count);  // large enough for the 0.00001 offset to vanish
        const Amplitudes before = a;
        shape(formants, 1.0f, period, count, a);
        EXPECT_NEAR(a.sum(count), before.sum(count), before.sum(count) * 2e-5);
        for (int i = count; i < kMaxHarmonics; ++i) EXPECT_EQ(a.v[i], before.v[i]) << i;
        if (count > 1) {
            float lo = a.v[0], hi = a.v[0];
            for (int i = 0; i < count; ++i) lo = std::min(lo, a.v[i]), hi = std::max(hi, a.v[i]);
            EXPECT_LT(lo, 0.9f * hi) << "formants should shape the harmonics";
        }
    }
}

// a1 = 0.9 alone: |A|^2 = 1.81 - 1.8 cos w falls to no interior maximum, so
// the envelope is the straight line from bin 0 to bin 128 (carrying bin 127's
// value), and every harmonic is weighted by (R / E)^gamma below 1.
TEST_F(Shaping, OnePoleFollowsTheClosedFormWithGammaByVoicing) {
    const float lpc[10] = {0.9f};
    const float period = 64.0f;  // harmonics on bins 4, 8, 12, ...
    const int count = 30;
    auto response = [](int bin) { return 1.0 / std::sqrt(1.81 - 1.8 * std::cos(std::numbers::pi * bin / 128.0)); };
    struct Case {
        float voicing;
        double gamma;
    };
    const Case cases[] = {{0.0f, 0.25}, {0.06666667f, 0.25}, {0.1f, 0.3}, {0.13333333f, 0.3}, {1.0f, 0.3}};
    // At g = 1e-5 the offset of the weighted sum is as large as the sum.
    for (const float g : {0.2f, 1e-5f})
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "g " << g << " v " << c.voicing);
        Amplitudes a(g, count);
        shape(lpc, c.voicing, period, count, a);
        double weights[count], weightSum = 0;
        for (int h = 0; h < count; ++h) {
            const int bin = 4 * (h + 1);
            const double envelope = response(0) + (response(127) - response(0)) * bin / 128.0;
            weights[h] = std::pow(response(bin) / envelope, c.gamma);
            weightSum += g * weights[h];
        }
        const double rescale = count * g / (weightSum + 0.00001);
        for (int h = 0; h < count; ++h) {
            const double want = g * weights[h] * rescale;
            EXPECT_NEAR(a.v[h], want, want * 1e-4) << h;
        }
    }
}

// Formants: the envelope runs through the interior maxima of the response.
// The reference evaluates the response directly instead of through the FFT.
TEST_F(Shaping, FormantsFollowTheEnvelopeThroughTheirPeaks) {
    const float period = 57.0f;
    const int count = 26;
    const float g = 0.5f;
    double r[128];
    for (int n = 0; n < 128; ++n) {
        std::complex<double> a = 1.0;
        for (int i = 1; i <= 10; ++i) a -= static_cast<double>(formants[i - 1]) * std::polar(1.0, -std::numbers::pi * n * i / 128.0);
        r[n] = 1.0 / std::abs(a);
    }
    std::vector<int> bins = {0};
    for (int k = 1; k < 127; ++k) {
        if (r[k - 1] < r[k] && r[k] > r[k + 1]) bins.push_back(k);
    }
    ASSERT_GE(bins.size(), 4u) << "the fixture should have interior peaks";
    std::vector<double> peak;
    for (int b : bins) peak.push_back(r[b]);
    bins.push_back(128);
    peak.push_back(r[127]);
    auto envelope = [&](int n) {
        std::size_t j = 0;
        while (bins[j + 1] <= n) ++j;
        return peak[j] + (peak[j + 1] - peak[j]) * (n - bins[j]) / (bins[j + 1] - bins[j]);
    };

    Amplitudes a(g, count);
    shape(formants, 1.0f, period, count, a);
    std::vector<double> weights;
    double weightSum = 0;
    for (int h = 0; h < count; ++h) {
        const int bin = static_cast<int>(static_cast<float>(h + 1) * (256.0f / period) + 0.5f);
        weights.push_back(std::pow(r[bin] / envelope(bin), 0.3));
        weightSum += g * weights.back();
    }
    const double rescale = count * g / (weightSum + 0.00001);
    for (int h = 0; h < count; ++h) {
        const double want = g * weights[h] * rescale;
        EXPECT_NEAR(a.v[h], want, want * 1e-4) << h;
    }
}

}  // namespace
}  // namespace zorvik
