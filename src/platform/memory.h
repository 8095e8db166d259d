// The library's one allocator: zero-filled blocks, counted, with a test hook
// that makes the N-th allocation fail. The file and line arguments name the
// caller for diagnostics and have no effect on behaviour.
#pragma once

#include <cstddef>

namespace zorvik::platform {

void* allocZeroed(std::size_t size, const char* file, int line);
void release(void* block, const char* file, int line);

// For blocks that come from the operating system instead (the Windows global
// memory blocks): claimAllocation counts one allocation and is false when it
// is the one that must fail; countBlock and uncountBlock keep the live
// figures, so the tests see those blocks too.
bool claimAllocation();
void countBlock(std::size_t size);
void uncountBlock(std::size_t size);

// Test hooks (not exported from the shared library).
// Make the n-th allocation from now on fail (1 = the next one); 0 turns it off.
void failAllocation(long n);
// Blocks allocated and not yet released, in this process.
long liveBlocks();
// Allocations made so far, successful or not.
long allocationCount();
// Bytes in live blocks.
std::size_t liveBytes();

}  // namespace zorvik::platform

#define ZV_ALLOC(size) ::zorvik::platform::allocZeroed((size), __FILE__, __LINE__)
#define ZV_FREE(block) ::zorvik::platform::release((block), __FILE__, __LINE__)
