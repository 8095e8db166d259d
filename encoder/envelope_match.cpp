#include "envelope_match.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "fft.h"
#include "lsf.h"

namespace zorvik::enc {
namespace {

constexpr int kFft = 2 * kMatchReach;
constexpr int kBins = 128;              // the decoder's envelope grid: bin k at k * 31.25 Hz
constexpr float kBinHz = 8000.0f / 256.0f;
// Bins 0..kBins and a few beyond, a multiple of four.
constexpr int kPaddedBins = kBins + 4;
using Response = std::array<float, kPaddedBins>;
// Noise bands are this many bark wide.
constexpr double kNoiseBandBark = 0.5;
// Bands outside the telephone band count this much.
constexpr double kOutsideWeight = 0.3;
// Band powers this far below the frame's loudest band are compared as if
// at that floor: the depth of a valley below it is not heard.
constexpr double kFloorDb = 50.0;
// A band this far below the loudest counts a quarter as much as the
// loudest: the formant peaks weigh most.
constexpr double kPeakEmphasisDb = 40.0;
// The decoder gives a voiced harmonic 2.4^2 / 2 times the power of the
// noise per unvoiced harmonic.
constexpr double kLogHarmonicToNoise = 1.0577903;   // ln 2.88
constexpr double kDbPerNeper = 4.3429448;            // 10 / ln 10
// Method 2 plays its period table through a B-spline kernel whose loss,
// sinc^4 of the harmonic's place in the 64-sample table, its pre-emphasis
// makes up only to half; its noise, like method 3's, plays lower against
// the harmonics than method 1's (measured on decoded sentences).
constexpr double kMethod2NoiseDb = 3.0;
constexpr double kMethod3NoiseDb = 1.2;

// Pole radius factor of the bandwidth candidates, about 40 Hz broader. Its
// inverse (formants sharper by undoing the analysis's own expansion) won
// few frames and cost as much as the rest of the match.
constexpr double kBroaderFormants = 0.985;

double bark(double hz) { return 13.0 * std::atan(0.00076 * hz) + 3.5 * std::atan((hz / 7500.0) * (hz / 7500.0)); }

double emphasis(double hz) { return hz >= 300.0 && hz <= 3400.0 ? 1.0 : kOutsideWeight; }

struct Tables {
    std::array<float, kFft> hann;
    std::array<float, kPaddedBins> twiceCosine, onePlusCosine, oneMinusCosine;   // per bin
    std::array<double, kBins + 1> barkAt;   // bark at the lower edge of each bin
    std::array<double, 31> method2HarmonicDb;   // method 2's loss per harmonic
};

const Tables& tables() {
    static const Tables t = [] {
        Tables r{};
        for (int n = 0; n < kFft; ++n) r.hann[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * (n + 0.5) / kFft));
        for (int k = 0; k < kPaddedBins; ++k) {
            const double c = std::cos(M_PI * k / kBins);
            r.twiceCosine[k] = static_cast<float>(2.0 * c);
            r.onePlusCosine[k] = static_cast<float>(1.0 + c);
            r.oneMinusCosine[k] = static_cast<float>(1.0 - c);
            if (k <= kBins) r.barkAt[k] = bark((k - 0.5) * kBinHz);
        }
        auto sinc = [](double x) { return std::sin(M_PI * x) / (M_PI * x); };
        for (int h = 0; h < 31; ++h)
            r.method2HarmonicDb[h] = 80.0 * std::log10(sinc((h + 1) / 64.0) / sinc((h + 1) / 128.0));
        return r;
    }();
    return t;
}

void addBand(MatchBands& b, int harmonic, int first, int end, double weight, double power) {
    if (b.count >= kMaxMatchBands || end <= first || weight <= 0.0) return;
    const int i = b.count++;
    b.harmonic[i] = static_cast<std::int16_t>(harmonic);
    b.firstBin[i] = static_cast<std::int16_t>(first);
    b.endBin[i] = static_cast<std::int16_t>(end);
    b.weight[i] = static_cast<float>(weight);
    b.originalDb[i] = static_cast<float>(10.0 * std::log10(power + 1e-9));
}

// The filter's power response 1 / |A|^2 on bins 0..128, from the frequencies
// directly: with P and Q the symmetric and antisymmetric halves,
// |A|^2 = ((1 + cos w) p^2 + (1 - cos w) q^2) / 2, where p and q are the
// products of (2 cos w - 2 cos f_i) over the odd- and even-numbered frequencies.
void powerResponse(const float lsfHz[kOrder], Response& r2) {
    const Tables& t = tables();
    // Bin by bin within each frequency, in single precision and over a
    // multiple of four bins, so that the loops vectorise.
    Response p, q;
    p.fill(1.0f);
    q.fill(1.0f);
    for (int i = 0; i < kOrder; i += 2) {
        const float odd = 2.0f * std::cos(static_cast<float>(M_PI / 4000.0) * lsfHz[i]);
        const float even = 2.0f * std::cos(static_cast<float>(M_PI / 4000.0) * lsfHz[i + 1]);
        for (int k = 0; k < kPaddedBins; ++k) {
            p[k] *= t.twiceCosine[k] - odd;
            q[k] *= t.twiceCosine[k] - even;
        }
    }
    for (int k = 0; k < kPaddedBins; ++k) {
        const float a2 = 0.5f * (t.onePlusCosine[k] * p[k] * p[k] + t.oneMinusCosine[k] * q[k] * q[k]);
        r2[k] = 1.0f / std::max(a2, 1e-12f);
    }
}

// The level-free distances of the three synthesis methods from method 1's
// band powers in dB (see MatchBands::offsetDb), their mean or one of them.
double methodDistance(const MatchBands& bands, const std::array<double, kMaxMatchBands>& method1Db, int method) {
    double loudest[3] = {-1e30, -1e30, -1e30};
    for (int i = 0; i < bands.count; ++i)
        for (int m = 0; m < 3; ++m) loudest[m] = std::max(loudest[m], method1Db[i] + bands.offsetDb[m][i]);
    double sum[3] = {}, squares[3] = {};
    for (int i = 0; i < bands.count; ++i) {
        for (int m = 0; m < 3; ++m) {
            const double d = bands.originalDb[i] - std::max(method1Db[i] + bands.offsetDb[m][i], loudest[m] - kFloorDb);
            sum[m] += bands.weight[i] * d;
            squares[m] += bands.weight[i] * d * d;
        }
    }
    double distance[3];
    for (int m = 0; m < 3; ++m) {
        const double mean = sum[m] / bands.totalWeight;
        distance[m] = squares[m] / bands.totalWeight - mean * mean;
    }
    return method == 0 ? (distance[0] + distance[1] + distance[2]) / 3.0 : distance[method - 1];
}

}  // namespace

