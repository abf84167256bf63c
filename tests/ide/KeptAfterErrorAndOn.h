#pragma once
// Lines of the one-line evaluator showing that the calculator keeps what it
// holds, the same on either emulator: a library stored in port 0, home and
// the stack stay after a line that fails and after ON stops a line that runs
// for ever (every line makes temporary objects), and a purge leaves what
// level 1 reads.

#include "../outside/rom/FirmwareEntries.h"

#include "UDebugger.h"
#include "Utils.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

inline void CheckTheCalculatorKeepsWhatItHolds(const std::function<QString(const QString&)>& evaluate,
                                               const std::function<void()>& pressOnAndWaitIdle)
{
    QTemporaryDir scratch;
    const QString library = scratch.filePath(QStringLiteral("lib291.VX"));
    SaveStringToFile("VXVX28-C" + HexNibblesToBytes(QByteArray::fromStdString(firmware_test::tinyLibraryNibbles(291, 7))),
                     library);
    Debugger->LoadObject(library);
    EXPECT_EQ(evaluate(QStringLiteral("% 0 xSTO ZERO")), "--> # 00000") << "ZERO is zero";
    EXPECT_EQ(evaluate(QStringLiteral("# 3 IDNT H STO # 1 # 2")), "--> # 00002");
    const qint32 homeEnd = Debugger->ReadAddress(0x80716);

    // The failing line leaves no string: the evaluator says so.
    EXPECT_TRUE(evaluate(QStringLiteral("# 5 #1+ :0:% 999 xPURGE")).startsWith(QStringLiteral("--> no result")));
    EXPECT_EQ(evaluate(QStringLiteral("ROMPTR 291 0")), "--> # 00007") << "the library is still in port 0";
    EXPECT_EQ(evaluate(QStringLiteral("DEPTH")), "--> # 00006") << "ZERO's text, # 1, # 2's text, # 6, the tag, # 7's text";

    EXPECT_TRUE(evaluate(QStringLiteral("# 4 #1+ BEGIN AGAIN")).startsWith(QStringLiteral("--> ")));
    pressOnAndWaitIdle();
    EXPECT_EQ(evaluate(QStringLiteral("DEPTH")), "--> # 00008") << "# 5 and DEPTH's text joined";
    EXPECT_EQ(Debugger->ReadAddress(0x80716), homeEnd) << "home";

    // The purged library's object stays what level 1 reads (a copy).
    EXPECT_EQ(evaluate(QStringLiteral("ROMPTR 291 0 :0:% 291 xPURGE")), "--> # 00007");
    EXPECT_EQ(evaluate(QStringLiteral("ROMPTR 291 0")), "--> ROMPTR 291 0") << "the library is gone";
}
