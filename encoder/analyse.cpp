#include "analyse.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "decoder_rules.h"
#include "envelope_match.h"
#include "gain.h"
#include "level_track.h"
#include "lpc_analysis.h"
#include "lsf.h"
#include "pitch.h"
#include "noise_band.h"
#include "quantise.h"
#include "signal_prep.h"
#include "voicing.h"

namespace zorvik::enc {
namespace {

// How far towards the unvoiced side the voicing of a run's edge frame is
// judged again.
constexpr std::ptrdiff_t kEdgeShift = 45;

// Zeros on both sides of the signal, so that every window of every frame
// reads inside the buffer.
constexpr std::size_t kPad = 512;
static_assert(kPad >= kMaxLag + kPitchWindow && kPad >= kVoicingReach + kEdgeShift && kPad >= kLpcWindow &&
              kPad >= kMatchReach);

// The stretch over which the decoder's block carries a frame: a 50-sample
// rise, 130 samples at full weight, a 50-sample fall, centred on the frame's centre.
constexpr int kLevelSpan = 230;
constexpr int kLevelRamp = 50;

// sqrt(2.4^2 / 2): see the envelope step below.
constexpr double kNoiseBandRaise = 1.6970563;

// Paths of the analysed envelope among a frame's candidates.
constexpr int kPathsOfAnalysis = 8;

// Frames quieter than this (mean square, 16-bit units) are silence.
constexpr double kSilentPower = 1.0;
// Voiced frames must reach this power and this share of the loudest frame.
constexpr double kVoicedPower = 16.0;
constexpr double kVoicedShareOfLoudest = 1e-6;

// Level differences this far below the loudest frame are not judged when
// the level track is fitted.
constexpr double kLevelFloorShareOfLoudest = 1e-5;

constexpr double kFullScaleSinePower = 32767.0 * 32767.0 / 2.0;

double levelPower(const float* x, std::ptrdiff_t centre) {
    double sum = 0.0, weights = 0.0;
    const std::ptrdiff_t start = centre - kLevelSpan / 2;
    for (int n = 0; n < kLevelSpan; ++n) {
        const int fromEdge = std::min(n, kLevelSpan - 1 - n);
        const double w = fromEdge < kLevelRamp ? (fromEdge + 0.5) / kLevelRamp : 1.0;
        sum += w * x[start + n] * x[start + n];
        weights += w;
    }
    return sum / weights;
}

// One block of zero-filled memory for the whole analysis, released on every path.
struct Scratch {
    void* block = nullptr;
    ~Scratch() { std::free(block); }
};

template <typename T>
T* carve(unsigned char*& p, std::size_t n) {
    T* result = reinterpret_cast<T*>(p);
    p += (n * sizeof(T) + 15) & ~static_cast<std::size_t>(15);
    return result;
}

}  // namespace

std::uint32_t frameCount(std::size_t sampleCount) {
    const std::uint64_t frames = (static_cast<std::uint64_t>(sampleCount) + kFrameLength - 1) / kFrameLength;
    return frames > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(frames);
}

std::uint16_t analyse(const std::int16_t* samples, std::size_t count, ZencFrame* frames, std::size_t capacity,
                      const AnalysisCarry* carry, double* loudestOut) {
    if (count && !samples) return ZENC_E_ARGUMENT;
    const std::uint64_t wanted = (static_cast<std::uint64_t>(count) + kFrameLength - 1) / kFrameLength;
    if (wanted > 0xFFFFFFFFull) return ZENC_E_TOO_LONG;
    const auto n = static_cast<std::size_t>(wanted);
    if (n == 0) return ZENC_OK;
    if (!frames) return ZENC_E_ARGUMENT;
    if (capacity < n) return ZENC_E_OUTPUT_SPACE;

    // Buffers: high-passed and low-passed signal, running energy, and per frame
    // the pitch candidates, voicing flags, lags, track and level.
    const std::size_t length = kPad + n * kFrameLength + kFrameLength + kPad;
    const std::size_t maxElements = SIZE_MAX / 64;
    if (length > maxElements || n > maxElements / std::max(kMaxCandidates + 1, kOrder)) return ZENC_E_TOO_LONG;
    auto bytes = [](std::size_t elements, std::size_t size) { return (elements * size + 15) & ~static_cast<std::size_t>(15); };
    const std::size_t total = 2 * bytes(length, sizeof(float)) + bytes(length + 1, sizeof(double)) +
                              bytes(n, sizeof(PitchCandidates)) + bytes(n, sizeof(bool)) + bytes(n, sizeof(float)) +
                              bytes(n * (kMaxCandidates + 1), sizeof(int)) + bytes(n, sizeof(double)) +
                              bytes(n, sizeof(bool)) + bytes(n * kOrder, sizeof(double)) + bytes(n, sizeof(bool)) +
                              2 * bytes(n * kBlocksPerFrame, sizeof(double)) + bytes(n, sizeof(double));
    Scratch scratch;
    scratch.block = std::calloc(1, total);
    if (!scratch.block) return ZENC_E_MEMORY;
    auto* p = static_cast<unsigned char*>(scratch.block);
    float* hp = carve<float>(p, length);
    float* lp = carve<float>(p, length);
    double* energy = carve<double>(p, length + 1);
    auto* candidates = carve<PitchCandidates>(p, n);
    bool* audible = carve<bool>(p, n);
    float* lag = carve<float>(p, n);
    int* backtrack = carve<int>(p, n * (kMaxCandidates + 1));
    double* power = carve<double>(p, n);
    bool* bridged = carve<bool>(p, n);
    double* predictor = carve<double>(p, n * kOrder);
    bool* analysed = carve<bool>(p, n);
    double* blockPower = carve<double>(p, n * kBlocksPerFrame);
    double* blockFloor = carve<double>(p, n * kBlocksPerFrame);
    double* target = carve<double>(p, n);

    highPass(samples, count, hp + kPad);
    lowPass(hp, length, lp);
    for (std::size_t i = 0; i < length; ++i) energy[i + 1] = energy[i] + static_cast<double>(lp[i]) * lp[i];

    const DecoderRules& rules = decoderRules();
    double loudest = carry ? carry->loudest : 0.0;
    for (std::size_t f = 0; f < n; ++f) {
        const auto centre = static_cast<std::ptrdiff_t>(kPad + (f + 1) * kFrameLength);
        ZencFrame& frame = frames[f];
        frame = ZencFrame{};

        analysed[f] = lpcAnalysis(hp + centre - kLpcWindow / 2, predictor + f * kOrder);
        power[f] = levelPower(hp, centre);
        loudest = std::max(loudest, power[f]);
        frame.levelDb = power[f] > 0.0 ? static_cast<float>(10.0 * std::log10(power[f] / kFullScaleSinePower)) : -200.0f;
        pitchCandidates(lp, energy, centre, candidates[f]);
    }
    // The power each frame asks of the decoder: its own window's, refitted
    // where onsets and offsets move the level within a frame.
    // (blockFloor holds the raw block powers until the floor replaces them.)
    const std::size_t blocks = count / kLevelBlock;
    blockLevels(hp + kPad, blocks, blockFloor, blockPower);
    std::copy(power, power + n, target);
    maskedFloor(blockPower, blocks, std::max(kSilentPower, kLevelFloorShareOfLoudest * loudest), blockFloor);
    fitLevelTrack(blockPower, blockFloor, blocks, target, n);

    for (std::size_t f = 0; f < n; ++f)
        audible[f] = power[f] >= kVoicedPower && power[f] >= kVoicedShareOfLoudest * loudest;
    trackPitch(candidates, audible, n, lag, backtrack);
    // A single frame whose correlation fails between two voiced ones (a
    // fast glide, a glottal irregularity) is bridged: a burst of noise in
    // the middle of a vowel is worse than a pitch taken from its neighbours.
    mendTrack(lag, audible, n, bridged);

    // Voicing of the voiced frames.
    for (std::size_t f = 0; f < n; ++f) {
        std::uint8_t voicing = 0;
        if (lag[f] > 0.0f) {
            const auto centre = static_cast<std::ptrdiff_t>(kPad + (f + 1) * kFrameLength);
            float rho[kVoicingBands], share[kVoicingBands];
            bandCorrelations(hp, centre, lag[f], rho, share);
            voicing = std::min(voicingIndex(voicedFraction(rho, share, 8000.0f / lag[f])), kVoicingCap);
            // The first and last frames of a voiced run: the decoder fades
            // their harmonics in (or out) a quarter frame towards the
            // unvoiced side, where a burst or aspiration may still be noise.
            const bool starts = f == 0 || lag[f - 1] == 0.0f, ends = f + 1 == n || lag[f + 1] == 0.0f;
            if (starts != ends) {
                bandCorrelations(hp, centre + (starts ? -kEdgeShift : kEdgeShift), lag[f], rho, share);
                voicing = std::min(voicing, voicingIndex(voicedFraction(rho, share, 8000.0f / lag[f])));
            }
        }
        frames[f].fields[0] = voicing;
    }
    for (std::size_t f = 1; f + 1 < n; ++f)
        if (bridged[f])
            frames[f].fields[0] = std::max(frames[f].fields[0], std::min(frames[f - 1].fields[0], frames[f + 1].fields[0]));

    // Envelope, once the voicing is known: for a partly voiced frame the
    // noise band is raised by the square root of the decoder's 2.88 harmonic
    // to noise ratio, half the shortfall in dB. The full factor gave the
    // lowest spectral distance but more word errors for method 1 on the
    // development split (31.8 % against 27.4 %); half of it kept the word
    // errors and regained most of the distance (2.69 dB against 3.16 dB).
    // An unusable analysis keeps the previous frame's envelope.
    float previousLsf[kOrder];
    flatLsf(previousLsf);
    for (std::size_t f = 0; f < n; ++f) {
        float lsf[kOrder];
        const double* a = predictor + f * kOrder;
        const int voicing = frames[f].fields[0];
        double raised[kOrder];
        const bool partlyVoiced = voicing > 0 && voicing < kVoicingLevels - 1;
        const double* sent = nullptr;   // the predictor whose frequencies `lsf` holds
        if (analysed[f]) {
            if (partlyVoiced && raiseNoiseBand(a, static_cast<float>(voicing) / 15.0f * 4000.0f, kNoiseBandRaise, raised) &&
                lpcToLsf(raised, lsf))
                sent = raised;
            else if (lpcToLsf(a, lsf))
                sent = a;
        }
        const bool usable = sent != nullptr;
        if (usable) {
            std::copy(lsf, lsf + kOrder, previousLsf);
        } else {
            std::copy(previousLsf, previousLsf + kOrder, lsf);
        }
        // Of the quantiser's best paths, send the one whose decoded bands
        // (sharpened harmonics, noise above the voiced band) come closest
        // to the original's.
        LsfIndices candidates[kPathsOfAnalysis + kBandwidthCandidates];
        int count = lsfCandidates(lsf, candidates, kPathsOfAnalysis);
        LsfIndices indices = candidates[0];
        if (power[f] >= kSilentPower) {
            if (sent) count += bandwidthCandidates(sent, candidates + count, static_cast<int>(std::size(candidates)) - count);
            const auto centre = static_cast<std::ptrdiff_t>(kPad + (f + 1) * kFrameLength);
            const float pitch = lag[f] > 0.0f ? rules.pitchHz[pitchIndex(8000.0f / lag[f])] : 100.0f;
            MatchBands bands;
            matchBands(hp + centre, pitch, voicing, bands);
            bands.neededDb = 10.0 * std::log10(power[f]) - 20.0 * rules.gainLog10.back();
            double distance;
            indices = candidates[closestCandidate(bands, std::span<const LsfIndices>(candidates, static_cast<std::size_t>(count)), distance)];
        }
        for (int k = 0; k < kOrder; ++k) frames[f].fields[kLsfField + k] = indices[k];
    }

    // Pitch and gain. Unvoiced frames keep the pitch of their nearest voiced
    // neighbour (the decoder glides between frames).
    // Leading unvoiced frames of a whole input take the first voiced pitch.
    std::uint8_t heldPitch = pitchIndex(100.0f);
    if (carry && carry->heldPitch >= 0)
        heldPitch = static_cast<std::uint8_t>(carry->heldPitch);
    else
        for (std::size_t f = 0; f < n; ++f)
            if (lag[f] > 0.0f && frames[f].fields[0] > 0) {
                heldPitch = pitchIndex(8000.0f / lag[f]);
                break;
            }
    for (std::size_t f = 0; f < n; ++f) {
        ZencFrame& frame = frames[f];
        std::uint8_t voicing = frame.fields[0];
        if (voicing > 0) {
            frame.pitchHz = 8000.0f / lag[f];
            heldPitch = pitchIndex(frame.pitchHz);
        }
        frame.fields[1] = heldPitch;
        frame.voicedFraction = static_cast<float>(voicing) / 15.0f;

        std::uint8_t gain = 0;
        if (power[f] >= kSilentPower) {
            std::array<std::uint8_t, kOrder> indices;
            for (int k = 0; k < kOrder; ++k) indices[k] = frame.fields[kLsfField + k];
            float decoded[kOrder];
            decodedLsf(indices, decoded);
            const float pitch = rules.pitchHz[heldPitch];
            float wanted = gainForPower(target[f], decodedPowerAtUnitGain(decoded, pitch, voicing), voicing);
            // The top gain cannot reach a very loud frame. If the frame is
            // periodic, more of it voiced carries more power at the same gain
            // (harmonics weigh 2.88 times as much as noise): raise the voicing
            // until the level is reached, rather than lose it.
            while (wanted > rules.gainLog10.back() && voicing > 0 && voicing < kVoicingCap) {
                ++voicing;
                wanted = gainForPower(target[f], decodedPowerAtUnitGain(decoded, pitch, voicing), voicing);
            }
            gain = gainIndex(wanted);
        }
        frame.fields[0] = voicing;
        frame.voicedFraction = static_cast<float>(voicing) / 15.0f;
        frame.fields[2] = gain;
        frame.fields[13] = 0;
    }
    if (loudestOut) *loudestOut = loudest;
    return ZENC_OK;
}

}  // namespace zorvik::enc
