// The project window without an emulator: loading and saving, when the project
// counts as modified, new files and input forms, and what it refuses.

#include "../../common/FailureMessage.h"
#include "../../common/Latin1Entries.h"
#include "../../common/SpecialFiles.h"
#include "../../common/ProjectOnMainWindow.h"
#include "../../common/TestFiles.h"
#include "../../engine/debugger/test_debugger_fakes.h"
#include "QtTestApp.h"

#include "Errors.h"
#include "HexaEdit.h"
#include "ProjectIni.h"
#include "ProjectSettings.h"
#include "Prompt.h"
#include "UFProject.h"
#include "mainform.h"
#include "ToolchainLibrary.h"
#include "Utils.h"
#include "lrworking.h"

#include <gtest/gtest.h>

#include <functional>
#include <pwd.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeWidget>

// These tests drive the project window as a user would, through its fields, actions and click
// handlers, and judge it by its modified mark, its title, its settings and the bytes left on disk.
// Dialogs are replaced by a recording prompt: a test queues file names and answers first, then
// acts, then reads what was shown. Projects are written as raw text into temporary folders, so a
// test controls the exact bytes that a load sees and can compare the bytes that a save leaves.
// Where a build or a search is involved, a recording tool runner or a fake debugger backend stands
// in for the real one.
STEPWELL_QT_TEST_APP;

namespace {

using testfiles::readFile;

// Members are built in the order they are declared, so the temporary settings and the prompt are
// in place before the window's constructor runs, and they outlive the window when the fixture is
// torn down. Keep the window below them.
class ProjectWindow : public ::testing::Test {
protected:
    void SetUp() override { previous_ = QDir::currentPath(); }
    // The current directory belongs to the whole process, so it is put back after each test. This
    // happens before the members are destroyed, so the process has left the temporary folder by
    // the time that folder is deleted.
    void TearDown() override { QDir::setCurrent(previous_); }

    // Writes demo.vxp and returns its path. A second call in the same test replaces the earlier
    // text, and the file is closed on return, so the bytes are on disk before the caller loads
    // them.
    QString writeProject(const QByteArray& text)
    {
        const QString path = dir.filePath(QStringLiteral("demo.vxp"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    // The project's file list as the window's settings report it, in project order, with files in
    // the project's folder given by their bare names.
    QStringList rows() const { return window.settings().files; }

    TemporarySettings settings_;
    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
    QTemporaryDir dir;
    TFProject window;
    QString previous_;
};

TEST_F(ProjectWindow, LoadingAndSwitchingPagesLeaveItUnmodifiedEditsAndRowChangesDoNot)
{
    // The bytes F3 F6 are a line break inside the memo's single line. The literal is split before
    // the B because the hex escape would otherwise take that letter as a further digit. Colour is
    // a key the window has no field for, and the keys zz and a1 are out of alphabetical order, so
    // the rows show that the order in the file decides.
    const QString path = writeProject("[Main]\r\nlibrary=0\r\nTitle=T\r\nMemo1=A\xF3\xF6" "B\r\nColour=red\r\n"
                                      "[files]\r\nzz=b.s\r\na1=a.s\r\n");
    window.LoadProject(path);
    EXPECT_EQ(window.windowTitle(), path);
    EXPECT_FALSE(window.Modified);
    EXPECT_FALSE(window.CheckBox1->isChecked());
    EXPECT_EQ(window.Memo1->toPlainText(), QStringLiteral("A\nB"));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("b.s"), QStringLiteral("a.s")}));
    // Changing the page is only a view change and must not count as an edit.
    window.PageControl1->setCurrentIndex(2);
    EXPECT_FALSE(window.Modified);

    // The file is given by its full path but listed relative to the project's folder, as c.s.
    window.AddFileToList(dir.filePath(QStringLiteral("c.s")));
    EXPECT_EQ(rows().last(), QStringLiteral("c.s"));
    EXPECT_TRUE(window.Modified);
    // Each save between the edits clears the mark, so the next check on Modified proves that edit
    // alone and not one left from before.
    ASSERT_TRUE(window.SaveProject());
    EXPECT_FALSE(window.Modified);
    // Row 0 is b.s, the first entry of the file. Removing it leaves a.s and c.s.
    window.ListView1->setCurrentItem(window.ListView1->topLevelItem(0));
    window.removefromproject1Click();
    EXPECT_TRUE(window.Modified);
    window.SaveProject();
    window.Title->setText(QStringLiteral("Changed"));
    EXPECT_TRUE(window.Modified);
    window.SaveProject();

