#pragma once
// The check shared by the tests that load toolchain listings through the
// system's own source map: addresses that map back to a file and a line.

#include <SourceMap.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <ios>

namespace sourcepostest {

struct ExpectedSourcePos {
    qint32 address;
    const char* file;  // upper case: the end of the source path
    qint32 line;
};

// Stops at the first address that maps to no source position (wrap the call
// in ASSERT_NO_FATAL_FAILURE to stop the test there too).
inline void expectSourcePositions(std::initializer_list<ExpectedSourcePos> expected)
{
    for (const ExpectedSourcePos& e : expected) {
        const TPos* pos = FindSourcePos(e.address);
        ASSERT_NE(pos, nullptr) << std::hex << e.address;
        EXPECT_TRUE(pos->FileName.toUpper().endsWith(e.file)) << pos->FileName.toStdString();
        EXPECT_EQ(pos->Line, e.line) << std::hex << e.address;
    }
}

} // namespace sourcepostest
