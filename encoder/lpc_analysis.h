// Linear prediction of one analysis window: windowed autocorrelation, lag
// window, Levinson-Durbin, bandwidth expansion.
#pragma once

#include <array>

#include "decoder_rules.h"

namespace zorvik::enc {

inline constexpr int kLpcWindow = 240;   // samples (30 ms), centred on the frame's centre

// Predictor coefficients a1..a10 of y[n] = x[n] + sum a_i y[n-i] (the
// decoder's synthesis filter) for the kLpcWindow samples at `window`.
// Returns false and leaves `a` all zero (a flat envelope) for a window
// without energy or a degenerate recursion.
bool lpcAnalysis(const float* window, double a[kOrder]);

// The predictor a1..a10 of autocorrelation r[0..10]. Returns false for a
// recursion that is not stable; `a` may then hold partial values.
bool levinsonDurbin(const std::array<double, kOrder + 1>& r, double a[kOrder]);

}  // namespace zorvik::enc