    // The file is read back apart from the window. The unknown key Colour has survived the saves,
    // and the memo's line break is again the two bytes F3 F6.
    const ProjectIni saved = ProjectIni::load(path);
    EXPECT_EQ(saved.value("Main", "Colour"), "red");
    EXPECT_EQ(saved.value("Main", "Memo1"), QByteArray("A\xF3\xF6" "B"));
    EXPECT_EQ(saved.value("Main", "Title"), "Changed");
    // The save numbers the list anew: a.s, loaded under a1, is now file0 and c.s is file1. A count
    // of 2 shows that the old keys zz and a1 did not stay behind beside the new ones.
    EXPECT_EQ(saved.entries("files").size(), 2);
    EXPECT_EQ(saved.value("files", "file0"), "a.s");
    EXPECT_EQ(saved.value("files", "file1"), "c.s");
}

TEST_F(ProjectWindow, EveryStoredSettingMarksTheProjectModified)
{
    // Each case makes one change through the widget itself, so the test also covers the signal
    // that links the widget to the modified mark.
    const struct {
        const char* what;
        std::function<void(TFProject&)> change;
    } cases[] = {
        {"AutoLoad", [](TFProject& w) { w.AutoLoad->click(); }},
        {"library", [](TFProject& w) { w.CheckBox1->click(); }},
        {"a text setting", [](TFProject& w) { w.CasmParams->setText(QStringLiteral("-x")); }},
        {"the messages", [](TFProject& w) { w.Memo1->setPlainText(QStringLiteral("Bad")); }},
    };
    const QString path = writeProject("[Main]\r\nlibrary=1\r\nAutoLoad=1\r\n");
    // Loading again for each case discards the change of the case before. The first check fails if
    // a load leaves the mark set, which would make the second one meaningless.
    for (const auto& c : cases) {
        window.LoadProject(path);
        ASSERT_FALSE(window.Modified) << c.what;
        c.change(window);
        EXPECT_TRUE(window.Modified) << c.what;
    }
}

// Every setting row: a change in its field marks the project modified, the
// save writes it under its key (Latin-1 when it fits, UTF-8 otherwise, the
// memo's line breaks on its one line) and a load shows it in its field again.
TEST_F(ProjectWindow, EverySettingGoesFromItsFieldToItsKeyAndBack)
{
    using Kind = projectfile::SettingRow::Kind;
    // A value is stored in one encoding as a whole. U+00E9 alone fits Latin-1 and is the byte E9;
    // U+03A9 does not and becomes CE A9. In the third text the two stand together, so U+00E9 is
    // written as C3 A9 as well, while the line break between them stays the raw pair F3 F6.
    const struct {
        QString text;
        QByteArray bytes;
        // Set for the text with a line break, which a one-line edit field cannot hold.
        bool memoOnly;
    } texts[] = {
        {QStringLiteral("\u00e91"), QByteArray("\xE9" "1"), false},
        {QStringLiteral("\u03a92"), QByteArray("\xCE\xA9" "2"), false},
        {QStringLiteral("\u00e91\n\u03a92"), QByteArray("\xC3\xA9" "1\xF3\xF6\xCE\xA9" "2"), true},
    };
    const QByteArray unchanged("[Main]\r\nlibrary=1\r\nAutoLoad=1\r\n");
    // The rows come from the program's own table, so a setting added there is tested here without
    // a change to this test, provided its kind is handled in the switch below.
    for (const projectfile::SettingRow& row : projectfile::settingRows()) {
        SCOPED_TRACE(row.key);
        // A row names its field by the widget's object name. A renamed widget fails here instead
        // of being skipped.
        QWidget* field = window.findChild<QWidget*>(QLatin1String(row.field));
        ASSERT_NE(field, nullptr);
        // Makes one change on a freshly loaded project, saves it, compares the stored bytes and
        // loads the file again. The caller passes the change, the bytes expected under the row's
        // key and a check that the field shows the value.
        const auto roundTrip = [&](const std::function<void()>& change, const QByteArray& bytes,
                                   const std::function<bool()>& shown) {
            // The base text replaces what the previous round saved, so the change starts from the
            // same field value in each round.
            const QString path = writeProject(unchanged);
            window.LoadProject(path);
            ASSERT_FALSE(window.Modified);
            change();
            EXPECT_TRUE(window.Modified);
            ASSERT_TRUE(window.SaveProject());
            // The raw value is compared, not a decoded one, since the encoding is part of what is
            // tested.
            EXPECT_EQ(ProjectIni::load(path).rawValue("Main", row.key), bytes);
            window.setSettings(TProjectSettings());  // the field shows the value only when the load puts it there
            window.LoadProject(path);
            EXPECT_TRUE(shown());
        };
        switch (row.kind) {
        case Kind::Flag: {
            auto* box = qobject_cast<QCheckBox*>(field);
            ASSERT_NE(box, nullptr);
            // The row holds a pointer to a member, read here from default settings. The click
            // turns the loaded state round, so the expected byte relies on the base project
            // loading each flag at its default: a flag that is on by default is clicked off and
            // stored as 0.
            const bool byDefault = TProjectSettings().*row.flag;
            roundTrip([box] { box->click(); }, byDefault ? "0" : "1", [&] { return box->isChecked() != byDefault; });
            break;
        }
        case Kind::Text: {
            auto* edit = qobject_cast<QLineEdit*>(field);
            ASSERT_NE(edit, nullptr);
            for (const auto& t : texts)
                if (!t.memoOnly)
                    roundTrip([&] { edit->setText(t.text); }, t.bytes, [&] { return edit->text() == t.text; });
            break;
        }
        case Kind::Memo: {
            auto* memo = qobject_cast<QPlainTextEdit*>(field);
            ASSERT_NE(memo, nullptr);
            for (const auto& t : texts)
                roundTrip([&] { memo->setPlainText(t.text); }, t.bytes, [&] { return memo->toPlainText() == t.text; });
            break;
        }
        }
    }
}

// Each way the project is saved, while its file cannot be written.
TEST_F(ProjectWindow, AFailedSaveKeepsTheChangesAndTheModifiedMark)
{
    // The project that Open is offered lies in a folder that stays, so a change of title would
    // show that Open went on after the failed save.
    QTemporaryDir other;
    const QString otherProject = other.filePath(QStringLiteral("other.vxp"));
    QFile(otherProject).open(QIODevice::WriteOnly);
    const struct {
        const char* how;
        // Runs one way of saving. The exit's question must return false here, because a true
        // result would let the program close and lose the edit.
        std::function<void(TFProject&)> save;
    } cases[] = {
        {"Save", [](TFProject& w) { w.Save1->trigger(); }},
        {"the exit's question", [](TFProject& w) { EXPECT_FALSE(w.AskSaveOnExit()) << "the exit learns it"; }},
        {"the question before Open",
         [&](TFProject& w) {
             prompt.fileNames.push_back(otherProject);
             w.Open1->trigger();
         }},
    };
    for (const auto& c : cases) {
        // Each case removes its project folder, so each needs a new one.
        QTemporaryDir projectDir;
        const QString path = projectDir.filePath(QStringLiteral("demo.vxp"));
        QFile(path).open(QIODevice::WriteOnly);
        window.LoadProject(path);
        window.Title->setText(QStringLiteral("Changed"));
        projectDir.remove(); // nothing can be written there now
        prompt.shown.clear();
        // Yes is the answer to save the changes where a way asks first. Assigning the list, rather
        // than adding to it, drops an answer that an earlier case left unused.
        prompt.answers = {PromptResult::Yes};
        c.save(window);
        // After the failure nothing may look saved: the mark, the title and the edited text are
        // all as they were before the attempt.
        EXPECT_TRUE(window.Modified) << c.how;
        EXPECT_EQ(window.windowTitle(), path) << c.how;
        EXPECT_EQ(window.Title->text(), QStringLiteral("Changed")) << c.how;
        ASSERT_FALSE(prompt.shown.empty()) << c.how;
        EXPECT_TRUE(prompt.shown.back().text.contains(QStringLiteral("demo.vxp"))) << c.how << ": the failure is shown";
    }
}

TEST_F(ProjectWindow, OpenRefusesAFileThatIsNoProjectAndNeverWritesIntoIt)
{
    const QString project = writeProject("[Main]\r\nlibrary=0\r\nTitle=Mine\r\n");
    window.LoadProject(project);
    const QString source = dir.filePath(QStringLiteral("p1main.s"));
    const QByteArray text = "KAL ( p1main )\r\nNULLNAME Main :: 1 ;\r\n";
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();

    // Through the menu action the refusal reaches the user as a message. The direct call to
    // LoadProject further down throws the same kind of refusal to its caller.
    prompt.fileNames.push_back(source);
    window.Open1->trigger();
    ASSERT_FALSE(prompt.shown.empty());
    EXPECT_TRUE(prompt.shown.back().text.contains(QStringLiteral("is not a project file"))) << prompt.shown.back().text.toStdString();
    EXPECT_EQ(window.windowTitle(), project) << "the open project stays";
    EXPECT_THROW(window.LoadProject(source), EStepwell);

    // Save As onto it is refused too: the source keeps its text.
    prompt.fileNames.push_back(source);
    EXPECT_THROW(window.SaveProjectAs(), EStepwell);
    EXPECT_EQ(window.windowTitle(), project);
    // Compares the whole file, so even a partial write into the source by either attempt would be
    // noticed.
    EXPECT_EQ(readFile(source), text);
}

// A named pipe or a device as the project: refused at once by name, and
// never saved into.
TEST_F(ProjectWindow, APipeOrADeviceIsNoProject)
{
    // Both names end in .vxp, so the refusal has to come from the kind of file and not from its
    // name.
    const QString pipe = dir.filePath(QStringLiteral("pipe.vxp"));
    const QString zeros = dir.filePath(QStringLiteral("zeros.vxp"));
    specialfiles::makeFifo(pipe);
    // Opening a pipe with no writer can block, and reading /dev/zero has no end, so a load that
    // merely tried to read would hang. The device is reached through a link, so the check must
    // look at the target and not at the link.
    specialfiles::makeLink(QStringLiteral("/dev/zero"), zeros);
    for (const QString& name : {pipe, zeros}) {
        // The call runs under a bound, so that a load that blocks fails the test instead of
        // stopping the whole run.
        const specialfiles::CallOutcome outcome =
            specialfiles::BoundedSpecialFileCall({pipe}, [&] { window.LoadProject(name); }, MessageOfFailure);
        ASSERT_TRUE(outcome.threw) << name.toStdString();
        EXPECT_TRUE(outcome.error.contains(name)) << outcome.error.toStdString();
        EXPECT_TRUE(outcome.error.contains(QStringLiteral("not a regular file"))) << outcome.error.toStdString();
        EXPECT_NE(window.windowTitle(), name);
    }
    // The pipe is still a pipe, so it was not replaced by an ordinary file.
    EXPECT_EQ(specialfiles::nodeKind(pipe), 'p');
}

TEST_F(ProjectWindow, AMissingProjectFileIsNamedAndNoProjectRefusesCommands)
{
    try {
        window.LoadProject(dir.filePath(QStringLiteral("none.vxp")));
        // Reached only when the load did not throw.
        ADD_FAILURE();
    } catch (const EStepwell& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Inexisting file ") + dir.filePath(QStringLiteral("none.vxp")));
    }
    window.CloseProject();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("No Project"));
    // Saving, adding a new file and building are separate entry points, and each must make the
    // check itself. The message is compared letter for letter, so a change of its wording has to
    // be made here too.
    for (const auto& command : std::initializer_list<std::function<void()>>{
             [&] { window.SaveProject(); }, [&] { window.Newfile1Click(); }, [&] { window.build1Click(); }}) {
        try {
            command();
            ADD_FAILURE();
        } catch (const EStepwell& e) {
            EXPECT_EQ(e.message(), QStringLiteral("You must open a project (or create a new project) frst"));
        }
    }
}