void matchBands(const float* centre, float decodedPitchHz, int voicing, MatchBands& bands) {
    const Tables& t = tables();
    bands = MatchBands{};
    std::array<std::complex<float>, kFft> x{};
    for (int n = 0; n < kFft; ++n) x[n] = centre[n - kMatchReach] * t.hann[n];
    fft(x);
    std::array<double, kBins + 1> power{};
    for (int k = 0; k < kBins; ++k) power[k] = std::norm(x[k]);

    const DecoderHarmonics harmonics = decoderHarmonics(decodedPitchHz, voicing);
    const float period = harmonics.period;
    const int k1 = harmonics.k1;
    const float fraction = static_cast<float>(voicing) / 15.0f;
    bands.period = period;
    bands.k1 = k1;
    bands.k2 = harmonics.k2;
    bands.kv = harmonics.kv;
    bands.gamma = static_cast<float>(harmonics.gamma);

    // A voiced harmonic's band reaches halfway to its neighbours.
    const double spacing = 256.0 / period;
    auto sumBins = [&](int first, int end) {
        double s = 0.0;
        for (int k = first; k < end; ++k) s += power[k];
        return s;
    };
    for (int h = 0; h < bands.kv; ++h) {
        const int first = std::clamp(static_cast<int>(std::lround((h + 0.5) * spacing)), 0, kBins);
        const int end = std::clamp(static_cast<int>(std::lround((h + 1.5) * spacing)), 0, kBins);
        const double weight = (t.barkAt[end] - t.barkAt[first]) * emphasis((h + 1) * spacing * kBinHz);
        addBand(bands, h, first, end, weight, sumBins(first, end));
    }
    if (bands.kv < k1 && voicing < kVoicingLevels - 1) {
        int first = std::max(1, static_cast<int>(std::ceil(fraction * 4000.0f / kBinHz)));
        bands.noiseFirstBin = first;
        while (first < kBins) {
            int end = first + 1;
            while (end < kBins && t.barkAt[end] - t.barkAt[first] < kNoiseBandBark) ++end;
            const double weight = (t.barkAt[end] - t.barkAt[first]) * emphasis(0.5 * (first + end) * kBinHz);
            addBand(bands, -1, first, end, weight, sumBins(first, end));
            first = end;
        }
    }
    float loudest = -1e30f;
    for (int i = 0; i < bands.count; ++i) loudest = std::max(loudest, bands.originalDb[i]);
    for (int i = 0; i < bands.count; ++i) {
        const bool noise = bands.harmonic[i] < 0;
        bands.offsetDb[1][i] = static_cast<float>(noise ? -kMethod2NoiseDb : t.method2HarmonicDb[std::min<int>(bands.harmonic[i], 30)]);
        bands.offsetDb[2][i] = static_cast<float>(noise ? -kMethod3NoiseDb : 0.0);
        bands.originalDb[i] = std::max(bands.originalDb[i], loudest - static_cast<float>(kFloorDb));
        const double below = loudest - bands.originalDb[i];
        bands.weight[i] *= static_cast<float>(std::max(0.25, 1.0 - 0.75 * below / kPeakEmphasisDb));
        bands.totalWeight += bands.weight[i];
    }
}

