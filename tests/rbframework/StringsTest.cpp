/*
 * Checks the string and number helpers against tables of inputs and expected results: one-based
 * search and slicing, parsing of a leading number including values beyond the double range,
 * saturating conversion to 32-bit integers, field splitting, case-blind equality, colour packing
 * and wrapping addition. The tests share no state, and each table loop streams the row's input
 * with any failure so the failing row can be found.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rbframework/Strings.h"

using namespace rb;

// Each row gives a start, a text, the sought string and the expected position, where 0 means not
// found. On "abc" an empty sought string at start 4 matches just past the end and gives 4, but
// start 5 lies beyond that and gives 0.
TEST(Strings, InStrIsOneBasedAndIgnoresCase) {
    struct Case {
        int start;
        const char* s;
        const char* find;
        int expected;
    } cases[] = {
        {0, "<Free>Yes</Free>", "<Free>", 1},   // start 0 searches from the beginning
        {1, "<Free>Yes</Free>", "</Free>", 10},
        {7, "<Free>Yes</Free>", "</free>", 10}, // letter case is ignored
        {11, "<Free>Yes</Free>", "</Free>", 0}, // not at or after the start
        {0, "abc", "x", 0},
        {-5, "abc", "c", 3},
        {4, "abc", "", 4},
        {5, "abc", "", 0},
        {0, "", "a", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(InStr(c.start, c.s, c.find), c.expected) << c.s << " / " << c.find;
}

TEST(Strings, MidTakesOneBasedRangesAndNeverFails) {
    EXPECT_EQ(Mid("Hello", 2, 3), "ell");
    EXPECT_EQ(Mid("Hello", 1, 0), "");
    EXPECT_EQ(Mid("Hello", 1, -4), "");
    EXPECT_EQ(Mid("Hello", 6, 2), "");      // start beyond the end
    EXPECT_EQ(Mid("Hello", 4, 100), "lo");  // over-long
    EXPECT_EQ(Mid("Hello", 0, 2), "He");    // start below 1 counts from 1
    EXPECT_EQ(Mid("Hello", 3), "llo");
}

// Only a leading decimal number counts. "3.5.1" stops at the second dot, "1e" drops the bare
// exponent and gives 1, and the words NaN and inf give 0, yet an exponent past the double range,
// as in 1e999, still gives infinity.
TEST(Strings, ValReadsTheLeadingNumber) {
    struct Case {
        const char* s;
        double expected;
    } cases[] = {
        {"  12abc", 12}, {"", 0}, {"-120", -120}, {"1e30", 1e30}, {"abc", 0}, {"NaN", 0}, {"inf", 0},
        {"3.5.1", 3.5},  {"+7", 7}, {"1e", 1},   {"-", 0},        {".5", 0.5}, {"01", 1}, {" \t42", 42},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.s), c.expected) << '"' << c.s << '"';
    EXPECT_TRUE(std::isinf(Val("1e999")));
}

// The 400 zeros put the digits beyond what a double holds. The expected values show the exponent
// is combined with the digits' position before the range is judged: 0.{400 zeros}1e420 is 1e-401
// times 1e420, which is 1e19.
TEST(Strings, ValOfNumbersBeyondTheDoubleRangeGivesZeroOrInfinity) {
    const std::string zeros(400, '0');
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string s;
        double expected;
    } cases[] = {
        {"0." + zeros + "1", 0},       {"-0." + zeros + "1", 0},   {"0." + zeros + "1e-5", 0},
        {"1e-400", 0},                 {"123e-999", 0},            {"0.0e99999999999999999999", 0},
        {"1" + zeros, inf},            {"-1" + zeros, -inf},       {"0." + zeros + "1e999", inf},
        {"0.00001e-99999999999999", 0}, {"9e99999999999999999", inf}, {"0." + zeros + "1e420", 1e19},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.s), c.expected) << '"' << c.s.substr(0, 20) << "...\"";
    EXPECT_EQ(ToInt32(Val("0." + zeros + "1")), 0);
}

// The fraction is dropped toward zero, results are clamped to the int32 range and NaN becomes 0,
// so 99999999999, being above 2147483647, gives the maximum.
TEST(Strings, RealToInt32TruncatesAndSaturates) {
    EXPECT_EQ(ToInt32(2.9), 2);
    EXPECT_EQ(ToInt32(-2.9), -2);
    EXPECT_EQ(ToInt32(1e30), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(ToInt32(-1e30), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(ToInt32(std::nan("")), 0);
    EXPECT_EQ(ToInt32(Val("99999999999")), std::numeric_limits<std::int32_t>::max());
}

TEST(Strings, StrNthFieldEqualityAndColours) {
    EXPECT_EQ(Str(-120), "-120");
    EXPECT_EQ(Str(std::numeric_limits<std::int32_t>::min()), "-2147483648");
    EXPECT_EQ(NthField("1.3.1.7", ".", 2), "3");
    // Fields count from 1, so field 3 of a two-field string and field 0 both give an empty string.
    EXPECT_EQ(NthField("1.3", ".", 3), "");
    EXPECT_EQ(NthField("1.3", ".", 0), "");
    EXPECT_TRUE(StrEquals("Circle", "circle"));
    EXPECT_FALSE(StrEquals("Circle", "Circles"));
    EXPECT_TRUE(StrEquals("", ""));
    // Red goes in the high byte: 200 is 0xC8, which gives 0xC80000.
    EXPECT_EQ(RGB(200, 0, 0), 0xC80000);
    EXPECT_EQ(RGB(230, 230, 230), 0xE6E6E6);
    EXPECT_FLOAT_EQ(static_cast<float>(ACos(0.0) * 2.0), 3.14159274f);
    // Addition wraps as two's complement, so the maximum plus 1 gives the minimum.
    EXPECT_EQ(Add32(std::numeric_limits<std::int32_t>::max(), 1), std::numeric_limits<std::int32_t>::min());
}
