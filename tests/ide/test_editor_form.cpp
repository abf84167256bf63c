// The source editor window without an emulator: tabs keep each file's text,
// caret, undo and modified state; the caption's " (modified)"; saves, closes
// and the questions at shutdown; the message pane; the Tab rules; Ctrl+click
// and Back; the toolchain's two text channels.

#include "../common/FailureMessage.h"
#include "../common/SpecialFiles.h"
#include "../common/TestFiles.h"
#include "Errors.h"
#include "EditorControl.h"
#include "EditorKeys.h"
#include "FileUtils.h"
#include "FindReplaceDialog.h"
#include "Prompt.h"
#include "QtTestApp.h"
#include "SourceEditForm.h"
#include "mainform.h"
#include "EditorOptions.h"
#include "SourcePrinter.h"
#include "lrworking.h"
#include "ToolchainLibrary.h"
#include "WrappedLine.h"

#include <QApplication>
#include <QLabel>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QValidator>
#include <QFile>
#include <QListWidget>
#include <QRegularExpression>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

STEPWELL_QT_TEST_APP;

namespace {

using testfiles::readFile;
using testfiles::writeFile;

// Gives each test its own folder with two small sources and a fresh editor window, which is also
// published through the global SourceLevelForm. Questions and file choices go to the recording
// prompt, so a test queues the answers beforehand and reads afterwards what was asked.
class EditorForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // a.s ends its lines with CR LF and b.s with LF, so a save or a tab switch that converted
        // line ends would show in the byte comparisons.
        writeFile(file("a.s"), "line one\r\nline two\r\nline three\r\n");
        writeFile(file("b.s"), "bee\nbee two\n");
        form = std::make_unique<TSourceLevelForm>();
        SourceLevelForm = form.get();
    }
    void TearDown() override
    {
        // The global goes first, so nothing that runs while the window is being destroyed can
        // reach it through the pointer.
        SourceLevelForm = nullptr;
        form.reset();
    }
    // The canonical path resolves links in the temporary folder's own name, so the result can be
    // compared as text with the names the window reports. The folder has to exist, because Qt
    // returns an empty canonical path otherwise.
    QString file(const QString& name) const { return QDir(dir.path()).canonicalPath() + QLatin1Char('/') + name; }
    // One editor control serves all tabs: the same reference shows another file's text after each
    // SelectTab or OpenFile.
    TEditorControl& editor() { return *form->znEdit; }
    // The editor counts lines from 0, while messages, the history and OpenFileAt count from 1. The
    // result is in the second form.
    int caretLine()
    {
        int line = 0;
        int index = 0;
        editor().getCursorPosition(&line, &index);
        return line + 1;
    }
    // b.s's tab shown anew, then the window back to the front.
    void showBAgain()
    {
        // Gives a repeated question two chances to appear: the switch to b.s checks the file, and
        // the direct call checks it once more as an activated window would.
        form->SelectTab(file("a.s"));
        form->SelectTab(file("b.s"));
        form->OfferReloadIfChanged();
    }
    // The pane's lines from top to bottom, so that a test can compare the whole content and notice
    // extra lines too.
    QStringList pane() const
    {
        QStringList lines;
        for (int i = 0; i < form->ListBox1->count(); ++i)
            lines << form->ListBox1->item(i)->text();
        return lines;
    }

    // These members exist before SetUp builds the window and outlive it, so the window finds the
    // settings and the prompt in place from its constructor to its destructor. The prompt has to
    // stand above scoped, which takes a reference to it.
    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
    QTemporaryDir dir;
    std::unique_ptr<TSourceLevelForm> form;
};

TEST_F(EditorForm, TabSwitchingKeepsEachFilesTextCaretUndoAndModifiedState)
{
    // OpenFile returns the tab's index. Tab 0 is the scratch text that a new window starts with,
    // so the first file opened gets 1 and the second 2.
    EXPECT_EQ(form->OpenFile(file("a.s")), 1);
    editor().setCursorPosition(1, 4);
    editor().insert("XX");
    editor().setCursorPosition(2, 2);
    EXPECT_EQ(form->OpenFile(file("b.s")), 2);
    EXPECT_EQ(editor().latin1Text(), QByteArray("bee\nbee two\n"));
    EXPECT_FALSE(editor().isModified());
    EXPECT_FALSE(editor().isUndoAvailable());  // opening a file is no edit
    editor().setCursorPosition(0, 3);
    editor().insert("!");

    form->SelectTab(file("a.s"));
    EXPECT_EQ(editor().latin1Text(), QByteArray("line one\r\nlineXX two\r\nline three\r\n"));
    EXPECT_TRUE(editor().isModified());
    int line = 0;
    int index = 0;
    editor().getCursorPosition(&line, &index);
    EXPECT_EQ(line, 2);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(form->windowTitle(), file("a.s") + " (modified)");
    // Undo belongs to the file: it takes back a's edit, not b's.
    ASSERT_TRUE(editor().isUndoAvailable());
    editor().undo();
    EXPECT_EQ(editor().latin1Text(), QByteArray("line one\r\nline two\r\nline three\r\n"));
    // Undoing the one edit brings the text back to the state it was loaded in, so the modified
    // state and the caption's mark go without a save.
    EXPECT_FALSE(editor().isModified());
    EXPECT_EQ(form->windowTitle(), file("a.s"));

    form->SelectTab(file("b.s"));
    // The "!" typed at column 3 of "bee" has survived both the trip through a.s and the undo made
    // there.
    EXPECT_EQ(editor().latin1Text(), QByteArray("bee!\nbee two\n"));
    EXPECT_TRUE(editor().isModified());
    // The tab row and the records stay in step.
    EXPECT_EQ(form->TabControl1->count(), form->FileList().Count());
    EXPECT_EQ(form->TabControl1->currentIndex(), 2);
    EXPECT_EQ(form->CurrentFileName(), file("b.s"));

    // A click on a tab switches the same way.
    form->TabControl1->setCurrentIndex(0);
    // The scratch text has no path; its tab name serves as both the file name and the caption.
    EXPECT_EQ(form->CurrentFileName(), "scratch");
    EXPECT_EQ(form->windowTitle(), "scratch");
    form->TabControl1->setCurrentIndex(2);
    EXPECT_EQ(editor().latin1Text(), QByteArray("bee!\nbee two\n"));
}

TEST_F(EditorForm, OpenAsksForAFileAndShowsItWithNoLineMarked)
{
    // One name is queued, so the first Open gets it and the second finds none, which counts as a
    // cancelled dialog.
    prompt.fileNames = {file("b.s")};
    form->Open1Click();
    EXPECT_EQ(form->CurrentFileName(), file("b.s"));
    EXPECT_EQ(form->CurrentLineMarkLine(), 0);
    form->Open1Click();  // cancelled: nothing changes
    EXPECT_EQ(form->TabControl1->count(), 2);
}

// Ctrl+O from another window (the main window's hidden Open): the opened file's editor takes the keys.
TEST_F(EditorForm, AnOpenedFileTakesTheKeys)
{
    form->show();  // open already, behind the window the user works in
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    // The other window must really be active before the Open. Otherwise the editor could still
    // hold the focus from the start and the last check would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    prompt.fileNames = {file("b.s")};
    form->Open1Click();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), form->znEdit);
}

