// The build road with the second emulator: F9 in the project manager builds
// the sample, downloads it into the calculator, types left-shift P and finds
// the object in RAM.

#include "../common/StopCounter.h"
#include "../common/TestFiles.h"
#include "../common/WaitFor.h"
#include "QtTestApp.h"

#include "FQuillWindow.h"
#include "Prompt.h"
#include "QuillBackend.h"
#include "QuillMDeb.h"
#include "SourceMap.h"
#include "UDebugger.h"
#include "UFProject.h"
#include "Utils.h"
#include "lrworking.h"
#include "mainform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
    Debugger->SetAsmWindowHandle(&cpu);
    const QString tick = dir_.filePath(QStringLiteral("tick.s"));
    TLFile* module = FindLFile(tick);
    ASSERT_NE(module, nullptr);
    const qint32 address = module->AddressOfLine(tick, 10);
    ASSERT_GE(address, base);
    ASSERT_GE(Debugger->ToggleBreakpoint(address), 0);
    ASSERT_TRUE(waitFor([&] { return cpu.stops > 0; }));
    EXPECT_EQ(qint32(Debugger->Registers().PC), address);
    Debugger->SetAsmWindowHandle(nullptr);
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
