/*
 * Wraps calloc and free with a size header and process-wide atomic counters. An allocation first
 * claims its number, then gets its memory and is counted as live; release steps back to the header
 * to take off the same size.
 */
#include "platform/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace zorvik::platform {
namespace {

// Each block carries its size in front so that live bytes can be counted.
struct alignas(std::max_align_t) BlockHeader {
    std::size_t size;
};

std::atomic<long> g_live{0};
std::atomic<long> g_count{0};
std::atomic<long> g_failAt{0};  // allocation number that fails; 0 = none
std::atomic<std::size_t> g_liveBytes{0};

}  // namespace

bool claimAllocation() {
    // fetch_add returns the old value, so each call gets its own number even when threads race.
    const long n = g_count.fetch_add(1) + 1;
    const long failAt = g_failAt.load();
    return failAt == 0 || n != failAt;
}

void countBlock(std::size_t size) {
    g_live.fetch_add(1);
    g_liveBytes.fetch_add(size);
}

void uncountBlock(std::size_t size) {
    g_live.fetch_sub(1);
    g_liveBytes.fetch_sub(size);
}

void* allocZeroed(std::size_t size, const char* /*file*/, int /*line*/) {
    if (!claimAllocation()) return nullptr;
    if (size > static_cast<std::size_t>(-1) - sizeof(BlockHeader)) return nullptr;
    auto* header = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + size));
    if (header == nullptr) return nullptr;
    header->size = size;
    countBlock(size);
    return header + 1;
}

void release(void* block, const char* /*file*/, int /*line*/) {
    if (block == nullptr) return;
    auto* header = static_cast<BlockHeader*>(block) - 1;
    uncountBlock(header->size);
    std::free(header);
}

// Turns a relative count into an absolute number: after 7 allocations, n = 2 stores 9, so the 8th
// succeeds, the 9th fails and later ones succeed again.
void failAllocation(long n) { g_failAt.store(n == 0 ? 0 : g_count.load() + n); }
long liveBlocks() { return g_live.load(); }
long allocationCount() { return g_count.load(); }
std::size_t liveBytes() { return g_liveBytes.load(); }

}  // namespace zorvik::platform
