// x^y for eight values at a time, with the knowledge of where its rounding
// to float is certain: callers take the exact roundedPow (math/) only for
// the rest and so get the float of the correctly rounded power, bit for bit.
#pragma once

namespace zorvik {

inline constexpr int kPowLanes = 8;

// v[i] = x[i]^y within 2^-44 of the exact power (relative), for x[i] in
// [2^-64, 2^64) and |y| <= 1. roundsAlike[i] is true where every double
// within 2^-40 v[i] of v[i] rounds to the same float as v[i]; false near a
// rounding boundary and wherever x[i] or y lies outside the range (v[i] is
// then meaningless).
void powEight(const double* x, double y, double* v, bool* roundsAlike);
// powEight over count values (a multiple of kPowLanes), more of them side by
// side and in AVX2 lanes where the processor has them: the same v and
// roundsAlike, bit for bit.
void powBatch(const double* x, int count, double y, double* v, bool* roundsAlike);
// Test hook: false keeps powBatch on SSE2 lanes even where AVX2 exists.
void useAvx2Pow(bool allowed);

}  // namespace zorvik
