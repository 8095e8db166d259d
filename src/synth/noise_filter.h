// The noise tables' symmetric FIR filter, run once per process when the
// tables are built.
#pragma once

namespace zorvik {

inline constexpr int kNoiseFilterHalf = 160;  // 2 * 160 + 1 taps

// out[i] = taps[0] * x[i] + taps[1] * (x[i-1] + x[i+1]) + ... +
//          taps[160] * (x[i-160] + x[i+160]), summed in that order,
// for i = 0 .. count-1, where x[i] is extended[i + kNoiseFilterHalf]:
// `extended` holds count + 2 * kNoiseFilterHalf values.
void filterSymmetric(const double* extended, const double* taps, double* out, int count);

// Tests: false runs the baseline build on any processor.
void useAvx2NoiseFilter(bool allowed);

}  // namespace zorvik
