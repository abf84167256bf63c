// The project window and the source editor joined as the program joins them:
// F9 and Ctrl+F9 of the editor run the project's build and single-file build
// with the real toolchain, the tools' reports fill the message pane, and a
// click on an error line opens it.

#include "../../common/ProjectOnMainWindow.h"
#include "../../common/TestFiles.h"
#include "QtTestApp.h"

#include "EditorControl.h"
#include "Prompt.h"
#include "SourceEditForm.h"
#include "UFProject.h"
#include "HexaEdit.h"
#include "lrworking.h"
#include "mainform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>

STEPWELL_QT_TEST_APP;

namespace {

class ProjectAndEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = QDir::currentPath();
        editor_ = std::make_unique<TSourceLevelForm>();
        SourceLevelForm = editor_.get();
        project_ = std::make_unique<TFProject>();
        FProject = project_.get();
        SourceLevelForm->onBuildProject = [] { FProject->Buildproject1->trigger(); };
        SourceLevelForm->onCompileFile = [](const QString& fileName) { FProject->CompileFile(fileName); };

        const QDir from(QStringLiteral(STEPWELL_BIN_DIR "/samples/program"));
        for (const QString& name : testfiles::sampleFiles(from))
            ASSERT_TRUE(QFile::copy(from.filePath(name), dir_.filePath(name)));
        FProject->LoadProject(dir_.filePath(QStringLiteral("counter.vxp")));
    }
    void TearDown() override
    {
        project_.reset();
        editor_.reset();
        SourceLevelForm = nullptr;
        QDir::setCurrent(previous_);
    }
    QStringList pane() const
    {
        QStringList lines;
        for (int i = 0; i < SourceLevelForm->ListBox1->count(); ++i)
            lines << SourceLevelForm->ListBox1->item(i)->text();
        return lines;
    }

    TemporarySettings settings_;
    RecordingPrompt prompt_;
    ScopedPrompt scopedPrompt_{prompt_};
    QTemporaryDir dir_;
    QString previous_;
    std::unique_ptr<TSourceLevelForm> editor_;
    std::unique_ptr<TFProject> project_;
};

TEST_F(ProjectAndEditor, F9BuildsTheProjectAndCtrlF9AnErrorLeadsToItsLine)
{
    SourceLevelForm->CompileAll1Click();
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("counter.VX")))) << pane().join('\n').toStdString();
    EXPECT_TRUE(pane().filter(QStringLiteral("Build stopped")).isEmpty()) << pane().join('\n').toStdString();
    // Without an emulator the build says that it is done and why nothing was loaded.
    EXPECT_TRUE(pane().contains(QStringLiteral("Build done: counter.VX"))) << pane().join('\n').toStdString();
    EXPECT_EQ(pane().filter(QStringLiteral("No emulator: counter.VX is not loaded")).size(), 1);

    // An error in tick.s, compiled alone with Ctrl+F9 from its tab.
    const QString tick = dir_.filePath(QStringLiteral("tick.s"));
    QFile source(tick);
    ASSERT_TRUE(source.open(QIODevice::Append));
    source.write(":: \"open\r\n");
    source.close();
    SourceLevelForm->OpenFileAt(tick, 1);
    SourceLevelForm->Built1Click();
    const QStringList lines = pane();
    const int error = lines.indexOf(QStringLiteral("tick.s: 16: unterminated string"));
    ASSERT_GE(error, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Build stopped: Compiling ") + tick + QStringLiteral(" failed"));

    SourceLevelForm->ListBox1Click(error);
    EXPECT_TRUE(SourceLevelForm->CurrentFileName().endsWith(QLatin1String("tick.s")));
    int line = -1, index = -1;
    SourceLevelForm->znEdit->getCursorPosition(&line, &index);
    EXPECT_EQ(line + 1, 16);
}

