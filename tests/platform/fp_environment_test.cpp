// The calls out of the library: application code and system calls run in
// the caller's environment and what they set stays the caller's; the flags
// application code raises are the caller's to see, those of a system call
// are not (its arithmetic is done for the library).
#include <gtest/gtest.h>

#include <cfenv>

#include "platform/fp_environment.h"

namespace {

using zorvik::platform::callApplication;
using zorvik::platform::callSystem;
using zorvik::platform::LibraryFpScope;

volatile double g_three = 3.0;

// Raises inexact, and leaves the thread rounding toward zero.
[[maybe_unused]] int inexactAndTruncating() {  // unused where the rounding mode is fixed
    volatile double third = 1.0 / g_three;
    static_cast<void>(third);
#ifdef FE_TOWARDZERO
    std::fesetround(FE_TOWARDZERO);
#endif
    return 0;
}

struct CallOut {
    const char* name;
    bool system;
    bool flagKept;
};

TEST(FpCallOut, ControlModesStayTheCallersAndOnlyTheApplicationsFlagsAreReported) {
#if !defined(FE_TOWARDZERO) || !defined(FE_INEXACT)
    GTEST_SKIP() << "one rounding mode or no inexact flag";
#else
    for (const CallOut c : {CallOut{"application", false, true}, CallOut{"system", true, false}}) {
        SCOPED_TRACE(c.name);
        std::feclearexcept(FE_ALL_EXCEPT);
        int rounding = 0;
        {
            const LibraryFpScope fp;
            if (c.system) {
                callSystem([] { return inexactAndTruncating(); });
            } else {
                callApplication(inexactAndTruncating);
            }
            rounding = std::fegetround();  // the library's own again
        }
        const int after = std::fegetround();
        const bool inexact = std::fetestexcept(FE_INEXACT) != 0;
        std::fesetround(FE_TONEAREST);
        std::feclearexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(rounding, FE_TONEAREST);
        EXPECT_EQ(after, FE_TOWARDZERO);
        EXPECT_EQ(inexact, c.flagKept);
    }
#endif
}

}  // namespace
