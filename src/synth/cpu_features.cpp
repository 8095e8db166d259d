/*
 * Answers each processor query from a function-local static, whose initialiser runs on the first
 * call only, even when several threads arrive together.
 */
#include "synth/cpu_features.h"

namespace zorvik {

bool cpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool supported = [] {
        __builtin_cpu_init();  // callers may run before the run-time library's own start-up
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return supported;
#else
    return false;
#endif
}

bool cpuHasAvx512bw() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool supported = [] {
        __builtin_cpu_init();
        // Both must be present: BW extends F, and a processor may have F alone.
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
    }();
    return supported;
#else
    return false;
#endif
}

}  // namespace zorvik
