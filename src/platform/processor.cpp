#include "platform/processor.h"

#include <atomic>

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace zorvik::platform {
namespace {
std::atomic<std::uint32_t> g_override{0};
}

std::uint32_t processorFamily() {
    if (const auto forced = g_override.load(); forced != 0) return forced;
#if defined(_WIN32)
    // The system's own answer: 386, 486 or 586 on 32-bit x86; 64-bit x86
    // names its architecture instead (8664), which is Pentium-class.
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    if (info.dwProcessorType == PROCESSOR_AMD_X8664) return 586;
    if (info.dwProcessorType == PROCESSOR_INTEL_386 || info.dwProcessorType == PROCESSOR_INTEL_486 ||
        info.dwProcessorType == PROCESSOR_INTEL_PENTIUM)
        return info.dwProcessorType;
    return kUnknownProcessor;
#elif defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
    return 586;
#else
    return kUnknownProcessor;
#endif
}

void overrideProcessorFamily(std::uint32_t family) { g_override.store(family); }

}  // namespace zorvik::platform