TEST_F(ProjectWindow, NewProjectSaveAsDerivesTheNamesAndAnUnsavedOneIsNotBuilt)
{
    prompt.fileNames.push_back(QString()); // the Save As of New Project is cancelled
    window.NewProject1Click();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("New_Project"));
    // Before the first save the linker line is built from the placeholder name New_Project.
    EXPECT_EQ(window.LRFiles->text(), QStringLiteral("-V 1 SUPROM28.LR -R New_Project.LR"));
    prompt.fileNames.push_back(QString()); // and again when the build asks
    try {
        window.build1Click();
        ADD_FAILURE();
    } catch (const EStepwell& e) {
        EXPECT_EQ(e.message(), QStringLiteral("You must save the project before building it"));
    }
    // A new file needs a project folder, so the window offers Save As first. When that is
    // cancelled it shows a message, where the build above throws.
    prompt.fileNames.push_back(QString());
    window.Newfile1Click();
    EXPECT_EQ(prompt.shown.back().text, QStringLiteral("You must save the project first"));

    prompt.fileNames.push_back(dir.filePath(QStringLiteral("mine.vxp")));
    ASSERT_TRUE(window.SaveProjectAs());
    // Saving under a real name derives the dependent names again from its base name: mine.vxp
    // gives mine.lr in the linker line, now in quotes, and mine.VX as the output file.
    EXPECT_EQ(window.LRFiles->text(), QStringLiteral("-V 1 \"SUPROM28.LR\" -R \"mine.lr\""));
    EXPECT_EQ(window.FilePath->text(), QStringLiteral("mine.VX"));
    EXPECT_FALSE(window.Modified);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("mine.vxp"))));
}