// A failed build's last line shows whole on a first run; the height the user
// gives the pane is kept for the next run.
TEST_F(EditorForm, TheMessagePaneHasRoomAndKeepsTheHeightGiven)
{
    // Despite its name, rows is the height of one text line in pixels. Five tool lines and the
    // closing one make six, hence the 6 * rows below.
    const int rows = form->ListBox1->fontMetrics().lineSpacing();
    form->resize(640, 480);
    for (int i = 0; i < 5; ++i)
        form->AddMessage(QStringLiteral("tick.s: %1: a tool line").arg(i));
    form->AddMessage(QStringLiteral("Build stopped: Compiling ") + file("a/rather/long/path/to/the/source/tick.s")
                     + QStringLiteral(" failed"));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_GE(form->ListBox1->viewport()->height(), 6 * rows);
    // The rectangle is in viewport coordinates, so testing it against the viewport's own rectangle
    // tells whether the last line is scrolled fully into view.
    const QRect last = form->ListBox1->visualItemRect(form->ListBox1->item(form->ListBox1->count() - 1));
    EXPECT_TRUE(form->ListBox1->viewport()->rect().contains(last))
        << "the last line at " << last.y() << ", " << last.height() << " high, in "
        << form->ListBox1->viewport()->height();

    // The user drags the splitter up.
    const int total = form->Splitter1->sizes().value(0) + form->Splitter1->sizes().value(1);
    form->Splitter1->setSizes({total - 12 * rows, 12 * rows});
    // The size is read back because the splitter may adjust what setSizes asked for to fit its
    // minimum sizes and handle.
    const int given = form->Splitter1->sizes().value(1);
    // setSizes does not emit this signal, which a real drag does. It is sent by hand so that the
    // window learns the user chose a height.
    emit form->Splitter1->splitterMoved(total - given, 1);
    // The first window has to be gone and the settings reopened before the second is built, so the
    // height can reach the new window through the stored settings alone.
    form.reset();
    SourceLevelForm = nullptr;
    settings.reopen();
    TSourceLevelForm again;
    // The same window size as before, or the two pane heights could not be compared.
    again.resize(640, 480);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.Splitter1->sizes().value(1), given);
}

TEST_F(EditorForm, AnotherSpellingOfAnOpenFileReusesItsTab)
{
    form->OpenFile(file("a.s"));
    editor().insert("kept ");
    form->OpenFile(file("b.s"));
    // The last spelling goes through a folder x that does not exist here. The file system could
    // not follow it, so the name has to be tidied as text before it is compared with the open
    // ones.
    const QString spellings[] = {dir.path() + "//a.s", dir.path() + "/./a.s", dir.path() + "/x/../a.s"};
    for (const QString& spelling : spellings) {
        EXPECT_EQ(form->OpenFile(spelling), 1) << spelling.toStdString();
        // The unsaved "kept " shows that the existing tab was selected and the file was not read
        // again from disk.
        EXPECT_TRUE(editor().latin1Text().startsWith("kept line one"));
    }
    // Scratch, a.s and b.s; the three spellings added none.
    EXPECT_EQ(form->TabControl1->count(), 3);
}

TEST_F(EditorForm, ModifiedMarkIsAddedOnceAndSaveRemovesIt)
{
    writeFile(file("a.o"), "object");
    form->OpenFile(file("a.s"));
    // insert() leaves the caret in front of the new text, so 3, 2, 1 ends up as "123". Three edits
    // in a row would also show a caption that gained the mark each time.
    for (const char* typed : {"3", "2", "1"})
        editor().insert(typed);
    EXPECT_EQ(form->windowTitle(), file("a.s") + " (modified)");
    form->Save1Click();
    EXPECT_EQ(form->windowTitle(), file("a.s"));
    EXPECT_FALSE(editor().isModified());
    EXPECT_EQ(readFile(file("a.s")), QByteArray("123line one\r\nline two\r\nline three\r\n"));
    EXPECT_FALSE(QFile::exists(file("a.o")));  // the next build assembles it again
    // Typed lines keep the file's own line ends.
    editor().setCursorPosition(3, 0);
    QTest::keyClick(&editor(), Qt::Key_Return);
    form->SaveAllFiles();
    EXPECT_EQ(readFile(file("a.s")), QByteArray("123line one\r\nline two\r\nline three\r\n\r\n"));
    EXPECT_FALSE(editor().isModified());
}

TEST_F(EditorForm, SaveAllWritesEveryModifiedFileButNeverTheScratchText)
{
    const QString before = QDir::currentPath();
    // If the scratch text were saved under its bare name, the file would land in the current
    // folder. Making that the test's folder lets the check below find it; the old folder is
    // restored before the checks.
    QDir::setCurrent(dir.path());
    editor().insert("scratch text");
    form->OpenFile(file("a.s"));
    editor().insert("A");
    form->OpenFile(file("b.s"));
    // Back on a.s, the run covers three cases at once: a modified file that is shown, an
    // unmodified one behind it and a modified scratch text.
    form->SelectTab(file("a.s"));
    writeFile(file("a.o"), "object");
    form->SaveAllFiles();
    QDir::setCurrent(before);
    EXPECT_TRUE(QFile::exists(file("a.o")));  // only Save drops the object file
    EXPECT_FALSE(QFile::exists(file("scratch")));
    EXPECT_TRUE(readFile(file("a.s")).startsWith("Aline one"));
    EXPECT_EQ(readFile(file("b.s")), QByteArray("bee\nbee two\n"));  // not modified, not written
    EXPECT_FALSE(editor().isModified());
    // An empty name selects the scratch tab.
    form->SelectTab(QString());
    EXPECT_TRUE(editor().isModified());  // the scratch text is still unsaved
}

TEST_F(EditorForm, SaveOnCloseWritesOnlyWhatTheUserWantsAndKeepsTheRestModified)
{
    int settingsWritten = 0;
    form->onSaveSettings = [&] { ++settingsWritten; };
    form->OpenFile(file("a.s"));
    editor().insert("A");
    form->OpenFile(file("b.s"));
    editor().insert("B");
    // Answers are used up in the order of the questions, which follows the tabs: Yes goes to a.s
    // and No to b.s, although b.s is the one shown.
    prompt.answers = {PromptResult::Yes, PromptResult::No};
    form->SaveOnClose();
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[0].caption, "Warning");
    EXPECT_EQ(prompt.shown[0].text, "Save modifications in " + file("a.s") + "?");
    EXPECT_EQ(prompt.shown[1].text, "Save modifications in " + file("b.s") + "?");
    // Once for the whole call, however many files were asked about.
    EXPECT_EQ(settingsWritten, 1);
    EXPECT_TRUE(readFile(file("a.s")).startsWith("Aline one"));
    EXPECT_EQ(readFile(file("b.s")), QByteArray("bee\nbee two\n"));
    // b was not written: it stays modified and is asked about again.
    EXPECT_TRUE(editor().isModified());
    EXPECT_TRUE(form->windowTitle().endsWith(" (modified)"));
    form->SelectTab(file("a.s"));
    EXPECT_FALSE(editor().isModified());  // written while another tab was shown
    // The second round starts with an empty record, so the single question counted below must
    // belong to it. Saved in the first round, a.s is no longer asked about.
    prompt.shown.clear();
    prompt.answers = {PromptResult::No};
    form->SaveOnClose();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "Save modifications in " + file("b.s") + "?");
}

TEST_F(EditorForm, ClosingTabsSelectsTheNeighbourAndNeverTheScratchTab)
{
    writeFile(file("c.s"), "c\n");
    form->OpenFile(file("a.s"));
    form->OpenFile(file("b.s"));
    form->OpenFile(file("c.s"));
    // The tabs are scratch 0, a.s 1, b.s 2, c.s 3. Closing index 2 moves c.s into that place and
    // shows it; closing c.s then leaves nothing at index 2, so a.s at index 1 is shown.
    form->SelectTab(file("b.s"));
    editor().insert("dropped ");
    prompt.answers = {PromptResult::No};
    form->CloseClick();  // a middle tab: the one that took its place
    EXPECT_EQ(prompt.shown.back().text, "Save file first");
    EXPECT_EQ(form->CurrentFileName(), file("c.s"));
    EXPECT_EQ(editor().latin1Text(), QByteArray("c\n"));
    form->CloseClick();  // the last tab: the one before it
    EXPECT_EQ(form->CurrentFileName(), file("a.s"));
    EXPECT_EQ(readFile(file("b.s")), QByteArray("bee\nbee two\n"));
    form->SelectTab(QString());
    form->CloseClick();  // scratch stays
    // Scratch and a.s remain; the close on the scratch tab changed nothing.
    EXPECT_EQ(form->TabControl1->count(), 2);
    EXPECT_EQ(form->FileList().Count(), 2);
    // A closed file opens again from disk.
    form->OpenFile(file("b.s"));
    // The text typed before the close, "dropped ", is not in it: the answer No discarded the edit
    // together with the tab.
    EXPECT_EQ(editor().latin1Text(), QByteArray("bee\nbee two\n"));
}

