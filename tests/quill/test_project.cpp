// The build road with the second emulator: F9 in the project manager builds
// the sample, downloads it into the calculator, types left-shift P and finds
// the object in RAM; a KAL breakpoint stops the run on either emulator, before
// the word it is set on has run, and choosing the other one says that it
// cleared the breakpoints.

#include "../common/ProjectOnMainWindow.h"
#include "../common/StopCounter.h"
#include "../common/TestFiles.h"
#include "../common/WaitFor.h"
#include "QtTestApp.h"

#include "../outside/rom/FirmwareFiles.h"
#include "FirmwareServices.h"
#include "InformSource.h"
#include "FQuillWindow.h"
#include "Prompt.h"
#include "QuillBackend.h"
#include "QuillMDeb.h"
#include "SourceMap.h"
#include "UDebugger.h"
#include "UFProject.h"
#include "Utils.h"
#include "lrworking.h"
#include "SourceEditForm.h"
#include "FBreakPointChoice.h"
#include "FTxtEval.h"
#include "CpuCompare.h"
#include "emuDebugForm.h"
#include "HexaEdit.h"
#include "Lumo2Deb.h"
#include "MenuWalk.h"
#include "lumo_testing.h"
#include "mainform.h"

#include <QDir>
#include <QLineEdit>
#include <QTextEdit>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>

#include <Bus.h>
#include <Io.h>

#include <gtest/gtest.h>

STEPWELL_QT_TEST_APP;

namespace {

using testwait::waitFor;

// Takes the debugger's stop events, as the CPU window does.
class ProjectOnQuill : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = QDir::currentPath();
        debugger_ = std::make_unique<TDebugger>();
        RegisterQuillMBackend(*debugger_);
        main_ = std::make_unique<TFMainForm>();
        FMainForm = main_.get();
        project_ = std::make_unique<TFProject>();
        FProject = project_.get();
        wireProjectToMainWindow(*project_, *main_);
    }
    void TearDown() override
    {
        debugger_->SetEmulator(0);
        project_.reset();
        main_.reset();
        debugger_.reset();
        QDir::setCurrent(previous_);
        SetRelocationBase(0);
    }
    QString copySample(const QString& sample, const QString& projectFile)
    {
        return testfiles::copyFiles(QStringLiteral(STEPWELL_BIN_DIR "/samples/") + sample, dir_.path(), projectFile);
    }
    QString shownMessages() const { return prompt_.shownTexts().join(QLatin1Char('\n')); }

    TemporarySettings settings_;
    RecordingPrompt prompt_;
    ScopedPrompt scopedPrompt_{prompt_};
    QTemporaryDir dir_;
    QString previous_;
    std::unique_ptr<TDebugger> debugger_;
    std::unique_ptr<TFMainForm> main_;
    std::unique_ptr<TFProject> project_;
};

} // namespace

TEST_F(ProjectOnQuill, F9BuildsDownloadsAndFindsTheProgramInRam)
{
    FProject->LoadProject(copySample(QStringLiteral("program"), QStringLiteral("counter.vxp")));
    Debugger->SetEmulator(2);
    ASSERT_EQ(Debugger->EmulatorKind(), 2);
    ASSERT_TRUE(waitFor([] { return RealQuillMachine()->GetRegister(0) == TQuillSession::IdlePc; }));
    FProject->Buildproject1->trigger();
    ASSERT_TRUE(waitFor([] { return RelocationBase != 0; })) << shownMessages().toStdString();
    const qint32 base = RelocationBase;
    EXPECT_GE(base, 0x80000);
    const QByteArray object = LoadObjectFileNibbles(dir_.filePath(QStringLiteral("counter.VX")));
    EXPECT_EQ(base, 0xC0000) << "a program runs from the program area it was linked for";
    EXPECT_EQ(Debugger->ReadMemory(base, int(object.size())), object);

    // F5 on the line "C=0.A" of tick.s (line 10): the running loop stops there.
    StopReceiver cpu;
    Debugger->FollowStops(TDebugger::StopKind::Machine, &cpu);
    const QString tick = dir_.filePath(QStringLiteral("tick.s"));
    TLFile* module = FindLFile(tick);
    ASSERT_NE(module, nullptr);
    const qint32 address = module->AddressOfLine(tick, 10);
    ASSERT_GE(address, base);
    ASSERT_GE(Debugger->ToggleBreakpoint(address), 0);
    ASSERT_TRUE(waitFor([&] { return cpu.stops > 0; }));
    EXPECT_EQ(qint32(Debugger->Registers().PC), address);
    Debugger->UnfollowStops(TDebugger::StopKind::Machine, &cpu);
}


TEST_F(ProjectOnQuill, F9LoadsALibraryAndItsAutoLoadRunsItsCommand)
{
    FProject->LoadProject(copySample(QStringLiteral("library"), QStringLiteral("mylib.vxp")));
    Debugger->SetEmulator(2);
    ASSERT_EQ(Debugger->EmulatorKind(), 2);
    ASSERT_TRUE(waitFor([] { return RealQuillMachine()->GetRegister(0) == TQuillSession::IdlePc; }));
    FProject->Buildproject1->trigger();
    ASSERT_TRUE(waitFor([] { return RelocationBase != 0; })) << shownMessages().toStdString();
    ASSERT_TRUE(waitFor([] { return RealQuillMachine()->GetRegister(0) == TQuillSession::IdlePc; }));
    // Hello left "Hello" and Twice of # 15 on the stack: level 1 is # 2A.
    const auto word = [](qint32 address) {
        const QByteArray n = Debugger->ReadMemory(address, 5);
        qint32 v = 0;
        for (int i = 4; i >= 0; --i)
            v = v * 16 + n[i];
        return v;
    };
    ASSERT_TRUE(waitFor([&] {
        return Debugger->ReadMemory(word(word(0x806F8)), 10) == QByteArray("\x01\x01\x09\x02\x00\x0A\x02\x00\x00\x00", 10);
    })) << shownMessages().toStdString();
}

