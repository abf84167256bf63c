// The source editor on the real first emulator running our firmware: a KAL
// program with a CODE block, built by our toolchain with its listings and
// loaded into the calculator; F5 on a source line sets a machine breakpoint,
// the program stops there and the CPU window's stop opens the source at that
// line with the current-line mark; Ctrl+click on a name goes to its
// definition and Back returns.
//
// With STEPWELL_SCREENSHOT_DIR set, the editor at the stop is saved there.

#include "../common/StopCounter.h"
#include "../common/WaitFor.h"
#include "../outside/rom/FirmwareFiles.h"

#include "CpuCompare.h"
#include "EditorControl.h"
#include "Prompt.h"
#include "QtTestApp.h"
#include "SourceEditForm.h"
#include "UDebugger.h"
#include "emuDebugForm.h"
#include "lrworking.h"

#include <lumo_testing.h>

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

STEPWELL_QT_TEST_APP;

using namespace firmware_test;
using testwait::waitFor;

namespace {

// Line 5 holds the breakpoint's instruction; HERE (line 6) is a global label.
const QByteArray ProgramSource =
    "( Ctrl+click HERE to see the code )\n"  // 1
    "::\n"                                  // 2
    "  # 5\n"                               // 3
    "  CODE\n"                              // 4
    "\tC=0.A\n"                             // 5
    "=HERE\tC=C+1.A\n"                      // 6
    "\tLC(5)\t=LOOP\n"                      // 7
    "\tPC=C\n"                              // 8
    "  ENDCODE\n"                           // 9
    "  DROP\n"                              // 10
    ";\n"                                   // 11
    "\n";                                   // 12

QString hex6(qint32 value)
{
    return QStringLiteral("%1").arg(static_cast<quint32>(value), 6, 16, QLatin1Char('0')).toUpper();
}

class EditorOnLumo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        rom_ = romImage();
        ASSERT_EQ(rom_.size(), 0x100000u);
        ASSERT_TRUE(loadSymbols({}));
        LumoTestSetHeadless(1);
        LumoTestUseRomImage(rom_.data(), uint32_t(rom_.size()));
        debugger_ = std::make_unique<TDebugger>();
        textView_ = std::make_unique<TTextView>();
        TextView = textView_.get();
        cpuWindow_ = std::make_unique<TDebugF>();
        DebugF = cpuWindow_.get();
        cpuWindow_->installEventFilter(&counter);
        form = std::make_unique<TSourceLevelForm>();
        SourceLevelForm = form.get();
        Debugger->SetEmulator(3);
        ASSERT_EQ(Debugger->EmulatorKind(), 3);
        ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep(); })) << "the firmware never reached its idle loop";
    }
    void TearDown() override
    {
        SourceLevelForm = nullptr;
        form.reset();
        DebugF = nullptr;
        cpuWindow_.reset();
        TextView = nullptr;
        textView_.reset();
        debugger_.reset();
        LumoTestUseRomImage(nullptr, 0);
        SetRelocationBase(0);
        Symbols.FreeAll();
        UnresolvedSymbols.FreeAll();
        LFiles.FreeModules();
    }

    QString path(const QString& name) const { return QDir(dir.path()).canonicalPath() + QLatin1Char('/') + name; }

    bool loadSymbols(const QStringList& more)
    {
        QStringList options = {QStringLiteral("-V"), QStringLiteral("1"), binPath(QStringLiteral("SUPROM28.LR"))};
        options += more;
        return LoadSymbolTables(Symbols, options);
    }

    bool run(const std::string& toolAndArgs) { return runTool(dir.path(), {}, toolAndArgs, toolLog); }
    std::string toolLog;

    // Compiles, assembles with a listing and links with a cross-reference
    // listing, as a project build does; the object file with its header.
    QString build()
    {
        QFile::copy(binPath("SUPROM28.a"), path("SUPROM28.a"));
        writeWhole(path("prog.s"), ProgramSource);
        writeWhole(path("link.m"),
                   "OUTPUT prog.bin\r\nOPTION CODE\r\nLLIST link.lr\r\nSEARCH SUPROM28.o\r\nREL prog.o\r\nEND\r\n");
        if (!run("casm SUPROM28.a") || !run("vudodor prog.s prog.a") || !run("casm -a prog.l prog.a") ||
            !run("cload link.m"))
            return {};
        const QByteArray code = readWhole(path("prog.bin"));
        if (code.isEmpty())
            return {};
        writeWhole(path("prog.vx"), QByteArray("VXVX28-C") + code);
        return path("prog.vx");
    }

    void type(const QByteArray& keys, bool wait = true)
    {
        // Shared: without waiting, the typing ends after this call has returned.
        auto done = std::make_shared<bool>(false);
        Debugger->TypeKeys(keys, [done] { *done = true; });
        if (wait) {
            ASSERT_TRUE(waitFor([&] { return *done; }));
            ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep(); }));
        }
    }

    // Builds and loads the program, sets a machine breakpoint on line 5 and
    // lets the program run into it; the program's address.
    int32_t stopAtLineFive()
    {
        const QString object = build();
        EXPECT_FALSE(object.isEmpty()) << toolLog;
        if (object.isEmpty())
            return 0;
        Debugger->LoadObject(object);
        type("\x13");
        const int32_t x = Debugger->ReadAddress(Debugger->ReadAddress(Symbols.EvalAddress("DSKTOP")));
        SetRelocationBase(x);
        EXPECT_TRUE(loadSymbols({QStringLiteral("-R"), path("link.lr")}));
        form->OpenFile(path("prog.s"));
        form->znEdit->setCursorPosition(4, 0);
        form->AsmBreak1Click();
        EXPECT_EQ(Debugger->BreakpointCount(), 1);
        const int before = counter.stops;
        type("P", false);
        EXPECT_TRUE(waitFor([&] { return counter.stops > before; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(Debugger->Registers().PC, uint32_t(x + 0x19));
        return x;
    }

    int caretLine() const
    {
        int line = 0;
        int index = 0;
        form->znEdit->getCursorPosition(&line, &index);
        return line + 1;
    }

    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
    QTemporaryDir dir;
    std::vector<uint8_t> rom_;
    std::unique_ptr<TDebugger> debugger_;
    std::unique_ptr<TTextView> textView_;
    std::unique_ptr<TDebugF> cpuWindow_;
    std::unique_ptr<TSourceLevelForm> form;
    StopCounter counter;
};

TEST_F(EditorOnLumo, AStopOpensItsSourceLineAndBackReturns)
{
    const QString object = build();
    ASSERT_FALSE(object.isEmpty()) << toolLog;

    // Load the program; the calculator puts it on the stack: that is its place.
    Debugger->LoadObject(object);
    ASSERT_NO_FATAL_FAILURE(type("\x13"));
    const int32_t x = Debugger->ReadAddress(Debugger->ReadAddress(Symbols.EvalAddress("DSKTOP")));
    ASSERT_GE(x, 0x80000);
    SetRelocationBase(x);
    ASSERT_TRUE(loadSymbols({QStringLiteral("-R"), path("link.lr")}));
    ASSERT_EQ(Symbols.EvalAddress("HERE"), x + 0x1B);

    // F5 on line 5 sets a machine breakpoint on its instruction; its mark follows.
    form->OpenFile(path("prog.s"));
    ASSERT_NE(form->CurrentLFile(), nullptr);
    form->znEdit->setCursorPosition(11, 0);
    form->AsmBreak1Click();
    EXPECT_EQ(form->Note(), "No code at or after line 12");
    EXPECT_EQ(Debugger->BreakpointCount(), 0);
    form->znEdit->setCursorPosition(4, 0);
    form->AsmBreak1Click();
    ASSERT_EQ(Debugger->BreakpointCount(), 1);
    EXPECT_EQ(Debugger->Breakpoint(0).Address, x + 0x19);
    EXPECT_FALSE(Debugger->Breakpoint(0).Kal);
    EXPECT_EQ(form->MarkedLines(TSourceLevelForm::BreakpointMarker), QList<int>{5});

    // The program runs into it; the stop opens the source, whatever tab was shown.
    form->SelectTab(QString());
    form->AddMessage("3   # 5");
    form->AddMessage(path("prog.s") + ": 6: HERE is the label");
    type("P", false);
    ASSERT_TRUE(waitFor([&] { return counter.stops > 0; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(Debugger->Registers().PC, uint32_t(x + 0x19));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->CurrentFileName(), path("prog.s"));
    EXPECT_EQ(form->CurrentLineMarkLine(), 5);
    EXPECT_EQ(caretLine(), 5);
    EXPECT_EQ(form->MarkedLines(TSourceLevelForm::BreakpointMarker), QList<int>{5});
    EXPECT_EQ(form->StatusPanels[1]->text(), "Start " + hex6(x));
    EXPECT_EQ(form->StatusPanels[3]->text(), "adr " + hex6(x + 0x19));
    form->UpdateStatusBar();
    EXPECT_EQ(form->StatusPanels[0]->text(), "Line 5");
    EXPECT_EQ(form->StatusPanels[4]->text(), "adr from line " + hex6(x + 0x19));

    if (qEnvironmentVariableIsSet("STEPWELL_SCREENSHOT_DIR")) {
        form->resize(647, 614);
        form->show();
        QCoreApplication::processEvents();
        form->grab().save(qEnvironmentVariable("STEPWELL_SCREENSHOT_DIR") + "/editor-stop.png");
        form->Visibles1->trigger();  // the options page above the tabs
        QCoreApplication::processEvents();
        form->grab().save(qEnvironmentVariable("STEPWELL_SCREENSHOT_DIR") + "/editor-options.png");
        form->Visibles1->trigger();
    }

    // Ctrl+click on HERE in line 1 goes to its definition; Back returns to the click.
    form->CtrlClickAt(0, 14);
    EXPECT_EQ(form->History().Count(), 1);
    EXPECT_EQ(caretLine(), 6);
    EXPECT_EQ(form->CurrentLineMarkLine(), 6);
    EXPECT_EQ(form->StatusPanels[3]->text(), "adr " + hex6(x + 0x1B));
    // An address outside every module changes nothing.
    form->ShowAddressHandler(x + 0x1000);
    EXPECT_EQ(caretLine(), 6);
    EXPECT_EQ(form->StatusPanels[3]->text(), "adr " + hex6(x + 0x1B));
    form->Back1Click();
    EXPECT_EQ(caretLine(), 1);
    EXPECT_EQ(form->CurrentFileName(), path("prog.s"));

    // F5 again on line 5 removes the breakpoint and its mark; the program runs on.
    form->znEdit->setCursorPosition(4, 0);
    form->AsmBreak1Click();
    EXPECT_EQ(Debugger->BreakpointCount(), 0);
    EXPECT_TRUE(form->MarkedLines(TSourceLevelForm::BreakpointMarker).isEmpty());
    Debugger->AsmRun();
    EXPECT_TRUE(waitFor([] { return LumoTestIsAsleep(); }));

    // At the debugger's limit a toggle is refused, and the editor says so.
    for (int i = 0; i < TDebugger::MaxBreakpoints; ++i)
        Debugger->ToggleBreakpoint(0x90000 + i);
    form->znEdit->setCursorPosition(4, 0);
    form->KalBreak1Click();
    EXPECT_EQ(form->Note(), "Too many Break Points");
    EXPECT_EQ(Debugger->BreakpointCount(), TDebugger::MaxBreakpoints);
    Debugger->ClearBreakpoints();

    // A new symbol load drops the module and finds it again: the editor
    // follows every load by itself, whoever started it.
    bool droppedWithTheOldTables = false;
    QObject loadWatch;
    QObject::connect(&symbolEvents(), &SymbolEvents::aboutToReload, &loadWatch,
                     [&] { droppedWithTheOldTables = form->CurrentLFile() == nullptr; });
    ASSERT_TRUE(loadSymbols({QStringLiteral("-R"), path("link.lr")}));
    EXPECT_TRUE(droppedWithTheOldTables);
    ASSERT_NE(form->CurrentLFile(), nullptr);
    EXPECT_EQ(form->CurrentLFile()->AddressOfLine(path("prog.s"), 6), x + 0x1B);
    for (const auto& shown : prompt.shown)
        ADD_FAILURE() << shown.caption.toStdString() << ": " << shown.text.toStdString();
}

// The colour of the current line belongs to the stop: it goes when the user
// jumps elsewhere by a message, when the program runs on and when the
// emulator goes. A double click on a message brings its line into view with
// the caret on it, and the keys go to the text.
TEST_F(EditorOnLumo, AStopsLineColourLastsAsLongAsTheStopAndMessagesTakeTheCaret)
{
    form->resize(647, 614);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->AddMessage("3   # 5");
    form->AddMessage(path("prog.s") + ": 10: DROP");
    const int32_t x = stopAtLineFive();
    ASSERT_NE(x, 0);
    ASSERT_EQ(form->CurrentLineMarkLine(), 5);
    // The stop brought the CPU window forward; the user comes back to the editor.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    // A double click on a message ("3 ..." of the file shown, "file: 10: ..."):
    // that line with the caret, the keys to the editor, and no stop colour
    // left on line 5.
    const struct {
        int row;
        int line;
    } messages[] = {{0, 3}, {1, 10}};
    for (const auto& m : messages) {
        SCOPED_TRACE(m.row);
        form->ListBox1->setFocus();
        QListWidgetItem* item = form->ListBox1->item(m.row);
        form->ListBox1->scrollToItem(item);
        // Through the window system, as a user's: press, release, press (a
        // double click), release.
        const QPoint at = form->ListBox1->viewport()->mapTo(form.get(), form->ListBox1->visualItemRect(item).center());
        QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        EXPECT_EQ(caretLine(), m.line);
        EXPECT_TRUE(form->znEdit->hasFocus());
        EXPECT_EQ(form->CurrentLineMarkLine(), 0);
        EXPECT_TRUE(form->MarkedLines(TSourceLevelForm::CurrentLineMarker).isEmpty());
        // The line is in view.
        const int first = form->znEdit->firstVisibleLine() + 1;
        EXPECT_GE(m.line, first);
        EXPECT_LT(m.line, first + int(form->znEdit->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN)));
    }

    // The CPU window's Update shows the same stop again: the colour comes back.
    cpuWindow_->Button10->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(form->CurrentLineMarkLine(), 5);
    // Still halted there: it stays.
    QTest::qWait(600);
    EXPECT_EQ(form->CurrentLineMarkLine(), 5);
    // The program runs on: the colour goes.
    Debugger->RemoveBreakpoint(x + 0x19);
    Debugger->AsmRun();
    EXPECT_TRUE(waitFor([&] { return form->CurrentLineMarkLine() == 0; }));

    // A line shown at a later halt keeps its colour until the emulator goes.
    const int before = counter.stops;
    Debugger->AsmStop();
    ASSERT_TRUE(waitFor([&] { return counter.stops > before; }));
    QCoreApplication::processEvents();
    form->OpenFileAt(path("prog.s"), 7);
    QTest::qWait(600);
    EXPECT_EQ(form->CurrentLineMarkLine(), 7);
    Debugger->SetEmulator(0);
    EXPECT_TRUE(waitFor([&] { return form->CurrentLineMarkLine() == 0; }));
}

} // namespace