TEST_F(EditorForm, AFileThatCannotBeReadAddsNoTab)
{
    // The read has to fail before a tab or a record is added. Both counts are checked because a
    // record without its tab would shift the indexes that tie the two lists together.
    EXPECT_ANY_THROW(form->OpenFile(file("missing.s")));
    EXPECT_EQ(form->TabControl1->count(), 1);
    EXPECT_EQ(form->FileList().Count(), 1);
}

// A named pipe would hold the open for ever, a link to /dev/zero would grow
// the program until the machine has no memory left.
TEST_F(EditorForm, APipeOrADeviceIsRefusedAtOnceByName)
{
    specialfiles::makeFifo(file("pipe.s"));
    specialfiles::makeLink("/dev/zero", file("zeros.s"));
    for (const char* name : {"pipe.s", "zeros.s"}) {
        SCOPED_TRACE(name);
        const specialfiles::CallOutcome outcome = specialfiles::BoundedSpecialFileCall(
            {file("pipe.s")}, [&] { form->OpenFile(file(name)); }, MessageOfFailure);
        ASSERT_TRUE(outcome.threw) << "opened without a word";
        // The error names the path that was opened. For zeros.s that is the link, not the device
        // it leads to.
        EXPECT_TRUE(outcome.error.contains(file(name))) << outcome.error.toStdString();
        EXPECT_TRUE(outcome.error.contains("not a regular file")) << outcome.error.toStdString();
        EXPECT_EQ(form->TabControl1->count(), 1);
    }
    // The listing of the file shown, read for its error lines.
    form->OpenFile(file("a.s"));
    // The listing's name is the source's with the extension changed from .s to .l.
    specialfiles::makeFifo(file("a.l"));
    const specialfiles::CallOutcome listing =
        specialfiles::BoundedSpecialFileCall({file("a.l")}, [&] { form->Errors1Click(); }, MessageOfFailure);
    // Unlike opening a file, reading a listing reports its failure as a line in the pane and
    // throws nothing.
    EXPECT_FALSE(listing.threw) << listing.error.toStdString();
    ASSERT_EQ(pane().size(), 1);
    EXPECT_TRUE(pane()[0].startsWith("Can not read the listing " + file("a.l"))) << pane()[0].toStdString();
    EXPECT_TRUE(pane()[0].contains("a named pipe, not a regular file")) << pane()[0].toStdString();
}

TEST_F(EditorForm, AFailedSaveKeepsTheEditAndSaysWhy)
{
    form->OpenFile(file("a.s"));
    editor().insert("A");
    // The name now leads to a device (a node of the test's own, never /dev/null),
    // or, where this user makes no device nodes, to a named pipe.
    QFile::remove(file("a.s"));
    const bool device = specialfiles::makeOwnNullDevice(file("null.dev"));
    if (!device)
        specialfiles::makeFifo(file("null.dev"));
    specialfiles::makeLink(file("null.dev"), file("a.s"));
    try {
        form->Save1Click();
        // Reached when the save went through without an exception, which would otherwise let the
        // test pass without looking at a message.
        ADD_FAILURE() << "saved";
    } catch (const EStepwell& e) {
        EXPECT_TRUE(e.message().startsWith("Can not save the file " + file("a.s"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(device ? "a character device, not a regular file"
                                                : "a named pipe, not a regular file"))
            << e.message().toStdString();
    }
    // A save that replaced its target by a new file would turn the link, or the node behind it,
    // into a regular file. Both must still be what they were.
    EXPECT_EQ(specialfiles::nodeKind(file("a.s")), 'l');
    EXPECT_EQ(specialfiles::nodeKind(file("null.dev")), device ? 'c' : 'p');
    EXPECT_TRUE(editor().isModified());
}

// Another program rewrote a file with an edit here: the save asks; No keeps
// both, the file as the other program left it and the edit in the editor.
TEST_F(EditorForm, ASaveOverAFileChangedOnDiskAsksFirst)
{
    const QByteArray theirs = "written by another program\n";
    // Only the exit sets this; for the other three ways it stays true, which the comparison with
    // "at exit" below relies on.
    bool exitMayGoOn = true;
    const struct {
        const char* how;
        std::function<void(TSourceLevelForm&)> save;
    } saves[] = {
        {"Save", [](TSourceLevelForm& f) { f.Save1Click(); }},
        {"Save All", [](TSourceLevelForm& f) { f.SaveAll1Click(); }},
        {"Close", [](TSourceLevelForm& f) { f.CloseClick(); }},
        {"at exit", [&exitMayGoOn](TSourceLevelForm& f) { exitMayGoOn = f.SaveOnClose(); }},
    };
    for (const auto& s : saves) {
        SCOPED_TRACE(s.how);
        writeFile(file("a.s"), "line one\r\nline two\r\nline three\r\n");
        writeFile(file("a.o"), "object");
        // Each round needs the file read anew from disk, so the previous round has to end with its
        // tab closed.
        form->OpenFile(file("a.s"));
        editor().insert("mine ");
        writeFile(file("a.s"), theirs);
        prompt.shown.clear();
        // Close and exit ask about saving first.
        prompt.answers = {PromptResult::Yes, PromptResult::No};
        // Close and exit put two questions, whether to save and whether to overwrite. Save and
        // Save All have only the second, so a leading Yes would answer it and overwrite the other
        // program's text.
        if (std::string(s.how) == "Save" || std::string(s.how) == "Save All")
            prompt.answers = {PromptResult::No};
        s.save(*form);
        ASSERT_FALSE(prompt.shown.empty());
        EXPECT_EQ(prompt.shown.back().caption, "File changed on disk");
        EXPECT_TRUE(prompt.shown.back().text.startsWith(file("a.s") + "\nwas changed on disk by another program"))
            << prompt.shown.back().text.toStdString();
        EXPECT_EQ(readFile(file("a.s")), theirs);
        // Nothing was saved, so the object file is not dropped either.
        EXPECT_TRUE(QFile::exists(file("a.o")));
        EXPECT_EQ(form->CurrentFileName(), file("a.s"));
        EXPECT_TRUE(editor().latin1Text().startsWith("mine line one"));
        EXPECT_TRUE(editor().isModified());
        EXPECT_TRUE(form->Note().startsWith("Not saved: " + file("a.s"))) << form->Note().toStdString();
        EXPECT_EQ(exitMayGoOn, std::string(s.how) != "at exit") << "the exit stops with the edit unsaved";

        // Yes writes the edit over it.
        prompt.answers = {PromptResult::Yes, PromptResult::Yes};
        if (std::string(s.how) == "Save" || std::string(s.how) == "Save All")
            prompt.answers = {PromptResult::Yes};
        s.save(*form);
        EXPECT_TRUE(readFile(file("a.s")).startsWith("mine line one"));
        // An empty queue shows that the expected questions were really asked and that no answer is
        // left over for the next round.
        EXPECT_TRUE(prompt.answers.empty());
        EXPECT_TRUE(exitMayGoOn);
        // After Close the tab is already gone, so this part runs for the other ways of saving.
        if (form->CurrentFileName() == file("a.s")) {
            EXPECT_FALSE(editor().isModified());
            prompt.shown.clear();
            editor().insert("again ");
            form->Save1Click();  // the file is as this window wrote it: no question
            EXPECT_TRUE(prompt.shown.empty());
            // Closes the tab so that the next round loads the rewritten file and does not return
            // to this text.
            form->CloseClick();
        }
    }
}

// F9 saves every edited file first: one kept as another program left it
// stops the save before anything is written, the others' edits included.
TEST_F(EditorForm, SaveAllWritesNothingWhenAChangedFileIsKept)
{
    form->OpenFile(file("a.s"));
    editor().insert("A");
    form->OpenFile(file("b.s"));
    editor().insert("B");
    writeFile(file("a.s"), "theirs\n");
    prompt.answers = {PromptResult::No};
    // The result lists the files that were not saved because the user kept the disk's version.
    // Only a.s is named, although b.s was held back as well.
    EXPECT_EQ(form->SaveAllFiles(), QStringList{file("a.s")});
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(readFile(file("a.s")), QByteArray("theirs\n"));
    // b.s had no conflict of its own. Its untouched text shows that the questions are all settled
    // before the first write.
    EXPECT_EQ(readFile(file("b.s")), QByteArray("bee\nbee two\n"));
    EXPECT_TRUE(editor().isModified());
    // With the queue empty the prompt answers Yes, so the same call now overwrites a.s, writes b.s
    // and has nothing to list.
    EXPECT_TRUE(form->SaveAllFiles().isEmpty());  // the default answer is Yes
    EXPECT_TRUE(readFile(file("a.s")).startsWith("Aline one"));
    EXPECT_TRUE(readFile(file("b.s")).startsWith("Bbee"));
}

// A file without edits that another program changed: its text is offered
// again when its tab is shown, once for each state of the file.
TEST_F(EditorForm, AnUneditedFileChangedOnDiskIsOfferedForReload)
{
    form->OpenFile(file("b.s"));
    // Opening a.s second puts b.s in the background, so its change on disk is first noticed when
    // its tab is selected.
    form->OpenFile(file("a.s"));
    EXPECT_TRUE(prompt.shown.empty());
    writeFile(file("b.s"), "new bee\n");
    prompt.answers = {PromptResult::No};
    form->SelectTab(file("b.s"));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].caption, "File changed on disk");
    EXPECT_TRUE(prompt.shown[0].text.contains("Reload it?"));
    EXPECT_EQ(editor().latin1Text(), QByteArray("bee\nbee two\n"));
    // The No above was given for this state of the file; showing the tab again must not bring the
    // question back.
    showBAgain();
    EXPECT_EQ(prompt.shown.size(), 1u) << "asked again about the same change";

    writeFile(file("b.s"), "newer bee\n");
    prompt.answers = {PromptResult::Yes};
    // b.s is already shown, so no tab switch is needed: the direct call notices the second change,
    // which is a new state and may be asked about.
    form->OfferReloadIfChanged();
    EXPECT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(editor().latin1Text(), QByteArray("newer bee\n"));
    EXPECT_FALSE(editor().isModified());

    // An edit is never offered away.
    editor().insert("x");
    // The file has changed once more, but the editor now holds an edit that a reload would
    // destroy, so the count of questions stays at 2.
    writeFile(file("b.s"), "newest bee\n");
    form->OfferReloadIfChanged();
    EXPECT_EQ(prompt.shown.size(), 2u);
}

