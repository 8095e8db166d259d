// Level model of the decoder's default synthesis (floating-point harmonic
// oscillators, the method set-up picks on x86). Per frame the decoder
//   - takes K1 harmonics below about 3700 Hz and Kv voiced ones among them,
//   - gives every voiced harmonic the amplitude g / sqrt(K1), sharpened
//     towards the formant peaks with their sum kept, and sums them times 2.4,
//   - adds noise above the voiced band of mean power (g / sqrt(K1))^2 * (K1 - Kv),
//   - and filters the sum with the all-pole envelope.
// So the output power is g^2 * S with
//   S = (2.88 * sum_h a_h^2 |H(f_h)|^2 + (K1 - Kv) * mean |H|^2 over the noise band) / K1,
// a_h the sharpened amplitudes for g / sqrt(K1) = 1. What the model leaves
// out (cross-fades between frames, the envelope's interpolation across the
// block) is taken up by a bias measured against the decoder, below.
#include "gain.h"

#include <array>
#include <cmath>
#include <complex>

#include "fft.h"
#include "lsf.h"
#include "voicing.h"

namespace zorvik::enc {
namespace {

constexpr int kGrid = 256;          // the decoder's envelope grid over 8000 Hz
constexpr int kBins = kGrid / 2;

// Decoded level over input level that the model leaves, measured against
// the decoder (method 1) on the twelve sentences of tools/espeak-sentences.sh
// as the mean per-frame power ratio over 180 samples around each frame's
// centre, frames above -50 dB: fully or mostly voiced frames (voicing 10 to
// 15) came out 0.0 dB, noisy and partly voiced frames (0 to 9) +0.45 dB,
// where the cross-fade of the decoder's noise segments adds power the model
// does not count. Subtracted here, in log10 of the gain, below voicing 10.
constexpr double kNoisyFrameBiasLog10 = 0.45 / 20.0;
constexpr int kMostlyVoiced = 10;

}  // namespace

double decodedPowerAtUnitGain(const float lsfHz[kOrder], float decodedPitchHz, int voicing) {
    double a[kOrder];
    lsfToLpc(lsfHz, a);
    std::array<std::complex<float>, kGrid> spectrum{};
    spectrum[0] = 1.0f;
    for (int i = 0; i < kOrder; ++i) spectrum[i + 1] = static_cast<float>(-a[i]);
    fft(spectrum);
    std::array<double, kBins + 1> power{};   // |H|^2 = 1 / |A|^2 per bin
    for (int k = 0; k < kBins; ++k) power[k] = 1.0 / std::max(static_cast<double>(std::norm(spectrum[k])), 1e-12);
    power[kBins] = power[kBins - 1];

    const DecoderHarmonics harmonics = decoderHarmonics(decodedPitchHz, voicing);
    const float period = harmonics.period;
    const int k1 = harmonics.k1, k2 = harmonics.k2, kv = harmonics.kv;
    const int ku = k1 - kv;
    const float fraction = static_cast<float>(voicing) / 15.0f;

    // Formant sharpening: weight (|H| / peak envelope)^gamma, sum kept.
    double voiced = 0.0;
    if (kv > 0) {
        std::array<double, kBins + 1> envelope{};
        int lastBin = 0;
        double lastPeak = std::sqrt(power[0]);
        auto fill = [&](int bin, double peak) {
            for (int n = lastBin; n < bin; ++n)
                envelope[n] = lastPeak + (peak - lastPeak) * (n - lastBin) / (bin - lastBin);
            lastBin = bin;
            lastPeak = peak;
        };
        for (int k = 1; k < kBins - 1; ++k)
            if (power[k - 1] < power[k] && power[k] > power[k + 1]) fill(k, std::sqrt(power[k]));
        fill(kBins, std::sqrt(power[kBins - 1]));
        envelope[kBins] = lastPeak;

        const double gamma = harmonics.gamma;
        const float spacing = 256.0f / period;
        std::array<double, 60> weight{};
        std::array<int, 60> bin{};
        double sum = 0.0;
        for (int h = 0; h < k2; ++h) {
            int b = static_cast<int>(static_cast<float>(h + 1) * spacing + 0.5f);
            if (b > kBins) b = kBins;
            bin[h] = b;
            weight[h] = std::pow(std::sqrt(power[b]) / envelope[b], gamma);
            sum += weight[h];
        }
        const double scale = k2 / sum;
        for (int h = 0; h < kv; ++h) {
            const double amplitude = weight[h] * scale;
            voiced += 2.88 * amplitude * amplitude * power[bin[h]];
        }
    }

    double noise = 0.0;
    if (ku > 0 && voicing < 15) {
        int firstBin = static_cast<int>(std::ceil(fraction * 4000.0f / (8000.0f / kGrid)));
        if (firstBin < 1) firstBin = 1;
        double sum = 0.0;
        for (int k = firstBin; k < kBins; ++k) sum += power[k];
        noise = ku * sum / (kBins - firstBin);
    }
    return (voiced + noise) / k1;
}

float gainForPower(double targetPower, double powerAtUnitGain, int voicing) {
    if (!(targetPower > 0.0) || !(powerAtUnitGain > 0.0)) return -100.0f;
    const double bias = voicing < kMostlyVoiced ? kNoisyFrameBiasLog10 : 0.0;
    return static_cast<float>(0.5 * std::log10(targetPower / powerAtUnitGain) - bias);
}

}  // namespace zorvik::enc
