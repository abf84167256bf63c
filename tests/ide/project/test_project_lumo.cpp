// The main road on the first emulator running our firmware: open the sample
// program project, F9 builds it, loads it, types left-shift P, finds the object
// in RAM and sets the relocation base; a breakpoint set on a source line of
// its CODE block stops the program there.

#include "../../outside/rom/FirmwareFiles.h"
#include "../../common/ProjectWindowsOnLumo.h"
#include "../../common/TestFiles.h"
#include "../../common/WaitFor.h"
#include "QtTestApp.h"

#include "Errors.h"
#include "HexaEdit.h"
#include "Prompt.h"
#include "SourceEditForm.h"
#include "SourceMap.h"
#include "UDebugger.h"
#include "UFProject.h"
#include "Utils.h"
#include "lrworking.h"
#include "lumo_testing.h"
#include "mainform.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

STEPWELL_QT_TEST_APP;

namespace {

using testwait::waitFor;

QString programFile(const char* name) { return QStringLiteral(STEPWELL_BIN_DIR "/") + QLatin1String(name); }

class ProjectOnLumo : public ProjectWindowsOnLumo {
protected:
    QString copySample(const QString& sample, const QString& projectFile)
    {
        return testfiles::copyFiles(programFile("samples/") + sample, dir_.path(), projectFile);
    }
    void startEmulator()
    {
        Debugger->SetEmulator(3);
        ASSERT_EQ(Debugger->EmulatorKind(), 3);
        ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep() != 0; })) << "the firmware never reached its idle loop";
    }
    void screenshot(QWidget& widget, const char* name)
    {
        const QString dir = qEnvironmentVariable("STEPWELL_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            widget.grab().save(dir + QLatin1Char('/') + QLatin1String(name));
    }
    QString shownMessages() const { return prompt_.shownTexts().join(QLatin1Char('\n')); }
};

TEST_F(ProjectOnLumo, F9BuildsLoadsRunsFindsTheProgramAndASourceBreakpointStopsIt)
{
    const QString file = copySample(QStringLiteral("program"), QStringLiteral("counter.vxp"));
    FMainForm->onLoadProject = [](const QString& f) { FProject->LoadProject(f); };
    FMainForm->onLoadProject(file);
    EXPECT_FALSE(FProject->Modified);
    startEmulator();

    FProject->Buildproject1->trigger();
    ASSERT_TRUE(prompt_.shown.empty()) << shownMessages().toStdString();
    EXPECT_EQ(QDir::currentPath(), QDir(dir_.path()).canonicalPath());
    // The done-callback of the typing searches RAM and sets the relocation base.
    ASSERT_TRUE(waitFor([] { return RelocationBase != 0; })) << shownMessages().toStdString();
    const qint32 base = RelocationBase;
    EXPECT_EQ(static_cast<qint64>(FProject->FileAdr->GetValue()), base);
    EXPECT_GE(base, 0x80000);
    // The calculator keeps one copy, the one it runs: no second copy for Search to pick.
    const QByteArray object = LoadObjectFileNibbles(dir_.filePath(QStringLiteral("counter.VX")));
    EXPECT_EQ(Debugger->ReadMemory(base, 20), object.left(20));
    QByteArray ram;
    for (int i = 0; i < 512; ++i)
        ram += Debugger->ReadMemory(0x80000 + i * 1024, 1024);
    EXPECT_EQ(ram.count(object.left(object.size() - 5)), 1);

    // F5 in the editor on the line "C=0.A" of tick.s (line 10): a machine
    // breakpoint that the running loop hits.
    const QString tick = dir_.filePath(QStringLiteral("tick.s"));
    TLFile* module = FindLFile(tick);
    ASSERT_NE(module, nullptr);
    const qint32 address = module->AddressOfLine(tick, 10);
    ASSERT_GE(address, base);
    SourceLevelForm->show();
    SourceLevelForm->OpenFileAt(tick, 10);
    SourceLevelForm->AsmBreak1Click();
    ASSERT_EQ(Debugger->BreakpointCount(), 1);
    ASSERT_TRUE(waitFor([this] { return asmWindow_.stops > 0; }));
    EXPECT_EQ(static_cast<qint32>(Debugger->Registers().PC), address);
    TPos* pos = FindSourcePos(address);
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->Line, 10);
    EXPECT_TRUE(pos->FileName.endsWith(QLatin1String("tick.s"), Qt::CaseInsensitive)) << pos->FileName.toStdString();

    // The stop shown as the CPU window shows it: the editor opens that line.
    SourceLevelForm->OpenFileAt(dir_.filePath(QStringLiteral("counter.s")), 1);
    Debugger->ShowAddress(static_cast<int32_t>(Debugger->Registers().PC));
    QCoreApplication::processEvents();
    EXPECT_TRUE(SourceLevelForm->CurrentFileName().endsWith(QLatin1String("tick.s"), Qt::CaseInsensitive));
    EXPECT_EQ(SourceLevelForm->CurrentLineMarkLine(), 10);
    EXPECT_EQ(SourceLevelForm->MarkedLines(TSourceLevelForm::BreakpointMarker), QList<int>{10});
    screenshot(*SourceLevelForm, "project-stop-editor.png");
    screenshot(*FProject, "project-window-after-build.png");
}