// The window starts, and New Project starts over, with a new project's values,
// whatever project was open before.
TEST_F(ProjectWindow, ANewProjectHoldsANewProjectsValues)
{
    // Compares the whole settings with those of a new project and then a few widgets one by one,
    // because the user sees the widgets.
    const auto expectNewProject = [&](const char* when) {
        EXPECT_EQ(window.windowTitle(), QStringLiteral("New_Project")) << when;
        EXPECT_EQ(window.settings(), TProjectSettings::newProject()) << when;
        EXPECT_EQ(window.Romid->text(), QStringLiteral("200")) << when;
        EXPECT_TRUE(window.CheckBox1->isChecked()) << when;
        EXPECT_TRUE(window.AutoLoad->isChecked()) << when;
    };
    expectNewProject("at start");
    EXPECT_FALSE(window.Modified);
    // The old project sets values that a new one does not have, together with a memo text and a
    // file row, so anything carried over makes the comparison of the settings fail.
    window.LoadProject(writeProject("[Main]\r\nlibrary=0\r\nAutoLoad=0\r\nTitle=Old\r\nRomid=\r\nConfig=\r\n"
                                    "KAL_INCLUDE=/inc\r\nMemo1=x\r\n[files]\r\nfile0=a.s\r\n"));
    prompt.fileNames.push_back(QString()); // its Save As is cancelled
    window.NewProject1Click();
    expectNewProject("after a program project with an empty romid");
    // Whether LibraryInfo is enabled is a state of the widget and not a stored setting, so the
    // comparison of settings would not notice it.
    EXPECT_TRUE(window.LibraryInfo->isEnabled());
}

