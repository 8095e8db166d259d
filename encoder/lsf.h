// Predictor coefficients to line spectral frequencies (Chebyshev root
// search) and back, in the decoder's convention: the odd-numbered
// frequencies are the roots of P(z) = A(z) + z^-11 A(1/z).
#pragma once

#include "decoder_rules.h"

namespace zorvik::enc {

// Ten ascending frequencies in Hz for predictor a1..a10 (y = x + sum a_i y[n-i]).
// Returns false when fewer than ten roots are found (an unstable or
// degenerate filter); `lsfHz` is then left as it was.
bool lpcToLsf(const double a[kOrder], float lsfHz[kOrder]);

// The predictor of ten frequencies in Hz, as the decoder builds it.
void lsfToLpc(const float lsfHz[kOrder], double a[kOrder]);

// Evenly spaced frequencies, k * 4000 / 11 Hz: the flat envelope.
void flatLsf(float lsfHz[kOrder]);

}  // namespace zorvik::enc
