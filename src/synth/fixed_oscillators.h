// Builds of the fixed-point sweep oscillator (declared in fixed_harmonic.h).
// Where the processor has AVX2 or AVX-512, the library uses a build for it, chosen once
// per process; both give the same values. Tests can hold the sweep to the
// baseline build to compare the two.
#pragma once

namespace zorvik {

// True when this build and the processor offer the AVX2 sweep.
bool fixedSweepHasAvx2();
// True when they offer the AVX-512 sweep (F and BW; preferred over AVX2).
bool fixedSweepHasAvx512();
// While true, oscillateSweep runs the baseline build even where AVX2 is
// offered. For tests; not meant to be changed while a decode runs.
void forceBaselineFixedSweep(bool force);
// While true, the AVX-512 build is passed over (AVX2 or baseline run). Also for tests.
void forceFixedSweepWithoutAvx512(bool force);

}  // namespace zorvik
