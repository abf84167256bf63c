// The program as a whole at its end: the exit asks about each piece of work
// once, a save that fails stops the exit with nothing lost, a termination
// signal ends the program whatever is open, and an emulator whose library is
// missing fails to start with a message while the program goes on.

#include "../common/TestFiles.h"
#include "EditorControl.h"
#include "FInformEdit.h"
#include "LazyLibraries.h"
#include "ProgramWindows.h"
#include "Prompt.h"
#include "QtTestApp.h"
#include "SourceEditForm.h"
#include "TerminationSignals.h"
#include "UDebugger.h"
#include "UFProject.h"
#include "WidgetPrompt.h"
#include "mainform.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

STEPWELL_QT_TEST_APP;

namespace {

using testfiles::readFile;
using testfiles::writeFile;

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        writeFile(file("a.s"), "alpha\r\n");
        writeFile(file("b.s"), "beta\r\n");
        writeFile(file("demo.vxp"), "[Main]\r\nlibrary=0\r\n");
        windows = std::make_unique<ProgramWindows>();
        windows->createTheRest();
        EndProgramWhenMainWindowCloses();
        FMainForm->show();
    }
    void TearDown() override { windows.reset(); }

    QString file(const QString& name) const { return QDir(dir.path()).canonicalPath() + QLatin1Char('/') + name; }

    // The exit as the user starts it, inside the running program: true when the program ended.
    static bool exitProgram()
    {
        QTimer::singleShot(0, qApp, [] {
            if (!FMainForm->close())
                QCoreApplication::exit(1);  // the exit stopped; the program would go on
        });
        return QApplication::exec() == 0;
    }

    void editSource(const QString& name, const char* typed)
    {
        Needed(SourceLevelForm)->OpenFile(file(name));
        SourceLevelForm->znEdit->setCursorPosition(0, 0);
        SourceLevelForm->znEdit->insert(QString::fromLatin1(typed));
    }

    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
    QTemporaryDir dir;
    std::unique_ptr<ProgramWindows> windows;
};

QString question(const QString& file)
{
    return QStringLiteral("Warning: Save modifications in ") + file + QLatin1Char('?');
}

const QString ProjectQuestion = QStringLiteral("Debugger: Do you want to save the current project?");
const QString DesignQuestion = QStringLiteral("coucou: Do You want to Save current dialog first");

TEST_F(Program, TheExitAsksAboutEachPieceOfWorkOnce)
{
    // The editor and the designer stand open, as the user left them.
    Needed(SourceLevelForm)->show();
    Needed(IfEdit)->show();
    editSource("a.s", "x");
    IfEdit->DataModified = true;
    prompt.answers = {PromptResult::No, PromptResult::No};
    ASSERT_TRUE(exitProgram());
    EXPECT_EQ(prompt.shownTexts(), QStringList({question(file("a.s")), DesignQuestion}));
    EXPECT_EQ(readFile(file("a.s")), QByteArray("alpha\r\n"));
}

// A source that another program rewrote since it was opened: at the exit a
// No to overwriting it keeps both, so the exit stops with the edit still open.
TEST_F(Program, AnExitThatKeepsASourceChangedOnDiskStopsWithTheEditOpen)
{
    Needed(SourceLevelForm)->show();
    editSource("a.s", "mine ");
    writeFile(file("a.s"), "written by another program\r\n");
    prompt.answers = {PromptResult::Yes, PromptResult::No};
    EXPECT_FALSE(exitProgram());
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[1].caption, "File changed on disk");
    EXPECT_EQ(readFile(file("a.s")), QByteArray("written by another program\r\n"));
    EXPECT_EQ(SourceLevelForm->znEdit->latin1Text(), QByteArray("mine alpha\r\n"));
    EXPECT_TRUE(SourceLevelForm->znEdit->isModified());
    EXPECT_TRUE(FMainForm->isVisible());
}