// A reload the user agreed to but that failed (the file grew past the read
// bound) answers for that state of the file: the offer comes back only when
// the file changes again.
TEST_F(EditorForm, AFailedReloadIsNotOfferedAgainUntilTheFileChangesAgain)
{
    form->OpenFile(file("b.s"));
    form->OpenFile(file("a.s"));
    QFile grown(file("b.s"));
    // One byte past the limit is the smallest size that is refused.
    ASSERT_TRUE(grown.resize(fileutils::MaxSourceFileBytes + 1));  // sparse: no real bytes written
    prompt.answers = {PromptResult::Yes};
    form->SelectTab(file("b.s"));
    // One Yes is enough for two entries: the second is the message about the failure, which has no
    // choice to make.
    ASSERT_EQ(prompt.shown.size(), 2u) << "the question, then why the reload failed";
    EXPECT_TRUE(prompt.shown[0].text.contains("Reload it?"));
    EXPECT_TRUE(prompt.shown[1].text.contains("larger")) << prompt.shown[1].text.toStdString();
    EXPECT_EQ(editor().latin1Text(), QByteArray("bee\nbee two\n"));
    for (int activation = 0; activation < 3; ++activation)
        showBAgain();
    EXPECT_EQ(prompt.shown.size(), 2u) << "offered again for the same state of the file";

    writeFile(file("b.s"), "small again\n");
    prompt.answers = {PromptResult::Yes};
    form->OfferReloadIfChanged();
    // Just one more than before: the question. The reload works this time, so no failure message
    // follows it.
    EXPECT_EQ(prompt.shown.size(), 3u);
    EXPECT_EQ(editor().latin1Text(), QByteArray("small again\n"));
}

TEST_F(EditorForm, AMissingListingNeverStopsATabSwitchAndIsReportedOnce)
{
    writeFile(file("gone.s"), "source\n");
    // gone.o gives gone.s a module, but no gone.l is written to the folder, so looking for its
    // listing has to fail when the tab is shown.
    LoadLinkModules(LFiles, file("link.lr"), 0, -1,
                    "Module=link.bin\nStart=00000 End=00010\nModule=gone.o\nStart=00000 End=00010\n");
    ASSERT_EQ(LFiles.Count(), 1);
    form->OpenFile(file("gone.s"));
    EXPECT_EQ(form->CurrentFileName(), file("gone.s"));
    EXPECT_EQ(editor().latin1Text(), QByteArray("source\n"));
    EXPECT_EQ(form->CurrentLFile(), nullptr);  // no module
    // The failure is reported through the prompt and not thrown, so the tab and its text are
    // already in place at this point.
    ASSERT_EQ(prompt.shown.size(), 1u);
    form->SelectTab(QString());
    form->SelectTab(file("gone.s"));
    EXPECT_EQ(form->CurrentFileName(), file("gone.s"));
    EXPECT_EQ(prompt.shown.size(), 1u);
    form->AsmBreak1Click();
    EXPECT_EQ(form->Note(), "No code: no open project holds gone.s (open the project it belongs to, or add the file to "
                            "the open one with File > Add to project, then build with F9)");
    // The module list is global and not part of the fixture; left filled, it would change what
    // later tests find for their files.
    LFiles.FreeModules();
}

TEST_F(EditorForm, MessageLinesLeadToTheirLines)
{
    writeFile(file("inc.h"), "1\n2\n3\n4\n5\n6\n7\n8\n");
    form->OpenFile(file("a.s"));
    // The four lines cover the forms a click must handle: a bare line number, meant for the file
    // shown; a name with a number; a name that does not exist; and no number at all.
    form->AddMessage("3 ERROR: here");
    form->AddMessage("inc.h: 7: ERROR: in the include");
    form->AddMessage("missing.h: 2: nowhere");
    form->AddMessage("no number here");
    EXPECT_EQ(form->ListBox1->count(), 4);
    form->ListBox1Click(0);
    EXPECT_EQ(caretLine(), 3);
    EXPECT_EQ(form->CurrentFileName(), file("a.s"));
    form->ListBox1Click(1);  // relative to the file shown
    EXPECT_EQ(form->CurrentFileName(), file("inc.h"));
    EXPECT_EQ(caretLine(), 7);
    EXPECT_EQ(form->CurrentLineMarkLine(), 0);  // no current-line mark from a message
    form->ListBox1Click(2);
    form->ListBox1Click(3);
    // The last two clicks had nowhere to go, so file and caret stay where the second one left
    // them.
    EXPECT_EQ(form->CurrentFileName(), file("inc.h"));
    EXPECT_EQ(caretLine(), 7);
    form->ClearMessages();
    EXPECT_EQ(form->ListBox1->count(), 0);
}

