// The floating-point environment the library computes in, whatever the
// caller's: round to nearest, every exception masked, no flush-to-zero or
// denormals-are-zero, and x87 arithmetic at 64-bit precision. Callers of
// the DLL's era changed their thread's environment freely (truncating
// rounding for fast conversions, 24-bit x87 precision, unmasked exceptions
// in debug builds); decoding must give the same samples regardless.
//
// Every entry point opens a LibraryFpScope, and every call of application
// code from inside the library (notify, input and output routines, window
// procedures dispatched by the message loop) goes through callApplication,
// and every system call that may run some (callSystem: Windows runs the
// thread's hooks and cross-thread sent messages inside its window calls),
// so the caller's code always runs in its own environment, and finds it on
// return as it left it (including the sticky exception flags: those the
// library raises are not reported).
//
// Cost: reading the state is three stores; it is written only where it
// differs. Measured (bench/fp_environment_bench.cpp): 29 ns per entry and
// return for a caller in the default environment, 105 ns for one rounding
// toward zero (every control word written both ways), 30 ns per call out.
// Through the shared library, 31 ns per call of dcmpStatusText, 90 % of it
// the guard: stmxcsr and fnstsw are microcoded (about 5 ns each on the AMD
// EPYC measured) and each runs twice, on entry and return.
#pragma once

#include <cstdint>

#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
#define ZORVIK_FP_X86 1
#elif defined(__EMSCRIPTEN__) || defined(__wasm__)
#define ZORVIK_FP_FIXED 1  // WebAssembly: one rounding mode, no traps, no flush-to-zero
#else
#include <cfenv>
#endif

namespace zorvik::platform {

// The floating-point control and status state of the calling thread.
struct FpState {
#if defined(ZORVIK_FP_X86)
    std::uint32_t mxcsr;        // SSE: rounding, masks, FTZ/DAZ, sticky flags
    std::uint16_t x87Control;   // precision, rounding, masks
    std::uint16_t x87Status;    // sticky flags (bits 0-7) and busy (15)
#elif !defined(ZORVIK_FP_FIXED)
    std::fenv_t environment;
#endif
};

FpState currentFpState();
void setFpState(const FpState& state);

// The library's environment for the scope's lifetime, the caller's back at
// its end. Nested scopes (an export calling another) change nothing.
class LibraryFpScope {
public:
    LibraryFpScope();
    ~LibraryFpScope();
    LibraryFpScope(const LibraryFpScope&) = delete;
    LibraryFpScope& operator=(const LibraryFpScope&) = delete;

private:
    friend class CallerFpScope;
    bool entered_ = false;  // false when already inside the library
    FpState caller_{};      // the environment to give back
};

// Whose are the sticky flags raised inside a CallerFpScope: the
// application's own code (kept), or a system call's that may run
// application code (its hooks) but whose own arithmetic is done for the
// library (dropped, as the library's flags are).
enum class RaisedFlags { kept, dropped };

// The caller's environment for the scope's lifetime, inside a
// LibraryFpScope; what the application code leaves becomes the caller's
// environment from then on. Outside any LibraryFpScope it does nothing.
class CallerFpScope {
public:
    explicit CallerFpScope(RaisedFlags raised = RaisedFlags::kept);
    ~CallerFpScope();
    CallerFpScope(const CallerFpScope&) = delete;
    CallerFpScope& operator=(const CallerFpScope&) = delete;

private:
    LibraryFpScope* library_;
    [[maybe_unused]] RaisedFlags raised_;  // not read where the environment is fixed (WebAssembly)
#if !defined(ZORVIK_FP_X86) && !defined(ZORVIK_FP_FIXED)
    std::fexcept_t flags_{};  // the caller's flags before the scope
#endif
};

// routine(args...) in the caller's environment: every call of application
// code from inside the library goes through here.
template <typename Routine, typename... Args>
auto callApplication(Routine routine, Args... args) {
    const CallerFpScope caller;
    return routine(args...);
}

// routine() in the caller's environment, for a system call that may run
// application code (a window function that calls the thread's hooks).
template <typename Routine>
auto callSystem(Routine routine) {
    const CallerFpScope caller(RaisedFlags::dropped);
    return routine();
}

}  // namespace zorvik::platform
