// x^y rounded to single precision, bit for bit what (float)std::pow(x, y)
// gives, with most values computed side by side without calling libm.
#pragma once

namespace zorvik {

// out[i] = (float)std::pow(x[i], y) for i < count.
void powToFloat(const double* x, int count, double y, float* out);

// The same, every value from std::pow: the reference of the tests.
void powToFloatByLibm(const double* x, int count, double y, float* out);

// Tests: whether the fast evaluation of x^y was close enough to a rounding
// boundary of float that std::pow decided (false also outside its range).
bool powToFloatNeedsLibm(double x, double y);

}  // namespace zorvik
