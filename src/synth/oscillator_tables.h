// Tables of the harmonic oscillator bank.
#pragma once

#include <array>

namespace zorvik {

inline constexpr int kSineTableSize = 2048;      // one turn
inline constexpr int kSquaresTableSize = 900;    // longest block
inline constexpr int kPhaseJitterCount = 320;

// sin(2*pi*i/2048), built once per process (thread-safe).
const float* sineTable();

// Entry n = n*n.
extern const std::array<float, kSquaresTableSize> squaresTable;

// Random phases in radians over (-pi, pi), in no order.
extern const std::array<float, kPhaseJitterCount> phaseJitterTable;

}  // namespace zorvik