namespace {

// A program whose loop ends: the triangle number of 20, counting down by two.
const QByteArray kTriangle = "KAL\r\n"
                             "NULLNAME Triangle\r\n"
                             "::\r\n"
                             "  # 0 # 14\r\n"
                             "  BEGIN\r\n"
                             "    DUP ROT #+ SWAP\r\n"     // line 6
                             "    # 2 #-\r\n"
                             "    DUP #0=\r\n"
                             "  UNTIL\r\n"
                             "  DROP\r\n"
                             ";\r\n";
constexpr int kLoopLine = 6;

// The same project on the first emulator and then on the second, with the
// editor that sets the breakpoints.
class ProjectOnBoth : public ProjectOnQuill {
protected:
    void SetUp() override
    {
        ProjectOnQuill::SetUp();
        romImage_ = firmware_test::romImage();
        ASSERT_FALSE(romImage_.empty());
        LumoTestSetHeadless(1);
        LumoTestSetStartHalted(0);
        LumoTestUseRomImage(romImage_.data(), static_cast<uint32_t>(romImage_.size()));
        editor_ = std::make_unique<TSourceLevelForm>();
        SourceLevelForm = editor_.get();
        // The editor's marks follow the breakpoints through the dialog, as in the program.
        dialog_ = std::make_unique<TBreakPointChoice>();
        dialog_->onRefreshBreakpointMarks = [] { SourceLevelForm->RefreshBreakpointMarks(); };
        Debugger->FollowStops(TDebugger::StopKind::Kal, &kal_);
    }
    void TearDown() override
    {
        Debugger->UnfollowStops(TDebugger::StopKind::Kal, &kal_);
        Debugger->SetEmulator(0);
        dialog_.reset();
        editor_.reset();
        SourceLevelForm = nullptr;
        ProjectOnQuill::TearDown();
        LumoTestUseRomImage(nullptr, 0);
    }
    // Writes the sources and a program project that builds them in this
    // order; answers the project file's path.
    QString writeProgram(const QByteArray& name, const std::vector<std::pair<QByteArray, QByteArray>>& sources,
                         bool autoLoad = true)
    {
        QByteArray files;
        for (size_t i = 0; i < sources.size(); ++i) {
            SaveStringToFile(sources[i].second, dir_.filePath(QString::fromLatin1(sources[i].first)));
            files += "file" + QByteArray::number(qsizetype(i)) + "=" + sources[i].first + "\r\n";
        }
        const QString project = dir_.filePath(QString::fromLatin1(name + ".vxp"));
        SaveStringToFile("[Main]\r\nlibrary=0\r\nAutoLoad=" + QByteArray(autoLoad ? "1" : "0") + "\r\nTitle="
                             + name.toUpper() + "\r\nRomid=200\r\nFilePath=" + name + ".VX\r\n"
                             "LRFiles=-V 1 \"SUPROM28.LR\" -R \"" + name + ".lr\"\r\n[files]\r\n" + files,
                         project);
        return project;
    }
    QString writeProject() { return writeProgram("triangle", {{"triangle.s", kTriangle}}); }
    void choose(int kind)
    {
        FMainForm->None1Click(kind);
        ASSERT_EQ(Debugger->EmulatorKind(), kind);
        waitIdle(kind);
    }
    // Until the calculator waits for a key.
    static void waitIdle(int kind)
    {
        if (kind == 2)
            ASSERT_TRUE(waitFor([] { return RealQuillMachine()->GetRegister(0) == TQuillSession::IdlePc; }));
        else
            ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep() != 0; }));
    }
    // F9, and the run it starts found in RAM.
    void build()
    {
        SetRelocationBase(0);
        FProject->Buildproject1->trigger();
        ASSERT_TRUE(waitFor([] { return RelocationBase != 0; })) << shownMessages().toStdString();
    }

    // What the emulator holds: its machine breakpoints and the KAL table.
    static std::vector<int32_t> inEmulator()
    {
        std::vector<int32_t> held;
        if (auto* lumo = dynamic_cast<TLumo2Deb*>(Debugger->Backend()))
            held = lumo->Breakpoints();
        else if (auto* quill = dynamic_cast<TQuillMDeb*>(Debugger->Backend()))
            held = quill->Breakpoints();
        for (int32_t kal : Debugger->KalBreakpoints())
            held.push_back(kal);
        return held;
    }
    // F5 (or F6) on a line of a source of the project.
    void toggleAt(const QString& file, int line, bool kal = false)
    {
        SourceLevelForm->OpenFileAt(dir_.filePath(file), line);
        kal ? SourceLevelForm->KalBreak1Click() : SourceLevelForm->AsmBreak1Click();
    }
    QList<int> marks(int marker = TSourceLevelForm::BreakpointMarker) const
    {
        return SourceLevelForm->MarkedLines(marker);
    }

    std::vector<uint8_t> romImage_;
    std::unique_ptr<TSourceLevelForm> editor_;
    std::unique_ptr<TBreakPointChoice> dialog_;
    StopReceiver kal_;
};

} // namespace

