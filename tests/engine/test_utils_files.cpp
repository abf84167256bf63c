/*
 * Checks that a dot in a directory name starts no extension.
 */
#include "FileUtils.h"
#include <gtest/gtest.h>

TEST(ChangeExtension, ReplacesOnFileNameOnly)
{
    EXPECT_EQ(fileutils::changeExtension("a.b/c", ".lr"), "a.b/c.lr");
}
