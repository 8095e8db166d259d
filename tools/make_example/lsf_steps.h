// The decoder's line-spectral-frequency table: row 0 holds absolute values of
// the first frequency, rows 1 to 9 the step from frequency k-1 to frequency k,
// in hertz. The 3-bit rows (0, 6, 7, 8, 9) use their first 8 entries.
#pragma once

#include <array>

namespace zorvik::example {

inline constexpr std::array<int, 10> kLsfFieldWidths = {3, 4, 4, 4, 4, 4, 3, 3, 3, 3};
extern const std::array<std::array<float, 16>, 10> kLsfSteps;

}  // namespace zorvik::example