TEST_F(ProjectOnBoth, AKalBreakpointStopsF9sRunOnEitherEmulatorAndAnotherEmulatorSaysItClearedIt)
{
    FProject->LoadProject(writeProject());
    const QString source = dir_.filePath(QStringLiteral("triangle.s"));
    const auto f6 = [&] {
        SourceLevelForm->OpenFileAt(source, kLoopLine);
        SourceLevelForm->KalBreak1Click();
    };
    const auto marks = [] { return SourceLevelForm->MarkedLines(TSourceLevelForm::BreakpointMarker); };
    for (int kind : {3, 2}) {
        SCOPED_TRACE(kind == 3 ? "first emulator" : "second emulator");
        const size_t shown = prompt_.shown.size();
        choose(kind);
        if (kind == 2) {
            // The breakpoint went with the first emulator: its mark goes, and why is said.
            ASSERT_EQ(prompt_.shown.size(), shown + 1);
            EXPECT_TRUE(prompt_.shown.back().text.startsWith("Choosing another emulator cleared the breakpoints (1)"))
                << prompt_.shown.back().text.toStdString();
            EXPECT_EQ(Debugger->BreakpointCount(), 0);
            EXPECT_TRUE(marks().isEmpty());
        } else {
            EXPECT_EQ(prompt_.shown.size(), shown);
        }
        // F9, F6 on the loop's line, F9: the run stops there, in the KAL window.
        build();
        f6();
        ASSERT_EQ(Debugger->BreakpointCount(), 1) << shownMessages().toStdString();
        const int32_t address = Debugger->Breakpoint(0).Address;
        EXPECT_EQ(marks(), QList<int>{kLoopLine});
        const int stops = kal_.stops;
        const int32_t base = RelocationBase;
        build();
        ASSERT_TRUE(waitFor([&] { return kal_.stops > stops; })) << std::hex << address;
        // The program runs anywhere: each build puts it elsewhere, and the breakpoint moved with it.
        EXPECT_EQ(int32_t(Debugger->Registers().D0) - 5, address - base + RelocationBase);
        EXPECT_EQ(Debugger->Breakpoint(0).Address, address - base + RelocationBase);
    }
}

namespace {

// Fibonacci of ten: a program of 101 to 119 nibbles, whose last 100 nibbles
// leave fewer than a sure search needs.
const QByteArray kFib = "KAL\r\n"
                        "NULLNAME Fib\r\n"
                        "::\r\n"
                        "  # 0 # 1 # A\r\n"
                        "  BEGIN\r\n"
                        "    UNROT SWAP OVER #+\r\n"  // line 6
                        "    ROT #1- DUP #0=\r\n"
                        "  UNTIL\r\n"
                        "  DROP SWAP DROP\r\n"
                        ";\r\n";
constexpr int kFibLoopLine = 6;

} // namespace

// F9 finds a program of 101 to 119 nibbles where the calculator keeps it, on
// either emulator, and a KAL breakpoint set in its source then stops its run.
TEST_F(ProjectOnBoth, AProgramOf101To119NibblesIsFoundAndItsBreakpointStopsOnEitherEmulator)
{
    FProject->LoadProject(writeProgram("fib", {{"fib.s", kFib}}));
    const QString source = dir_.filePath(QStringLiteral("fib.s"));
    for (int kind : {3, 2}) {
        SCOPED_TRACE(kind == 3 ? "first emulator" : "second emulator");
        choose(kind);
        Debugger->ClearBreakpoints();
        build();
        const QByteArray object = LoadObjectFileNibbles(dir_.filePath(QStringLiteral("fib.VX")));
        ASSERT_GE(object.size(), 101);
        ASSERT_LE(object.size(), 119);
        // It holds no pointer into itself, so the calculator keeps it among the
        // temporary objects: found there, whole (less the file's pad nibble).
        ASSERT_GT(RelocationBase, 0) << shownMessages().toStdString();
        EXPECT_EQ(Debugger->ReadMemory(RelocationBase, int(object.size()) - 1), object.chopped(1));

        SourceLevelForm->OpenFileAt(source, kFibLoopLine);
        SourceLevelForm->KalBreak1Click();
        ASSERT_EQ(Debugger->BreakpointCount(), 1) << shownMessages().toStdString();
        const int32_t address = Debugger->Breakpoint(0).Address;
        const int32_t base = RelocationBase;
        const int stops = kal_.stops;
        build();
        ASSERT_TRUE(waitFor([&] { return kal_.stops > stops; })) << std::hex << address;
        EXPECT_EQ(int32_t(Debugger->Registers().D0) - 5, address - base + RelocationBase);
        Debugger->ClearBreakpoints();
        Debugger->KalRun();
    }
}

namespace {

// DUP, then DROP: DROP's first instruction moves the data stack pointer.
const QByteArray kDupDrop = "KAL\r\n"
                            "NULLNAME DupDrop\r\n"
                            "::\r\n"
                            "  # 1 # 2\r\n"
                            "  DUP\r\n"
                            "  DROP\r\n"  // line 6
                            ";\r\n";
constexpr int kDropLine = 6;

} // namespace

TEST_F(ProjectOnBoth, AKalStopBeforeDropShowsTheStackDupLeftOnEitherEmulator)
{
    FProject->LoadProject(writeProgram("dupdrop", {{"dupdrop.s", kDupDrop}}));
    const QString source = dir_.filePath(QStringLiteral("dupdrop.s"));
    const auto word = [](uint32_t address) { return uint32_t(Debugger->ReadAddress(int32_t(address))); };
    for (int kind : {3, 2}) {
        SCOPED_TRACE(kind == 3 ? "first emulator" : "second emulator");
        choose(kind);
        build();
        SourceLevelForm->OpenFileAt(source, kDropLine);
        SourceLevelForm->KalBreak1Click();
        ASSERT_EQ(Debugger->BreakpointCount(), 1) << shownMessages().toStdString();
        const int stops = kal_.stops;
        build();
        ASSERT_TRUE(waitFor([&] { return kal_.stops > stops; }));
        // Where the breakpoint moved with the program this build put elsewhere.
        const uint32_t slot = uint32_t(Debugger->Breakpoint(0).Address);

        // Stopped before DROP: the stack is the one DUP left (level 1 and 2
        // the same object, # 2; level 3 # 1), and the CPU is in the inner
        // loop or at DROP's code, none of which has run.
        const TCpuRegisterBlock regs = Debugger->Registers();
        EXPECT_EQ(regs.D0 - 5, slot);
        const uint32_t drop = word(slot);
        const uint32_t d1 = regs.D1;
        EXPECT_EQ(word(d1), word(d1 + 5)) << "level 1 is DUP's copy of level 2";
        EXPECT_EQ(word(word(d1) + 5), 2u);
        EXPECT_EQ(word(word(d1 + 10) + 5), 1u);
        EXPECT_TRUE(regs.PC == word(drop) || (regs.PC >= 0x02000 && regs.PC < 0x02010)) << std::hex << regs.PC;

        Debugger->KalRun();
        Debugger->ClearBreakpoints();
    }
}