// F9 saves the edited sources first: one that another program changed since
// it was opened is overwritten only when the user agrees; a No stops the
// build with the reason in the message pane, and nothing is written.
TEST_F(ProjectAndEditor, F9AsksBeforeSavingOverASourceChangedOnDisk)
{
    const QString tick = dir_.filePath(QStringLiteral("tick.s"));
    SourceLevelForm->OpenFileAt(tick, 1);
    SourceLevelForm->znEdit->append("( mine )\r\n");
    QFile source(tick);
    ASSERT_TRUE(source.open(QIODevice::Append));
    source.write("( theirs )\r\n");
    source.close();
    QFile read(tick);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const QByteArray theirs = read.readAll();
    read.close();

    prompt_.answers = {PromptResult::No};
    SourceLevelForm->CompileAll1Click();
    ASSERT_FALSE(prompt_.shown.empty());
    EXPECT_EQ(prompt_.shown.back().caption, QStringLiteral("File changed on disk"));
    ASSERT_FALSE(pane().isEmpty());
    EXPECT_TRUE(pane().last().startsWith(QStringLiteral("Build stopped: Not saved: ") + QFileInfo(tick).canonicalFilePath()))
        << pane().join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("counter.VX"))));
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), theirs);
    read.close();
    EXPECT_TRUE(SourceLevelForm->znEdit->isModified());

    prompt_.answers = {PromptResult::Yes};
    SourceLevelForm->CompileAll1Click();
    EXPECT_TRUE(pane().contains(QStringLiteral("Build done: counter.VX"))) << pane().join('\n').toStdString();
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_TRUE(read.readAll().endsWith("( mine )\r\n"));
}

// F9 pressed with the editor closed (in the main window or the project
// window): a build that stopped, or an object no emulator took, brings the
// editor forward with the reason in view, and the main window says it too.
TEST_F(ProjectAndEditor, AFailureOfF9ShowsWhereverItWasPressed)
{
    TFMainForm main;
    FMainForm = &main;
    wireProjectToMainWindow(*FProject, main);
    const struct {
        const char* what;
        QByteArray appendedToTick;
        QString last;
    } cases[] = {
        {"no emulator", "",
         "No emulator: counter.VX is not loaded (choose one in the Emulator menu, then build again)"},
        {"a compile error", ":: \"open\r\n", "Build stopped: Compiling tick.s failed"},
    };
    for (const auto& c : cases) {
        QFile source(dir_.filePath(QStringLiteral("tick.s")));
        ASSERT_TRUE(source.open(QIODevice::Append));
        source.write(c.appendedToTick);
        source.close();
        SourceLevelForm->hide();
        FProject->Buildproject1->trigger();
        EXPECT_TRUE(SourceLevelForm->isVisible()) << c.what;
        ASSERT_FALSE(pane().isEmpty()) << c.what;
        EXPECT_EQ(pane().last(), c.last) << c.what;
        EXPECT_EQ(main.BuildOutcome->text(), c.last) << c.what;
        QListWidget* messages = SourceLevelForm->ListBox1;
        const QRect last = messages->visualItemRect(messages->item(messages->count() - 1));
        EXPECT_TRUE(messages->viewport()->rect().intersects(last)) << c.what << ": the reason is in view";
    }
    FMainForm = nullptr;
}

// Which project is open and where its program lies show in the main window.
TEST_F(ProjectAndEditor, TheMainWindowNamesTheProjectAndWhereItsProgramLies)
{
    TFMainForm main;
    FMainForm = &main;
    wireProjectToMainWindow(*FProject, main);
    FProject->CloseProject();
    EXPECT_EQ(main.ProjectInfo->text(), QStringLiteral("No project open"));
    FProject->LoadProject(dir_.filePath(QStringLiteral("counter.vxp")));
    EXPECT_EQ(main.ProjectInfo->text(), QStringLiteral("counter.vxp, program not found in RAM"));
    FProject->FileAdr->SetValue(0x8A2C0);
    EXPECT_EQ(main.ProjectInfo->text(), QStringLiteral("counter.vxp, program at #8A2C0"));
    EXPECT_TRUE(main.ProjectInfo->toolTip().contains(dir_.filePath(QStringLiteral("counter.vxp"))));

    // Another project: the address found for the one before is not its
    // program's, nor is the outcome of its last build.
    main.ShowBuildOutcome(QStringLiteral("Build done: counter.VX"), false);
    ASSERT_TRUE(QFile::copy(dir_.filePath(QStringLiteral("counter.vxp")), dir_.filePath(QStringLiteral("other.vxp"))));
    prompt_.fileNames.push_back(dir_.filePath(QStringLiteral("other.vxp")));
    FProject->Open1Click();
    EXPECT_EQ(main.ProjectInfo->text(), QStringLiteral("other.vxp, program not found in RAM"));
    EXPECT_EQ(RelocationBase, 0);
    EXPECT_EQ(main.BuildOutcome->text(), QString());
    FMainForm = nullptr;
}

