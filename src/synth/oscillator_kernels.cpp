// The inner loops of the method-1 oscillator bank.
//
// The fast kernel puts four consecutive samples of one oscillator side by
// side in vector lanes, so that the phase arithmetic, the conversion to a
// table index, the product and the sum each take one vector operation for
// four samples. It is exact, not an approximation:
// - Phases. The recurrence theta += increment is exact while every value
//   theta_0 + n * increment is a double (closedFormPhases checks this for the
//   block); then the lanes start at theta_0 + i * increment and step by
//   4 * increment, and every addition lands on the same double as the
//   recurrence does. Where the check fails the scalar loop runs instead.
// - Amplitudes. The float recurrence amplitude += step is not exact in closed
//   form, so it keeps its steps: four oscillators in the lanes of one vector,
//   one step per sample, transposed to four samples per oscillator.
// - Sums. The lanes of the accumulator are samples, and the terms of each
//   sample still arrive one by one in oscillator order.
// A second version of the kernel, compiled for AVX2 and chosen at run time,
// holds the four double phases of an oscillator in one 256-bit vector instead
// of two 128-bit ones; it performs the same operations on the same values.
#include "synth/oscillator_kernels.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "math/bit_cast.h"
#include "synth/cpu_features.h"
#include "synth/oscillator_tables.h"

namespace zorvik {

namespace {

// Truncation toward zero, then the low 11 bits. Through 64 bits so that the
// unwrapped phase of a long voiced stretch cannot overflow the conversion.
inline int sineIndex(double steps) {
    return static_cast<int>(static_cast<std::int64_t>(steps) & (kSineTableSize - 1));
}

// `Group` oscillators side by side, one sample after the other: their
// recurrences are independent, so running them together hides the latency of
// each, while every sample still receives the terms in oscillator order.
template <int Group, bool Glide>
void addGroup(float* out, int count, const Oscillator* osc, const float* sine) {
    // Locals, not the array: stores to out could otherwise alias them.
    // The increment is widened once here rather than at every step.
    double theta[Group], increment[Group];
    float amplitude[Group], chirp[Group], amplitudeStep[Group];
    for (int j = 0; j < Group; ++j) {
        theta[j] = osc[j].theta;
        amplitude[j] = osc[j].amplitude;
        increment[j] = osc[j].increment;
        chirp[j] = osc[j].chirp;
        amplitudeStep[j] = osc[j].amplitudeStep;
    }
    for (int n = 0; n < count; ++n) {
        float sum = out[n];
        const float square = squaresTable[n];
        for (int j = 0; j < Group; ++j) {
            const double phase = Glide ? theta[j] + static_cast<double>(square * chirp[j]) : theta[j];
            sum += amplitude[j] * sine[sineIndex(phase)];
            theta[j] += increment[j];
            if (Glide) amplitude[j] += amplitudeStep[j];
        }
        out[n] = sum;
    }
}

using Double2 = double __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));
using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));

inline Float4 loadFloat4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void storeFloat4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

using Pair2 = std::uint64_t __attribute__((vector_size(16)));

// The sine-table entries of four phases, all below 2^31 in magnitude: there
// the 32-bit truncation has the same low 11 bits as the 64-bit one. The
// indices leave the vector two at a time and are masked as integers.
inline Float4 lookupTruncated(const float* sine, Int4 truncated) {
    const Pair2 pairs = (Pair2)truncated;  // a vector cast reinterprets the bits
    constexpr std::uint32_t kMask = kSineTableSize - 1;
    const std::uint64_t first = pairs[0], second = pairs[1];
    return Float4{sine[static_cast<std::uint32_t>(first) & kMask], sine[static_cast<std::uint32_t>(first >> 32) & kMask],
                  sine[static_cast<std::uint32_t>(second) & kMask], sine[static_cast<std::uint32_t>(second >> 32) & kMask]};
}

inline Float4 lookup(const float* sine, Double2 low, Double2 high) {
    return lookupTruncated(sine, Int4{static_cast<std::int32_t>(low[0]), static_cast<std::int32_t>(low[1]),
                                      static_cast<std::int32_t>(high[0]), static_cast<std::int32_t>(high[1])});
}