TEST_F(Program, FailedSavesAtTheExitStopItWithNothingLostAndTheLastExitWritesEachPieceOnce)
{
    FProject->LoadProject(file("demo.vxp"));
    Needed(SourceLevelForm)->show();
    editSource("a.s", "1");
    editSource("b.s", "2");
    FProject->AddFileToList(file("a.s"));  // the project is modified
    Needed(IfEdit)->DataModified = true;
    // b.s cannot be written: a directory stands in its place (the tests run as root).
    ASSERT_TRUE(QFile::remove(file("b.s")));
    ASSERT_TRUE(QDir().mkdir(file("b.s")));

    prompt.answers = {PromptResult::Yes, PromptResult::Yes};
    EXPECT_FALSE(exitProgram());
    const QStringList firstExit = prompt.shownTexts();
    ASSERT_EQ(firstExit.size(), 3);
    EXPECT_EQ(firstExit[0], question(file("a.s")));
    EXPECT_EQ(firstExit[1], question(file("b.s")));
    EXPECT_TRUE(firstExit[2].startsWith("Debugger: Can not save the file " + file("b.s"))) << firstExit[2].toStdString();
    // Nothing was lost: a.s was saved, b.s is still open and modified, the
    // project and the design are still modified and nothing else was asked.
    EXPECT_EQ(readFile(file("a.s")), QByteArray("1alpha\r\n"));
    SourceLevelForm->SelectTab(file("b.s"));
    EXPECT_EQ(SourceLevelForm->znEdit->latin1Text(), QByteArray("2beta\r\n"));
    EXPECT_TRUE(SourceLevelForm->znEdit->isModified());
    EXPECT_TRUE(FProject->IsModifiedProject());
    EXPECT_TRUE(IfEdit->IsModified());
    EXPECT_TRUE(FMainForm->isVisible());
    const QByteArray projectBefore = readFile(file("demo.vxp"));

    // The user mends the cause, but now the project cannot be written: the
    // exit stops at the project, after b.s was saved, before the design.
    ASSERT_TRUE(QDir().rmdir(file("b.s")));
    ASSERT_TRUE(QFile::remove(file("demo.vxp")));
    ASSERT_TRUE(QDir().mkdir(file("demo.vxp")));
    prompt.shown.clear();
    prompt.answers = {PromptResult::Yes, PromptResult::Yes};
    EXPECT_FALSE(exitProgram());
    const QStringList secondExit = prompt.shownTexts();
    ASSERT_EQ(secondExit.size(), 3);
    EXPECT_EQ(secondExit[0], question(file("b.s")));
    EXPECT_EQ(secondExit[1], ProjectQuestion);
    EXPECT_EQ(readFile(file("b.s")), QByteArray("2beta\r\n"));
    EXPECT_TRUE(FProject->IsModifiedProject());
    EXPECT_TRUE(IfEdit->IsModified());

    // Mended again, the last exit asks about what is left and writes each piece once.
    ASSERT_TRUE(QDir().rmdir(file("demo.vxp")));
    writeFile(file("demo.vxp"), projectBefore);
    prompt.shown.clear();
    prompt.answers = {PromptResult::Yes, PromptResult::Yes};
    prompt.fileNames = {file("form.s")};
    ASSERT_TRUE(exitProgram());
    EXPECT_EQ(prompt.shownTexts(), QStringList({ProjectQuestion, DesignQuestion}));
    EXPECT_EQ(readFile(file("a.s")), QByteArray("1alpha\r\n"));
    EXPECT_EQ(readFile(file("b.s")), QByteArray("2beta\r\n"));
    EXPECT_NE(readFile(file("demo.vxp")), projectBefore);
    EXPECT_TRUE(readFile(file("demo.vxp")).contains("a.s"));
    EXPECT_TRUE(QFile::exists(file("form.s")));
}

