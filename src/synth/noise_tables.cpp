// Noise tables.
//
// Table v (0..14) holds 3200 samples of stationary noise with its energy
// above v/15 of 4000 Hz; table 15 is silent. The generator below fixes every
// sample (changing it changes the output of every decoded file):
//   - white noise: a 64-bit linear congruential generator
//     s = s * 6364136223846793005 + 1442695040888963407, seed
//     0x5A4F52564B4E5345, its top 24 bits mapped to a uniform value in
//     [-1, 1); each table draws the next 3200 values;
//   - table 0 is that white noise as it is (full band);
//   - tables 1..14 are high-passed with a 321-tap Blackman-windowed sinc
//     whose cutoff lies 35 Hz above v/15 of 4000 Hz: less than 0.01 % of a
//     table's energy lies below that edge, and the narrow top table keeps
//     most of its band; the filter runs circularly over the 3200 samples,
//     so a table wraps without a seam;
//   - each table is scaled to its target RMS (18800 for table 0, falling
//     linearly from 10250 for table 1 to 7500 for table 14), truncated
//     toward zero and saturated to 16 bits.
// Everything is computed in double; the tables are built once per process.
#include "synth/noise_tables.h"

#include <cmath>
#include <cstddef>
#include <numbers>

#include "math/rounded_math.h"
#include "synth/noise_filter.h"

namespace zorvik {

namespace {

constexpr int kFilterHalf = kNoiseFilterHalf;
constexpr double kCutoffAboveEdgeHz = 35.0;
constexpr std::uint64_t kNoiseSeed = 0x5A4F52564B4E5345ull;

struct WhiteNoise {
    std::uint64_t state = kNoiseSeed;
    double next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 40) / 8388608.0 - 1.0;  // 2^23
    }
};

// The Blackman window's right half, the same for every table.
struct BlackmanHalf {
    double w[kFilterHalf + 1];
    BlackmanHalf() {
        for (int k = 0; k <= kFilterHalf; ++k) {
            const double t = static_cast<double>(kFilterHalf + k) / (2 * kFilterHalf);
            w[k] = 0.42 - 0.5 * roundedCos(2.0 * std::numbers::pi * t) + 0.08 * roundedCos(4.0 * std::numbers::pi * t);
        }
    }
};

// Fills `out` with the table `in` (which may be `out` itself) high-passed
// circularly; `extended` has room for the table and both filter halves.
void highPassCircular(const double* in, double* extended, double* out, double cutoffHz) {
    static const BlackmanHalf window;
    double taps[kFilterHalf + 1];  // symmetric: taps[k] weighs in[i - k] and in[i + k]
    const double fc = cutoffHz / 8000.0;
    double lowSum = 0.0;
    for (int k = 0; k <= kFilterHalf; ++k) {
        const double sinc = k == 0 ? 2.0 * fc : roundedSin(2.0 * std::numbers::pi * fc * k) / (std::numbers::pi * k);
        taps[k] = sinc * window.w[k];
        lowSum += k == 0 ? taps[k] : 2.0 * taps[k];
    }
    // Unit gain at DC for the low pass, then spectral inversion.
    for (double& t : taps) t = -t / lowSum;
    taps[0] += 1.0;

    constexpr int n = kNoiseTableLength;
    for (int j = 0; j < kFilterHalf; ++j) extended[j] = in[n - kFilterHalf + j];
    for (int j = 0; j < n; ++j) extended[kFilterHalf + j] = in[j];
    for (int j = 0; j < kFilterHalf; ++j) extended[kFilterHalf + n + j] = in[j];
    filterSymmetric(extended, taps, out, n);
}

void storeScaled(const double* values, std::int16_t* table, double targetRms) {
    double energy = 0.0;
    for (int i = 0; i < kNoiseTableLength; ++i) energy += values[i] * values[i];
    const double scale = targetRms / std::sqrt(energy / kNoiseTableLength);
    for (int i = 0; i < kNoiseTableLength; ++i) {
        double v = values[i] * scale;
        if (v > 32767.0) v = 32767.0;
        if (v < -32768.0) v = -32768.0;
        table[i] = static_cast<std::int16_t>(v);
    }
}

// The working arrays live beside the tables in static storage: they are
// needed once, and a 50 KB stack frame could overflow a small thread stack.
// Nothing here is value-initialised: static storage starts zeroed, and a
// memset of these 156 KB would only touch every page once more.
struct GeneratedNoise : NoiseTableSet {
    double values[kNoiseTableLength];  // the white noise, then filtered in place
    double extended[kNoiseTableLength + 2 * kFilterHalf];

    GeneratedNoise() {
        WhiteNoise source;
        for (int v = 0; v < kNoiseTables - 1; ++v) {
            for (double& w : values) w = source.next();
            if (v > 0) highPassCircular(values, extended, values, v * 4000.0 / 15.0 + kCutoffAboveEdgeHz);
            storeScaled(values, samples[v], noiseTableTargetRms(v));
        }
        // Table 15 stays zero.
    }
};

}  // namespace

float noiseTableTargetRms(int table) {
    if (table == 0) return 18800.0f;
    if (table >= kNoiseTables - 1 || table < 0) return 0.0f;
    return 10250.0f - static_cast<float>(table - 1) * (2750.0f / 13.0f);
}

const NoiseTableSet& noiseTableSet() {
    static const GeneratedNoise tables;
    return tables;
}

constexpr std::array<float, kNoiseTables> noiseDivisorTable = {
    16085.962890625f, 11926.38671875f,  12458.634765625f, 10627.84375f,
    12447.576171875f, 12265.0263671875f, 11645.6552734375f, 13273.171875f,
    11841.6435546875f, 15695.833984375f, 21194.59375f,     59307.98828125f,
    705096.5625f,     301770.3125f,      4180806.25f,      1.0f};

}  // namespace zorvik