// Up to four oscillators whose phases pass closedFormPhases for count
// rounded up to a multiple of 4 (the lanes of the last chunk run past the
// end of the block; their phases are computed but not used).
template <int Group, bool Glide>
void addInLanes(float* out, int count, const Oscillator* osc, const float* sine) {
    Double2 low[Group], high[Group], step[Group];  // phases of samples n, n+1 and n+2, n+3
    float chirp[Group];
    Float4 amplitude = {}, amplitudeStep = {};  // lanes: oscillators
    for (int j = 0; j < Group; ++j) {
        const double theta = osc[j].theta;
        const double increment = osc[j].increment;
        // i * increment is exact (24 bits times 2 bits), and so is each sum.
        low[j] = Double2{theta, theta + increment};
        high[j] = Double2{theta + 2.0 * increment, theta + 3.0 * increment};
        step[j] = Double2{4.0 * increment, 4.0 * increment};
        chirp[j] = osc[j].chirp;
        amplitude[j] = osc[j].amplitude;
        amplitudeStep[j] = osc[j].amplitudeStep;
    }
    for (int n = 0; n < count; n += 4) {
        const int valid = std::min(4, count - n);
        Float4 sum = {}, square = {};
        if (valid == 4) {
            sum = loadFloat4(out + n);
            square = loadFloat4(squaresTable.data() + n);
        } else {
            for (int i = 0; i < valid; ++i) {
                sum[i] = out[n + i];
                square[i] = squaresTable[n + i];
            }
        }
        Float4 column[4];  // amplitude of oscillator j at samples n .. n+3
        if (Glide) {
            const Float4 row0 = amplitude;
            const Float4 row1 = row0 + amplitudeStep;
            const Float4 row2 = row1 + amplitudeStep;
            const Float4 row3 = row2 + amplitudeStep;
            amplitude = row3 + amplitudeStep;
            const Float4 low01 = __builtin_shufflevector(row0, row1, 0, 4, 1, 5);
            const Float4 low23 = __builtin_shufflevector(row2, row3, 0, 4, 1, 5);
            const Float4 high01 = __builtin_shufflevector(row0, row1, 2, 6, 3, 7);
            const Float4 high23 = __builtin_shufflevector(row2, row3, 2, 6, 3, 7);
            column[0] = __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
            column[1] = __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
            column[2] = __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
            column[3] = __builtin_shufflevector(high01, high23, 2, 3, 6, 7);
        } else {
            for (int j = 0; j < Group; ++j) column[j] = Float4{} + amplitude[j];
        }
        for (int j = 0; j < Group; ++j) {
            Double2 phaseLow = low[j], phaseHigh = high[j];
            if (Glide) {
                const Float4 term = square * chirp[j];
                phaseLow += Double2{term[0], term[1]};
                phaseHigh += Double2{term[2], term[3]};
            }
            sum += column[j] * lookup(sine, phaseLow, phaseHigh);
            low[j] += step[j];
            high[j] += step[j];
        }
        if (valid == 4) {
            storeFloat4(out + n, sum);
        } else {
            for (int i = 0; i < valid; ++i) out[n + i] = sum[i];
        }
    }
}

// The same with the four phases of an oscillator in one 256-bit vector. A
// copy rather than sharing the chunk loads and the amplitude transpose with
// addInLanes through inlined helpers: that version measured about 7 % slower
// (GCC allocated the registers of the loop worse).
template <int Group, bool Glide>
__attribute__((target("avx2"))) void addInLanesAvx2(float* out, int count, const Oscillator* osc, const float* sine) {
    Double4 phases[Group], step[Group];  // phases of samples n .. n+3
    float chirp[Group];
    Float4 amplitude = {}, amplitudeStep = {};  // lanes: oscillators
    for (int j = 0; j < Group; ++j) {
        const double theta = osc[j].theta;
        const double increment = osc[j].increment;
        // i * increment is exact (24 bits times 2 bits), and so is each sum.
        phases[j] = Double4{theta, theta + increment, theta + 2.0 * increment, theta + 3.0 * increment};
        step[j] = Double4{} + 4.0 * increment;
        chirp[j] = osc[j].chirp;
        amplitude[j] = osc[j].amplitude;
        amplitudeStep[j] = osc[j].amplitudeStep;
    }
    for (int n = 0; n < count; n += 4) {
        const int valid = std::min(4, count - n);
        Float4 sum = {}, square = {};
        if (valid == 4) {
            sum = loadFloat4(out + n);
            square = loadFloat4(squaresTable.data() + n);
        } else {
            for (int i = 0; i < valid; ++i) {
                sum[i] = out[n + i];
                square[i] = squaresTable[n + i];
            }
        }
        Float4 column[4];  // amplitude of oscillator j at samples n .. n+3
        if (Glide) {
            const Float4 row0 = amplitude;
            const Float4 row1 = row0 + amplitudeStep;
            const Float4 row2 = row1 + amplitudeStep;
            const Float4 row3 = row2 + amplitudeStep;
            amplitude = row3 + amplitudeStep;
            const Float4 low01 = __builtin_shufflevector(row0, row1, 0, 4, 1, 5);
            const Float4 low23 = __builtin_shufflevector(row2, row3, 0, 4, 1, 5);
            const Float4 high01 = __builtin_shufflevector(row0, row1, 2, 6, 3, 7);
            const Float4 high23 = __builtin_shufflevector(row2, row3, 2, 6, 3, 7);
            column[0] = __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
            column[1] = __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
            column[2] = __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
            column[3] = __builtin_shufflevector(high01, high23, 2, 3, 6, 7);
        } else {
            for (int j = 0; j < Group; ++j) column[j] = Float4{} + amplitude[j];
        }
        for (int j = 0; j < Group; ++j) {
            Double4 phase = phases[j];
            if (Glide) {
                const Float4 term = square * chirp[j];
                phase += Double4{term[0], term[1], term[2], term[3]};  // one widening instruction
            }
            sum += column[j] * lookupTruncated(sine, __builtin_convertvector(phase, Int4));
            phases[j] += step[j];
        }
        if (valid == 4) {
            storeFloat4(out + n, sum);
        } else {
            for (int i = 0; i < valid; ++i) out[n + i] = sum[i];
        }
    }
}