// However F9 ends before a tool runs, the main window's build line says why.
TEST_F(ProjectWindow, EveryWayF9EndsBeforeAToolRunsShowsInTheBuildLine)
{
    TFMainForm main;
    // The global pointer refers to a local object. It is cleared at the end of the test, because
    // the fixture's window is destroyed after this main window.
    FMainForm = &main;
    wireProjectToMainWindow(window, main);
    // Records each command line and reports failure. The test expects the record to stay empty, so
    // a build that got past its checks would show which tool it started.
    struct Recorder : ToolRunner {
        int run(Tool, const QList<QByteArray>& args) override
        {
            runs.append(QString::fromLatin1(args.join(' ')));
            return 1;
        }
        QStringList runs;
    };
    auto tools = std::make_shared<Recorder>();
    window.setToolRunner(tools);
    // Writes and opens a demo.vxp in the given folder, creating the folder if needed. The open
    // project is closed first, so no case inherits the project of the one before.
    const auto load = [&](const QString& folder, const QByteArray& text) {
        window.CloseProject();
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/demo.vxp");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        window.LoadProject(path);
    };
    QTemporaryDir gone;
    const struct {
        const char* what;
        std::function<void()> prepare;
        QString line; // what the build line holds after "Build stopped: "
    } cases[] = {
        {"no project", [&] { window.CloseProject(); },
         QStringLiteral("You must open a project (or create a new project) frst")},
        {"a new project never saved",
         [&] {
             prompt.fileNames.push_back(QString());
             window.NewProject1Click();
         },
         QStringLiteral("You must save the project before building it")},
        {"an empty romid", [&] { load(dir.path(), "[Main]\r\nlibrary=1\r\nRomid=\r\n"); },
         QStringLiteral("The romid  is not a library number; enter the library's number, 1 to 3 hexadecimal digits "
                        "such as 200, in the romid field of Project info")},
        {"a file the build did not write",
         [&] {
             // This case leaves temp.o in the fixture's folder. The cases after it use folders of
             // their own, so the leftover cannot stop their builds; a new case placed later should
             // do the same.
             load(dir.path(), "[Main]\r\nlibrary=0\r\n");
             QFile mine(dir.filePath(QStringLiteral("temp.o")));
             ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
             mine.write("mine");
         },
         QStringLiteral("temp.o was not written by the build, which would replace or delete it; rename or move it, "
                        "then build again")},
        {"a project folder holding \";\"", [&] { load(dir.filePath(QStringLiteral("a;b")), "[Main]\r\nlibrary=0\r\n"); },
         QStringLiteral("The project folder ") + dir.filePath(QStringLiteral("a;b"))
             + QStringLiteral(" holds \";\", which would split the KAL_INCLUDE list that the tools search; move it to "
                              "a folder whose path holds no \";\"")},
        {"no entry point list",
         [&] { load(dir.filePath(QStringLiteral("p")), "[Main]\r\nlibrary=0\r\nEntryPointList=/none/SUPROM28.a\r\n"); },
         QStringLiteral("The entry point list /none/SUPROM28.a does not exist")},
        {"a project file that cannot be written",
         [&] {
             load(gone.path(), "[Main]\r\nlibrary=0\r\n");
             // The folder is removed after the load, so the project is open in the window but can
             // no longer be saved.
             gone.remove();
         },
         {}},
    };
    for (const auto& c : cases) {
        // Empties the build line, so that a message from the previous case cannot pass for this
        // one's.
        main.ShowBuildOutcome(QString(), false);
        c.prepare();
        window.Buildproject1->trigger();
        const QString line = main.BuildOutcome->text();
        // An empty expectation marks the case whose text is not fixed here. Only the opening words
        // and the project's file name are checked.
        if (c.line.isEmpty()) {
            EXPECT_TRUE(line.startsWith(QStringLiteral("Build stopped: ")) && line.contains(QStringLiteral("demo.vxp")))
                << c.what << ": " << line.toStdString();
        } else {
            EXPECT_EQ(line, QStringLiteral("Build stopped: ") + c.line) << c.what;
        }
    }
    EXPECT_TRUE(tools->runs.isEmpty()) << tools->runs.join('\n').toStdString();
    FMainForm = nullptr;
}

