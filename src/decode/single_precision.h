// Rounding to single precision where a result must be exactly the float
// value: on x87 (32-bit x86) intermediate results otherwise keep extended
// precision, e.g. 1.0f / 0.2f stays just below 5 and truncates to 4.
#pragma once

namespace zorvik {

inline float roundedToFloat(float value) {
    volatile float stored = value;
    return stored;
}

}  // namespace zorvik