// A tool's relative name lives in the folder it ran in (a build's: the
// project's), which the build has restored before the line is clicked.
TEST_F(EditorForm, AToolsRelativeNameOpensFromTheFolderItRanIn)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("proj"));
    writeFile(file("proj/gcd.s"), "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
    struct Case {
        const char* what;
        QString shown;  // empty: the scratch text
    };
    // Neither start can supply the right folder by itself: the scratch text has none, and a.s lies
    // one level above proj.
    for (const Case& c : {Case{"from the scratch text", QString()}, Case{"from a tab of another folder", file("a.s")}}) {
        if (c.shown.isEmpty())
            form->SelectTab(QString());
        else
            form->OpenFile(c.shown);
        const QString before = QDir::currentPath();
        // The current folder is proj only while the line is added, as during a build. It is
        // changed back before the click, so the folder has to be remembered with the message.
        ASSERT_TRUE(QDir::setCurrent(file("proj")));
        form->AddMessage("gcd.s: 8: Unknown instruction FOO");
        QDir::setCurrent(before);
        // Lines from the earlier round are still in the pane, so the newest one is clicked.
        form->ListBox1Click(form->ListBox1->count() - 1);
        EXPECT_EQ(form->CurrentFileName(), file("proj/gcd.s")) << c.what;
        EXPECT_EQ(caretLine(), 8) << c.what;
    }
}

TEST_F(EditorForm, ScansFillThePane)
{
    writeFile(file("lab.s"), "*START\n** comment\n=MAIN\n% doc\n*NEXT\n");
    writeFile(file("lab.l"), "listing\r\n* File lab.s 3\r\nERROR: Unknown label X\r\n       in lab.a line 9\r\n");
    form->OpenFile(file("lab.s"));
    form->Labels1Click();
    EXPECT_EQ(pane(), (QStringList{"1   *START", "3   =MAIN", "5   *NEXT"}));
    form->Errors1Click();
    // The number 3 comes from the "* File lab.s 3" line above the error, and the line after the
    // error is joined on without its line end. The result starts with a number like the messages
    // that ListBox1Click follows.
    EXPECT_EQ(pane(), (QStringList{"3 ERROR: Unknown label X       in lab.a line 9"}));
    QFile::remove(file("lab.l"));
    form->Errors1Click();
    EXPECT_EQ(pane(), (QStringList{"Can not read the listing " + file("lab.l") + " (compile the file with Ctrl+F9 first)"}));
    QString summary;
    form->onShowSummary = [&](const QString& text) { summary = text; };
    form->Sumary1Click();
    // The % line and the * line after it are taken, then an empty line. *START, with no % line
    // before it, is left out, and the LF ends come out as CR LF.
    EXPECT_EQ(summary, "% doc\r\n*NEXT\r\n\r\n");
}