TEST_F(ProjectWindow, NewFilesAreWrittenAddedAndNeverOverwrittenUnasked)
{
    window.LoadProject(writeProject("[Main]\r\nlibrary=1\r\n"));
    const QString source = dir.filePath(QStringLiteral("new.s"));
    prompt.fileNames.push_back(source);
    window.Newfile1Click();
    const QList<QByteArray> lines = readFile(source).split('\n');
    // Five lines, each ended by CR LF, give six parts when split at LF, the last of them empty.
    // The CR stays at the end of each line, as the comparisons below show.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "KAL ( Ensure VUDODOR and the syntax highlighter are in KAL mode )\r");
    // The comment line names the user by the login name the system gives.
    const passwd* user = getpwuid(getuid());
    ASSERT_TRUE(user && user->pw_name && *user->pw_name);
    // Compared only up to the word before the date, since the rest changes from day to day.
    EXPECT_TRUE(lines[1].startsWith("( " + source.toLatin1() + ", part of the demo.vxp project, created by "
                                    + QByteArray(user->pw_name) + " on "))
        << lines[1].toStdString();
    EXPECT_EQ(lines[3], "INCLUDE demo.H\r");
    EXPECT_EQ(rows(), QStringList{QStringLiteral("new.s")});

    // A second New file on the same name asks first; No keeps the file.
    prompt.fileNames.push_back(source);
    // The answer is given to the overwrite question, raised here by the input form command on the
    // name that New file has just used. The text still starts with KAL and the list still has one
    // row, so the refusal stops both the write and the adding.
    prompt.answers.push_back(PromptResult::No);
    window.NewInformBox1Click();
    EXPECT_TRUE(readFile(source).startsWith("KAL"));
    EXPECT_EQ(rows().size(), 1);

    const QString form = dir.filePath(QStringLiteral("form.s"));
    QString opened;
    // Takes the place of opening the form, so the test sees which file the window would have
    // opened.
    window.onOpenInformBox = [&](const QString& f) { opened = f; };
    prompt.fileNames.push_back(form);
    window.NewInformBox1Click();
    const QByteArray text = readFile(form);
    // The template is fixed, so its exact length together with its first and last bytes pins it
    // down, line ends included.
    EXPECT_EQ(text.size(), 219);
    EXPECT_TRUE(text.startsWith("( Inform Box File )\r\n( Internal Datas: Do not touch! \r\n"));
    EXPECT_TRUE(text.endsWith("00090059006F007500720020004E0061006D0065\r\n)"));
    EXPECT_EQ(opened, form);
    EXPECT_EQ(rows().last(), QStringLiteral("form.s"));
}

