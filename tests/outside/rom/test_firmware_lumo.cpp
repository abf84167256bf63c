// KAL programs built by our toolchain run on the firmware in the first
// emulator: loaded with EmuLoadObject, started with left shift P, traced with
// KAL notifications, stopped by a machine breakpoint, and their memory read
// back the way the KAL window reads it.

#include "FirmwareSymbols.h"
#include "LumoCalculator.h"

#include "AddressReader.h"
#include "KalDesasm.h"
#include "Prompt.h"
#include "lrworking.h"

#include <lumo_debug.h>

#include <QStringList>

#include <gtest/gtest.h>

using namespace firmware_test;

namespace {

// The CPU-address lookups of the decompiler see the emulator's banks.
class LumoAddressReader : public AddressReader {
public:
    quint64 registerValue(AddressRegister) override { return 0; }
    std::optional<quint32> readAddress(quint32 address) override
    {
        quint32 v = 0;
        for (int i = 4; i >= 0; --i) {
            uint8_t n = 0;
            EmuGetMem(address + quint32(i), &n);
            v = v * 16 + n;
        }
        return v;
    }
    qint32 logicalAddress(qint32 address) override
    {
        return LogicalAddressWithBanks(address, qint32(EmuGetRegister(LUMO_REG_V1)),
                                       qint32(EmuGetRegister(LUMO_REG_V2)));
    }
};

class FirmwareOnLumo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loadFirmwareSymbols());
        InitPrologTable(prologs);
        SetAddressReader(&reader);
        ASSERT_TRUE(calc.created());
        ASSERT_TRUE(calc.waitAsleep()) << "the firmware never reached its idle loop";
        EXPECT_EQ(EmuGetRegister(LUMO_REG_PC), 0x0497Fu);
        EXPECT_EQ(EmuGetRegister(LUMO_REG_V1), 1u);
    }
    void TearDown() override
    {
        SetAddressReader(nullptr);
        Symbols.FreeAll();
        UnresolvedSymbols.FreeAll();
    }

    // Builds and loads a program; answers its address on level 1 (0 on failure).
    uint32_t load(const QString& name, const QByteArray& source)
    {
        std::string log;
        const QString object = builder.build(name, source, log);
        EXPECT_FALSE(object.isEmpty()) << log;
        if (object.isEmpty() || !EmuLoadObject(object.toLocal8Bit().constData()))
            return 0;
        // The firmware takes the object in at the next key: the shift of shift P.
        EXPECT_TRUE(calc.shiftKey());
        const std::vector<uint32_t> levels = calc.stack();
        return levels.empty() ? 0 : levels.front();
    }

    QByteArray text(uint32_t address)
    {
        QByteArray t;
        DecompileObject(address, prologs, t, [this](quint32 a) { return calc.word(a); },
                        [this](quint32 a) { return calc.value(a, 16); });
        return t;
    }
    QList<QByteArray> stackTexts(bool fromD1 = false)
    {
        QList<QByteArray> texts;
        for (uint32_t a : calc.stack(fromD1))
            texts << text(a);
        return texts;
    }

    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
    LumoAddressReader reader;
    TPrologTable prologs{};
    LumoCalculator calc;
    ProgramBuilder builder;
};

TEST_F(FirmwareOnLumo, ShiftPRunsTheLoadedProgramAndTheTraceIsItsObjects)
{
    const uint32_t x = load("add", ":: # 5 # 7 #+ DUP ;\n");
    ASSERT_NE(x, 0u);
    EXPECT_EQ(text(x), ":: # 00005 # 00007 #+ DUP  ;");

    calc.traceKal(true);
    ASSERT_TRUE(calc.pKey());
    calc.traceKal(false);
    EXPECT_EQ(stackTexts(), (QList<QByteArray>{"# 0000C", "# 0000C"}));
    EXPECT_EQ(calc.stack()[0], calc.stack()[1]);

    const uint32_t idleRun = uint32_t(Symbols.AddressOf("IDLERUN") & 0xFFFFF);
    EXPECT_EQ(calc.kalTrace(), (std::vector<uint32_t>{x + 5, x + 15, x + 25, x + 30, x + 35, idleRun}));

    // Idle, the interpreter's pointers rest where the KAL window's Redraw
    // reads them: [RSKTOP] = B, [RSKTOP+5] = D1, [RSKTOP+60] = D0.
    const uint32_t rsktop = uint32_t(Symbols.EvalAddress("RSKTOP"));
    EXPECT_EQ(calc.word(rsktop), EmuGetRegister(LUMO_REG_B_LO) & 0xFFFFF);
    EXPECT_EQ(calc.word(rsktop + 5), EmuGetRegister(LUMO_REG_D1));
    EXPECT_EQ(calc.word(rsktop + 60), idleRun);
    EXPECT_EQ(text(idleRun), "xIDLE");
    EXPECT_EQ(calc.word(0x8082E), (calc.word(rsktop + 5) - calc.word(rsktop)) / 5);

    // The stack is drawn in the display area, and ON draws it again.
    auto lit = [&] {
        int n = 0;
        for (uint32_t i = 0; i < 32 * 64; ++i)
            n += calc.nibble(0xFF000 + i) != 0;
        return n;
    };
    EXPECT_GT(lit(), 20);
    for (uint32_t i = 0; i < 32 * 64; ++i)
        EmuSetMem(0xFF000 + i, 0);
    LumoTestPressOn();
    ASSERT_TRUE(calc.waitAsleep());
    EXPECT_GT(lit(), 20);
}

