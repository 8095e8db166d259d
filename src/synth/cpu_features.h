// What the processor offers beyond the baseline the library is built for.
// Stages with a second build for AVX2 (or AVX-512) ask once per process.
#pragma once

namespace zorvik {

// False on processors other than x86. Asked once; later calls are cheap.
bool cpuHasAvx2();
// AVX-512 with its 16-bit instructions (F and BW), likewise.
bool cpuHasAvx512bw();

}  // namespace zorvik