// The CPU window's ticks of the last step, and those of its comparison with
// the snapshot (Img, Cmp), are those of the emulator it stops on: the first
// stop after another emulator was chosen (first -> second -> first) counts
// from that emulator's start, never from the count the other one had reached.
// F10 in the window continues on either emulator.
TEST_F(ProjectOnBoth, TheCpuWindowsStepTicksAreThoseOfTheEmulatorItStopsOn)
{
    TDebugF cpuWindow;
    StopCounter counter;
    cpuWindow.installEventFilter(&counter);
    TTextView comparison;
    TextView = &comparison;
    struct Forget {
        ~Forget() { TextView = nullptr; }
    } forget;
    const auto stop = [&] {
        const int before = counter.stops;
        Debugger->AsmStop();
        ASSERT_TRUE(waitFor([&] { return counter.stops > before; }));
        QCoreApplication::processEvents();
    };
    const auto ticks = [&](QLabel* label) { return label->text().toLongLong(); };
    for (int kind : {3, 2, 3}) {
        SCOPED_TRACE(kind == 3 ? "first emulator" : "second emulator");
        choose(kind);
        stop();
        EXPECT_GT(ticks(cpuWindow.Label19), 0);
        EXPECT_EQ(cpuWindow.Label17->text(), cpuWindow.Label19->text()) << "the first stop on this emulator";
        cpuWindow.Button7->click();  // Cmp, with the snapshot of the emulator before
        EXPECT_TRUE(comparison.Text().contains(QStringLiteral("Ticks ") + cpuWindow.Label19->text()))
            << comparison.Text().toStdString();

        // A key keeps the calculator busy: the next stop shows what that took.
        const long long before = ticks(cpuWindow.Label19);
        bool typed = false;
        Debugger->AsmRun();
        Debugger->TypeKeys("1", [&] { typed = true; });
        ASSERT_TRUE(waitFor([&] { return typed; }));
        waitIdle(kind);
        stop();
        EXPECT_GT(ticks(cpuWindow.Label19), before);
        EXPECT_EQ(ticks(cpuWindow.Label17), ticks(cpuWindow.Label19) - before);
        cpuWindow.Button6->click();  // Img
        // F10 in the CPU window continues, as its Continue caption says.
        ASSERT_TRUE(menuwalk::Activate(cpuWindow));
        QTest::keyClick(&cpuWindow, Qt::Key_F10);
        ASSERT_TRUE(waitFor([] { return !Debugger->Backend()->Stopped(); }));
    }
}

namespace {

// Three sources: Main binds a local and calls Show, which reads it and calls
// Bump, whose CODE block runs before it drops the value. The string makes the
// object long enough for the search to find it without doubt.
const QByteArray kMain = "KAL\r\n"
                         "NULLNAME Main\r\n"
                         "::\r\n"
                         "  \"Main binds n to seven, then Show reads it and Bump drops it\" DROP\r\n"
                         "  # 7 { LAM n } BIND\r\n"
                         "  Show\r\n"
                         "  ABND\r\n"
                         ";\r\n";
const QByteArray kShow = "KAL\r\n"
                         "NULLNAME Show\r\n"
                         "::\r\n"
                         "  1GETLAM\r\n"  // line 4
                         "  Bump\r\n"
                         ";\r\n";
const QByteArray kBump = "KAL\r\n"
                         "NULLNAME Bump\r\n"
                         "::\r\n"
                         "  CODE\r\n"
                         "\tC=0.A\r\n"  // line 5
                         "\tLC(5)\t=LOOP\r\n"
                         "\tPC=C\r\n"
                         "  ENDCODE\r\n"
                         "  DROP\r\n"
                         ";\r\n";

} // namespace

// Without AutoLoad, F9 leaves the object for the calculator's next key (on
// the first emulator it waits in the inbox). F6 or F5 set on a source line
// meanwhile stops the run that left shift P starts, at that line.
TEST_F(ProjectOnBoth, ASourceBreakpointSetWhileTheObjectWaitsStopsTheRunOnEitherEmulator)
{
    FProject->LoadProject(writeProgram("locals", {{"main.s", kMain}, {"show.s", kShow}, {"bump.s", kBump}},
                                       /*autoLoad=*/false));
    StopReceiver cpu;
    Debugger->FollowStops(TDebugger::StopKind::Machine, &cpu);
    const struct {
        bool kal;
        const char* file;
        int line;
        bool rebuild;  // the program built before is still at the base
    } cases[] = {{true, "show.s", 4, false}, {false, "bump.s", 5, false}, {true, "show.s", 4, true}};
    for (int kind : {3, 2}) {
        choose(kind);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind == 3 ? "first emulator, " : "second emulator, ") + (c.kal ? "F6" : "F5")
                         + (c.rebuild ? ", rebuilt" : ""));
            // No program found yet: the first F9. Or a rebuild, the
            // program it replaces still at the base, its code where the new
            // listings' offsets are of no use.
            if (!c.rebuild)
                FProject->FileAdr->SetValue(0);
            FProject->Buildproject1->trigger();
            ASSERT_TRUE(waitFor([] { return !FMainForm->BuildOutcome->text().isEmpty(); }));
            const QString source = dir_.filePath(QString::fromLatin1(c.file));
            SourceLevelForm->OpenFileAt(source, c.line);
            c.kal ? SourceLevelForm->KalBreak1Click() : SourceLevelForm->AsmBreak1Click();
            ASSERT_EQ(Debugger->BreakpointCount(), 1) << SourceLevelForm->Note().toStdString();
            // Where the object waits, the note says the breakpoint will move.
            EXPECT_EQ(SourceLevelForm->Note().contains(QLatin1String("moves into the program")), kind == 3)
                << SourceLevelForm->Note().toStdString();

            // Until then it waits: its bare offset would be a ROM address.
            if (kind == 3) {
                EXPECT_TRUE(Debugger->Breakpoint(0).Waiting());
                EXPECT_TRUE(inEmulator().empty()) << std::hex << inEmulator()[0];
            }
            const int stops = c.kal ? kal_.stops : cpu.stops;
            Debugger->TypeKeys(QByteArray("\x13P"), {});
            ASSERT_TRUE(waitFor([&] { return (c.kal ? kal_.stops : cpu.stops) > stops; }))
                << "breakpoint at " << std::hex << Debugger->Breakpoint(0).Address << ", base " << RelocationBase
                << ", build: " << FMainForm->BuildOutcome->text().toStdString();
            const TCpuRegisterBlock regs = Debugger->Registers();
            const int32_t at = c.kal ? int32_t(regs.D0) - 5 : int32_t(regs.PC);
            EXPECT_EQ(at, Debugger->Breakpoint(0).Address);
            EXPECT_EQ(RelocationBase, 0xC0000);
            TPos* pos = FindSourcePos(at);
            ASSERT_NE(pos, nullptr);
            EXPECT_EQ(pos->Line, c.line);
            EXPECT_TRUE(pos->FileName.endsWith(QLatin1String(c.file), Qt::CaseInsensitive));
            EXPECT_TRUE(FMainForm->ProjectInfo->text().endsWith(QLatin1String("program at #C0000")))
                << FMainForm->ProjectInfo->text().toStdString();

            // The program runs to its end before the next case.
            Debugger->ClearBreakpoints();
            c.kal ? Debugger->KalRun() : Debugger->AsmRun();
            FMainForm->BuildOutcome->clear();
        }
    }
    Debugger->UnfollowStops(TDebugger::StopKind::Machine, &cpu);
}

