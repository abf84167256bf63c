// The helper library's own disassembler: a golden table over every group of
// the opcode tree, buffer limits and the symbol list.
#include "FakeQuill.h"
#include "QMHelper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Writes instructions nibble by nibble into emulated memory, has QHDisassemble decode them, and
// checks both the text and the address it returns for the next instruction. The golden table pins
// the wording, and the other tests cover short buffers, symbol names and random code. Instructions
// sit at fixed addresses because relative jumps are printed as absolute targets, so moving them
// would change the expected text.
constexpr uint32_t kAt = 0x80000;

void Place(uint32_t address, const std::string &hex)
{
    for (size_t i = 0; i < hex.size(); ++i)
        QHWriteNibble(address + static_cast<uint32_t>(i),
                      static_cast<uint32_t>(std::stoi(hex.substr(i, 1), nullptr, 16)));
    // Remains of a longer case placed here before are overwritten, so a result can't depend on the
    // order of the table.
    for (uint32_t i = 0; i < 16; ++i) // whatever follows is not part of it
        QHWriteNibble(address + static_cast<uint32_t>(hex.size()) + i, 0xF);
}

class Disassembly : public ::testing::Test {
protected:
    // Place needs port 0 to exist. A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_EQ(QHCreatePort0(0x80000), 1); }
};

} // namespace

