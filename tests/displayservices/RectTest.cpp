/*
 * Tests SetRect, which keeps only the low 16 bits of each value it stores, and SectRect, which
 * reports whether two rectangles overlap and writes their intersection or all zeros.
 */
#include <gtest/gtest.h>

#include "displayservices/Rect.h"

namespace {

using ds::Rect;

TEST(Rect, SetRectCutsEachValueToSixteenBits) {
    Rect r;
    // Each value wraps as a signed 16-bit number: 40000 becomes -25536, -40000 becomes 25536,
    // 32768 becomes -32768 and 65543 becomes 7.
    ds::SetRect(r, 40000, -40000, 32768, 65536 + 7);
    EXPECT_EQ(r.left, 40000 - 65536);
    EXPECT_EQ(r.top, -40000 + 65536);
    EXPECT_EQ(r.right, -32768);
    EXPECT_EQ(r.bottom, 7);
}

// One SectRect case: the two inputs, whether they meet, and the rectangle expected in the output.
struct SectCase {
    Rect a, b;
    bool meets;
    Rect expected;
};

class SectRectTest : public ::testing::TestWithParam<SectCase> {};

TEST_P(SectRectTest, StoresTheIntersectionOrZeros) {
    const SectCase& c = GetParam();
    // Out starts non-zero, so a case that does not meet shows that zeros are written.
    Rect out{1, 2, 3, 4};
    EXPECT_EQ(ds::SectRect(c.a, c.b, out), c.meets);
    EXPECT_EQ(out, c.expected);
}

// Rectangles are top, left, bottom, right.
INSTANTIATE_TEST_SUITE_P(Cases, SectRectTest,
                         ::testing::Values(SectCase{{0, 0, 10, 10}, {5, 5, 20, 20}, true, {5, 5, 10, 10}},
                                           SectCase{{0, 0, 10, 10}, {0, 10, 10, 20}, false, {0, 0, 0, 0}},
                                           SectCase{{-20, -20, -10, -10}, {-15, -30, 0, -12}, true,
                                                    {-15, -20, -10, -12}},
                                           // An empty (inverted) rectangle meets nothing, even inside another.
                                           SectCase{{5, 5, 4, 6}, {0, 0, 10, 10}, false, {0, 0, 0, 0}},
                                           SectCase{{0, 0, 10, 10}, {2, 2, 2, 8}, false, {0, 0, 0, 0}}));

}  // namespace
