#include "platform/fp_environment.h"

namespace zorvik::platform {
namespace {

// The innermost library scope of this thread while library code runs; null
// in application code (outside the library or inside a call out).
thread_local LibraryFpScope* t_active = nullptr;

#if defined(ZORVIK_FP_X86)

constexpr std::uint32_t kMxcsrFlags = 0x003F;
constexpr std::uint32_t kLibraryMxcsr = 0x1F80;   // all masked, to nearest, FTZ and DAZ off
constexpr std::uint16_t kLibraryX87 = 0x037F;     // all masked, to nearest, 64-bit precision
constexpr std::uint16_t kX87Flags = 0x80FF;       // exception flags, summary and busy bits

// Through asm rather than intrinsics: a 32-bit translation unit may be
// built without SSE enabled, and the x87 words have no intrinsics.
std::uint32_t readMxcsr() {
    std::uint32_t value;
    __asm__ volatile("stmxcsr %0" : "=m"(value));
    return value;
}
void writeMxcsr(std::uint32_t value) { __asm__ volatile("ldmxcsr %0" : : "m"(value)); }
std::uint16_t readX87Control() {
    std::uint16_t value;
    __asm__ volatile("fnstcw %0" : "=m"(value));
    return value;
}
std::uint16_t readX87Status() {
    std::uint16_t value;
    __asm__ volatile("fnstsw %0" : "=m"(value));
    return value;
}
void writeX87Control(std::uint16_t value) { __asm__ volatile("fldcw %0" : : "m"(value)); }

// The status flags can only be loaded with the whole x87 environment (the
// 28-byte form: control, status and tag words first). Everything here runs
// inside calls from other translation units, where the ABI leaves the
// register stack empty, so the tag word saved is the one to restore.
struct X87Environment {
    std::uint16_t control, unused0, status, unused1, tag, unused2;
    std::uint32_t pointers[4];
};
void writeX87(std::uint16_t control, std::uint16_t status) {
    X87Environment environment;
    __asm__ volatile("fnstenv %0" : "=m"(environment));
    environment.control = control;
    environment.status = static_cast<std::uint16_t>((environment.status & ~kX87Flags) | (status & kX87Flags));
    __asm__ volatile("fldenv %0" : : "m"(environment));
}

void enterLibrary(const FpState& now) {
    if ((now.mxcsr & ~kMxcsrFlags) != kLibraryMxcsr) writeMxcsr(kLibraryMxcsr | (now.mxcsr & kMxcsrFlags));
    if (now.x87Control != kLibraryX87) writeX87Control(kLibraryX87);
}

#elif defined(ZORVIK_FP_FIXED)

void enterLibrary(const FpState&) {}

#else

void enterLibrary(const FpState&) { std::fesetenv(FE_DFL_ENV); }

#endif

}  // namespace

#if defined(ZORVIK_FP_X86)

FpState currentFpState() { return FpState{readMxcsr(), readX87Control(), readX87Status()}; }

void setFpState(const FpState& state) {
    const FpState now = currentFpState();
    if (now.mxcsr != state.mxcsr) writeMxcsr(state.mxcsr);
    if (((now.x87Status ^ state.x87Status) & kX87Flags) != 0) {
        writeX87(state.x87Control, state.x87Status);
    } else if (now.x87Control != state.x87Control) {
        writeX87Control(state.x87Control);
    }
}

#elif defined(ZORVIK_FP_FIXED)

FpState currentFpState() { return FpState{}; }
void setFpState(const FpState&) {}

#else

FpState currentFpState() {
    FpState state;
    std::fegetenv(&state.environment);
    return state;
}
void setFpState(const FpState& state) { std::fesetenv(&state.environment); }

#endif

LibraryFpScope::LibraryFpScope() {
    if (t_active != nullptr) return;
    entered_ = true;
    caller_ = currentFpState();
    enterLibrary(caller_);
    t_active = this;
}

LibraryFpScope::~LibraryFpScope() {
    if (!entered_) return;
    t_active = nullptr;
    setFpState(caller_);
}

CallerFpScope::CallerFpScope(RaisedFlags raised) : library_(t_active), raised_(raised) {
    if (library_ == nullptr) return;
    t_active = nullptr;
    setFpState(library_->caller_);
#if !defined(ZORVIK_FP_X86) && !defined(ZORVIK_FP_FIXED)
    if (raised_ == RaisedFlags::dropped) std::fegetexceptflag(&flags_, FE_ALL_EXCEPT);
#endif
}

CallerFpScope::~CallerFpScope() {
    if (library_ == nullptr) return;
#if !defined(ZORVIK_FP_X86) && !defined(ZORVIK_FP_FIXED)
    if (raised_ == RaisedFlags::dropped) std::fesetexceptflag(&flags_, FE_ALL_EXCEPT);
#endif
    FpState now = currentFpState();
#if defined(ZORVIK_FP_X86)
    // The flags of before: the library scope's end puts them back.
    if (raised_ == RaisedFlags::dropped) {
        now.mxcsr = (now.mxcsr & ~kMxcsrFlags) | (library_->caller_.mxcsr & kMxcsrFlags);
        now.x87Status = static_cast<std::uint16_t>((now.x87Status & ~kX87Flags) | (library_->caller_.x87Status & kX87Flags));
    }
#endif
    library_->caller_ = now;
    enterLibrary(library_->caller_);
    t_active = library_;
}

}  // namespace zorvik::platform