// The firmware's names lead to their sources at start and still after a
// build, whose reload names the build's own listing of the firmware's entries;
// the project's names lead to theirs. "Go to source at label" shows it.
TEST_F(ProjectOnLumo, AfterABuildTheFirmwaresNamesStillLeadToTheirSources)
{
    const auto goTo = [this](const char* name) {
        SourceLevelForm->OpenFileAt(dir_.filePath(QStringLiteral("counter.s")), 1);
        main_->znCustomEdit1->setText(QLatin1String(name));
        QTest::keyClick(main_->znCustomEdit1, Qt::Key_Return);
        return QFileInfo(SourceLevelForm->CurrentFileName()).fileName();
    };
    FProject->LoadProject(copySample(QStringLiteral("program"), QStringLiteral("counter.vxp")));
    main_->LoadDefaultSymbols();
    EXPECT_EQ(goTo("DUP"), QStringLiteral("prims.s"));
    startEmulator();
    FProject->Buildproject1->trigger();
    ASSERT_TRUE(waitFor([] { return RelocationBase != 0; })) << shownMessages().toStdString();
    ASSERT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("SUPROM28.lr"))));
    EXPECT_EQ(goTo("DUP"), QStringLiteral("prims.s"));
    EXPECT_EQ(goTo("IDLE"), QStringLiteral("idle.s"));
    EXPECT_EQ(goTo("Tick"), QStringLiteral("tick.s"));
}

TEST_F(ProjectOnLumo, LibraryBuildsLoadsAutoLoadsRunsItsCommandAndStopsAtABreakpointInItsSource)
{
    FProject->LoadProject(copySample(QStringLiteral("library"), QStringLiteral("mylib.vxp")));
    startEmulator();

    // F9: the library and AutoLoad are loaded; left shift P runs AutoLoad, which
    // stores and attaches the library and runs its external program, Hello.
    FProject->Buildproject1->trigger();
    ASSERT_TRUE(prompt_.shown.empty()) << shownMessages().toStdString();
    ASSERT_TRUE(waitFor([] { return RelocationBase != 0; })) << shownMessages().toStdString();
    const qint32 base = RelocationBase;
    EXPECT_GE(base, 0x80000);
    EXPECT_LT(base, 0xE0000) << "found in the inbox, not in the port that keeps the library";
    ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep() != 0; }));
    // Hello left "Hello" and Twice of # 15 on the stack: level 1 is # 2A.
    const auto word = [](qint32 address) {
        const QByteArray n = Debugger->ReadMemory(address, 5);
        qint32 v = 0;
        for (int i = 4; i >= 0; --i)
            v = v * 16 + n[i];
        return v;
    };
    const qint32 level1 = word(word(0x806F8)); // DSKTOP: the data stack's level 1
    EXPECT_EQ(Debugger->ReadMemory(level1, 10), QByteArray("\x01\x01\x09\x02\x00\x0A\x02\x00\x00\x00", 10));

    // F6 on Twice's DUP (twice.s line 9) and F5 in Sum's CODE block (line 18);
    // F9 again runs Hello into both, the KAL one first.
    const QString twice = dir_.filePath(QStringLiteral("twice.s"));
    TLFile* module = FindLFile(twice);
    ASSERT_NE(module, nullptr);
    const qint32 kalAddress = module->AddressOfLine(twice, 9);
    const qint32 address = module->AddressOfLine(twice, 18);
    ASSERT_GE(kalAddress, base);
    ASSERT_GT(address, kalAddress);
    ASSERT_GE(Debugger->ToggleBreakpoint(kalAddress, true), 0);
    ASSERT_GE(Debugger->ToggleBreakpoint(address), 0);
    FProject->Buildproject1->trigger();
    ASSERT_TRUE(waitFor([this] { return kalWindow_.stops > 0; })) << shownMessages().toStdString();
    EXPECT_EQ(asmWindow_.stops, 0);
    // The inner loop has just stepped over the DUP word of line 9.
    const qint32 kalStop = static_cast<qint32>(Debugger->Registers().D0) - 5;
    EXPECT_EQ(kalStop, kalAddress);
    ASSERT_NE(FindSourcePos(kalStop), nullptr);
    EXPECT_EQ(FindSourcePos(kalStop)->Line, 9);
    Debugger->KalRun();
    ASSERT_TRUE(waitFor([this] { return asmWindow_.stops > 0; })) << shownMessages().toStdString();
    EXPECT_EQ(static_cast<qint32>(Debugger->Registers().PC), address);
    TPos* pos = FindSourcePos(address);
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->Line, 18);
    EXPECT_TRUE(pos->FileName.endsWith(QLatin1String("twice.s"), Qt::CaseInsensitive));
}