TEST_F(ProjectWindow, ANewFileIncludesTheHeaderByItsNameOnDisk)
{
    // A plain name stands bare, and a name with a space is put in quotes. The accented letter is
    // written as the two UTF-8 bytes C3 A9, not as the single Latin-1 byte E9.
    const struct {
        QString project;
        QByteArray include;
    } cases[] = {
        {QStringLiteral("demo.vxp"), "INCLUDE demo.H"},
        {QStringLiteral("my demo.vxp"), "INCLUDE \"my demo.H\""},
        {QStringLiteral("d\u00E9mo.vxp"), "INCLUDE d\xC3\xA9mo.H"},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.project);
        QFile project(path);
        ASSERT_TRUE(project.open(QIODevice::WriteOnly));
        project.write("[Main]\r\nlibrary=1\r\n");
        project.close();
        window.LoadProject(path);
        // Cutting four characters removes .vxp, so my demo.vxp gives the source my demo.s.
        const QString source = dir.filePath(c.project.chopped(4) + QStringLiteral(".s"));
        prompt.fileNames.push_back(source);
        window.Newfile1Click();
        // The line ends on both sides are part of the search, so the INCLUDE must fill its line
        // exactly.
        EXPECT_TRUE(readFile(source).contains("\r\n" + c.include + "\r\n")) << readFile(source).toStdString();
    }
}

TEST_F(ProjectWindow, NamesTheBuildCouldNotCarryAreRefusedWhenAdded)
{
    window.LoadProject(writeProject("[Main]\r\nlibrary=0\r\n"));
    const struct {
        const char* how;
        QString name;
        std::function<void()> add;
    } cases[] = {
        {"Add to project", QStringLiteral(" lead.s"), [&] { window.Addtoproject1->trigger(); }},
        {"Add to project", QStringLiteral("say \"hi\".s"), [&] { window.Addtoproject1->trigger(); }},
        {"New file", QStringLiteral("trail.s "), [&] { window.Newfile1->trigger(); }},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        // A file added to a project exists already, while a new file must not, or the final check
        // that nothing was written would have no meaning.
        if (std::string(c.how) == "Add to project")
            QFile(path).open(QIODevice::WriteOnly);
        prompt.fileNames.push_back(path);
        prompt.shown.clear();
        c.add();
        // A refused name leaves the list empty, so one load serves all the cases.
        EXPECT_TRUE(rows().isEmpty()) << c.how;
        ASSERT_FALSE(prompt.shown.empty()) << c.how;
        EXPECT_TRUE(prompt.shown.back().text.contains(c.name)) << prompt.shown.back().text.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("trail.s ")))) << "nothing is written under a refused name";
}

TEST_F(ProjectWindow, CompileFileOfAnAssemblySourceRunsOnlyTheAssembler)
{
    struct Recorder : ToolRunner {
        int run(Tool tool, const QList<QByteArray>& args) override
        {
            runs.append(QString::fromLatin1(args.join(' ')));
            // Creates the file named after -o, as a real tool would, so that the build step finds
            // its output.
            QFile(QString::fromLatin1(args[args.indexOf("-o") + 1])).open(QIODevice::WriteOnly);
            // Only the assembler succeeds. A different tool would still be recorded, and the
            // comparison at the end allows just one run.
            return tool == Tool::Casm ? 0 : 1;
        }
        QStringList runs;
    };
    auto recorder = std::make_shared<Recorder>();
    window.setToolRunner(recorder);
    window.LoadProject(writeProject("[Main]\r\nlibrary=0\r\nCasmParams=-x\r\n"));
    window.CompileFile(dir.filePath(QStringLiteral("code.a")));
    const QString base = dir.filePath(QStringLiteral("code"));
    // The project's own CasmParams come directly after the tool's name, before the fixed options.
    // The listing and object names are derived from code.a, giving code.l and code.o beside it.
    EXPECT_EQ(recorder->runs, QStringList{QStringLiteral("casm.exe -x -c 500 -B -W -e -N -a ") + base + ".l -o " + base
                                          + ".o " + base + ".a"});
}

