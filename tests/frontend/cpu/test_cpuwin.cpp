// The CPU and memory windows' plain rules: the instruction list, change marks,
// the return-stack rows, the "Cmp" report, instruction-list addresses and the
// CPU address of a bank-tagged symbol.

#include "CpuCompare.h"
#include "FRamView.h"
#include "Desasm.h"
#include "Utils.h"
#include "emuDebugForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Memory of NOPs... every address holds the nibbles of "P= n" (2n): a short,
// known instruction.
void readNibbles(uint8_t* buffer, uint32_t, int count)
{
    std::fill(buffer, buffer + count, 0);
    buffer[0] = 2;
    buffer[1] = 5;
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

// The whole address space, with instructions written where the rows look;
// reads and writes wrap at the top of memory.
struct Memory {
    std::vector<uint8_t> nibbles = std::vector<uint8_t>(0x100000, 0);
    std::set<uint32_t> unreadable;   // reads from here leave the buffer as it is

    void Put(uint32_t address, const std::string& hex)
    {
        for (char c : hex)
            nibbles[address++ & 0xFFFFF] = static_cast<uint8_t>(std::stoi(std::string(1, c), nullptr, 16));
    }
    CpuWindow::NibbleReader Reader() const
    {
        return [this](uint8_t* buffer, uint32_t address, int count) {
            if (unreadable.count(address))
                return;
            for (int i = 0; i < count; ++i)
                buffer[i] = nibbles[(address + static_cast<uint32_t>(i)) & 0xFFFFF];
        };
    }
    // A row as the window built it before it decoded into one reused buffer:
    // the address in five hex digits, a blank, the instruction's own text.
    QString RowByText(uint32_t address) const
    {
        QByteArray run(22, '\0');
        if (!unreadable.count(address))
            for (int i = 0; i < 22; ++i)
                run[i] = static_cast<char>(nibbles[(address + static_cast<uint32_t>(i)) & 0xFFFFF]);
        uint32_t next = address;
        return QString::fromLatin1(IntToHexN(5, address) + ' ' +
                                   DesasmInstr(std::span(reinterpret_cast<const uint8_t*>(run.constData()), 22), next));
    }
};

TEST(CpuWindowInstructionList, RowsShowAddressBlankAndTheInstruction)
{
    struct Row {
        uint32_t address;
        const char* nibbles;
        const char* row;
    } rows[] = {
        {0x1A2AD, "450", "1A2AD GOC .1A2B3"},
        {0x2A2AA, "97860", "2A2AA ?A=0.W -> .2A2B3"},
        {0x10000, "6321", "10000 GOTO 10124"},
        {0x00010, "7FFF", "00010 GOSUB 00013"},
        {0x00100, "6008", "00100 GOTO FF901"},
        {0x00005, "57F", "00005 GONC .FFFFD"},
        {0x00200, "8D12345", "00200 GOVLNG 54321"},
        {0x00300, "8A800", "00300 ?A=0.A RTY"},
        // near the top of memory: targets wrap, and the last instruction runs
        // over the wrap itself
        {0xFFFF0, "8A0F7", "FFFF0 ?B=A.A -> .00072"},
        {0xFFFF5, "8EFFF7", "FFFF5 GOSUBL 07FFA"},
        {0xFFFFE, "8C1000", "FFFFE GOTOL 00001"},
        {0x80000, "3F0123456789ABCDEF", "80000 LC FEDCBA9876543210"},
        // the longest row, then opcodes without a mnemonic: a blank ends the row
        {0x20000, "808BF21", "20000 ?CBIT=1.15 -> .20017"},
        {0x30000, "80817", "30000 "},
        {0x30010, "81A73A", "30010 "},
        {0x30020, "81B0", "30020 "},
        // memory that cannot be read shows as zeros, never as the nibbles of
        // the row decoded before it (the LA just newer)
        {0x60000, "8D12345", "60000 RTNSXM"},
        {0x40000, "8082F0123456789ABCDEF", "40000 LA FEDCBA9876543210"},
        {0x50000, "E4", "50000 A+1.A"},
    };
    Memory memory;
    TInstructionHistory history{};
    // Oldest first; the unused entries repeat the first row.
    const int count = static_cast<int>(std::size(rows));
    for (int i = 0; i < count; ++i) {
        memory.Put(rows[i].address, rows[i].nibbles);
        history[static_cast<size_t>(InstructionHistorySize - count + i)] = static_cast<int32_t>(rows[i].address);
    }
    for (int i = 0; i < InstructionHistorySize - count; ++i)
        history[static_cast<size_t>(i)] = static_cast<int32_t>(rows[0].address);
    memory.unreadable.insert(0x60000);
    const uint32_t pc = 0x70000;
    memory.Put(pc, "01");

    const QStringList lines = CpuWindow::InstructionLines(history, pc, memory.Reader());
    ASSERT_EQ(lines.size(), 257);
    EXPECT_EQ(lines[0], QStringLiteral("70000 RTN"));
    EXPECT_EQ(lines[0], memory.RowByText(pc));
    for (int i = 0; i < count; ++i) {
        const Row& row = rows[count - 1 - i];   // newest first
        SCOPED_TRACE(row.nibbles);
        EXPECT_EQ(lines[1 + i], QString::fromLatin1(row.row));
        EXPECT_EQ(lines[1 + i], memory.RowByText(row.address));
    }
    EXPECT_EQ(lines[256], QString::fromLatin1(rows[0].row));
}

TEST(CpuWindowInstructionList, RowsOfRandomMemoryMatchTheTextOfEachInstruction)
{
    Memory memory;
    std::mt19937 random(1217);
    for (auto& n : memory.nibbles)
        n = static_cast<uint8_t>(random() & 0xF);
    for (int round = 0; round < 200; ++round) {
        TInstructionHistory history{};
        for (auto& address : history)
            address = static_cast<int32_t>(random() & 0xFFFFF);
        // Now and then an unreadable row in between readable ones.
        memory.unreadable = {static_cast<uint32_t>(history[static_cast<size_t>(random() % InstructionHistorySize)])};
        const uint32_t pc = random() & 0xFFFFF;
        const QStringList lines = CpuWindow::InstructionLines(history, pc, memory.Reader());
        ASSERT_EQ(lines.size(), 257);
        ASSERT_EQ(lines[0], memory.RowByText(pc));
        for (int i = 1; i < lines.size(); ++i)
            ASSERT_EQ(lines[i], memory.RowByText(static_cast<uint32_t>(history[static_cast<size_t>(256 - i)])))
                << "row " << i;
    }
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
    using CpuWindow::RunState;
    using CpuWindow::Shown;
    struct Case {
        RunState state;
        Shown shown;
        uint32_t pc;
        const char* contains;  // empty: no note
        const char* without = "running";
    };
    for (const Case& c : {Case{RunState::NoEmulator, Shown::Nothing, 0x103, ""},
                          Case{RunState::Running, Shown::Older, 0x103, "the last stop is shown", "KAL"},
                          // Nothing shown yet: no "last stop" to speak of.
                          Case{RunState::Running, Shown::Nothing, 0x103, "no stop shown yet", "last stop"},
                          Case{RunState::MachineStop, Shown::ThisStop, 0x103, "SHUTDN"},
                          Case{RunState::MachineStop, Shown::ThisStop, 0x105, ""},
                          Case{RunState::MachineStop, Shown::ThisStop, 0x100, ""},
                          // Halted at a KAL stop: never "running", whatever PC.
                          Case{RunState::KalStop, Shown::ThisStop, 0x103, "KAL window"},
                          Case{RunState::KalStop, Shown::Older, 0x105, "Update"},
                          Case{RunState::KalStop, Shown::Nothing, 0x105, "Update"}}) {
        const QString note = CpuWindow::StateNote(c.state, c.shown, c.pc, memory);
        if (*c.contains)
            EXPECT_TRUE(note.contains(QLatin1String(c.contains))) << note.toStdString();
        else
            EXPECT_TRUE(note.isEmpty()) << note.toStdString();
        EXPECT_FALSE(note.contains(QLatin1String(c.without))) << note.toStdString();
    }
}

} // namespace