// Text Execution beside a program built without AutoLoad (on the first
// emulator it waits for the calculator's next key, the evaluator's, on the
// second it is in RAM): the evaluator's line runs anywhere, so the program
// stays in the program area and found there, and its F6 breakpoint stops
// nothing but it. Run by a later line, the program stops there; continued
// from the KAL window, the line's result follows in the transcript.
TEST_F(ProjectOnBoth, TextExecutionLeavesTheProgramSetAsideAndItsBreakpointStopsOnlyInIt)
{
    FProject->LoadProject(writeProgram("locals", {{"main.s", kMain}, {"show.s", kShow}, {"bump.s", kBump}},
                                       /*autoLoad=*/false));
    TTTextExec window;
    const auto lastLine = [&] { return window.Memo1->toPlainText().split(QLatin1Char('\n')).last(); };
    const auto evaluate = [&](const QString& line) {
        window.Edit1->setText(line);
        window.Evaluate();
        EXPECT_TRUE(waitFor([&] { return !window.waiting(); }, 20000));
        return lastLine();
    };
    const QString show = dir_.filePath(QStringLiteral("show.s"));
    for (int kind : {3, 2}) {
        SCOPED_TRACE(kind == 3 ? "first emulator" : "second emulator");
        choose(kind);
        FProject->FileAdr->SetValue(0);
        main_->BuildOutcome->clear();
        FProject->Buildproject1->trigger();
        ASSERT_TRUE(waitFor([this] { return !main_->BuildOutcome->text().isEmpty(); }));
        SourceLevelForm->OpenFileAt(show, 4);
        SourceLevelForm->KalBreak1Click();
        ASSERT_EQ(Debugger->BreakpointCount(), 1) << SourceLevelForm->Note().toStdString();

        const int stops = kal_.stops;
        EXPECT_EQ(evaluate("# 5 # 7 #+"), "--> # 0000C");
        EXPECT_EQ(kal_.stops, stops) << "the line ran into the program's breakpoint";
        ASSERT_TRUE(waitFor([] { return RelocationBase == 0xC0000; })) << std::hex << RelocationBase;
        EXPECT_TRUE(main_->ProjectInfo->text().endsWith(QLatin1String("program at #C0000")))
            << main_->ProjectInfo->text().toStdString();
        const QByteArray object = LoadObjectFileNibbles(dir_.filePath(QStringLiteral("locals.VX")));
        EXPECT_EQ(Debugger->ReadMemory(0xC0000, int(object.size())), object) << "the program was replaced";
        ASSERT_EQ(Debugger->BreakpointCount(), 1);

        // Under the result lies the program: DROP EVAL runs it, to its breakpoint.
        EXPECT_EQ(evaluate("DROP EVAL # 3"),
                  "--> the line stopped at a breakpoint or a step; the CPU is halted there (the CPU or the KAL window "
                  "shows where; Continue runs it on, and its result follows)");
        ASSERT_EQ(kal_.stops, stops + 1);
        const int32_t at = int32_t(Debugger->Registers().D0) - 5;
        EXPECT_EQ(at, Debugger->Breakpoint(0).Address);
        TPos* pos = FindSourcePos(at);
        ASSERT_NE(pos, nullptr);
        EXPECT_EQ(pos->Line, 4);
        EXPECT_TRUE(pos->FileName.endsWith(QLatin1String("show.s"), Qt::CaseInsensitive));

        Debugger->ClearBreakpoints();
        Debugger->KalRun();
        EXPECT_TRUE(waitFor([&] { return lastLine() == QLatin1String("--> # 00003"); }, 20000))
            << lastLine().toStdString();
    }
}

namespace {

// kMain, one line longer: everything linked after it moves.
QByteArray longerMain()
{
    QByteArray text = kMain;
    text.replace("  Show\r\n", "  # 5 DROP \"and a little more\" DROP\r\n  Show\r\n");
    return text;
}

} // namespace

