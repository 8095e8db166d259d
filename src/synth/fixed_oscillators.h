// Builds of the fixed-point sweep oscillator (declared in fixed_harmonic.h).
// Where the processor has AVX2, the library uses a build for it, chosen once
// per process; both give the same values. Tests can hold the sweep to the
// baseline build to compare the two.
#pragma once

namespace zorvik {

// True when this build and the processor offer the AVX2 sweep.
bool fixedSweepHasAvx2();
// While true, oscillateSweep runs the baseline build even where AVX2 is
// offered. For tests; not meant to be changed while a decode runs.
void forceBaselineFixedSweep(bool force);

}  // namespace zorvik