TEST_F(EditorForm, TabTypesBlanksInTheEditorAndCtrlTabCyclesTabs)
{
    form->show();
    // Focus and shortcuts depend on an active window, so no key is sent before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    editor().setFocus();
    editor().setText("ab");
    editor().setCursorPosition(0, 2);
    QTest::keyClick(&editor(), Qt::Key_Tab);
    // Tab fills up to the next multiple of 8: from column 2 that is 6 blanks.
    EXPECT_EQ(editor().text(), "ab      ");
    QTest::keyClick(&editor(), Qt::Key_Tab, Qt::ShiftModifier);
    // Shift+Tab adds blanks as well and does not go back: 8 more, up to column 16.
    EXPECT_EQ(editor().text(), "ab              ");
    EXPECT_TRUE(editor().hasFocus());  // the key never moves the focus

    form->OpenFile(file("a.s"));
    form->OpenFile(file("b.s"));
    QTest::keyClick(&editor(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(form->TabControl1->currentIndex(), 0);  // from the last tab to scratch
    // Shift turns the Tab key into Backtab, so the backward step arrives under another key code.
    // From scratch at index 0 it wraps round to the last tab.
    QTest::keyClick(&editor(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form->TabControl1->currentIndex(), 2);
    EXPECT_EQ(editor().latin1Text(), QByteArray("bee\nbee two\n"));
    // Tab outside the editor types nothing.
    form->ListBox1->setFocus();
    QTest::keyClick(form->ListBox1, Qt::Key_Tab);
    EXPECT_EQ(editor().latin1Text(), QByteArray("bee\nbee two\n"));
}

TEST_F(EditorForm, TheLineNumberMarginHoldsTheLastLinesNumber)
{
    // Asks Scintilla for the width of the digits in the margin's own style, so the check holds for
    // whatever font is in use.
    const auto fits = [&](const char* number) {
        const long width = editor().SendScintilla(QsciScintillaBase::SCI_TEXTWIDTH,
                                                  QsciScintillaBase::STYLE_LINENUMBER, number);
        return editor().marginWidth(0) >= width;
    };
    // 1234566 line feeds make 1234567 lines, because the text after the last one counts as a line
    // too.
    editor().setText(QString(QLatin1Char('\n')).repeated(1234566));
    EXPECT_TRUE(fits("1234567")) << "a seven-digit line number shows whole";
    editor().setText("one\ntwo\n");
    EXPECT_TRUE(fits("00000"));
    // The margin must shrink again as well as grow; five digits is the room kept for a short text.
    EXPECT_FALSE(fits("0000000")) << "a short text gets the five digits back";
}

TEST_F(EditorForm, WindowKeysWinOverTheEditorsOwnBindings)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->OpenFile(file("a.s"));
    editor().setFocus();
    editor().setCursorPosition(2, 0);
    editor().insert("x");
    // Ctrl+L (Save All) would cut a line in the editor; here it saves.
    QTest::keyClick(&editor(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(readFile(file("a.s")), QByteArray("line one\r\nline two\r\nxline three\r\n"));
    // The file shows that the key saved, and the unchanged editor text shows that the line was not
    // cut as well.
    EXPECT_EQ(editor().latin1Text(), QByteArray("line one\r\nline two\r\nxline three\r\n"));
    // Ctrl+U (Back) would change the case of the selection.
    form->History().Push(file("b.s"), 2);
    // With everything selected, a change of case would have text to work on if the editor's own
    // binding ran.
    editor().selectAll();
    QTest::keyClick(&editor(), Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(form->CurrentFileName(), file("b.s"));
    EXPECT_EQ(caretLine(), 2);
    // Alt+B jumps to the partner of the bracket at the caret.
    editor().setText(":: ( a b ) ;");
    // Column 3 of ":: ( a b ) ;" is just before the opening bracket, so its partner is the closing
    // one.
    editor().setCursorPosition(0, 3);
    QTest::keyClick(&editor(), Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(editor().selectedText(), ")");
    // F5 on a file of no module says so.
    QTest::keyClick(&editor(), Qt::Key_F5);
    EXPECT_TRUE(form->Note().startsWith(QLatin1String("No code: no open project holds b.s"))) << form->Note().toStdString();
}

// The options page names the undo and redo keys: in the window, with its
// menus and the window system's keys, they do what it says, and so does
// Ctrl+Shift+Z.
TEST_F(EditorForm, TheUndoAndRedoKeysTheOptionsPageNamesActInTheEditor)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->OpenFile(file("b.s"));
    editor().setFocus();
    const QString page = form->PageControl1->Label19->text();
    // The two key names are taken from the end of the page's own text, so the keys tested are the
    // ones the user reads there.
    const QRegularExpression named(QStringLiteral("Undo is (\\S+)\\. Shortcut for Redo is (\\S+)\\.$"));
    const QRegularExpressionMatch keys = named.match(page);
    ASSERT_TRUE(keys.hasMatch()) << page.toStdString();
    const QKeySequence undo = QKeySequence::fromString(keys.captured(1));
    // One key press and not a chord, since just undo[0] is sent below.
    ASSERT_EQ(undo.count(), 1);
    for (const QKeySequence& redo : {QKeySequence::fromString(keys.captured(2)),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}) {
        SCOPED_TRACE(redo.toString().toStdString());
        ASSERT_EQ(redo.count(), 1);
        editor().setCursorPosition(0, 3);
        QTest::keyClicks(&editor(), "x");
        ASSERT_EQ(editor().latin1Text(), QByteArray("beex\nbee two\n"));
        QTest::keyClick(&editor(), undo[0].key(), undo[0].keyboardModifiers());
        EXPECT_EQ(editor().latin1Text(), QByteArray("bee\nbee two\n"));
        QTest::keyClick(&editor(), redo[0].key(), redo[0].keyboardModifiers());
        EXPECT_EQ(editor().latin1Text(), QByteArray("beex\nbee two\n"));
        // Takes the x out again so that the next round starts from the same text.
        editor().undo();
    }
}

// F5 and F6 on a file that no loaded listing covers set nothing and say why,
// and what loads a listing: F9 when the open project holds the file; else its
// own project (a listing beside it is another build's: a library's source
// while a program is the project) or a place in the open one. The whole note
// shows in the status bar, wrapped, however narrow the window.
TEST_F(EditorForm, F5AndF6InAFileNoLoadedListingCoversSayWhyNoBreakpointIsSet)
{
    writeFile(file("twice.s"), "::\r\n  DUP\r\n;\r\n");
    // The two files differ in this: twice.s has a listing beside it that was not loaded, while a.s
    // has none. That decides between the "No listing loaded" and the "No code" notes.
    writeFile(file("twice.l"), "* File twice.s\r\n");
    QStringList held;
    // held is captured by reference, so each case below decides what the project answers by
    // filling or emptying the list.
    form->projectHolds = [&held](const QString& fileName) { return held.contains(fileName); };
    // Narrow enough that the long notes have to wrap.
    form->resize(320, 400);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const int width = form->width();
    const int barHeight = form->statusBar()->height();
    const QString noListing = "No listing loaded: no breakpoint set (the loaded listings do not cover twice.s; "
                              "open the project it belongs to and build it with F9)";
    const QString noListingHeld = "No listing loaded: no breakpoint set (the loaded listings do not cover twice.s; "
                                  "build the project with F9 to load its listing)";
    const QString noProject = "No code: no open project holds a.s (open the project it belongs to, or add the file to "
                              "the open one with File > Add to project, then build with F9)";
    const QString noCode = "No code: this file belongs to no loaded module (build the project with F9 to load its listing)";
    const struct {
        const char* file;
        bool inProject;
        Qt::Key key;
        QString note;
    } cases[] = {{"twice.s", false, Qt::Key_F5, noListing}, {"twice.s", false, Qt::Key_F6, noListing},
                 {"twice.s", true, Qt::Key_F5, noListingHeld},
                 {"a.s", false, Qt::Key_F5, noProject}, {"a.s", false, Qt::Key_F6, noProject},
                 {"a.s", true, Qt::Key_F5, noCode}, {"a.s", true, Qt::Key_F6, noCode}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.inProject ? " in the project" : "") + (c.key == Qt::Key_F5 ? " F5" : " F6"));
        held = c.inProject ? QStringList{file(c.file)} : QStringList{};
        form->OpenFileAt(file(c.file), 2);
        editor().setFocus();
        QTest::keyClick(&editor(), c.key);
        EXPECT_EQ(form->Note(), c.note);
        // Lets the layout follow the new note before its geometry is measured.
        QTest::qWait(50);
        const QLabel& note = *form->NoteLabel;
        const QRect room = note.contentsRect();
        // Computes the space that the wrapped text needs at the label's real width. The height of
        // 100000 is just a bound that the text cannot reach.
        const QRect needed =
            note.fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, c.note);
        EXPECT_LE(needed.width(), room.width());
        EXPECT_LE(needed.height(), room.height());
        // A label tall enough for its text could still be cut off by the bar, or the bar by the
        // window, so both are checked as well.
        EXPECT_TRUE(form->statusBar()->rect().contains(note.geometry()));
        EXPECT_TRUE(form->rect().contains(form->statusBar()->geometry()));
        EXPECT_EQ(form->width(), width) << "the note wraps instead of widening the window";
        EXPECT_EQ(note.toolTip(), c.note);
    }
    // Once the note has gone, the panels are back in a bar of one line.
    QTimer* noteTimer = form->findChild<QTimer*>(QStringLiteral("NoteTimer"));
    ASSERT_NE(noteTimer, nullptr);
    // Fires the timer by hand instead of waiting for it. The direct connection makes the handlers
    // run before the next statement.
    QMetaObject::invokeMethod(noteTimer, "timeout", Qt::DirectConnection);
    QTest::qWait(50);
    EXPECT_EQ(form->Note(), QString());
    EXPECT_EQ(form->statusBar()->height(), barHeight);
}

TEST_F(EditorForm, Latin1BytesSurviveAnEditAndASave)
{
    writeFile(file("c.s"), QByteArray("caf\xE9 \xFF\xA0x\r\n"));
    form->OpenFile(file("c.s"));
    EXPECT_EQ(editor().latin1Text(), QByteArray("caf\xE9 \xFF\xA0x\r\n"));
    // Column 8 is the end of the line, just before CR LF: each of the eight characters, the three
    // high ones included, is one column and one byte.
    editor().setCursorPosition(0, 8);
    editor().insert(QString::fromLatin1("\xB5"));
    form->Save1Click();
    // The inserted character is saved as the single byte B5; in UTF-8 it would take two.
    EXPECT_EQ(readFile(file("c.s")), QByteArray("caf\xE9 \xFF\xA0x\xB5\r\n"));
}

TEST_F(EditorForm, TheEditorsOwnBindingsGiveWayToEveryKeyOfItsMenusAndOfTheHiddenMenu)
{
    // The main window is built just for its menu, whose keys must work from the editor too.
    TFMainForm mainWindow;
    QList<QAction*> items = form->findChildren<QAction*>();
    items += mainWindow.unvisible->actions();
    const auto& given = ProgramEditorKeys();
    for (const QAction* item : items)
        for (const QKeySequence& key : item->shortcuts()) {
            SCOPED_TRACE((item->objectName() + QLatin1Char(' ') + key.toString()).toStdString());
            // A key missing from this list would stay with the editor's own binding. Whoever gives
            // a menu item a new shortcut has to add its first key there.
            EXPECT_NE(std::find(given.begin(), given.end(), key[0]), given.end());
        }
}

TEST_F(EditorForm, EveryByteOfAFileOpensAndIsSavedAsItIs)
{
    // A NUL byte is text like any other: nothing after it is dropped.
    const QByteArray bytes("ab\0cdefghij\r\n", 14);
    // The length 14 counts 13 characters and the literal's closing NUL, so the file has one NUL in
    // the middle and another after its last line feed.
    writeFile(file("nul.s"), bytes);
    form->OpenFile(file("nul.s"));
    EXPECT_EQ(editor().latin1Text(), bytes);
    editor().setCursorPosition(0, 0);
    editor().insert("x");
    form->Save1Click();
    EXPECT_EQ(readFile(file("nul.s")), QByteArray("x") + bytes);
    // The same after a trip through another tab.
    form->OpenFile(file("a.s"));
    form->SelectTab(file("nul.s"));
    EXPECT_EQ(editor().latin1Text(), QByteArray("x") + bytes);
}

TEST_F(EditorForm, AnOpenedFileIsItsBytesWithTabsExpandedAndItsLoadingIsNoEdit)
{
    // Stops every 8 columns from the last line feed; a CR takes a column.
    QByteArray everyHighByte;
    for (int b = 0x80; b <= 0xFF; ++b)
        everyHighByte += static_cast<char>(b);
    QByteArray big, bigExpanded;
    for (int i = 0; i < 20000; ++i) {
        // Per round, 19 bytes become 31. "lbl" grows by 5 blanks to column 8, "A=DAT1" ends at 14
        // and gets 2, and the tab that starts the second line gets 8. Over 20000 rounds that is
        // 380000 bytes in and 620000 out.
        big += QByteArray("lbl\tA=DAT1\tA\r\n\t\0x\xE9\n", 19);
        bigExpanded += QByteArray("lbl     A=DAT1  A\r\n        \0x\xE9\n", 31);
    }
    // The expected texts follow from the columns. NUL, a, NUL end at column 3, so the tab adds 5
    // blanks. In "d, CR, e" the CR counts, so the tab after e also stands at column 3. The 128
    // high bytes end on a stop, so their tab adds a full 8.
    const struct {
        const char* what;
        QByteArray file;
        QByteArray shown;
    } cases[] = {
        {"an empty file", "", ""},
        {"NUL bytes, one at each end", QByteArray("\0a\0\tb\0", 6), QByteArray("\0a\0     b\0", 10)},
        {"every byte from 0x80 to 0xFF", everyHighByte + '\t' + everyHighByte,
         everyHighByte + QByteArray(8, ' ') + everyHighByte},
        {"a tab alone", "\t", "        "},
        {"CR LF, lone LF and lone CR lines", "a\tb\r\n\tc\nd\re\tf\r",
         "a       b\r\n        c\nd\re     f\r"},
        {"tabs after a full stop of 8", "abcdefgh\t\t|", "abcdefgh                |"},
        {"a text far larger than any block", big, bigExpanded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's position in the array makes the file name, so no case finds the tab of an
        // earlier one.
        const QString name = file(QStringLiteral("open%1.s").arg(&c - cases));
        writeFile(name, c.file);
        form->OpenFile(name);
        EXPECT_EQ(editor().latin1Text(), c.shown);
        EXPECT_FALSE(editor().isModified());
        EXPECT_FALSE(editor().isUndoAvailable());
        EXPECT_EQ(form->windowTitle(), name);
        // CR LF is counted once as LF and once as CR, so it is subtracted once. The mixed case has
        // 2 LF, 3 CR and 1 CR LF: 2 + 3 - 1 + 1 = 5 lines.
        EXPECT_EQ(editor().lines(), c.shown.count('\n') + c.shown.count('\r') - c.shown.count("\r\n") + 1);
        EXPECT_EQ(caretLine(), 1);
        EXPECT_EQ(editor().SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), 0);
        EXPECT_FALSE(editor().hasSelectedText());
        EXPECT_EQ(editor().firstVisibleLine(), 0);
        // An edit is undone alone: the text goes back to the file as shown, not to nothing.
        editor().setCursorPosition(0, 0);
        editor().insert("x");
        EXPECT_TRUE(editor().isModified());
        editor().undo();
        EXPECT_EQ(editor().latin1Text(), c.shown);
        // The load must not be left as an undo step, or one more undo would empty the editor.
        EXPECT_FALSE(editor().isUndoAvailable());
        EXPECT_FALSE(editor().isModified());
    }
}

TEST_F(EditorForm, AReloadedFileShowsItsNewTextFromTheStartWithNothingSelected)
{
    QByteArray lines;
    for (int i = 1; i <= 200; ++i)
        lines += "line\t" + QByteArray::number(i) + "\r\n";
    writeFile(file("r.s"), lines);
    form->OpenFile(file("r.s"));
    // Caret, selection, scroll position and an edit are all set far down the file, so whatever the
    // reload fails to reset shows up below.
    editor().setCursorPosition(150, 3);
    editor().setSelection(150, 1, 150, 3);
    editor().setFirstVisibleLine(120);
    editor().insert("edit");
    writeFile(file("r.s"), "new\tfirst line\nsecond\n");
    form->ReloadFile(file("r.s"));
    EXPECT_EQ(editor().latin1Text(), QByteArray("new     first line\nsecond\n"));
    EXPECT_EQ(editor().SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), 0);
    EXPECT_FALSE(editor().hasSelectedText());
    EXPECT_EQ(editor().firstVisibleLine(), 0);
    EXPECT_FALSE(editor().isModified());
    EXPECT_FALSE(editor().isUndoAvailable());
    // Its tab left and shown again: the caret where it was left.
    editor().setCursorPosition(1, 2);
    form->OpenFile(file("a.s"));
    form->SelectTab(file("r.s"));
    int line = 0;
    int index = 0;
    editor().getCursorPosition(&line, &index);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(index, 2);
}

TEST_F(EditorForm, ACharacterOutsideLatin1NeverEntersTheTextAndTheNoteNamesIt)
{
    // Mixes characters inside and outside Latin-1: "quoted", the blanks and the 5 would fit, the
    // quotation marks, the dash and the currency sign would not.
    const QString outside = QString::fromUtf8("\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x94 5\xE2\x82\xAC");
    struct Entry {
        const char* how;
        std::function<void(TEditorControl&)> enter;
    };
    const Entry entries[] = {
        {"typed", [](TEditorControl& e) {
             for (const QChar c : QString::fromUtf8("\xE2\x80\x9C\xE2\x80\x94\xE2\x82\xAC")) {
                 // The event carries its character as text with no known key code, as for a
                 // character that has no key of its own.
                 QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                 QApplication::sendEvent(&e, &press);
             }
         }},
        {"pasted", [&outside](TEditorControl& e) {
             QApplication::clipboard()->setText(outside);
             e.paste();
         }},
        {"input method", [&outside](TEditorControl& e) {
             QInputMethodEvent input;
             input.setCommitString(outside);
             QApplication::sendEvent(&e, &input);
         }},
    };
    form->OpenFile(file("a.s"));
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.how);
        editor().setCursorPosition(0, 0);
        entry.enter(editor());
        // Nothing at all went in, not even the characters that would fit: a paste or commit with
        // one foreign character is refused whole.
        EXPECT_EQ(editor().latin1Text(), QByteArray("line one\r\nline two\r\nline three\r\n"));
        EXPECT_FALSE(editor().isModified());
    }
    // Each foreign character is named once, in the order it came; the ones that fit are not
    // mentioned.
    EXPECT_EQ(form->Note(), QString::fromUtf8("Not entered: \xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x94\xE2\x82\xAC is not in the "
                                              "calculator's character set (Latin-1)"));
    // Latin-1 text still goes in as it comes.
    QApplication::clipboard()->setText(QString::fromLatin1("caf\xE9 \xB5"));
    editor().paste();
    form->Save1Click();
    EXPECT_EQ(readFile(file("a.s")), QByteArray("caf\xE9 \xB5line one\r\nline two\r\nline three\r\n"));
    // The replace text of the find dialog takes no such character either.
    QString replaced = outside;
    int position = 0;
    // Invalid, and not Intermediate, is the answer that makes Qt refuse the input in the field.
    EXPECT_EQ(form->znFindReplaceDialog1->ReplaceCombo->validator()->validate(replaced, position), QValidator::Invalid);
    // ... and the editor's note says which.
    QString pi = QString::fromUtf8("x \xCF\x80");
    // Called for its effect on the note. Of "x π" just the π is named there.
    form->znFindReplaceDialog1->ReplaceCombo->validator()->validate(pi, position);
    EXPECT_EQ(form->Note(), QString::fromUtf8("Not entered: \xCF\x80 is not in the calculator's character set (Latin-1)"));
}

