// The layout is proven at compile time (src/record/record_layout.cpp); this
// checks it again from a separate translation unit built as C++ by the tests,
// and reports the sizes of the target the tests run on.
#include <gtest/gtest.h>

#include <cstddef>

#include "zorvik/dcmp.h"

TEST(RecordLayout, SizesOfThisTarget) {
    if (sizeof(void*) == 4) {
        EXPECT_EQ(sizeof(DcmpParamBlock), 126u);
        EXPECT_EQ(DCMP_RECORD_SIZE_V1, 90u);
        EXPECT_EQ(offsetof(DcmpParamBlock, segment), 122u);
        EXPECT_EQ(sizeof(DcmpRoutineBlock), 18u);
    } else {
        EXPECT_EQ(sizeof(DcmpParamBlock), 150u);
        EXPECT_EQ(DCMP_RECORD_SIZE_V1, 110u);
    }
    EXPECT_EQ(DCMP_RECORD_SIZE, sizeof(DcmpParamBlock));
    EXPECT_EQ(sizeof(DcmpSegment), 24u);
}