TEST_F(ProjectOnLumo, F9WhileTheProgramRunsTakesNoInboxAddressAndASourceBreakpointStillStops)
{
    FProject->LoadProject(copySample(QStringLiteral("program"), QStringLiteral("counter.vxp")));
    startEmulator();
    FProject->Buildproject1->trigger();
    ASSERT_TRUE(waitFor([] { return RelocationBase != 0; })) << shownMessages().toStdString();
    ASSERT_TRUE(waitFor([this] { return main_->BuildOutcome->text() == QLatin1String("Build done: counter.VX"); }))
        << main_->BuildOutcome->text().toStdString();
    const qint32 base = RelocationBase;
    ASSERT_LT(base, 0xE0000);

    // The counter ticks for ever: F9 again loads the object, but the running
    // program keeps the calculator from taking it. Its copy waiting in the
    // emulator's inbox is not the program: the build says the calculator is
    // busy and what to do, and the relocation base stays the program's.
    main_->BuildOutcome->clear();
    FProject->Buildproject1->trigger();
    // The build ends with its search, once the keys are typed.
    ASSERT_TRUE(waitFor([this, base] {
        return main_->BuildOutcome->text().startsWith(QLatin1String("Calculator busy"))
            || static_cast<qint64>(FProject->FileAdr->GetValue()) != base;
    }));
    const QString outcome = main_->BuildOutcome->text();
    EXPECT_FALSE(outcome.contains(QLatin1String("Build done"))) << outcome.toStdString();
    EXPECT_TRUE(outcome.startsWith(QLatin1String("Calculator busy: counter.VX"))) << outcome.toStdString();
    EXPECT_TRUE(outcome.contains(QLatin1String("Press ON"))) << outcome.toStdString();
    EXPECT_TRUE(Debugger->ObjectWaiting());
    EXPECT_EQ(RelocationBase, base);
    EXPECT_EQ(static_cast<qint64>(FProject->FileAdr->GetValue()), base);
    EXPECT_TRUE(main_->ProjectInfo->text().endsWith(
        QStringLiteral("program at #") + QString::number(base, 16).toUpper()))
        << main_->ProjectInfo->text().toStdString();
    // Search, asked by hand, says the same and takes no address either.
    FProject->Button7Click();
    EXPECT_TRUE(!prompt_.shown.empty()
                && prompt_.shown.back().text.contains(QLatin1String("has not taken the object counter.VX")));
    EXPECT_EQ(RelocationBase, base);

    // A breakpoint on a source line (tick.s, C=0.A) stops where the program runs.
    const QString tick = dir_.filePath(QStringLiteral("tick.s"));
    TLFile* module = FindLFile(tick);
    ASSERT_NE(module, nullptr);
    const qint32 address = module->AddressOfLine(tick, 10);
    ASSERT_GE(address, base);
    ASSERT_LT(address, 0xE0000);
    ASSERT_EQ(Debugger->ToggleBreakpoint(address), 0);
    ASSERT_TRUE(waitFor([this] { return asmWindow_.stops > 0; }));
    EXPECT_EQ(static_cast<qint32>(Debugger->Registers().PC), address);
}

// The emulator closed while the build types its keys: whether the
// calculator took the object is unknown, and the build line says so
// instead of keeping silent; nothing stale becomes the relocation base.
TEST_F(ProjectOnLumo, F9WhoseEmulatorClosesDuringTheTypingSaysSo)
{
    FProject->LoadProject(copySample(QStringLiteral("program"), QStringLiteral("counter.vxp")));
    startEmulator();
    main_->BuildOutcome->clear();
    FProject->Buildproject1->trigger();
    ASSERT_TRUE(prompt_.shown.empty()) << shownMessages().toStdString();
    EXPECT_TRUE(main_->BuildOutcome->text().isEmpty());  // the keys are still being typed
    Debugger->SetEmulator(0);
    ASSERT_TRUE(waitFor([this] { return !main_->BuildOutcome->text().isEmpty(); }));
    EXPECT_EQ(main_->BuildOutcome->text(),
              QStringLiteral("Build stopped: the emulator closed before the calculator took counter.VX; choose an "
                             "emulator in the Emulator menu, then F9 again"));
    EXPECT_EQ(RelocationBase, 0);
    const QListWidget& messages = *SourceLevelForm->ListBox1;
    ASSERT_GT(messages.count(), 0);
    EXPECT_EQ(messages.item(messages.count() - 1)->text(), main_->BuildOutcome->text());
}

