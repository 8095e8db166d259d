// Movable global memory blocks, as the wave headers are kept in. Every block
// comes from the library's allocator, so tests see it among the live blocks.
// All calls may be made from any thread, one block at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorvik::platform {

using HGLOBAL = void*;

inline constexpr std::uint32_t GMEM_MOVEABLE = 0x0002;
inline constexpr std::uint32_t GMEM_ZEROINIT = 0x0040;
inline constexpr std::uint32_t GMEM_SHARE = 0x2000;

// A zero-filled block of size bytes; nullptr when memory runs out or the
// flags hold a bit other than the three above.
HGLOBAL GlobalAlloc(std::uint32_t flags, std::size_t size);
// The block's bytes (the lock count grows by one); nullptr for no block.
void* GlobalLock(HGLOBAL block);
// Returns true while the block is still locked after this call.
bool GlobalUnlock(HGLOBAL block);
// Releases the block; returns nullptr on success, the handle for no block.
HGLOBAL GlobalFree(HGLOBAL block);

}  // namespace zorvik::platform
