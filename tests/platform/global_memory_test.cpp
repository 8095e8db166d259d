/*
 * Checks the GlobalAlloc family against the live block counter and the injected allocation
 * failure. Both tests compare liveBlocks() at the end with its value at the start.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/global_memory.h"
#include "platform/memory.h"

using namespace zorvik::platform;

TEST(GlobalMemory, BlocksAreZeroedLockableAndCounted) {
    const long before = liveBlocks();
    HGLOBAL block = GlobalAlloc(0x2042, 32);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(liveBlocks(), before + 1);
    auto* bytes = static_cast<std::uint8_t*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(bytes[i], 0);
    EXPECT_EQ(GlobalLock(block), bytes) << "the block does not move while locked";
    // Two GlobalLock calls came before, so this unlock leaves one lock and returns true; the next
    // reaches zero and returns false.
    EXPECT_TRUE(GlobalUnlock(block)) << "still locked once";
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_FALSE(GlobalUnlock(block)) << "not locked at all";
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(liveBlocks(), before);
}

TEST(GlobalMemory, RefusesUnknownFlagsNoMemoryAndNoBlock) {
    const long before = liveBlocks();
    EXPECT_EQ(GlobalAlloc(0x2042 | 0x0100, 32), nullptr);
    failAllocation(1);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 32), nullptr);
    // Disarms the switch so no pending failure reaches a later test.
    failAllocation(0);
    EXPECT_EQ(GlobalLock(nullptr), nullptr);
    EXPECT_FALSE(GlobalUnlock(nullptr));
    EXPECT_EQ(liveBlocks(), before);
}