TEST_F(ProjectOnLumo, F9WithoutAutoLoadLeavesTheObjectForTheNextKeyAndTakesNoInboxAddress)
{
    FProject->LoadProject(copySample(QStringLiteral("program"), QStringLiteral("counter.vxp")));
    FProject->AutoLoad->setChecked(false);
    startEmulator();

    // No keys typed: the sleeping calculator takes the object at its next key.
    // Meanwhile its copy in the emulator's inbox is not the program.
    FProject->Buildproject1->trigger();
    ASSERT_TRUE(prompt_.shown.empty()) << shownMessages().toStdString();
    EXPECT_TRUE(main_->BuildOutcome->text().startsWith(QLatin1String("Loaded: counter.VX waits for the calculator")))
        << main_->BuildOutcome->text().toStdString();
    EXPECT_EQ(RelocationBase, 0);
    EXPECT_EQ(FProject->FileAdr->GetValue(), 0u);

    // Left shift wakes it: it takes the object, and Search finds the program.
    bool typed = false;
    Debugger->TypeKeys(QByteArray("\x13"), [&typed] { typed = true; });
    ASSERT_TRUE(waitFor([&typed] { return typed && !Debugger->ObjectWaiting(); }));
    FProject->Button7Click();
    EXPECT_TRUE(prompt_.shown.empty()) << shownMessages().toStdString();
    EXPECT_EQ(RelocationBase, 0xC0000);
}

// An object shorter than a sure pattern is found only where it lies once in
// RAM; at two places Search says it cannot tell which and what to do.
TEST_F(ProjectOnLumo, SearchTakesATooShortObjectOnlyWhereItLiesOnceAndReportsOneThatIsNotInRam)
{
    FProject->LoadProject(copySample(QStringLiteral("program"), QStringLiteral("counter.vxp")));
    const auto writeObject = [this](const char* name, const QByteArray& body) {
        QFile f(dir_.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("VXVX28-C" + body);
    };
    writeObject("short.VX", QByteArray(9, '\x12')); // 18 nibbles
    writeObject("absent.VX", QByteArray("\x5A\xC3\x11\x9E\x77\x01\xF0\x3C\xD2\x68\x4B\xA5", 12));

    // Without an emulator Search does nothing.
    FProject->FilePath->setText(QStringLiteral("short.VX"));
    FProject->Button7Click();
    startEmulator();
    const QByteArray shortObject = LoadObjectFileNibbles(dir_.filePath(QStringLiteral("short.VX")));
    const auto place = [&](int32_t address, bool present) {
        const QByteArray nibbles = present ? shortObject : QByteArray(shortObject.size(), '\0');
        Debugger->WriteMemory(reinterpret_cast<const uint8_t*>(nibbles.constData()), address, int(nibbles.size()));
    };
    place(0x808CA, true);  // the system's free cells
    place(0x808E0, true);
    try {
        FProject->Button7Click();
        ADD_FAILURE() << "an 18-nibble object was taken from one of two places";
    } catch (const EStepwell& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The object short.VX (18 nibbles) lies at several places in RAM and is "
                                              "too short to tell which one it is: type its address in the project's "
                                              "address field (Debug info)"));
    }
    EXPECT_EQ(RelocationBase, 0);
    place(0x808E0, false);
    FProject->Button7Click();
    EXPECT_EQ(FProject->FileAdr->GetValue(), 0x808CAu) << shownMessages().toStdString();
    place(0x808CA, false);
    FProject->FilePath->setText(QStringLiteral("missing.VX"));
    EXPECT_THROW(FProject->Button7Click(), EStepwell);

    FProject->FileAdr->SetValue(0x81234);
    FProject->FilePath->setText(QStringLiteral("absent.VX"));
    FProject->Button7Click();
    ASSERT_FALSE(prompt_.shown.empty());
    EXPECT_EQ(prompt_.shown.back().text, QStringLiteral("The object absent.VX was not found in RAM: load it (Load, or build with F9), then Search again"));
    EXPECT_EQ(FProject->FileAdr->GetValue(), 0x81234u);
    EXPECT_EQ(RelocationBase, 0x81234);
}

} // namespace