// A file already listed is not added again, whichever menu adds it (New
// already added the file the editor then adds); a project file that lists a
// file twice stops F9 with the row named.
TEST_F(ProjectAndEditor, AFileIsListedOnceAndARepeatedRowStopsTheBuild)
{
    SourceLevelForm->onAddFileToProject = [](const QString& fileName) { FProject->AddFileToList(fileName); };
    const QStringList before = FProject->settings().files;
    const QString fresh = dir_.filePath(QStringLiteral("fresh.s"));
    prompt_.fileNames.push_back(fresh);
    FProject->Newfile1Click();
    const QStringList withFresh = before + QStringList{QStringLiteral("fresh.s")};
    ASSERT_EQ(FProject->settings().files, withFresh);
    ASSERT_EQ(SourceLevelForm->CurrentFileName(), fresh);
    SourceLevelForm->Addfiletoproject1Click();  // the editor's menu
    EXPECT_EQ(FProject->settings().files, withFresh);
    prompt_.fileNames.push_back(dir_.filePath(before.first()));
    FProject->Addtoproject1Click();  // the project window's menu
    EXPECT_EQ(FProject->settings().files, withFresh);

    FProject->SaveProject();
    QFile project(dir_.filePath(QStringLiteral("counter.vxp")));
    ASSERT_TRUE(project.open(QIODevice::Append));
    project.write("file9=tick.s\r\n");  // tick.s is file1 already
    project.close();
    FProject->CloseProject();
    FProject->LoadProject(project.fileName());
    FProject->Buildproject1->trigger();
    ASSERT_FALSE(pane().isEmpty());
    EXPECT_EQ(pane().last(), QStringLiteral("Build stopped: The file list holds tick.s twice: it would be assembled "
                                            "and linked twice; remove one of its rows in the project window"));
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("counter.VX"))));
}

// A double click on a source in the Files tab opens it in the editor, which takes the keys.
TEST_F(ProjectAndEditor, ADoubleClickedSourceTakesTheKeys)
{
    SourceLevelForm->show();  // open already, behind the project window
    ASSERT_TRUE(QTest::qWaitForWindowActive(SourceLevelForm));
    FProject->show();
    FProject->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FProject));
    FProject->ListView1->setCurrentItem(FProject->ListView1->topLevelItem(1));
    FProject->ListView1DblClick();
    EXPECT_TRUE(SourceLevelForm->CurrentFileName().endsWith(QLatin1String("tick.s")));
    ASSERT_TRUE(QTest::qWaitForWindowActive(SourceLevelForm));
    EXPECT_EQ(QApplication::focusWidget(), SourceLevelForm->znEdit);
}

