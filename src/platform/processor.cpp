#include "platform/processor.h"

#include <atomic>

namespace zorvik::platform {
namespace {
std::atomic<std::uint32_t> g_override{0};
}

std::uint32_t processorFamily() {
    if (const auto forced = g_override.load(); forced != 0) return forced;
#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
    return 586;
#else
    return kUnknownProcessor;
#endif
}

void overrideProcessorFamily(std::uint32_t family) { g_override.store(family); }

}  // namespace zorvik::platform
