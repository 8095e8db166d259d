// Small helpers for code written on the compiler's vector types.
#pragma once

#include <cstring>

// Helpers that a stage builds twice (baseline and AVX2) are inlined into
// each build, so that they take its instruction set and no vector crosses a
// call between builds.
#define ZORVIK_LANES_INLINE [[gnu::always_inline]] inline

// For the same reason the calling convention of 256-bit vectors, which the
// compilers warn about in a baseline build, is never used. GCC reports the
// warning at the end of the file, so it is off for the whole of every file
// that uses these helpers.
#if defined(__clang__)
#if __has_warning("-Wpsabi")
#pragma clang diagnostic ignored "-Wpsabi"
#endif
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace zorvik {

// A vector from consecutive elements at any alignment, and back.
template <typename Vector, typename Element>
ZORVIK_LANES_INLINE Vector loadLanes(const Element* p) {
    static_assert(sizeof(Vector) % sizeof(Element) == 0);
    Vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename Vector, typename Element>
ZORVIK_LANES_INLINE void storeLanes(Element* p, Vector v) {
    static_assert(sizeof(Vector) % sizeof(Element) == 0);
    std::memcpy(p, &v, sizeof v);
}

}  // namespace zorvik
