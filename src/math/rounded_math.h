// The library's own sine, cosine and power, correctly rounded (to nearest,
// ties to even) for every argument, so that decoding gives the same samples
// with every C library. None of them calls the C library's transcendental
// functions. Each one is either a fast evaluation with an error bound and a
// test of whether its rounding is certain, falling back to the exact
// evaluation of exact_real.h, or (where it only builds tables once per
// process) the exact evaluation alone.
#pragma once

namespace zorvik {

// cos x of a float, rounded to float. Fast for |x| in [2^-12, 32).
float roundedCos(float x);
// out[i] = roundedCos(x[i]), eight at a time (in AVX2 lanes where the
// processor has them: the same bits).
void roundedCos(const float* x, float* out, int count);
// Test hook: false keeps the batch on SSE2 lanes even where AVX2 exists.
void useAvx2Cos(bool allowed);

// sin x and cos x of a double, rounded to double. Fast (about 0.1 us) for
// |x| < 2^14 unless the result lies near a rounding boundary or x near a
// multiple of pi/2; else the exact evaluation (a few microseconds).
// Correctly rounded for every finite x (the exact evaluation reduces with
// as many bits of pi as the largest double needs); NaN for infinite or NaN x.
double roundedSin(double x);
double roundedCos(double x);
// The float nearest to roundedSin(x) or roundedCos(x), bit for bit: faster
// still for |x| in [2^-12, 32), for tables of floats.
float roundedSinToFloat(double x);
float roundedCosToFloat(double x);

// The powers follow IEEE 754 pow for every operand: x^0 = 1^y = 1 (also
// for NaN), (-1)^(+-inf) = 1, a zero or infinite base or an infinite y by
// the standard's table (signed by an odd integer y: (-0)^-1 = -inf), a
// negative base with an integer y signed by its parity and NaN with any
// other finite y.

// x^y rounded to double: exact evaluation only, for the rare arguments
// where a caller's fast power is not certain.
double roundedPow(double x, double y);

// x^y rounded to float. Fast where |y ln x| <= 87.
float roundedPow(float x, float y);

// roundedPow(10.0f, y), faster.
float roundedPow10(float y);

// a * b^y rounded to float (one rounding), with b^y as roundedPow has it
// (so 100 * 1^-inf = 100 and inf * b^0 = inf); a zero or infinite a times
// a finite non-zero power is that a, signed. Fast where |y ln b| <= 80 and
// |a| lies in [2^-40, 2^40].
float roundedScaledPow(float a, double b, float y);

}  // namespace zorvik
