// Integer and decimal texts of the status display.
#include <gtest/gtest.h>

#include <climits>

#include "support/number_text.h"

namespace {

// Covers zero, a negative number and both ends of the 32-bit range, where INT32_MIN has no
// positive counterpart to negate into.
TEST(NumberText, IntToString)
{
    EXPECT_EQ("0", IntToString(0));
    EXPECT_EQ("-5", IntToString(-5));
    EXPECT_EQ("2147483647", IntToString(INT32_MAX));
    EXPECT_EQ("-2147483648", IntToString(INT32_MIN));
}

TEST(NumberText, RoundToDigits)
{
    // The digit count comes first, the value second.
    EXPECT_DOUBLE_EQ(12.3, RoundToDigits(1, 12.34));
    EXPECT_DOUBLE_EQ(8.0, RoundToDigits(0, 7.6));
    EXPECT_DOUBLE_EQ(384.0, RoundToDigits(1, 384.0));
    EXPECT_DOUBLE_EQ(0.0, RoundToDigits(1, 0.04));
}

TEST(NumberText, DoubleToText)
{
    // At most two decimals show, without trailing zeros: 2.999 rounds to 3.00 and reads 3. A
    // negative that rounds to zero keeps its sign.
    const struct {
        double value;
        const char* text;
    } cases[] = {{12.5, "12.5"}, {3.0, "3"},     {100.0, "100"},        {2.999, "3"},   {0.004, "0"},
                 {1.5, "1.5"},   {10.0, "10"},   {1234.567, "1234.57"}, {-0.001, "-0"}, {384.0, "384"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.text, DoubleToText(c.value)) << c.value;
}

} // namespace
