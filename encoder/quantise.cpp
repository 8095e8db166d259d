#include "quantise.h"

#include <algorithm>
#include <cmath>

namespace zorvik::enc {
namespace {

constexpr int kBeam = kLsfBeam;
// Entries tried on each side of the nearest one.
constexpr int kReach = 3;

struct Path {
    std::array<std::uint8_t, kOrder> index;
    float top;      // the quantised frequency of the last index chosen, Hz
    double cost;
};

std::array<double, kOrder> lsfWeights(const float t[kOrder]) {
    std::array<double, kOrder> w{};
    for (int k = 0; k < kOrder; ++k) {
        const double below = k ? t[k] - t[k - 1] : t[0];
        const double above = (k + 1 < kOrder ? t[k + 1] : 4000.0f) - t[k];
        w[k] = 1.0 / std::max(below, 20.0) + 1.0 / std::max(above, 20.0);
    }
    return w;
}

}  // namespace

int lsfCandidates(const float targetHz[kOrder], LsfIndices* out, int width) {
    const DecoderRules& rules = decoderRules();
    const auto weights = lsfWeights(targetHz);

    const int limit = std::clamp(width, 1, kBeam);
    std::array<Path, kBeam> beam{};
    int beamSize = 1;
    // The best paths of the next step, kept in order as they come (ties keep
    // the earlier one first).
    std::array<Path, kBeam> next{};
    int n = 0;
    auto offer = [&](const Path& p) {
        if (n == limit && !(p.cost < next[limit - 1].cost)) return;
        int i = n < limit ? n++ : limit - 1;
        for (; i > 0 && p.cost < next[i - 1].cost; --i) next[i] = next[i - 1];
        next[i] = p;
    };
    for (int k = 0; k < kOrder; ++k) {
        const bool last = k + 1 == kOrder;
        n = 0;
        for (int b = 0; b < beamSize; ++b) {
            // Steps rise with the index: only the few entries around the one
            // that lands nearest the target can be among the best.
            const float below = k == 0 ? 0.0f : beam[b].top;
            const float* steps = rules.lsfStep[k].data();
            const int levels = rules.lsfLevels[k];
            const int nearest = static_cast<int>(std::lower_bound(steps, steps + levels, targetHz[k] - below) - steps);
            const int first = std::max(0, nearest - kReach);
            const int end = std::min(levels, nearest + kReach);
            for (int j = first; j < end; ++j) {
                Path p = beam[b];
                p.index[k] = static_cast<std::uint8_t>(j);
                if (last) {
                    // Whole paths are judged on the decoder's own frequencies: a
                    // path that runs past 3900 Hz is repaired there, which moves
                    // the frequencies below it too.
                    float decoded[kOrder];
                    decodedLsf(p.index, decoded);
                    p.cost = 0.0;
                    for (int i = 0; i < kOrder; ++i) {
                        const double e = static_cast<double>(decoded[i]) - targetHz[i];
                        p.cost += weights[i] * e * e;
                    }
                } else {
                    // The decoder adds in single precision; so does the search.
                    p.top = k == 0 ? rules.lsfStep[0][j] : p.top + rules.lsfStep[k][j];
                    // Past its place in the repaired top (3900 Hz less 40 Hz a
                    // step) a frequency will be pulled down to it.
                    const float pinned = 3900.0f - 40.0f * static_cast<float>(kOrder - 1 - k);
                    const double e = static_cast<double>(std::min(p.top, pinned)) - targetHz[k];
                    p.cost += weights[k] * e * e;
                }
                offer(p);
            }
        }
        std::copy(next.begin(), next.begin() + n, beam.begin());
        beamSize = n;
    }
    for (int b = 0; b < beamSize; ++b) out[b] = beam[b].index;
    return beamSize;
}

std::array<std::uint8_t, kOrder> quantiseLsf(const float targetHz[kOrder]) {
    LsfIndices paths[kLsfBeam];
    lsfCandidates(targetHz, paths);
    return paths[0];
}

std::uint8_t pitchIndex(float hz) {
    const auto& table = decoderRules().pitchHz;
    if (!(hz > table.front())) return 0;
    if (hz >= table.back()) return kPitchLevels - 1;
    // The decoded pitch rises with the index.
    const auto upper = std::lower_bound(table.begin(), table.end(), hz);
    const auto i = static_cast<int>(upper - table.begin());
    const double up = std::log(static_cast<double>(table[i]) / hz);
    const double down = std::log(hz / static_cast<double>(table[i - 1]));
    return static_cast<std::uint8_t>(up < down ? i : i - 1);
}

std::uint8_t gainIndex(float log10Gain) {
    const auto& table = decoderRules().gainLog10;
    if (!(log10Gain > table.front())) return 0;   // also NaN
    if (log10Gain >= table.back()) return kGainLevels - 1;
    const auto upper = std::lower_bound(table.begin(), table.end(), log10Gain);
    const auto i = static_cast<int>(upper - table.begin());
    return static_cast<std::uint8_t>(table[i] - log10Gain < log10Gain - table[i - 1] ? i : i - 1);
}

std::uint8_t voicingIndex(float fraction) {
    if (!(fraction > 0.0f)) return 0;
    if (fraction >= 1.0f) return kVoicingLevels - 1;
    return static_cast<std::uint8_t>(std::lround(fraction * (kVoicingLevels - 1)));
}

}  // namespace zorvik::enc