template <int Group, bool Glide>
void addGroupFastest(float* out, int count, const Oscillator* osc, const float* sine, bool useAvx2) {
    const int lanesCount = (count + 3) / 4 * 4;
    bool lanes = true;
    for (int j = 0; j < Group; ++j) lanes = lanes && closedFormPhases(osc[j], lanesCount);
    if (lanes && useAvx2) {
        addInLanesAvx2<Group, Glide>(out, count, osc, sine);
    } else if (lanes) {
        addInLanes<Group, Glide>(out, count, osc, sine);
    } else {
        addGroup<Group, Glide>(out, count, osc, sine);
    }
}

template <bool Glide>
void addAll(float* out, int count, const Oscillator* osc, int oscillators, bool useAvx2) {
    const float* sine = sineTable();
    int k = 0;
    for (; k + 4 <= oscillators; k += 4) addGroupFastest<4, Glide>(out, count, osc + k, sine, useAvx2);
    switch (oscillators - k) {
        case 3: addGroupFastest<3, Glide>(out, count, osc + k, sine, useAvx2); break;
        case 2: addGroupFastest<2, Glide>(out, count, osc + k, sine, useAvx2); break;
        case 1: addGroupFastest<1, Glide>(out, count, osc + k, sine, useAvx2); break;
        default: break;
    }
}

// Exponents of a finite non-zero double: of its lowest set bit, and of its
// leading bit (subnormals: -1023, above the true one).
int lowestBitExponent(double x) {
    const std::uint64_t bits = bitCast<std::uint64_t>(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0) return -1074 + std::countr_zero(fraction);
    return biased - 1075 + std::countr_zero(fraction | (std::uint64_t{1} << 52));
}

int leadingBitExponent(double x) { return static_cast<int>((bitCast<std::uint64_t>(x) >> 52) & 0x7ff) - 1023; }

// Chosen once per process; tests may turn it off.
bool avx2Kernel = cpuHasAvx2();

}  // namespace

void useAvx2OscillatorKernel(bool allowed) { avx2Kernel = allowed && cpuHasAvx2(); }

bool closedFormPhases(const Oscillator& osc, int count) {
    const double theta = osc.theta;
    const double increment = osc.increment;
    if (!std::isfinite(theta) || !std::isfinite(increment) || !std::isfinite(osc.chirp)) return false;
    // Every theta_0 + n * increment is a multiple of 2^lowest; such a value is
    // a double when its magnitude is below 2^(53 + lowest). reach bounds the
    // magnitudes: count * |increment| is exact (11 bits times 24), and the one
    // rounding of the sum cannot carry a value of 2^(53 + lowest) or more
    // below it (rounding is monotonic and powers of two are doubles).
    const double reach = std::fabs(theta) + count * std::fabs(increment);
    if (reach != 0.0) {
        int lowest = INT_MAX;
        if (theta != 0.0) lowest = lowestBitExponent(theta);
        if (increment != 0.0) lowest = std::min(lowest, lowestBitExponent(increment));
        if (leadingBitExponent(reach) >= 53 + lowest) return false;
    }
    // |phase| <= (reach + count^2 |chirp|) plus a few roundings: below 2^31.
    const double square = static_cast<double>(count) * count;
    return reach + square * std::fabs(static_cast<double>(osc.chirp)) < 0x1p30;
}

void addOscillators(float* out, int count, const Oscillator* osc, int oscillators, bool glide) {
    if (glide) {
        addAll<true>(out, count, osc, oscillators, avx2Kernel);
    } else {
        addAll<false>(out, count, osc, oscillators, avx2Kernel);
    }
}

void addOscillatorsInOrder(float* out, int count, const Oscillator* osc, int oscillators, bool glide) {
    const float* sine = sineTable();
    for (int k = 0; k < oscillators; ++k) {
        if (glide) {
            addGroup<1, true>(out, count, osc + k, sine);
        } else {
            addGroup<1, false>(out, count, osc + k, sine);
        }
    }
}

}  // namespace zorvik