TEST_F(FirmwareOnLumo, ShiftPTypedWhileTheEmulatorGetsNoTimeStillRunsTheProgram)
{
    // A loaded machine may starve the emulator's thread for longer than the
    // key thread holds a key; here it is halted while left shift and P go
    // down and up, and both still reach the firmware, in order, once it runs.
    ASSERT_NE(load("add", ":: # 5 # 7 #+ ;\n"), 0u);
    LumoTestPressOn();   // disarms the shift that took the object in
    ASSERT_TRUE(calc.waitAsleep());
    ASSERT_EQ(stackTexts().size(), 1u);

    EmuStop();
    ASSERT_TRUE(calc.waitHalt());
    calc.press(7, 1);
    calc.release(7, 1);
    calc.press(1, 6);
    calc.release(1, 6);
    EXPECT_TRUE(LumoKeysWaiting()) << "unread while halted";
    EmuRun();
    ASSERT_TRUE(calc.waitAsleep());
    EXPECT_EQ(stackTexts(), (QList<QByteArray>{"# 0000C"}));
    EXPECT_FALSE(LumoKeysWaiting());
}

TEST_F(FirmwareOnLumo, ALoopCallingASecondaryRunsToItsResult)
{
    const uint32_t x = load("loop",
                            "::\n"
                            "  # 0 # 5\n"
                            "  BEGIN\n"
                            "    SWAP :: # 3 #+ ; SWAP\n"
                            "    #1- DUP #0=\n"
                            "  UNTIL\n"
                            "  DROP #2+\n"
                            ";\n");
    ASSERT_NE(x, 0u);
    calc.traceKal(true);
    ASSERT_TRUE(calc.pKey());
    calc.traceKal(false);
    // 5 times 3, then 2 more through the ROM secondary #2+.
    EXPECT_EQ(stackTexts(), (QList<QByteArray>{"# 00011"}));
    // The called secondary's #+ ran five times.
    const std::vector<uint32_t> trace = calc.kalTrace();
    const uint32_t innerAdd = x + 5 + 10 + 10 + 5 + 5 + 5 + 10;
    EXPECT_EQ(std::count(trace.begin(), trace.end(), innerAdd), 5);
}

TEST_F(FirmwareOnLumo, AMachineBreakpointInACodeObjectStopsThereAndSavptrKeepsKalGoing)
{
    const uint32_t x = load("code",
                            ":: # 1\n"
                            "CODE\n"
                            "\tA=DAT1.A\n"          // DUP
                            "\tD1-5\n"
                            "\tDAT1=A.A\n"
                            "\tGOSBVL\t=SAVPTR\n"  // the KAL pointers survive
                            "\tD0=(5)\t#00000\n"   // whatever the code does
                            "\tD1=(5)\t#00000\n"
                            "\tC=0.A\n"
                            "\tB=C.A\n"
                            "\tGOVLNG\t=GETPTRLOOP\n"
                            "ENDCODE\n"
                            "# 2 ;\n");
    ASSERT_NE(x, 0u);
    const uint32_t code = x + 5 + 10 + 10;  // the code after the CODE object's prolog and length
    EmuSetBreakpoint(code, LUMO_BREAK_CPU);
    calc.press(1, 6);
    const std::optional<uint32_t> pc = calc.waitHalt();
    ASSERT_TRUE(pc);
    EXPECT_EQ(*pc, code);
    EmuClearBreakpoint(code, LUMO_BREAK_CPU);
    EmuRun();
    ASSERT_TRUE(calc.waitAsleep());
    calc.release(1, 6);
    EXPECT_EQ(stackTexts(), (QList<QByteArray>{"# 00002", "# 00001", "# 00001"}));
}