TEST_F(EditorForm, ACtrlClickWithTheMouseTakesTheWordUnderThePointer)
{
    form->resize(647, 614);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->OpenFile(file("a.s"));
    editor().setText("word =8001F other\nsecond\n");
    // Column 8 of "word =8001F other" is the second 0, well inside the address.
    const long position = editor().positionFromLineIndex(0, 8);
    // The offsets of 2 and 4 pixels move the point off the character's top left corner and into
    // its cell, so rounding cannot pick the neighbour.
    const QPoint at(int(editor().SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, position)) + 2,
                    int(editor().SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, position)) + 4);
    QTest::mouseClick(editor().viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    // The entry shows that the word under the pointer was taken and led somewhere; a word that
    // means nothing adds none.
    ASSERT_EQ(form->History().Count(), 1);
    // A plain click takes no word.
    QTest::mouseClick(editor().viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(form->History().Count(), 1);
}

TEST_F(EditorForm, CtrlClickRemembersWhereItWasAndBackReturns)
{
    form->OpenFile(file("b.s"));
    form->OpenFile(file("a.s"));
    editor().setText("word 8001F other\nsecond\n");
    // Column 7 is the second 0 of 8001F. The whole word is taken, whichever of its characters is
    // clicked.
    form->CtrlClickAt(0, 7);  // inside 8001F, an address whatever the symbols
    EXPECT_EQ(editor().selectedText(), "8001F");
    ASSERT_EQ(form->History().Count(), 1);
    form->CtrlClickAt(1, 2);  // "second" evaluates to nothing: no entry
    EXPECT_EQ(form->History().Count(), 1);
    // Leaves a.s first, so Back has to change the tab as well as the line.
    form->SelectTab(file("b.s"));
    form->Back1Click();
    EXPECT_EQ(form->CurrentFileName(), file("a.s"));
    EXPECT_EQ(caretLine(), 1);
    // Back marks the line it returns to, unlike a click on a message, which just moves the caret.
    EXPECT_EQ(form->CurrentLineMarkLine(), 1);
    form->Back1Click();  // an empty history does nothing
    EXPECT_EQ(form->CurrentFileName(), file("a.s"));
}

TEST_F(EditorForm, PrintsTheTextOrItsSelectionWithTitleAndPageNumbers)
{
    form->OpenFile(file("a.s"));
    TSourcePrinter printer(form->windowTitle());
    EXPECT_EQ(printer.HeaderText(), "Title: " + file("a.s"));
    EXPECT_TRUE(TSourcePrinter::FooterText(3).startsWith("Page Number: 3 Printing Date/Time: "));
    // Printing to a PDF file lets the test run without a printer.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file("all.pdf"));
    EXPECT_TRUE(printer.PrintSource(editor()));
    EXPECT_TRUE(readFile(file("all.pdf")).startsWith("%PDF"));
    editor().setSelection(1, 0, 1, 4);
    TSourcePrinter selection(form->windowTitle());
    selection.setOutputFormat(QPrinter::PdfFormat);
    selection.setOutputFileName(file("part.pdf"));
    EXPECT_TRUE(selection.PrintSource(editor()));
    EXPECT_TRUE(readFile(file("part.pdf")).startsWith("%PDF"));
}

TEST_F(EditorForm, FindReplaceAndTheirRecentTexts)
{
    form->OpenFile(file("a.s"));
    TFindReplaceDialog& dialog = *form->znFindReplaceDialog1;
    form->Find2Click();
    EXPECT_TRUE(form->LastWasFind());
    dialog.SetFindText("line");
    EXPECT_TRUE(dialog.FindNext());
    form->Next1Click();
    int line = 0, from = 0, toLine = 0, to = 0;
    editor().getSelection(&line, &from, &toLine, &to);
    EXPECT_EQ(line, 1);
    dialog.SetFindText("absent");
    EXPECT_FALSE(dialog.FindNext());
    EXPECT_EQ(prompt.shown.back().text, "'absent' is not found");
    form->Replace1Click();
    EXPECT_FALSE(form->LastWasFind());
    dialog.SetFindText("line");
    dialog.SetReplaceText("row line");
    // The new text contains the searched one, so the search has to go on behind each replacement.
    // One hit in each of the three lines gives 3.
    EXPECT_EQ(dialog.ReplaceAll(), 3);
    EXPECT_EQ(editor().latin1Text(), QByteArray("row line one\r\nrow line two\r\nrow line three\r\n"));
    dialog.hide();
    // The recent texts are kept, newest first, for the next run.
    TFindReplaceDialog again(nullptr);
    // "line" was searched before "absent" and used again for the replacement. It moves to the
    // front and is not listed twice.
    EXPECT_EQ(again.FindHistory(), (QStringList{"line", "absent"}));
    EXPECT_EQ(again.ReplaceHistory(), (QStringList{"row line"}));
}

TEST_F(EditorForm, ToolTextReachesThePaneByItsChannel)
{
    ToolOutputCallback("compiling\tprog.s\r\n");
    // The pairs give the tool's number and whether its message text reaches the pane; with 2 and 3
    // it does, with 0, 1 and 4 it is dropped.
    const std::pair<int, bool> tools[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}};
    for (const auto& [tool, shown] : tools) {
        CurrentTool = tool;
        form->ClearMessages();
        ToolMessageCallback("prog.s: 3: bad\n");
        EXPECT_EQ(form->ListBox1->count(), shown ? 1 : 0) << tool;
    }
    CurrentTool = 0;
    form->ClearMessages();
    // The output channel does show its text with tool 0, for which the message channel above
    // showed nothing.
    ToolOutputCallback("compiling\tprog.s\r\n");
    // The tab and the line end are removed, not turned into blanks, so the two words run together.
    EXPECT_EQ(pane(), (QStringList{"compilingprog.s"}));
}

