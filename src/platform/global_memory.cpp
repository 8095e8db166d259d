/*
 * Hands out blocks whose handle is the address of a tagged header, with the caller's bytes right
 * behind it. Locking, unlocking and freeing all go through blockOf, which turns down null and a
 * header without the tag.
 */
#include "platform/global_memory.h"

#include "platform/memory.h"

namespace zorvik::platform {
namespace {

constexpr std::uint32_t kBlockTag = 0x610b0c4bu;
constexpr std::uint32_t kKnownFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE;

// The handle points at this header; the caller's bytes follow it.
struct alignas(std::max_align_t) GlobalBlock {
    std::uint32_t tag;
    std::uint32_t lockCount;
};

GlobalBlock* blockOf(HGLOBAL handle) {
    auto* block = static_cast<GlobalBlock*>(handle);
    return block != nullptr && block->tag == kBlockTag ? block : nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(std::uint32_t flags, std::size_t size) {
    // Without the size limit, adding the header could wrap round and allocate far too little.
    if ((flags & ~kKnownFlags) != 0 || size > static_cast<std::size_t>(-1) - sizeof(GlobalBlock)) return nullptr;
    auto* block = static_cast<GlobalBlock*>(ZV_ALLOC(sizeof(GlobalBlock) + size));
    if (block == nullptr) return nullptr;
    block->tag = kBlockTag;
    return block;
}

void* GlobalLock(HGLOBAL handle) {
    GlobalBlock* block = blockOf(handle);
    if (block == nullptr) return nullptr;
    block->lockCount += 1;
    return block + 1;
}

bool GlobalUnlock(HGLOBAL handle) {
    GlobalBlock* block = blockOf(handle);
    if (block == nullptr || block->lockCount == 0) return false;
    block->lockCount -= 1;
    // After two locks the first unlock leaves 1 and returns true, the second leaves 0 and returns
    // false.
    return block->lockCount != 0;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    GlobalBlock* block = blockOf(handle);
    if (block == nullptr) return handle;
    block->tag = 0;
    ZV_FREE(block);
    return nullptr;
}

}  // namespace zorvik::platform