// The library's title, config and ext prg names and its messages go into the
// generated library sources and message table: each refuses a character outside
// Latin-1, however it comes, keeps its text and the status bar names the characters.
TEST_F(ProjectWindow, LibraryFieldsRefuseCharactersOutsideLatin1AndSayWhich)
{
    window.Title->setText(QStringLiteral("Lib"));
    window.Memo1->setPlainText(QStringLiteral("First message"));
    const std::pair<const char*, QWidget*> fields[] = {
        {"title", window.Title}, {"Config", window.Config}, {"ext prg", window.ExtPrg}, {"Error messages", window.Memo1}};
    // Tries each way of entering text on each field, since a check made only on typed keys would
    // miss text that arrives by another route.
    for (const auto& [name, field] : fields)
        for (const latin1entries::Way& way : latin1entries::ways()) {
            SCOPED_TRACE(std::string(name) + ", " + way.how);
            // Clears the status bar, so the message found afterwards was caused by this entry.
            window.statusBar()->clearMessage();
            const QString before = latin1entries::fieldText(field);
            way.enter(field);
            EXPECT_EQ(latin1entries::fieldText(field), before);
            EXPECT_EQ(window.statusBar()->currentMessage(), way.says);
        }
}

// Search arms the watch for the take before it looks whether the object
// waits: a take right after that look still runs the search before the
// program goes on. An object found at once leaves no watch behind: a take
// seen meanwhile only resumes the calculator, and no stale search follows.
TEST_F(ProjectWindow, SearchWatchesForTheTakeBeforeItLooksAndLeavesNoWatchOnceFound)
{
    DebuggerWithFake d;
    window.LoadProject(writeProject("[Main]\r\nlibrary=0\r\nFilePath=prog.VX\r\n"));
    {
        QFile f(dir.filePath(QStringLiteral("prog.VX")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // An eight-character header is followed by 20 bytes of object. The length is passed
        // explicitly, so the array holds exactly those bytes.
        f.write("VXVX28-C" + QByteArray("\x9D\x2D\x4E\x31\x30\x5A\xC3\x11\x9E\x77\x01\xF0\x3C\xD2\x68\x4B\xA5\xB2\x13\x30", 20));
    }
    const QByteArray object = LoadObjectFileNibbles(dir.filePath(QStringLiteral("prog.VX")));
    // The loader drops the header and gives one nibble per element: 20 bytes make 40.
    ASSERT_EQ(object.size(), 40);
    // Puts the object into the fake memory, one nibble per address, or wipes it from there with
    // zeros.
    const auto place = [&](uint32_t address, bool present) {
        for (int i = 0; i < object.size(); ++i)
            d.backend->memory[address + uint32_t(i)] = present ? uint8_t(object[i]) : 0;
    };

    // Taken right after the look, and its first KAL step runs at once.
    d.backend->objectWaiting = true;
    // Called just after the search has asked whether the object waits. It plays the take inside
    // that gap: the object leaves the waiting state, appears at C0000, and the calculator's next
    // KAL step reaches the hook. A watch armed only after the look would miss this step.
    d.backend->afterWaitingAsked = [&] {
        d.backend->objectWaiting = false;
        place(0xC0000, true);
        d.debugger.KalStepHook(*d.backend, 0xC0000);
    };
    window.Button7Click();
    pumpEvents();
    EXPECT_EQ(window.FileAdr->GetValue(), 0xC0000u) << "the take was missed";
    EXPECT_EQ(d.backend->count("Run"), 1);

    // Taken already (a take seen while the search looks): found at once,
    // and a later take runs no second search.
    window.FileAdr->SetValue(0);
    d.backend->afterWaitingAsked = [&] { d.debugger.KalStepHook(*d.backend, 0xC0005); };
    window.Button7Click();
    EXPECT_EQ(window.FileAdr->GetValue(), 0xC0000u);
    // The object moves to D0000 after it was found. A leftover watch would search again on the
    // next step and change the address, while a correct end leaves C0000 in the field.
    place(0xC0000, false);
    place(0xD0000, true);
    pumpEvents();
    // False means that this step does not halt the calculator.
    EXPECT_FALSE(d.debugger.KalStepHook(*d.backend, 0xC000A));
    pumpEvents();
    EXPECT_EQ(window.FileAdr->GetValue(), 0xC0000u) << "a stale search ran";
    // One Run belongs to the first search and one to the second, so no further halt and resume
    // took place.
    EXPECT_EQ(d.backend->count("Run"), 2) << "the calculator halted for the take goes on";
    // The relocation base is global and outlives the fixture, so it is set back for the tests that
    // follow.
    SetRelocationBase(0);
}

} // namespace