TEST_F(FirmwareOnLumo, MemoryTheKalWindowReadsAtAStopDecompiles)
{
    const uint32_t x = load("window",
                            "::\n"
                            "  # 2A IDNT X STO\n"
                            "  # 1 # 2 { LAM a LAM b } BIND\n"
                            "  :: 1GETLAM 2GETLAM #+ ;\n"
                            "  ABND\n"
                            ";\n");
    ASSERT_NE(x, 0u);
    const uint32_t innerAdd = x + 97;  // the #+ of the inner secondary
    calc.traceKal(true);
    calc.haltAtKal(innerAdd);
    calc.press(1, 6);
    ASSERT_EQ(calc.waitHalt(), std::optional<uint32_t>(innerAdd));

    // Data stack: the two locals' values.
    EXPECT_EQ(stackTexts(true), (QList<QByteArray>{"# 00002", "# 00001"}));

    // Return stack, from B - 5 down to the 0 word at its base.
    QList<QByteArray> rstk;
    for (uint32_t cursor = (EmuGetRegister(LUMO_REG_B_LO) & 0xFFFFF) - 5; calc.word(cursor) != 0; cursor -= 5)
        rstk << text(calc.word(cursor));
    EXPECT_EQ(rstk, (QList<QByteArray>{"ABND", "xIDLE"}));

    // Temporary objects: the program alone. It runs anywhere (ROM pointers
    // and inline objects only), so it became one, as the evaluator's line
    // does, and the program area was left alone.
    const uint32_t bottom = calc.word(TEMPOB) + 5;
    uint32_t top = calc.word(TEMPTOP);
    QList<uint32_t> objects;
    while (top > bottom && objects.size() < 100) {
        const uint32_t link = calc.word(top - 5);
        const uint32_t start = top - 5 - link + 6;
        objects.prepend(start);
        top = start - 1;
    }
    EXPECT_EQ(objects, QList<uint32_t>{x});
    EXPECT_EQ(text(x), ":: # 0002A IDNT X STO # 00001 # 00002 { LAM a LAM b  } BIND "
                       ":: 1GETLAM 2GETLAM #+  ; ABND  ;");

    // The local environment: size, protection, then name and value pairs.
    const uint32_t env = calc.word(TEMPENV);
    ASSERT_EQ(calc.word(env), 30u);
    EXPECT_EQ(calc.word(env + 5), 0u);
    EXPECT_EQ(text(calc.word(env + 10)) + " = " + text(calc.word(env + 15)), "LAM a = # 00001");
    EXPECT_EQ(text(calc.word(env + 20)) + " = " + text(calc.word(env + 25)), "LAM b = # 00002");
    EXPECT_EQ(calc.word(env + 30), 0u);

    // The home directory: one entry, X.
    const uint32_t home = calc.word(USEROB);
    EXPECT_EQ(calc.word(home) & 0x3FFFF, uint32_t(prologs[piDORRP]));
    EXPECT_EQ(calc.value(home + 5, 3), 0u);
    const uint32_t offsetWord = home + 8;
    const uint32_t entry = offsetWord + calc.word(offsetWord);
    const uint32_t n = uint32_t(calc.value(entry, 2));
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(calc.value(entry + 2, 2), uint64_t('X'));
    EXPECT_EQ(text(entry + 2 * n + 4), "# 0002A");
    EXPECT_EQ(calc.word(entry - 5), 0u);

    // On to the end: ABND drops the environment.
    calc.traceKal(false);
    EmuRun();
    ASSERT_TRUE(calc.waitAsleep());
    calc.release(1, 6);
    EXPECT_EQ(stackTexts(), (QList<QByteArray>{"# 00003"}));
    EXPECT_EQ(calc.word(calc.word(TEMPENV)), 0u);
}