// F5 on a line of one project, then another project opened (or its program
// built at the same place), or none: the breakpoint waits, out of the
// emulator, with a hollow mark, and goes in again once its program is found.
TEST_F(ProjectOnBoth, ASourceBreakpointWaitsWhileItsProgramIsNotInRamOnEitherEmulator)
{
    const QString locals = writeProgram("locals", {{"main.s", kMain}, {"show.s", kShow}, {"bump.s", kBump}});
    // Another program of two sources, the first pointing into the second: it
    // goes to the program area, where the first one stood.
    const QString other = writeProgram("other", {{"caller.s", "KAL\r\nNULLNAME Caller\r\n::\r\n  # 2 Twice\r\n;\r\n"},
                                                 {"twice.s", "KAL\r\nNULLNAME Twice\r\n::\r\n  DUP #+\r\n;\r\n"}});
    StopReceiver cpu;
    Debugger->FollowStops(TDebugger::StopKind::Machine, &cpu);
    for (int kind : {3, 2}) {
        SCOPED_TRACE(kind == 3 ? "first emulator" : "second emulator");
        choose(kind);
        FProject->LoadProject(locals);
        build();
        toggleAt(QStringLiteral("bump.s"), 5);
        ASSERT_EQ(Debugger->BreakpointCount(), 1) << SourceLevelForm->Note().toStdString();
        const int32_t address = Debugger->Breakpoint(0).Address;
        ASSERT_GT(address, 0xC0000);
        EXPECT_EQ(inEmulator(), std::vector<int32_t>{address});

        // Closed, and another project opened: nothing in ROM at the offset.
        ASSERT_TRUE(FProject->CloseProject());
        EXPECT_TRUE(inEmulator().empty()) << std::hex << inEmulator()[0];
        EXPECT_EQ(dialog_->ListBox1->item(0)->text(), "waits  bump.s:5");
        SourceLevelForm->OpenFileAt(dir_.filePath(QStringLiteral("bump.s")), 1);
        EXPECT_EQ(marks(TSourceLevelForm::WaitingBreakpointMarker), QList<int>{5});
        EXPECT_TRUE(marks().isEmpty());
        FProject->LoadProject(other);
        build();  // its program at the same place
        EXPECT_EQ(RelocationBase, 0xC0000);
        EXPECT_TRUE(inEmulator().empty()) << "in a program it was never set in: " << std::hex << inEmulator()[0];
        ASSERT_NO_FATAL_FAILURE(waitIdle(kind));

        // Back to the first project: F9 finds its program, and the breakpoint stops its run.
        ASSERT_TRUE(FProject->CloseProject());
        FProject->LoadProject(locals);
        const int stops = cpu.stops;
        build();
        ASSERT_TRUE(waitFor([&] { return cpu.stops > stops; })) << inEmulator().size();
        EXPECT_EQ(int32_t(Debugger->Registers().PC), address);
        SourceLevelForm->OpenFileAt(dir_.filePath(QStringLiteral("bump.s")), 1);
        EXPECT_EQ(marks(), QList<int>{5});
        Debugger->ClearBreakpoints();
        Debugger->AsmRun();
        ASSERT_NO_FATAL_FAILURE(waitIdle(kind));
        ASSERT_TRUE(FProject->CloseProject());
    }
    Debugger->UnfollowStops(TDebugger::StopKind::Machine, &cpu);
}

// F6 on show.s, then main.s (linked first) grows and F9: the breakpoint is
// at show.s's line in the new program, the old address has none, and F6 on
// the line that shows the mark removes it. A line that lost its code loses
// its breakpoint, and the message pane says so.
TEST_F(ProjectOnBoth, ASourceBreakpointFollowsItsLineAcrossRebuildsOnEitherEmulator)
{
    FProject->LoadProject(writeProgram("locals", {{"main.s", kMain}, {"show.s", kShow}, {"bump.s", kBump}}));
    const QString main = dir_.filePath(QStringLiteral("main.s"));
    for (int kind : {3, 2}) {
        SCOPED_TRACE(kind == 3 ? "first emulator" : "second emulator");
        SaveStringToFile(kMain, main);
        choose(kind);
        build();
        toggleAt(QStringLiteral("show.s"), 4, /*kal=*/true);
        ASSERT_EQ(Debugger->BreakpointCount(), 1) << SourceLevelForm->Note().toStdString();
        const int32_t before = Debugger->Breakpoint(0).Address;

        SaveStringToFile(longerMain(), main);
        const int stops = kal_.stops;
        build();
        ASSERT_TRUE(waitFor([&] { return kal_.stops > stops; })) << std::hex << before;
        ASSERT_EQ(Debugger->BreakpointCount(), 1);
        const int32_t after = Debugger->Breakpoint(0).Address;
        EXPECT_GT(after, before);
        const int32_t at = int32_t(Debugger->Registers().D0) - 5;
        EXPECT_EQ(at, after);
        TPos* pos = FindSourcePos(at);
        ASSERT_NE(pos, nullptr);
        EXPECT_EQ(pos->Line, 4);
        EXPECT_TRUE(pos->FileName.endsWith(QLatin1String("show.s"), Qt::CaseInsensitive));
        SourceLevelForm->OpenFileAt(main, 1);
        EXPECT_TRUE(marks().isEmpty()) << "main.s shows no stale mark";
        Debugger->KalRun();
        ASSERT_NO_FATAL_FAILURE(waitIdle(kind));

        // F6 where the mark shows removes it.
        toggleAt(QStringLiteral("show.s"), 4, true);
        EXPECT_EQ(Debugger->BreakpointCount(), 0) << SourceLevelForm->Note().toStdString();
        EXPECT_TRUE(marks().isEmpty());

        // Bump loses its CODE block: its DROP (line 9) is gone, and no code follows.
        toggleAt(QStringLiteral("bump.s"), 9, true);
        ASSERT_EQ(Debugger->BreakpointCount(), 1);
        QByteArray bump = kBump;
        bump.replace("  CODE\r\n\tC=0.A\r\n\tLC(5)\t=LOOP\r\n\tPC=C\r\n  ENDCODE\r\n", "");
        SaveStringToFile(bump, dir_.filePath(QStringLiteral("bump.s")));
        build();
        EXPECT_EQ(Debugger->BreakpointCount(), 0);
        EXPECT_EQ(SourceLevelForm->ListBox1->findItems(QStringLiteral("Breakpoint removed: line 9 of"),
                                                       Qt::MatchStartsWith).size(), 1);
        SaveStringToFile(kBump, dir_.filePath(QStringLiteral("bump.s")));
        ASSERT_NO_FATAL_FAILURE(waitIdle(kind));
    }
}