TEST_F(Program, NewFileOntoAnOpenSourceNeverLosesItsEditsNorWritesOldTextBack)
{
    FProject->LoadProject(file("demo.vxp"));
    // Open with edits: nothing is written, the edits stay.
    editSource("a.s", "mine ");
    prompt.fileNames = {file("a.s")};
    prompt.answers = {PromptResult::Yes};  // replace the file on disk
    FProject->Newfile1->trigger();
    EXPECT_TRUE(prompt.shownTexts().last().contains("is open in the editor with changes not saved"))
        << prompt.shownTexts().join('\n').toStdString();
    EXPECT_EQ(readFile(file("a.s")), QByteArray("alpha\r\n"));
    EXPECT_EQ(SourceLevelForm->znEdit->latin1Text(), QByteArray("mine alpha\r\n"));

    // Open without edits: the tab shows the new file, and a save keeps it.
    SourceLevelForm->OpenFile(file("b.s"));
    prompt.fileNames = {file("b.s")};
    prompt.answers = {PromptResult::Yes};
    FProject->Newfile1->trigger();
    const QByteArray written = readFile(file("b.s"));
    EXPECT_TRUE(written.startsWith("KAL ")) << written.constData();
    SourceLevelForm->SelectTab(file("b.s"));
    EXPECT_EQ(SourceLevelForm->znEdit->latin1Text(), written);
    EXPECT_FALSE(SourceLevelForm->znEdit->isModified());
    SourceLevelForm->SaveAllFiles();
    EXPECT_EQ(readFile(file("b.s")), written);
}

TEST_F(Program, AnEmulatorWhoseLibraryIsMissingFailsToStartWithAMessageAndTheProgramGoesOn)
{
    struct Case {
        QAction* item;
        QString library;
    };
    std::vector<Case> cases = {{FMainForm->Lumo1, QStringLiteral("liblumo.so")}};
    if (FMainForm->QuillM1->isVisible())
        cases.push_back({FMainForm->QuillM1, QStringLiteral("libquillm.so")});
    // The libraries are looked for in a directory without them.
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library.toStdString());
        const qsizetype shown = prompt.shownTexts().size();
        SetLazyLibraryDir(empty.path());
        c.item->trigger();
        SetLazyLibraryDir({});
        ASSERT_EQ(prompt.shownTexts().size(), shown + 1);
        EXPECT_EQ(prompt.shownTexts().back(),
                  "Debugger: The library " + c.library + " can not be loaded: " + empty.path() + "/" + c.library +
                      ": cannot open shared object file: No such file or directory");
        EXPECT_EQ(Debugger->EmulatorKind(), 0);
        EXPECT_TRUE(FMainForm->None1->isChecked());
    }
    // The program goes on: the work is still there to be saved.
    editSource("a.s", "kept ");
    SourceLevelForm->SaveAllFiles();
    EXPECT_EQ(readFile(file("a.s")), QByteArray("kept alpha\r\n"));
}

TEST_F(Program, ATerminationSignalEndsItWithAQuestionOpenAndWritesNoUserFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FProject->LoadProject(file("demo.vxp"));
    const auto endWhileAsking = [this] {
        // Real boxes that wait for an answer nobody gives.
        WidgetPrompt boxes;
        Prompt::install(&boxes);
        TerminationSignals termination([] { EndProgramOnSignal(); });
        editSource("a.s", "unsaved ");
        FProject->AddFileToList(file("a.s"));
        QTimer::singleShot(0, FProject, [] { FProject->NewProject1->trigger(); });  // "save the current project?"
        QTimer::singleShot(200, qApp, [] { std::raise(SIGTERM); });
        ::alarm(30);  // a program that never ends is ended by the alarm: a failure
        QApplication::exec();
        std::_Exit(3);  // the loop ended without the signal's end
    };
    // The death test's child runs the fixture again: the files it could
    // write are its own copies, which it leaves behind as it ends.
    testfiles::TemporaryDirectoryForChildren child;
    EXPECT_EXIT(endWhileAsking(), ::testing::ExitedWithCode(0), "");
    QDirIterator project(child.path(), {QStringLiteral("demo.vxp")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(project.hasNext());
    const QDir childFiles = QFileInfo(project.next()).dir();
    EXPECT_EQ(readFile(childFiles.filePath("a.s")), QByteArray("alpha\r\n"));
    EXPECT_EQ(readFile(childFiles.filePath("demo.vxp")), QByteArray("[Main]\r\nlibrary=0\r\n"));
}

} // namespace