TEST_F(Disassembly, GoldenTable)
{
    struct Case {
        const char *nibbles;
        const char *text;
    };
    // Operands are stored low nibble first, so 1B12345 loads 54321. Jump offsets count from
    // different points: 420 is 80001 + 2 = 80003, 7000 counts from the next instruction and gives
    // 80004, and 8C0000 counts from 80002. Texts are compared letter for letter, "Unkown"
    // included.
    const Case cases[] = {
        {"01", "RTN"},
        {"00", "RTNSXM"},
        {"0D", "P=P-1"},
        {"0F", "RTI"},
        {"0E01", "B=B&C.P"},
        {"0E8E", "A=A!C.A"},
        {"100", "R0=A"},
        {"108", "R0=C"},
        {"11D", "C=R1"},
        {"12F", "CR3EX"},
        {"136", "CD0EX"},
        {"13F", "CD1XS"},
        {"140", "DAT0=A.A"},
        {"14F", "C=DAT1.B"},
        {"1506", "DAT0=A.B"},
        {"15F3", "C=DAT1.4"},
        {"164", "D0=D0+5"},
        {"18F", "D0=D0-16"},
        {"1C0", "D1=D1-1"},
        {"19A5", "D0=(2)\t#5A"},
        {"1B12345", "D0=(5)\t#54321"},
        {"1E1234", "D1=(4)\t#4321"},
        {"2A", "P=\t#10"},
        {"32123", "LC(3)\t#321"},
        {"400", "RTNC"},
        {"420", "GOC\t#80003"},
        {"5FF", "GONC\t#80000"},
        {"6300", "NOP4"},
        {"6400", "NOP5"},
        {"6A00", "GOTO\t#8000B"},
        {"6EFF", "GOTO\t#7FFFF"},
        {"7000", "GOSUB\t#80004"},
        {"7FFF", "GOSUB\t#80003"},
        {"800", "OUT=CS"},
        {"807", "SHUTDN"},
        {"8080", "INTON"},
        {"808C", "PC=(A)"},
        {"808F", "INTOFF"},
        {"80810", "RSI"},
        {"80813", "Unkown:80813"},
        {"8082112", "LA(2)\t#21"},
        {"80843", "ABIT=0.3"},
        {"80863" "00", "?ABIT=0.3 RTNYES"},
        {"80863" "10", "?ABIT=0.3 GOYES #80006"},
        {"808B9" "00", "?CBIT=1.9 RTNYES"},
        {"809", "C+P+1"},
        {"80A", "RESET"},
        {"80B", "BUSCC"},
        {"80E", "SREQ?"},
        {"80C5", "C=P.5"},
        {"80D5", "P=C.5"},
        {"80F2", "CPEX.2"},
        {"810", "ASLC"},
        {"817", "DSRC"},
        {"81C", "ASRB"},
        {"81F", "DSRB"},
        {"818024", "C=C+5"},
        {"818090", "B=B-1"},
        {"818040", "Unkown:818X4X"},
        {"81901", "BSRB.P"},
        {"81905", "Unkown:819X5"},
        {"81A602", "R2=A.B"},
        {"81A029", "CR1EX.P"},
        {"81A63", "Unkown:81AX3"},
        {"81B2", "PC=A"},
        {"81B7", "CPCEX"},
        {"81B0", "Unkown:81B0"},
        {"81BF", "Unkown:81BF"},
        {"820", "NOP3"},
        {"823", "XM=0 SB=0"},
        {"828", "MP=0"},
        {"82F", "CLRHST"},
        {"830" "00", "?0=0 RTNYES"},
        {"833" "00", "?XM=0&SB=0 RTNYES"},
        {"83F" "00", "?XM=0&SB=0&SR=0&MP=0 RTNYES"},
        {"845", "ST=0.5"},
        {"85A", "ST=1.10"},
        {"863" "00", "?ST=0.3 RTNYES"},
        {"879" "20", "?ST=1.9 GOYES #80005"},
        {"889" "00", "?P#9 RTNYES"},
        {"899" "00", "?P=9 RTNYES"},
        {"8A0" "00", "?A=B.A RTNYES"},
        {"8B6" "00", "?C<A.A RTNYES"},
        {"8C0000", "GOLONG\t#80002"},
        {"8CFFFF", "GOLONG\t#80001"},
        {"8E0000", "GOSUBL\t#80006"},
        {"8D00020", "GOVLNG\t#02000"},
        {"8FD9D20", "GOSBVL\t#02D9D"},
        {"900" "00", "?A=B.P RTNYES"},
        {"98E" "00", "?C<=A.P RTNYES"},
        {"A00", "A=A+B.P"},
        {"A95", "B=C.WP"},
        {"B2C", "A=B-A.XS"},
        {"BA0", "ASL.XS"},
        {"BF7", "DSR.W"},
        {"C0", "A=A+B.A"},
        {"D4", "A=B.A"},
        {"E7", "D=D+1.A"},
        {"FF", "D=-D-1.A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nibbles);
        Place(kAt, c.nibbles);
        char buf[64];
        const uint32_t next = QHDisassemble(kAt, sizeof buf, buf);
        EXPECT_EQ(std::string(buf), c.text);
        // The returned address proves the decoded length, which matching text alone would not.
        EXPECT_EQ(next, kAt + std::string(c.nibbles).size());
    }
}

TEST_F(Disassembly, TheBufferLimitCutsTextButNeverADigitGroup)
{
    Place(kAt, "32123");
    struct Case {
        uint32_t size;
        const char *text;
    };
    // The full text has 10 characters and needs 11 bytes with its terminator. At size 10 two of
    // the three digits would fit, but the group is left out whole; at size 5 ordinary text is
    // simply cut after four characters.
    const Case cases[] = {{5, "LC(3"}, {9, "LC(3)\t#"}, {10, "LC(3)\t#"}, {11, "LC(3)\t#321"}, {1, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        char buf[32];
        std::fill(std::begin(buf), std::end(buf), '*');
        EXPECT_EQ(QHDisassemble(kAt, c.size, buf), kAt + 5);
        EXPECT_EQ(std::string(buf), c.text);
        EXPECT_EQ(buf[c.size], '*'); // nothing written past the buffer
    }
    char untouched = '*';
    // With size 0 not even a terminator is written, yet the length is still decoded.
    EXPECT_EQ(QHDisassemble(kAt, 0, &untouched), kAt + 5);
    EXPECT_EQ(untouched, '*');
}

TEST_F(Disassembly, SymbolsNameTargetsAndTheirCopiesAreBounded)
{
    QHSetSymbolBase(0);
    QHAddSymbol(0x9000B, "LOOP");
    QHAddSymbol(0x9000B, "OTHER"); // the first name stays
    Place(0x90000, "6A00");
    char buf[64];
    QHDisassemble(0x90000, sizeof buf, buf);
    // The jump at 0x90000 has offset A, counted from 0x90001, so it lands on 0x9000B.
    EXPECT_EQ(std::string(buf), "GOTO\tLOOP");

    QHAddSymbol(0x91000, "ABCDE");
    char small[8] = "*******";
    // The count includes the terminator: two letters and a zero make 3.
    EXPECT_EQ(QHGetSymbol(0x91000, 3, small), 3u);
    EXPECT_EQ(std::string(small), "AB");
    EXPECT_EQ(QHGetSymbol(0x91000, sizeof buf, buf), 6u);
    EXPECT_EQ(std::string(buf), "ABCDE");
    // A result of 1 is the terminator alone, so it doesn't tell a missing name from a buffer with
    // no room.
    EXPECT_EQ(QHGetSymbol(0x91000, 0, nullptr), 1u);
    EXPECT_EQ(QHGetSymbol(0x91001, sizeof buf, buf), 1u);
    EXPECT_EQ(std::string(buf), "");

    QHSetSymbolBase(0x100);
    QHAddSymbol(0x92000, "BASED");
    QHSetSymbolBase(0);
    // The base is added when a symbol is recorded, not when it is looked up: 0x92000 + 0x100 is
    // still found after the base went back to 0.
    EXPECT_EQ(QHGetSymbol(0x92100, sizeof buf, buf), 6u);
    EXPECT_EQ(QHGetSymbol(0x92000, sizeof buf, buf), 1u);
}

TEST_F(Disassembly, RandomCodeAlwaysAdvancesWithinTheBuffer)
{
    // The fixed seed gives the same nibbles on every run.
    std::mt19937 random(3);
    for (uint32_t i = 0; i < 0x4000; ++i)
        QHWriteNibble(kAt + i, random() & 15);
    uint32_t address = kAt;
    // Stopping 0x100 nibbles before the end keeps the last instruction inside the random area.
    while (address < kAt + 0x3F00) {
        char buf[24];
        std::fill(std::begin(buf), std::end(buf), '*');
        const uint32_t next = QHDisassemble(address, 20, buf);
        // This must be fatal, since an address that doesn't advance would keep the loop going
        // forever.
        ASSERT_GT(next, address);
        // An LA load has five nibbles before its digits, as 8082112 in the golden table shows, so
        // 16 digits make 21.
        ASSERT_LE(next - address, 21u); // the longest instruction: LC with 16 digits
        ASSERT_LT(std::strlen(buf), 20u);
        ASSERT_EQ(buf[20], '*');
        address = next;
    }
}
