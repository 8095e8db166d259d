/*
 * Switches the calling thread into a chosen floating-point environment and back, through the C
 * library's rounding mode and, on x86 with GNU-style assembly, the MXCSR and x87 control
 * registers. The constructor saves the current state, applies a case and reads back what took
 * effect; leave restores the saved state. Register-specific cases are listed under the same macro
 * as the code that applies them.
 */
#include "support/fp_environments.h"

namespace zorvik::test {
namespace {

#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
#define TEST_FP_X86 1
// The constructor ORs these values straight into the x87 word and, shifted left by 3, into MXCSR:
// 0x0C00 becomes 0x6000.
static_assert(FE_TOWARDZERO == 0x0C00 && FE_UPWARD == 0x0800 && FE_DOWNWARD == 0x0400, "the x87 rounding bits");
std::uint32_t readMxcsr() {
    std::uint32_t v;
    __asm__ volatile("stmxcsr %0" : "=m"(v));
    return v;
}
void writeMxcsr(std::uint32_t v) { __asm__ volatile("ldmxcsr %0" : : "m"(v)); }
std::uint16_t readX87() {
    std::uint16_t v;
    __asm__ volatile("fnstcw %0" : "=m"(v));
    return v;
}
void writeX87(std::uint16_t v) { __asm__ volatile("fldcw %0" : : "m"(v)); }
#endif

}  // namespace

FpControl readFpControl() {
    FpControl c;
    c.rounding = std::fegetround();
#ifdef TEST_FP_X86
    // Dropping the sticky flags lets two readings compare equal although arithmetic in between
    // raised some.
    c.mxcsr = readMxcsr() & ~0x3Fu;
    c.x87 = readX87();
#endif
    return c;
}

const std::vector<FpEnvironmentCase>& fpEnvironmentCases() {
    static const std::vector<FpEnvironmentCase> list = [] {
        std::vector<FpEnvironmentCase> l = {{"to nearest", FE_TONEAREST, false, false, 64}};
#ifdef FE_TOWARDZERO
        l.push_back({"toward zero", FE_TOWARDZERO, false, false, 64});
#endif
#ifdef FE_UPWARD
        l.push_back({"upward", FE_UPWARD, false, false, 64});
#endif
#ifdef FE_DOWNWARD
        l.push_back({"downward", FE_DOWNWARD, false, false, 64});
#endif
#ifdef TEST_FP_X86
        l.push_back({"FTZ and DAZ", FE_TONEAREST, true, false, 64});
        l.push_back({"exceptions unmasked", FE_TONEAREST, false, true, 64});
        l.push_back({"x87 at 24 bits", FE_TONEAREST, false, false, 24});
        l.push_back({"x87 at 53 bits", FE_TONEAREST, false, false, 53});
        l.push_back({"all at once", FE_TOWARDZERO, true, true, 24});
#endif
        return l;
    }();
    return list;
}

InFpEnvironment::InFpEnvironment(const FpEnvironmentCase& e) {
    saved_ = readFpControl();
    // Must precede the unmasking: a flag left pending in the x87 unit would trap at a later x87
    // instruction.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(e.rounding);
#ifdef TEST_FP_X86
    // The rounding bits written here too (the FE_ values are the x87 ones):
    // not every C library's fesetround sets MXCSR.
    std::uint32_t mxcsr = (readMxcsr() & ~0x6000u) | (static_cast<std::uint32_t>(e.rounding) << 3);
    if (e.flushToZero) mxcsr |= 0x8040u;  // FTZ, DAZ
    if (e.unmasked) mxcsr &= ~0x0680u;    // IM, ZM, OM
    writeMxcsr(mxcsr);
    auto x87 = static_cast<std::uint16_t>((readX87() & ~0x0C00u) | static_cast<std::uint32_t>(e.rounding));
    if (e.unmasked) x87 = static_cast<std::uint16_t>(x87 & ~0x000Du);  // IM, ZM, OM
    const std::uint16_t precision = e.x87Precision == 24 ? 0x0000u : e.x87Precision == 53 ? 0x0200u : 0x0300u;
    // For "all at once", a word of 0x037F becomes 0x0F7F, then 0x0F72 unmasked, then 0x0C72 at 24
    // bits.
    writeX87(static_cast<std::uint16_t>((x87 & ~0x0300u) | precision));
#endif
    set_ = readFpControl();
}

void InFpEnvironment::leave() {
    // After an early leave, the destructor's call must not overwrite an environment set since.
    if (left_) return;
    std::feclearexcept(FE_ALL_EXCEPT);
#ifdef TEST_FP_X86
    writeMxcsr(saved_.mxcsr);  // its flags are clear: FpControl holds none
    writeX87(saved_.x87);
#endif
    std::fesetround(saved_.rounding);
    left_ = true;
}

FpControl fpControlOf(const FpEnvironmentCase& e) {
    const InFpEnvironment in(e);
    // The result is copied before `in` is destroyed and restores the thread.
    return in.set();
}

}  // namespace zorvik::test
