// Doubles of the double fast path's domain whose sine or cosine lies nearest
// to a rounding boundary (the function, and the distance in ulp after each):
// the 64 hardest of 9 10^7 random arguments (180 million results) as
// tools/math_check/trig_hard_search lists them (6 threads, 15000000 samples
// each, seed 7).
#pragma once

#include <array>

namespace zorvik {

struct SinCosHardCase {
    double x;
    bool cosine;
};

inline constexpr std::array<SinCosHardCase, 64> kSinCosHardCases = {{
    {0x1.035b97c4212e5p-10, false},  // 4.77e-09
    {0x1.844e1f09ed097p+0, true},  // 9.69e-09
    {0x1.316e40b6fa8ebp+12, true},  // 1.58e-08
    {0x1.de071de9686b4p+12, true},  // 1.65e-08
    {0x1.55131e9a4c6a6p+11, false},  // 1.76e-08
    {0x1.a4a922161aa97p+13, false},  // 2.39e-08
    {0x1.9bf5f97b82b8ep+13, false},  // 2.97e-08
    {0x1.5bf98b685e303p+13, true},  // 3.15e-08
    {0x1.beb0cef761d76p+13, true},  // 4.3e-08
    {0x1.348459a35992ep-6, true},  // 5.06e-08
    {0x1.3244a18d56e32p+11, false},  // 5.34e-08
    {0x1.7792875dab831p+11, true},  // 6.11e-08
    {0x1.3b1720adfcb8p-14, true},  // 6.14e-08
    {0x1.e0da2d20689f1p-3, true},  // 6.19e-08
    {0x1.4f405c82c0acfp+13, true},  // 6.31e-08
    {0x1.7a2af6f8a4764p+10, true},  // 6.34e-08
    {0x1.a24296f37ef87p+12, true},  // 6.49e-08
    {0x1.ffd3e73344643p+12, true},  // 6.77e-08
    {0x1.65aaa5da9e15ep-6, false},  // 7.09e-08
    {0x1.e2dec24e1a9b1p+12, false},  // 7.52e-08
    {0x1.e3cf473531304p-25, false},  // 7.99e-08
    {0x1.e02d0e61bb495p+12, true},  // 8.16e-08
    {0x1.6c3db14c77be2p-12, true},  // 8.6e-08
    {0x1.d6410c15c728ap+13, true},  // 8.77e-08
    {0x1.5578b8c416cd7p+13, false},  // 8.85e-08
    {0x1.14a38c3de0253p+13, true},  // 8.9e-08
    {0x1.9d0720ca8f196p-21, true},  // 9.02e-08
    {0x1.363062e55c2bbp+13, false},  // 9.04e-08
    {0x1.a4844bbffd3ecp+7, true},  // 9.22e-08
    {0x1.ff591ef6fc77ep-20, false},  // 9.65e-08
    {0x1.c6a5852e7cc11p-10, false},  // 9.69e-08
    {0x1.eb4f04607be8p-5, true},  // 1.1e-07
    {0x1.7ad0e60b90bf2p+12, true},  // 1.12e-07
    {0x1.5ec5889d46e5bp+5, false},  // 1.17e-07
    {0x1.f36f0475c08b8p-6, true},  // 1.17e-07
    {0x1.fab79d4822735p+11, false},  // 1.19e-07
    {0x1.deeea1a86c284p-26, true},  // 1.27e-07
    {0x1.d6ca5f4d3e434p-7, false},  // 1.29e-07
    {0x1.df8c4415bfc34p+9, false},  // 1.34e-07
    {0x1.3db7b07328d48p+4, false},  // 1.46e-07
    {0x1.dfbfb83a9ea9dp+13, false},  // 1.48e-07
    {0x1.b1bbb448f2c1cp+13, false},  // 1.49e-07
    {0x1.a49bf41cfb0c8p-16, true},  // 1.6e-07
    {0x1.71374738011dp-26, false},  // 1.64e-07
    {0x1.d36aae0efd47p+2, true},  // 1.65e-07
    {0x1.8f4d33e185ac4p-15, false},  // 1.74e-07
    {0x1.15c1d5267ee5dp+10, true},  // 1.76e-07
    {0x1.076baf682327ep+4, true},  // 1.77e-07
    {0x1.7ad71c15d0fabp-4, true},  // 1.77e-07
    {0x1.b3a57996d0679p+12, false},  // 1.82e-07
    {0x1.b3ed840dfe60ep-8, true},  // 1.86e-07
    {0x1.729cdd6be44e9p+6, true},  // 1.87e-07
    {0x1.d715986eaf518p+1, false},  // 1.87e-07
    {0x1.5d552424ed36ep+12, false},  // 1.87e-07
    {0x1.1ebaa39ff1dc7p+13, false},  // 1.88e-07
    {0x1.61893679e1d5fp-21, false},  // 1.89e-07
    {0x1.f2b8a81210b6bp-5, false},  // 1.91e-07
    {0x1.d94ddbc46fe11p-8, false},  // 1.93e-07
    {0x1.963e0a300d386p-22, false},  // 1.93e-07
    {0x1.c58a7a9c64a1cp+12, false},  // 1.93e-07
    {0x1.e6ba318c0f32ap+13, true},  // 1.97e-07
    {0x1.4a6c123484f23p+13, false},  // 1.98e-07
    {0x1.d5fa99b153f86p-24, false},  // 2.01e-07
    {0x1.777dc1d4c32cdp-17, false},  // 2.01e-07
}};

}  // namespace zorvik