// A new source takes the keys, whether New file was chosen in the project
// window (Ctrl+Alt+N) or in the editor (File > New, Ctrl+N), and also when
// the window system activates another window (an emulator's) as the name
// dialog closes: the next keys typed go into the new source.
TEST_F(ProjectAndEditor, ANewSourceTakesTheKeysWhereverNewWasChosen)
{
    // The editor's New makes a new source of the project, as in the program.
    QObject::connect(SourceLevelForm->New1, &QAction::triggered, FProject->Newfile1, &QAction::trigger);
    QWidget emulator;
    emulator.setWindowTitle(QStringLiteral("QuillM"));
    struct ActivatingPrompt : RecordingPrompt {
        QWidget* activated = nullptr;
        QString saveFileName(const QString& caption, const QString& dir, const QString& filter) override
        {
            if (activated) {
                activated->show();
                activated->activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(activated));
            }
            return RecordingPrompt::saveFileName(caption, dir, filter);
        }
    } prompt;
    ScopedPrompt scoped{prompt};
    SourceLevelForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(SourceLevelForm));
    FProject->show();

    const struct {
        const char* name;
        QWidget* from;
        QKeyCombination key;
        QWidget* activatedByTheDialog;
    } cases[] = {
        {"fromproject.s", FProject, Qt::CTRL | Qt::ALT | Qt::Key_N, nullptr},
        {"fromeditor.s", SourceLevelForm, Qt::CTRL | Qt::Key_N, nullptr},
        {"afterquillm.s", SourceLevelForm, Qt::CTRL | Qt::Key_N, &emulator},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.from->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.from));
        const QString fresh = dir_.filePath(QString::fromLatin1(c.name));
        prompt.fileNames.push_back(fresh);
        prompt.activated = c.activatedByTheDialog;
        QTest::keyClick(c.from->focusWidget() ? c.from->focusWidget() : c.from, c.key.key(), c.key.keyboardModifiers());
        ASSERT_TRUE(QFile::exists(fresh));
        EXPECT_EQ(SourceLevelForm->CurrentFileName(), fresh);
        ASSERT_TRUE(QTest::qWaitForWindowActive(SourceLevelForm));
        ASSERT_EQ(QApplication::focusWidget(), SourceLevelForm->znEdit);
        QTest::keyClicks(QApplication::focusWidget(), "DUP");
        EXPECT_TRUE(SourceLevelForm->znEdit->text().startsWith(QLatin1String("DUP"))) << SourceLevelForm->znEdit->text().toStdString();
    }
}

// F5 in a source that no loaded listing covers says what loads one: F9 when
// the open project holds the source, its own project (or a place in the open
// one) when none does, also once the project is closed or another opened.
TEST_F(ProjectAndEditor, F5SaysWhetherTheOpenProjectHoldsTheSource)
{
    SourceLevelForm->projectHolds = [](const QString& fileName) { return FProject->HoldsFile(fileName); };
    const QString tick = dir_.filePath(QStringLiteral("tick.s"));
    const QString stray = dir_.filePath(QStringLiteral("stray.s"));
    QFile straySource(stray);
    ASSERT_TRUE(straySource.open(QIODevice::WriteOnly));
    straySource.write("::\r\n;\r\n");
    straySource.close();
    ASSERT_TRUE(QFile::copy(dir_.filePath(QStringLiteral("counter.vxp")), dir_.filePath(QStringLiteral("other.vxp"))));
    const auto noteOfF5 = [](const QString& fileName) {
        SourceLevelForm->OpenFileAt(fileName, 1);
        SourceLevelForm->AsmBreak1Click();
        return SourceLevelForm->Note();
    };
    const QString held = QStringLiteral("No code: this file belongs to no loaded module (build the project with F9 to "
                                        "load its listing)");
    const auto notHeld = [](const QString& name) {
        return QStringLiteral("No code: no open project holds ") + name
               + QStringLiteral(" (open the project it belongs to, or add the file to the open one with File > Add to "
                                "project, then build with F9)");
    };
    EXPECT_EQ(noteOfF5(tick), held);
    EXPECT_EQ(noteOfF5(stray), notHeld(QStringLiteral("stray.s")));
    ASSERT_TRUE(FProject->CloseProject());
    EXPECT_EQ(noteOfF5(tick), notHeld(QStringLiteral("tick.s")));
    FProject->LoadProject(dir_.filePath(QStringLiteral("other.vxp")));
    EXPECT_EQ(noteOfF5(tick), held);
    FProject->AddFileToList(stray);
    EXPECT_EQ(noteOfF5(stray), held);
}

} // namespace
