// The decoder plays frame n at full weight from sample 180 n + 115 to
// 180 (n + 1) + 65 and cross-fades it with its neighbours over the 50
// samples on either side (amplitudes ramp linearly, the two ramps summing to
// one). In a quarter block k of output block n the level is therefore
//   D = A_k P(n-1) + B_k P(n) + C_k sqrt(P(n-1) P(n)),
// the decoder starting from silence before frame 0. Where the input's level
// steps by more than 20 dB within a frame's reach, the frame's power is
// refitted, a few passes over all frames, to minimise the squared dB
// difference between D and the input's level over the eight blocks it
// reaches, each side raised by what the neighbouring blocks mask. Errors
// within kTolerance dB cost nothing, so that a frame that already fits keeps
// its measured power.
//
// Refitting every frame, not only those at a step, lowered the loud frames
// of low voices (their pulses make the blocks flicker) and cost word errors
// (tools/README.md).
#include "level_track.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zorvik::enc {
namespace {

constexpr int kFrame = kLevelBlock * kBlocksPerFrame;
constexpr int kRampStart = 65;
constexpr int kRamp = 50;
constexpr double kTolerance = 6.0;
constexpr int kPasses = 3;
// Candidate changes of a frame's power, dB: coarse, then fine around the best.
constexpr int kLowest = -40;
constexpr int kHighest = 8;
constexpr int kCoarse = 4;
// A frame is refitted only where the level within its reach moves by more
// than 20 dB: an onset or an offset, not the flutter of a fricative.
constexpr double kStep = 100.0;
// Dips up to this many blocks wide between louder blocks are filled.
constexpr std::size_t kDipBlocks = 2;
// Masking: 30 dB down over the 8 blocks (45 ms) after a block, 25 dB down
// over the 2 blocks (11 ms) before it.
constexpr std::size_t kForwardBlocks = 8;
constexpr double kForwardShare = 1e-3;
constexpr std::size_t kBackwardBlocks = 2;
constexpr double kBackwardShare = 3.1622777e-3;
// A block played too quietly weighs this much more than one played too
// loud: the first blocks of a burst carry the consonant, the smear before it
// is partly masked.
constexpr double kShortfallWeight = 2.0;
// A slight preference for the measured power among equally good choices.
constexpr double kStayCost = 1e-3;

struct Mix {
    std::array<double, kBlocksPerFrame> old{}, current{}, both{};
};

const Mix& mix() {
    static const Mix m = [] {
        Mix t;
        for (int s = 0; s < kFrame; ++s) {
            const int into = s - kRampStart;
            const double r = into < 0 ? 0.0 : (into >= kRamp ? 1.0 : static_cast<double>(into) / kRamp);
            const int k = s / kLevelBlock;
            t.old[k] += (1.0 - r) * (1.0 - r) / kLevelBlock;
            t.current[k] += r * r / kLevelBlock;
            t.both[k] += 2.0 * r * (1.0 - r) / kLevelBlock;
        }
        return t;
    }();
    return m;
}

double dB(double p) { return 10.0 * std::log10(p); }

}  // namespace

void blockLevels(const float* x, std::size_t blocks, double* raw, double* blockPower) {
    for (std::size_t j = 0; j < blocks; ++j) {
        double sum = 0.0;
        for (std::size_t i = j * kLevelBlock; i < (j + 1) * kLevelBlock; ++i) sum += static_cast<double>(x[i]) * x[i];
        raw[j] = sum / kLevelBlock;
    }
    for (std::size_t j = 0; j < blocks; ++j) {
        double before = 0.0, after = 0.0;
        for (std::size_t i = j > kDipBlocks ? j - kDipBlocks : 0; i < j; ++i) before = std::max(before, raw[i]);
        for (std::size_t i = j + 1; i < blocks && i <= j + kDipBlocks; ++i) after = std::max(after, raw[i]);
        blockPower[j] = std::max(raw[j], std::min(before, after));
    }
}

void maskedFloor(const double* blockPower, std::size_t blocks, double floorPower, double* floor) {
    for (std::size_t j = 0; j < blocks; ++j) {
        double masked = floorPower;
        for (std::size_t i = j > kForwardBlocks ? j - kForwardBlocks : 0; i < j; ++i)
            masked = std::max(masked, kForwardShare * blockPower[i]);
        for (std::size_t i = j + 1; i < blocks && i <= j + kBackwardBlocks; ++i)
            masked = std::max(masked, kBackwardShare * blockPower[i]);
        floor[j] = masked;
    }
}

void fitLevelTrack(const double* blockPower, const double* floor, std::size_t blocks, double* framePower,
                   std::size_t frames) {
    const Mix& m = mix();
    auto power = [&](std::size_t f) { return f < frames ? framePower[f] : 0.0; };
    // Squared error, tolerance removed, of output block n (frames n-1 and n).
    auto blockCost = [&](std::size_t n, double previous, double current) {
        double cost = 0.0;
        for (int k = 0; k < kBlocksPerFrame; ++k) {
            const std::size_t j = n * kBlocksPerFrame + static_cast<std::size_t>(k);
            if (j >= blocks) break;
            const double decoded = m.old[k] * previous + m.current[k] * current + m.both[k] * std::sqrt(previous * current);
            const double difference = dB(decoded + floor[j]) - dB(blockPower[j] + floor[j]);
            const double e = std::fabs(difference) - kTolerance;
            if (e > 0.0) cost += (difference < 0.0 ? kShortfallWeight : 1.0) * e * e;
        }
        return cost;
    };
    // Only frames whose reach holds a step of the level are refitted.
    auto holdsStep = [&](std::size_t f) {
        double low = HUGE_VAL, high = 0.0;
        for (std::size_t j = f * kBlocksPerFrame; j < (f + 2) * kBlocksPerFrame && j < blocks; ++j) {
            low = std::min(low, blockPower[j] + floor[j]);
            high = std::max(high, blockPower[j] + floor[j]);
        }
        return high > kStep * low;
    };
    for (int pass = 0; pass < kPasses; ++pass) {
        for (std::size_t f = 0; f < frames; ++f) {
            const double measured = framePower[f];
            if (!(measured > 0.0) || !holdsStep(f)) continue;
            const double before = f > 0 ? power(f - 1) : 0.0;
            const double after = power(f + 1);
            auto cost = [&](int change) {
                const double p = measured * std::pow(10.0, change / 10.0);
                return blockCost(f, before, p) + blockCost(f + 1, p, after) + kStayCost * change * change;
            };
            int best = 0;
            double bestCost = cost(0);
            // Errors within the tolerance cost nothing: a frame that already
            // fits keeps its power.
            if (bestCost <= 0.0) continue;
            for (int change = kLowest; change <= kHighest; change += kCoarse) {
                const double c = cost(change);
                if (c < bestCost) {
                    bestCost = c;
                    best = change;
                }
            }
            const int centre = best;
            for (int change = centre - kCoarse + 1; change < centre + kCoarse; ++change) {
                if (change == centre || change == 0) continue;
                const double c = cost(change);
                if (c < bestCost) {
                    bestCost = c;
                    best = change;
                }
            }
            if (best != 0) framePower[f] = measured * std::pow(10.0, best / 10.0);
        }
    }
}

}  // namespace zorvik::enc
