/*
 * Checks that eight F digits read as the signed value -1.
 */
#include "Utils.h"
#include "Errors.h"
#include <gtest/gtest.h>

TEST(HexToInt, ReadsHexDigits)
{
    EXPECT_EQ(HexToInt("FFFFFFFF"), -1);
}
