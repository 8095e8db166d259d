// The global memory functions of Windows. Each block is counted with the
// library's own, and the allocation-failure hook reaches it, so the tests
// of the wave headers work as they do with the stand-in.
#include "platform/global_memory.h"

#include <windows.h>

#include "platform/memory.h"

namespace zorvik::platform {
namespace {
constexpr std::uint32_t kKnownFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE;
}

HGLOBAL GlobalAlloc(std::uint32_t flags, std::size_t size) {
    // Flags beyond the three are refused as the stand-in does, so both
    // builds answer the same request the same way.
    if ((flags & ~kKnownFlags) != 0 || !claimAllocation()) return nullptr;
    HGLOBAL block = ::GlobalAlloc(flags, size);
    if (block != nullptr) countBlock(::GlobalSize(block));
    return block;
}

void* GlobalLock(HGLOBAL block) { return block == nullptr ? nullptr : ::GlobalLock(block); }

bool GlobalUnlock(HGLOBAL block) { return block != nullptr && ::GlobalUnlock(block) != FALSE; }

HGLOBAL GlobalFree(HGLOBAL block) {
    if (block == nullptr) return block;
    const std::size_t size = ::GlobalSize(block);
    HGLOBAL left = ::GlobalFree(block);
    if (left == nullptr) uncountBlock(size);
    return left;
}

}  // namespace zorvik::platform