// The program found at C0000 is gone (a cold start, another object over it):
// the next glance says so in the main window, its breakpoints wait, and the
// next F9 finds it again.
TEST_F(ProjectOnBoth, AProgramThatLeftRamIsNoLongerShownThereOnEitherEmulator)
{
    FProject->LoadProject(writeProgram("locals", {{"main.s", kMain}, {"show.s", kShow}, {"bump.s", kBump}}));
    for (int kind : {3, 2}) {
        SCOPED_TRACE(kind == 3 ? "first emulator" : "second emulator");
        choose(kind);
        build();
        EXPECT_TRUE(FProject->CheckProgramInRam());
        toggleAt(QStringLiteral("bump.s"), 5);
        ASSERT_EQ(inEmulator().size(), 1u);
        EXPECT_TRUE(FMainForm->ProjectInfo->text().endsWith(QLatin1String("program at #C0000")));

        // A few characters of Main's string change: no longer the object found.
        Debugger->WriteMemory(0xC0000 + 20, QByteArray(4, '\x0F'));
        EXPECT_FALSE(FProject->CheckProgramInRam());
        EXPECT_TRUE(FMainForm->ProjectInfo->text().endsWith(
            QLatin1String("program no longer in RAM (it was at #C0000; build or Search finds it again)")))
            << FMainForm->ProjectInfo->text().toStdString();
        EXPECT_TRUE(inEmulator().empty());
        EXPECT_TRUE(Debugger->Breakpoint(0).Waiting());

        build();
        EXPECT_TRUE(FMainForm->ProjectInfo->text().endsWith(QLatin1String("program at #C0000")));
        EXPECT_EQ(inEmulator().size(), 1u);
        Debugger->ClearBreakpoints();
    }
}

namespace {

// F9 with the counter sample on either emulator: the outcome line, once it says how it ended.
class CounterOnBoth : public ProjectOnBoth {
protected:
    QString f9()
    {
        main_->BuildOutcome->clear();
        FProject->Buildproject1->trigger();
        EXPECT_TRUE(waitFor([this] { return !main_->BuildOutcome->text().isEmpty(); }, 20000))
            << shownMessages().toStdString();
        return main_->BuildOutcome->text();
    }
    // ON as the user presses it in the emulator's window: the first
    // emulator's button, the second's Escape key.
    void pressOn(int kind)
    {
        if (kind == 3) {
            LumoTestPressOn();
            return;
        }
        auto* window = dynamic_cast<TQuillEmuWindow*>(dynamic_cast<TQuillMDeb&>(*Debugger->Backend()).FrontEnd());
        ASSERT_NE(window, nullptr);
        QTest::keyClick(window->centralWidget(), Qt::Key_Escape);
    }
    bool idle(int kind)
    {
        return kind == 2 ? waitFor([] { return RealQuillMachine()->GetRegister(0) == TQuillSession::IdlePc; })
                         : waitFor([] { return LumoTestIsAsleep() != 0; });
    }
};

} // namespace

// The counter never comes back to the idle loop. F9 while it runs says the
// calculator is busy and that ON stops the program; ON does, and F9 then
// builds and loads. Halted at a breakpoint, F9 says to continue first, as ON
// does nothing then; the CPU stays where it halted until the user continues.
TEST_F(CounterOnBoth, F9WhileTheCounterRunsOrIsHaltedSaysWhatToDoAndTheAdviceWorks)
{
    FProject->LoadProject(copySample(QStringLiteral("program"), QStringLiteral("counter.vxp")));
    StopReceiver cpu;
    Debugger->FollowStops(TDebugger::StopKind::Machine, &cpu);
    for (int kind : {3, 2}) {
        SCOPED_TRACE(kind == 3 ? "first emulator" : "second emulator");
        choose(kind);
        ASSERT_EQ(f9(), QStringLiteral("Build done: counter.VX"));

        // Halted at a breakpoint in tick.s: F9 leaves the CPU there.
        const QString tick = dir_.filePath(QStringLiteral("tick.s"));
        TLFile* module = FindLFile(tick);
        ASSERT_NE(module, nullptr);
        const qint32 address = module->AddressOfLine(tick, 10);
        const int stops = cpu.stops;
        ASSERT_GE(Debugger->ToggleBreakpoint(address), 0);
        ASSERT_TRUE(waitFor([&] { return cpu.stops > stops; }));
        QString outcome = f9();
        EXPECT_TRUE(outcome.startsWith(QLatin1String("Calculator halted: counter.VX is built"))) << outcome.toStdString();
        EXPECT_TRUE(outcome.contains(QLatin1String("Continue"))) << outcome.toStdString();
        EXPECT_EQ(qint32(Debugger->Registers().PC), address);
        EXPECT_TRUE(Debugger->Backend()->Stopped());

        // Continued, the counter runs on: F9 says the calculator is busy.
        Debugger->ClearBreakpoints();
        Debugger->AsmRun();
        outcome = f9();
        EXPECT_TRUE(outcome.startsWith(QLatin1String("Calculator busy: counter.VX is built"))) << outcome.toStdString();
        EXPECT_TRUE(outcome.contains(QLatin1String("Press ON in the emulator's window"))) << outcome.toStdString();

        // ON stops the program; F9 builds and loads.
        pressOn(kind);
        ASSERT_TRUE(idle(kind)) << "ON did not stop the program";
        EXPECT_EQ(f9(), QStringLiteral("Build done: counter.VX"));
    }
    Debugger->UnfollowStops(TDebugger::StopKind::Machine, &cpu);
}

namespace {

// The calculator's memory as the CPU sees it, read once through the debugger.
class CalculatorMemory : public firmware::FirmwareMemory {
public:
    CalculatorMemory() : nibbles_(Debugger->ReadMemory(0, 0x100000)) {}
    uint8_t nibble(uint32_t address) const override { return uint8_t(nibbles_.at(qsizetype(address & 0xFFFFF)) & 15); }

