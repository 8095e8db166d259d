// Floating-point environments a caller may put its thread in, set and read
// with the C library and the processor's own instructions (never with the
// library's code under test).
#pragma once

#include <cfenv>
#include <cstdint>
#include <vector>

namespace zorvik::test {

// The control state a caller can set (the sticky flags apart).
struct FpControl {
    int rounding = 0;         // fegetround()
    std::uint32_t mxcsr = 0;  // x86: MXCSR without its flags
    std::uint16_t x87 = 0;    // x86: the x87 control word
    bool operator==(const FpControl&) const = default;
};
FpControl readFpControl();

struct FpEnvironmentCase {
    const char* name;
    int rounding;
    bool flushToZero;  // MXCSR FTZ and DAZ
    bool unmasked;     // invalid, divide-by-zero and overflow trap (SSE and x87)
    int x87Precision;  // 24, 53 or 64 bits
};
// The default environment first, then every rounding mode, and on x86
// FTZ/DAZ, unmasked exceptions, x87 precision 24 and 53, and all at once.
const std::vector<FpEnvironmentCase>& fpEnvironmentCases();

// The thread in an environment for the object's lifetime (or until leave),
// with its flags cleared; the previous environment back afterwards. No
// assertion may run in between: with traps unmasked it could trap itself.
class InFpEnvironment {
public:
    explicit InFpEnvironment(const FpEnvironmentCase& e);
    ~InFpEnvironment() { leave(); }
    InFpEnvironment(const InFpEnvironment&) = delete;
    InFpEnvironment& operator=(const InFpEnvironment&) = delete;
    void leave();
    const FpControl& set() const { return set_; }

private:
    FpControl saved_;  // put back with the raw registers too: fesetenv of
                       // some C libraries (MinGW's) leaves MXCSR as it is
    FpControl set_;
    bool left_ = false;
};

// What InFpEnvironment(e).set() reads.
FpControl fpControlOf(const FpEnvironmentCase& e);

}  // namespace zorvik::test