TEST_F(EditorForm, AnAssemblyErrorOfARealToolRunLeadsToItsLine)
{
    SetToolLibraryPath(QStringLiteral(STEPWELL_BIN_DIR "/librozuvuzedi.so"));
    writeFile(file("bad.a"), "\tA=0.W\n\tNOSUCHOP\n");
    QByteArray tool = "casm";
    QByteArray source = file("bad.a").toLocal8Bit();
    // The tool takes writable C strings, so both byte arrays have to live until the call returns.
    // The closing null pointer is not part of the count of 2.
    char* argv[] = {tool.data(), source.data(), nullptr};
    ToolCasm(2, argv);
    bool found = false;
    for (int row = 0; row < form->ListBox1->count(); ++row) {
        const QString line = form->ListBox1->item(row)->text();
        if (!line.startsWith(file("bad.a") + ": 2:"))
            continue;
        found = true;
        form->ListBox1Click(row);
    }
    // The tool may write other lines as well, so the loop searches for the right one, and a
    // failure prints the whole pane.
    ASSERT_TRUE(found) << pane().join(" | ").toStdString();
    EXPECT_EQ(form->CurrentFileName(), file("bad.a"));
    EXPECT_EQ(caretLine(), 2);
}

TEST_F(EditorForm, BuildsGoToTheProjectManager)
{
    form->OpenFile(file("a.s"));
    editor().insert("z");
    QString compiled;
    QString captionDuring;
    // Runs in the middle of Built1Click, so it can catch the caption shown during the compile.
    form->onCompileFile = [&](const QString& name) {
        compiled = name;
        captionDuring = form->windowTitle();
        ToolOutputCallback("done");
    };
    form->AddMessage("old");
    form->Built1Click();
    EXPECT_EQ(compiled, file("a.s"));
    EXPECT_EQ(captionDuring, "Compiling");
    EXPECT_TRUE(readFile(file("a.s")).startsWith("zline"));  // saved before the compile
    EXPECT_EQ(form->windowTitle(), file("a.s"));
    // "old" is gone while "done" stays: the pane is emptied before the compile starts, not after
    // it.
    EXPECT_EQ(pane(), (QStringList{"done"}));
    int builds = 0;
    form->onBuildProject = [&] { ++builds; };
    form->CompileAll1Click();
    EXPECT_EQ(builds, 1);
}

TEST_F(EditorForm, TheScratchTextIsNeverCompiledAndTheNoteSaysWhatToDo)
{
    editor().insert("hello");
    int compiles = 0;
    form->onCompileFile = [&](const QString&) { ++compiles; };
    form->AddMessage("old");
    form->Built1Click();
    EXPECT_EQ(compiles, 0);
    // The refusal comes before the pane is emptied, so earlier messages are kept.
    EXPECT_EQ(pane(), (QStringList{"old"}));
    EXPECT_TRUE(form->Note().contains("Ctrl+O"));
    // The text was not saved either, so it keeps its mark.
    EXPECT_EQ(form->windowTitle(), "scratch (modified)");
}

} // namespace
