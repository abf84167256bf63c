// The CPU and memory windows' plain rules: the instruction list, change marks,
// the return-stack rows, the "Cmp" report, instruction-list addresses and the
// CPU address of a bank-tagged symbol.

#include "CpuCompare.h"
#include "FRamView.h"
#include "emuDebugForm.h"

#include <gtest/gtest.h>

namespace {

// Memory of NOPs... every address holds the nibbles of "P= n" (2n): a short,
// known instruction.
QByteArray readNibbles(uint32_t, int count)
{
    QByteArray nibbles(count, '\0');
    nibbles[0] = 2;
    nibbles[1] = 5;
    return nibbles;
}

TInstructionHistory historyEndingAt(int32_t newest)
{
    TInstructionHistory history{};
    for (int i = 0; i < InstructionHistorySize; ++i)
        history[static_cast<size_t>(i)] = 0x100 + 2 * i;
    history[InstructionHistorySize - 1] = newest;
    return history;
}

TEST(CpuWindowInstructionList, PcFirstThenNewestToOldest)
{
    const QStringList withPc = CpuWindow::InstructionLines(historyEndingAt(0x4000), 0x4000, readNibbles);
    ASSERT_EQ(withPc.size(), 256);  // the newest is PC itself: not listed twice
    EXPECT_TRUE(withPc[0].startsWith(QStringLiteral("04000 "))) << withPc[0].toStdString();
    EXPECT_TRUE(withPc[1].startsWith(QStringLiteral("002FC ")));  // History[254]
    EXPECT_TRUE(withPc[255].startsWith(QStringLiteral("00100 ")));

    const QStringList without = CpuWindow::InstructionLines(historyEndingAt(0x3FF0), 0x4000, readNibbles);
    ASSERT_EQ(without.size(), 257);
    EXPECT_TRUE(without[0].startsWith(QStringLiteral("04000 ")));
    EXPECT_TRUE(without[1].startsWith(QStringLiteral("03FF0 ")));
    EXPECT_TRUE(without[256].startsWith(QStringLiteral("00100 ")));
    // Each line: five hex digits, a blank, the disassembly.
    EXPECT_GT(without[0].size(), 6);
    EXPECT_EQ(without[0].mid(6), without[1].mid(6));
}

TEST(CpuWindowMarks, FirstRefreshMarksNonZeroAndUnchangedMarksNone)
{
    const TCpuRegisterBlock zero;
    TCpuRegisterBlock regs;
    regs.A = 5;
    regs.R4 = 1ull << 63;
    regs.D1 = 0x80000;
    regs.PC = 0x1234;  // never marked
    regs.P = 3;
    const auto first = CpuWindow::ChangedRegisters(zero, regs);
    std::array<bool, CpuWindow::MarkCount> expected{};
    expected[CpuWindow::MarkA] = expected[CpuWindow::MarkR4] = expected[CpuWindow::MarkD1] = true;
    EXPECT_EQ(first, expected);
    EXPECT_EQ(CpuWindow::ChangedRegisters(regs, regs), (std::array<bool, CpuWindow::MarkCount>{}));
    TCpuRegisterBlock high = regs;
    high.B = 1ull << 60;  // 64-bit comparison
    EXPECT_TRUE(CpuWindow::ChangedRegisters(regs, high)[CpuWindow::MarkB]);
}

TEST(CpuWindowRstk, RowsMapBothWays)
{
    const int indexOfRow[] = {0, 6, 5, 4, 3, 2, 1, 0, 7};
    for (int row = 1; row <= 8; ++row) {
        EXPECT_EQ(CpuWindow::RstkIndexOfRow(row), indexOfRow[row]) << row;
        EXPECT_EQ(CpuWindow::RowOfRstkIndex(indexOfRow[row]), row) << row;
    }
}

TEST(CpuCompare, ReportsChangedRegistersThenTicks)
{
    TCpuRegisterBlock snapshot;
    snapshot.Cycles = 1000;
    EXPECT_EQ(CpuCompareLines(snapshot, snapshot), QStringList{QStringLiteral("Ticks 0")});

    TCpuRegisterBlock now = snapshot;
    now.Cycles = 1234;
    now.V2 = 3;
    now.D0 = 0x80005;
    now.PC = 0x123456;
    now.A = 0xABC;
    now.R2 = ~0ull;
    now.P = 15;
    now.RSTK[0] = 0x4A000;
    now.RSTK[7] = 0xFFFFFFFF;
    now.ST[3] = 1;  // flags are not compared
    now.Carry = 1;
    EXPECT_EQ(CpuCompareLines(snapshot, now), (QStringList{
        QStringLiteral("RomV2    00000 00003"),
        QStringLiteral("d0       00000 80005"),
        QStringLiteral("pc       00000 123456"),
        QStringLiteral("A        0000000000000000 0000000000000ABC"),
        QStringLiteral("R2       0000000000000000 FFFFFFFFFFFFFFFF"),
        QStringLiteral("P        00000 0000F"),
        QStringLiteral("rstk[0]  00000 4A000"),
        QStringLiteral("rstk[7]  00000 FFFFFFFF"),
        QStringLiteral("Ticks 234"),
    }));
}

TEST(CpuWindowGoto, LineAddressThroughTheBanks)
{
    auto logical = [](int32_t address) { return address < 0x40000 ? 0x100000 + address : address; };
    EXPECT_EQ(CpuWindow::GotoTextOfLine(QStringLiteral("0497C SHUTDN"), logical), QStringLiteral("$10497C"));
    EXPECT_EQ(CpuWindow::GotoTextOfLine(QStringLiteral("80100 A=0 A"), logical), QStringLiteral("$80100"));
    EXPECT_EQ(CpuWindow::GotoTextOfLine(QStringLiteral("00012 P= 5"), [](int32_t a) { return a; }), QStringLiteral("$00012"));
    EXPECT_EQ(CpuWindow::GotoTextOfLine(QStringLiteral("xyz"), logical), QString());
}

TEST(CpuWindowStateNote, RunningAndAsleepInShutdn)
{
    // Memory: SHUTDN (807) at 00100, so a sleeping CPU stands at 00103.
    const auto memory = [](uint32_t address, int count) {
        QByteArray nibbles;
        for (int i = 0; i < count; ++i) {
            const uint32_t a = address + uint32_t(i);
            nibbles.append(char(a == 0x100 ? 8 : a == 0x102 ? 7 : 0));
        }
        return nibbles;
    };
    struct Case {
        bool emulator, stopped;
        uint32_t pc;
        const char* contains;  // empty: no note
    };
    for (const Case& c : {Case{false, false, 0x103, ""}, Case{true, false, 0x103, "not stopped"},
                          Case{true, true, 0x103, "SHUTDN"}, Case{true, true, 0x105, ""},
                          Case{true, true, 0x100, ""}}) {
        const QString note = CpuWindow::StateNote(c.emulator, c.stopped, c.pc, memory);
        if (*c.contains)
            EXPECT_TRUE(note.contains(QLatin1String(c.contains))) << note.toStdString();
        else
            EXPECT_TRUE(note.isEmpty()) << note.toStdString();
    }
}

} // namespace
