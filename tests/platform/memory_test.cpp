/*
 * Exercises the counting allocator (zero fill, live count, freeing null, one chosen failure) and
 * then the override of the processor family.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/memory.h"
#include "platform/processor.h"

using namespace zorvik::platform;

TEST(Memory, BlocksAreZeroFilledAndCounted) {
    const long before = liveBlocks();
    auto* p = static_cast<std::uint8_t*>(ZV_ALLOC(1000));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(liveBlocks(), before + 1);
    ZV_FREE(p);
    EXPECT_EQ(liveBlocks(), before);
    ZV_FREE(nullptr);
    EXPECT_EQ(liveBlocks(), before);
}

TEST(Memory, TheChosenAllocationFailsOnce) {
    // Counting starts here: the second allocation yields null, and the third succeeds because the
    // failure is spent.
    failAllocation(2);
    void* first = ZV_ALLOC(8);
    void* second = ZV_ALLOC(8);
    void* third = ZV_ALLOC(8);
    failAllocation(0);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    ZV_FREE(first);
    ZV_FREE(third);
}

TEST(Processor, X86IsPentiumClassAndOverridesWork) {
#if defined(__i386__) || defined(__x86_64__)
    EXPECT_EQ(processorFamily(), 586u);
#endif
    overrideProcessorFamily(486);
    EXPECT_EQ(processorFamily(), 486u);
    // Zero removes the override, which would otherwise outlast this test.
    overrideProcessorFamily(0);
}
