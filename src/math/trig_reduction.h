// pi/2 in three parts for the fast reduction x - k pi/2 (|k| <= 21): P1 is
// pi/2 cut after 47 fraction bits, P2 the rest cut after 94, P3 the rest of
// that rounded to double (tests derive them from exact::halfPi). P1 and P2
// have at most 48 significant bits, so k P1 and k P2 are exact.
//
// The wide parts serve the double fast path (k <= 10430, 14 bits): W1 is
// pi/2 cut after 38 fraction bits, W2 the rest cut after 77, W3 the rest of
// that rounded to double. W1 and W2 have at most 39 significant bits, so
// k W1 and k W2 are exact.
#pragma once

namespace zorvik::trig {

inline constexpr double kHalfPi1 = 0x1.921fb54442dp+0;
inline constexpr double kHalfPi2 = 0x1.8469898cc514p-48;
inline constexpr double kHalfPi3 = 0x1.80dc1cd129025p-95;
inline constexpr double kWideHalfPi1 = 0x1.921fb5444p+0;
inline constexpr double kWideHalfPi2 = 0x1.68c234c4c4p-39;
inline constexpr double kWideHalfPi3 = 0x1.3145c06e0e689p-78;
inline constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;  // only chooses k

}  // namespace zorvik::trig