double envelopeDistance(const MatchBands& bands, const float lsfHz[kOrder], int method) {
    if (bands.count == 0) return 0.0;
    Response r2;
    powerResponse(lsfHz, r2);

    // The decoder's formant sharpening of the voiced amplitudes: weight
    // (|H| / peak envelope)^gamma, the sum of amplitudes kept; the peak
    // envelope runs straight between the response's local maxima and the two ends.
    // In natural logs: the sharpening weight of each harmonic, and the
    // response at its bin.
    std::array<float, 60> logWeight{}, logResponse{};
    float logScale = 0.0f;
    if (bands.k2 > 0) {
        const float spacing = 256.0f / bands.period;
        int peakBin = 0, nextBin = 0;
        double peak = std::sqrt(r2[0]), next = peak;
        int k = 0;   // the search for local maxima has reached bin k
        double sum = 0.0;
        for (int h = 0; h < bands.k2; ++h) {
            const int b = std::min(static_cast<int>(static_cast<float>(h + 1) * spacing + 0.5f), kBins);
            while (nextBin <= b && nextBin < kBins) {
                peakBin = nextBin;
                peak = next;
                for (k = std::max(k, peakBin + 1); k < kBins - 1; ++k)
                    if (r2[k - 1] < r2[k] && r2[k] > r2[k + 1]) break;
                nextBin = k < kBins - 1 ? k : kBins;
                next = std::sqrt(r2[k < kBins - 1 ? k : kBins - 1]);
                ++k;
            }
            const double envelope =
                nextBin > peakBin ? peak + (next - peak) * (b - peakBin) / (nextBin - peakBin) : peak;
            // Single precision is ample for a choice between candidates.
            logResponse[h] = std::log(r2[b]);
            logWeight[h] = bands.gamma * (0.5f * logResponse[h] - std::log(static_cast<float>(envelope)));
            sum += std::exp(logWeight[h]);
        }
        logScale = static_cast<float>(std::log(bands.k2 / sum));
    }

    const int noiseBins = kBins - bands.noiseFirstBin;
    const double noiseLevel = noiseBins > 0 ? static_cast<double>(bands.k1 - bands.kv) / noiseBins : 0.0;
    std::array<double, kMaxMatchBands> decodedDb;
    double power = 0.0;   // at a linear gain of 1, times K1
    for (int i = 0; i < bands.count; ++i) {
        if (bands.harmonic[i] >= 0) {
            const int h = bands.harmonic[i];
            const float logPower = kLogHarmonicToNoise + 2.0f * (logWeight[h] + logScale) + logResponse[h];
            decodedDb[i] = kDbPerNeper * logPower;
            power += std::exp(logPower);
        } else {
            double p = 0.0;
            for (int k = bands.firstBin[i]; k < bands.endBin[i]; ++k) p += r2[k];
            p *= noiseLevel;
            decodedDb[i] = kDbPerNeper * std::log(static_cast<float>(p) + 1e-30f);
            power += p;
        }
    }
    // What the top gain cannot bring back of the frame's level counts too.
    const double shortfall = bands.neededDb - 10.0 * std::log10(power / bands.k1 + 1e-30);
    return methodDistance(bands, decodedDb, method) + (shortfall > 0.0 ? shortfall * shortfall : 0.0);
}

namespace {

double indicesDistance(const MatchBands& bands, const LsfIndices& indices) {
    float lsf[kOrder];
    decodedLsf(indices, lsf);
    return envelopeDistance(bands, lsf);
}

}  // namespace

int bandwidthCandidates(const double a[kOrder], LsfIndices* out, int capacity) {
    double broader[kOrder];
    double g = 1.0;
    for (int i = 0; i < kOrder; ++i) {
        g *= kBroaderFormants;
        broader[i] = a[i] * g;
    }
    float lsf[kOrder];
    if (capacity < 1 || !lpcToLsf(broader, lsf)) return 0;
    return lsfCandidates(lsf, out, std::min(capacity, kBandwidthCandidates));
}

int closestCandidate(const MatchBands& bands, std::span<const LsfIndices> candidates, double& distance) {
    int best = 0;
    distance = 0.0;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        // The bandwidth candidates often repeat a path of the analysis: a
        // repeat cannot come closer than the first of its kind.
        if (std::find(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(c), candidates[c]) !=
            candidates.begin() + static_cast<std::ptrdiff_t>(c))
            continue;
        const double d = indicesDistance(bands, candidates[c]);
        if (c == 0 || d < distance) {
            best = static_cast<int>(c);
            distance = d;
        }
    }
    return best;
}


}  // namespace zorvik::enc
