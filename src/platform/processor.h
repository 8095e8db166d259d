// The processor family, as the operating system would name it: 386, 486 or
// 586 (Pentium-class). Every x86 and x86-64 processor this code can run on is
// Pentium-class or later; other architectures report a value that matches no
// family.
#pragma once

#include <cstdint>

namespace zorvik::platform {

inline constexpr std::uint32_t kUnknownProcessor = 0;

std::uint32_t processorFamily();

// Test hook: report this family instead of the real one; 0 restores it.
void overrideProcessorFamily(std::uint32_t family);

}  // namespace zorvik::platform