    // The data stack from level 1 up, as texts.
    QList<QByteArray> stack() const
    {
        QList<QByteArray> texts;
        constexpr uint32_t Dsktop = 0x806F8;   // the stack pointer the idle loop keeps
        for (uint32_t cell = word(Dsktop); cell != 0 && word(cell) != 0 && texts.size() < 100; cell += 5)
            texts << QByteArray::fromStdString(firmware::objectText(*this, word(cell)));
        return texts;
    }
    // Whether the display shows `text` at (x, y) as the firmware draws it and
    // nothing in the next character's cell (inverted: in the current field).
    bool shows(int x, int y, const std::string& text, bool inverted) const
    {
        corvid::Bus expected;
        firmware::drawTextAt(expected, x, y, text);
        const auto pixel = [](auto read, int px, int py) {
            return (read(corvid::DisplayBase + uint32_t(py * corvid::DisplayRowNibbles + px / 4)) >> (px % 4)) & 1;
        };
        for (int py = y; py < y + 5; ++py)
            for (int px = x; px < x + 4 * int(text.size()) + 4; ++px)
                if ((pixel([&](uint32_t a) { return expected.read(a); }, px, py) != 0)
                    != (pixel([&](uint32_t a) { return nibble(a); }, px, py) != inverted))
                    return false;
        return true;
    }

private:
    QByteArray nibbles_;
};

// A form whose fields hold a quoted text and a choice among numbers, under
// three labels: the program's messages 1, 2 and 3 are the label texts.
QByteArray wordAndTimesForm(const QByteArray& projectHeader)
{
    TVXObjectModel times{TVXKind::Label}, word{TVXKind::Label}, twice{TVXKind::Label};
    TVXObjectModel wordField{TVXKind::Field}, timesField{TVXKind::Field};
    const auto place = [](TVXObjectModel& o, const QByteArray& name, int x, int y, int w, int h) {
        o.placed = true;
        o.SetName(name);
        o.SetBounds(x, y, w, h);
    };
    place(times, "TimesLabel", 8, 40, 60, 24);
    times.SetCaption("TIMES:");
    place(word, "WordLabel", 8, 100, 60, 24);
    word.SetCaption("WORD:");
    place(twice, "TwiceLabel", 8, 160, 60, 24);
    twice.SetCaption("TWICE:");
    place(wordField, "Word", 120, 96, 160, 32);      // the value at (31, 25) on the calculator
    wordField.SetFieldtype(VXFText);
    wordField.Init = wordField.Reset = "\"HI\"";
    wordField.help = "The word";
    place(timesField, "Times", 120, 36, 160, 32);    // at (31, 10)
    timesField.SetFieldtype(VXFChoose);
    timesField.ChooseL = "{ ONE TWO THREE FOUR FIVE }";
    timesField.Init = "THREE";
    timesField.Reset = "ONE";
    timesField.help = "How many times";
    InformSourceInput in;
    in.title = "Twice";
    in.designer = "Test";
    in.projectHeader = projectHeader;
    in.generatedAt = "08:00:00 18/12/2026";
    in.objects = {&times, &word, &twice, &wordField, &timesField};
    return GenerateInformSource(in).text;
}

} // namespace

// The form on either emulator: a field whose init value is the quoted
// "HI" shows HI and gives the string "HI"; the choose list of numbers shows
// and gives its numbers, never the label texts that are messages 1 to 3.
// Left alone, Tab through, the choice changed and a word typed, the form
// gives back what it showed.
TEST_F(ProjectOnBoth, AFormShowsAndGivesBackItsTextsAndNumbersOnEitherEmulator)
{
    FProject->LoadProject(writeProgram("twice", {{"main.s", "KAL\r\nNULLNAME Main\r\n::\r\n  DoTwiceInform\r\n;\r\n"},
                                                 {"form.s", wordAndTimesForm("twice.H")}}));
    constexpr int WordX = 31, WordY = 25, TimesX = 31, TimesY = 10;
    const struct {
        const char* name;
        QByteArray keys;          // typed once the form shows, before Enter
        std::string word, times;  // what the fields show then
        bool wordCurrent;
        QList<QByteArray> answer; // level 1 first
    } cases[] = {
        {"left alone", "", "HI", "3", true, {"TRUE", "# 00003", "\"HI\""}},
        {"Tab through", "\t\t", "HI", "3", true, {"TRUE", "# 00003", "\"HI\""}},
        // From THREE, the choice the form shows: FOUR, FIVE, then round to ONE.
        {"choice changed", "\t   ", "HI", "1", false, {"TRUE", "# 00001", "\"HI\""}},
        {"word typed", "OK", "OK_", "3", true, {"TRUE", "# 00003", "\"OK\""}},
    };
    for (int kind : {3, 2}) {
        choose(kind);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind == 3 ? "first emulator, " : "second emulator, ") + c.name);
            const qsizetype depth = CalculatorMemory().stack().size();
            build();
            // The form waits with the first field current: HI in it, 3 in the choose field.
            ASSERT_TRUE(waitFor([] {
                const CalculatorMemory m;
                return m.shows(WordX, WordY, "HI", true) && m.shows(TimesX, TimesY, "3", false);
            })) << shownMessages().toStdString();
            bool typed = c.keys.isEmpty();
            if (!typed)
                Debugger->TypeKeys(c.keys, [&typed] { typed = true; });
            ASSERT_TRUE(waitFor([&] { return typed; }));
            EXPECT_TRUE(waitFor([&] {
                const CalculatorMemory m;
                return m.shows(WordX, WordY, c.word, c.wordCurrent) && m.shows(TimesX, TimesY, c.times, !c.wordCurrent);
            }));
            typed = false;
            Debugger->TypeKeys("\r", [&typed] { typed = true; });
            ASSERT_TRUE(waitFor([&] { return typed; }));
            waitIdle(kind);
            QList<QByteArray> stack;
            waitFor([&] { return (stack = CalculatorMemory().stack()).size() >= depth + 3 && stack[0] == "TRUE"; });
            EXPECT_EQ(stack.mid(0, 3), c.answer);
        }
    }
}
