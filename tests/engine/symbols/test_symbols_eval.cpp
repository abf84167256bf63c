// Address expressions: one table of the evaluator's rules.

#include "test_symbols_support.h"

#include <map>

namespace {

class FakeMachine : public AddressReader {
public:
    quint64 registerValue(AddressRegister reg) override
    {
        switch (reg) {
        case AddressRegister::A: return 0x123456789ull;
        case AddressRegister::B: return 0xB0000ull;
        case AddressRegister::C: return 0xC0000ull;
        case AddressRegister::D: return 0xD0000ull;
        case AddressRegister::D0: return 0x80100;
        case AddressRegister::D1: return 0x81000;
        case AddressRegister::PC: return 0x80000;
        }
        return 0;
    }
    std::optional<quint32> readAddress(quint32 address) override
    {
        if (address == 0xDEAD0)
            throw EStepwell(QStringLiteral("no emulator memory there"));
        auto it = memory.find(address);
        if (it == memory.end())
            return std::nullopt; // unmapped: the read fails
        return it->second;
    }
    qint32 logicalAddress(qint32 address) override { return address; }

    std::map<quint32, quint32> memory = {{0x80000, 0x12345}, {0x81000, 0x22222}, {0x12345, 0x777}};
};

class EvalAddressTest : public SymbolTablesTest {
protected:
    void SetUp() override
    {
        SymbolTablesTest::SetUp();
        for (auto [name, address] : {std::pair{"FOO", 0x1000}, {"DUP", 0x2000}, {"ABC", 0x3000},
                                     {"D0", 0x4000}, {"FOO+10", 0x5000}})
            Symbols.Add(new TEntry(name, address, 0));
        Symbols.SortByAddress();
    }
};

struct EvalCase {
    const char* text;
    qint32 expected;
};

} // namespace

TEST_F(EvalAddressTest, RulesWithAnEmulator)
{
    FakeMachine machine;
    SetAddressReader(&machine);
    const EvalCase cases[] = {
        // The whole text as one hexadecimal number first.
        {"1F", 31}, {"1F  \t", 31}, {"1f", 31}, {" 1F", -1},
        {"A", 10}, {"D0", 0xD0}, {"ABC", 0xABC}, {"FFFFFFFF", -1},
        {"00000000012", 0x12}, {"123456789", 123456789}, // nine significant digits: decimal
        // Registers only in parentheses (low 20 bits); PC is no hex number.
        {"(A)", 0x56789}, {"(B)", 0xB0000}, {"(C)", 0xC0000}, {"(D)", 0xD0000},
        {"(D0)", 0x80100}, {"(D1)", 0x81000}, {"PC", 0x80000}, {"(PC)", 0x80000},
        // Names: exact, then without case; a hex-looking name only in parentheses.
        {"(FOO)+10", 0x1000 + 10}, {"FOO+10", 0x5000}, {"dup", 0x2000}, {"(ABC)", 0x3000},
        {"$10+(FOO)", 0x1010}, {"NOPE", -1}, {"(NOPE)", -1},
        // Terms, closers and failures.
        {"$", 0}, {"$1f", 0x1F}, {"12)", 12}, {"12 +3", -1}, {"(1+2", 3}, {"(1+2)", 3}, {"(1+2]", 3},
        {"0-1", -1}, {"1+", -1}, {"", -1}, {"   ", -1}, {"(", -1}, {"$1g", -1},
        {"10-3+$F", 22}, {"4294967295+2", 1}, {"1)junk", 1},
        // Memory through brackets: the 5 nibbles stored at the address.
        {"[(PC)]", 0x12345}, {"[(D1)]+5", 0x22227}, {"[[(PC)]]", 0x777}, {"[$80000", 0x12345},
        {"[(A)]", -1}, // unmapped: the read fails
        {"[$DEAD0]", -1}, // a reader that raises
    };
    for (const EvalCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Symbols.EvalAddress(c.text), c.expected);
    }
    // Any list evaluates over Symbols.
    EXPECT_EQ(UnresolvedSymbols.EvalAddress(QStringLiteral("(FOO)")), 0x1000);
}

TEST_F(EvalAddressTest, WithoutAnEmulatorRegistersAndMemoryReadZero)
{
    const EvalCase cases[] = {{"(A)", 0}, {"PC", 0}, {"[$80000]", 0}, {"[(FOO)]+3", 3}};
    for (const EvalCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Symbols.EvalAddress(c.text), c.expected);
    }
}

TEST_F(EvalAddressTest, DeepNestingFailsWithoutOverflow)
{
    const QByteArray deep = QByteArray(100000, '(') + "1";
    EXPECT_EQ(Symbols.EvalAddress(QByteArrayView(deep)), -1);
    const QByteArray fine = QByteArray(20, '(') + "1" + QByteArray(20, ')');
    EXPECT_EQ(Symbols.EvalAddress(QByteArrayView(fine)), 1);
}
