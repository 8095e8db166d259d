// Tables of the harmonic oscillator bank.
//
// phaseJitterTable is generated at compile time by makePhaseJitterTable:
// the six fixed leading phases, then 314 phases spaced evenly from
// -3.140883 to 3.116992 (both ends included) and put in a pseudo-random
// order by a Fisher-Yates shuffle driven by the 32-bit generator
// s = s * 1664525 + 1013904223 with seed 0x4A17 (swap index (s >> 8) mod (i+1)).
#include "synth/oscillator_tables.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "math/rounded_math.h"

namespace zorvik {

namespace {

constexpr std::array<float, kSquaresTableSize> makeSquaresTable() {
    std::array<float, kSquaresTableSize> table{};
    for (int n = 0; n < kSquaresTableSize; ++n) table[n] = static_cast<float>(n * n);
    return table;
}

constexpr float kLeadingJitter[6] = {-2.71546f, 1.938296f, -0.234001f, -0.988811f, 1.885547f, -2.970927f};
constexpr double kJitterLowest = -3.140883;
constexpr double kJitterHighest = 3.116992;
constexpr std::uint32_t kJitterSeed = 0x4A17u;

constexpr std::array<float, kPhaseJitterCount> makePhaseJitterTable() {
    constexpr int lead = 6;
    constexpr int spread = kPhaseJitterCount - lead;
    std::array<float, spread> even{};
    for (int i = 0; i < spread; ++i) {
        even[i] = static_cast<float>(kJitterLowest + (kJitterHighest - kJitterLowest) * i / (spread - 1));
    }
    even[0] = static_cast<float>(kJitterLowest);
    even[spread - 1] = static_cast<float>(kJitterHighest);
    std::uint32_t s = kJitterSeed;
    for (int i = spread - 1; i > 0; --i) {
        s = s * 1664525u + 1013904223u;
        const int j = static_cast<int>((s >> 8) % static_cast<std::uint32_t>(i + 1));
        const float t = even[i];
        even[i] = even[j];
        even[j] = t;
    }
    std::array<float, kPhaseJitterCount> table{};
    for (int i = 0; i < lead; ++i) table[i] = kLeadingJitter[i];
    for (int i = 0; i < spread; ++i) table[lead + i] = even[i];
    return table;
}

struct SineTable {
    float values[kSineTableSize];
    SineTable() : values{} {
        for (int i = 0; i < kSineTableSize; ++i) {
            values[i] = roundedSinToFloat(2.0 * std::numbers::pi * i / kSineTableSize);
        }
    }
};

}  // namespace

const float* sineTable() {
    static const SineTable table;
    return table.values;
}

constexpr std::array<float, kSquaresTableSize> squaresTable = makeSquaresTable();
constexpr std::array<float, kPhaseJitterCount> phaseJitterTable = makePhaseJitterTable();

}  // namespace zorvik
