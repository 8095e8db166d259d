// The floats of the fast cosine's domain whose cosine lies nearest to a
// rounding boundary (distance in float ulp after each): the 48 hardest of
// all 142,606,336 floats in [2^-12, 32), as tools/math_check lists them.
#pragma once

#include <array>
#include <cstdint>

namespace zorvik {

inline constexpr std::array<std::uint32_t, 48> kCosHardCases = {
    0x3c107fe6u,  // 0x1.20ffccp-7: 1.69e-09
    0x39800000u,  // 0x1p-12: 2.48e-09
    0x3a544395u,  // 0x1.a8872ap-11: 3.73e-09
    0x3a0f1bbdu,  // 0x1.1e377ap-11: 1.13e-08
    0x3e5fa70eu,  // 0x1.bf4e1cp-3: 1.42e-08
    0x4010a4bfu,  // 0x1.21497ep+1: 1.71e-08
    0x3fdb3c0eu,  // 0x1.b6781cp+0: 1.73e-08
    0x3faa2672u,  // 0x1.544ce4p+0: 1.85e-08
    0x3b434e12u,  // 0x1.869c24p-9: 2.65e-08
    0x3f8626a5u,  // 0x1.0c4d4ap+0: 2.81e-08
    0x3dac4fc0u,  // 0x1.589f8p-4: 2.82e-08
    0x40259f7cu,  // 0x1.4b3ef8p+1: 2.83e-08
    0x3d58a0eau,  // 0x1.b141d4p-5: 3.68e-08
    0x3cfcfbffu,  // 0x1.f9f7fep-6: 3.96e-08
    0x3ea0e6efu,  // 0x1.41cddep-2: 4.19e-08
    0x3efec12eu,  // 0x1.fd825cp-2: 4.7e-08
    0x3b41fd61u,  // 0x1.83fac2p-9: 6.31e-08
    0x3f22061du,  // 0x1.440c3ap-1: 6.41e-08
    0x4179e3a4u,  // 0x1.f3c748p+3: 6.47e-08
    0x3ef63405u,  // 0x1.ec680ap-2: 6.63e-08
    0x3dd22a0au,  // 0x1.a45414p-4: 7.03e-08
    0x3b69832fu,  // 0x1.d3065ep-9: 7.09e-08
    0x3e0e4199u,  // 0x1.1c8332p-3: 7.36e-08
    0x39ddb3d7u,  // 0x1.bb67aep-12: 7.62e-08
    0x419cc99cu,  // 0x1.399338p+4: 7.65e-08
    0x407d1661u,  // 0x1.fa2cc2p+1: 8.37e-08
    0x3ae8f6abu,  // 0x1.d1ed56p-10: 8.38e-08
    0x3ab7d376u,  // 0x1.6fa6ecp-10: 8.4e-08
    0x408e7809u,  // 0x1.1cf012p+2: 9.96e-08
    0x3b986badu,  // 0x1.30d75ap-8: 1.05e-07
    0x3aac5346u,  // 0x1.58a68cp-10: 1.05e-07
    0x3c642464u,  // 0x1.c848c8p-7: 1.06e-07
    0x3c797326u,  // 0x1.f2e64cp-7: 1.06e-07
    0x3dd00f5du,  // 0x1.a01ebap-4: 1.06e-07
    0x39800001u,  // 0x1.000002p-12: 1.17e-07
    0x3edafbb8u,  // 0x1.b5f77p-2: 1.25e-07
    0x3f00d426u,  // 0x1.01a84cp-1: 1.26e-07
    0x3d967be8u,  // 0x1.2cf7dp-4: 1.29e-07
    0x3caebcc6u,  // 0x1.5d798cp-6: 1.29e-07
    0x39ddb3d8u,  // 0x1.bb67bp-12: 1.3e-07
    0x3a77def6u,  // 0x1.efbdecp-11: 1.35e-07
    0x3ce3983cu,  // 0x1.c73078p-6: 1.4e-07
    0x3b06d184u,  // 0x1.0da308p-9: 1.4e-07
    0x3f44a58au,  // 0x1.894b14p-1: 1.41e-07
    0x3a8b7c1au,  // 0x1.16f834p-10: 1.43e-07
    0x3f92b0ecu,  // 0x1.2561d8p+0: 1.55e-07
    0x3fa21959u,  // 0x1.4432b2p+0: 1.67e-07
    0x3f46459du,  // 0x1.8c8b3ap-1: 1.68e-07
};

}  // namespace zorvik