TEST_F(FirmwareOnLumo, AKalStopBeforeAPrimitiveSeesTheStackThePreviousObjectLeft)
{
    // The KAL stop comes before any of the next object's code: primitives
    // that move D1 with their first instruction must not show their own
    // stack. PC stands at the primitive's code, D0 - 5 at its slot.
    struct Case {
        const char* word;
        QByteArray source;
        QList<QByteArray> atStop;  // level 1 first
        QList<QByteArray> atEnd;
    };
    const QList<Case> cases = {
        {"DROP", ":: # 1 # 2 DUP DROP ;\n", {"# 00002", "# 00002", "# 00001"}, {"# 00002", "# 00001"}},
        {"OVER", ":: # 1 # 2 OVER ;\n", {"# 00002", "# 00001"}, {"# 00001", "# 00002", "# 00001"}},
        {"2DROP", ":: # 1 # 2 # 3 2DROP ;\n", {"# 00003", "# 00002", "# 00001"}, {"# 00001"}},
        {"DROPCOLA", ":: # 1 # 2 DROPCOLA DUP ;\n", {"# 00002", "# 00001"}, {"# 00001", "# 00001"}},
        {"xDROP", ":: # 1 # 2 xDROP ;\n", {"# 00002", "# 00001"}, {"# 00001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const uint32_t x = load(QStringLiteral("prim"), c.source);
        ASSERT_NE(x, 0u);
        const uint32_t primitive = uint32_t(Symbols.AddressOf(c.word) & 0xFFFFF);
        // The runstream slot that points at the primitive.
        uint32_t slot = x + 5;
        while (calc.word(slot) != primitive && slot < x + 200)
            ++slot;
        ASSERT_EQ(calc.word(slot), primitive);
        // What earlier programs left lies under the program on level 1; it
        // may point into their program area, now this program's, so it is
        // compared as it stands, not as text.
        const std::vector<uint32_t> loaded = calc.stack();
        const std::vector<uint32_t> under(loaded.begin() + 1, loaded.end());
        const auto expectStack = [&](const std::vector<uint32_t>& levels, const QList<QByteArray>& top) {
            ASSERT_EQ(levels.size(), top.size() + under.size());
            QList<QByteArray> texts;
            for (size_t i = 0; i < size_t(top.size()); ++i)
                texts << text(levels[i]);
            EXPECT_EQ(texts, top);
            EXPECT_EQ(std::vector<uint32_t>(levels.begin() + top.size(), levels.end()), under);
        };

        calc.traceKal(true);
        calc.haltAtKal(slot);
        calc.press(1, 6);
        ASSERT_EQ(calc.waitHalt(), std::optional<uint32_t>(slot));
        expectStack(calc.stack(true), c.atStop);
        EXPECT_EQ(EmuGetRegister(LUMO_REG_PC), calc.word(primitive)) << "none of the primitive has run";
        EXPECT_EQ(EmuGetRegister(LUMO_REG_D0) - 5, slot);

        calc.traceKal(false);
        EmuRun();
        ASSERT_TRUE(calc.waitAsleep());
        calc.release(1, 6);
        expectStack(calc.stack(), c.atEnd);
    }
}

TEST_F(FirmwareOnLumo, TheOneLineEvaluatorsProgramLeavesItsResultAsAString)
{
    // :: "# 5 # 7 #+" 3BBD9 395AC 3BBBE ; as the evaluator writes it.
    const QByteArray line = "# 5 # 7 #+";
    QByteArray nibbles = "D9D20C2A20";
    for (uint32_t v = uint32_t(2 * line.size() + 5), i = 0; i < 5; ++i, v >>= 4)
        nibbles += "0123456789ABCDEF"[v & 15];
    for (unsigned char c : line) {
        nibbles += "0123456789ABCDEF"[c & 15];
        nibbles += "0123456789ABCDEF"[c >> 4];
    }
    nibbles += "9DBB3CA593EBBB3B2130";
    QByteArray file = "VXVX28-C";
    for (qsizetype i = 0; i < nibbles.size(); i += 2) {
        const int lo = QByteArray(1, nibbles[i]).toInt(nullptr, 16);
        const int hi = i + 1 < nibbles.size() ? QByteArray(1, nibbles[i + 1]).toInt(nullptr, 16) : 15;
        file += char(lo | hi << 4);
    }
    QTemporaryDir dir;
    const QString temp = dir.path() + "/temp";
    ASSERT_TRUE(writeWhole(temp, file));
    ASSERT_TRUE(EmuLoadObject(temp.toLocal8Bit().constData()));
    ASSERT_TRUE(calc.shiftKey());
    ASSERT_TRUE(calc.pKey());
    // The evaluator's wait: 806F8 -> level 1 cell -> object whose prolog is 02A2C.
    const uint32_t object = calc.word(calc.word(DSKTOP));
    EXPECT_EQ(calc.word(object), 0x02A2Cu);
    EXPECT_EQ(text(object), "\"# 0000C\"");
}

} // namespace
