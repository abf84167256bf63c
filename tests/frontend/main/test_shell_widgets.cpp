/*
 * Drives the shell's widgets, prompts and text helpers and compares what they show, return or
 * leave in the text. Tests of guarded slots and file browsing install a recording prompt through
 * ScopedPrompt, so no real box opens, and then read what it was asked. Most editor tests send key
 * events to a TEditorControl and compare its text, while the rules for key bindings are also
 * checked by direct calls. The WidgetPrompt tests open real modal boxes, which block, so the key
 * that answers each one is queued on a timer beforehand.
 */
#include "BrowseFileName.h"
#include "EditorControl.h"
#include "EditorKeys.h"
#include "Errors.h"
#include "LumoIni.h"
#include "Prompt.h"
#include "QtTestApp.h"
#include "SlotGuard.h"
#include "UAbout.h"
#include "VersionLabel.h"
#include "WidgetPrompt.h"

#include <Qsci/qscicommandset.h>

#include <QDir>
#include <QKeySequence>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

TEST(Version, StringOfTheBuildAndWithoutNumbers)
{
    EXPECT_EQ(GetVersionString(), "Version 1 SubVer. 5 Build 136");
    // Missing numbers give four dashes, although a version with numbers shows three of them.
    EXPECT_EQ(FormatVersionString(std::nullopt), "-.-.-.-");
    EXPECT_EQ(FormatVersionString(VersionNumbers{2, 0, 7}), "Version 2 SubVer. 0 Build 7");
}

TEST(Version, LabelShowsItsCaptionFollowedByTheVersion)
{
    TVersionLabel label;
    label.setCaption("Debugger ");
    EXPECT_EQ(label.Caption(), "Debugger ");
    EXPECT_EQ(label.text(), "Debugger Version 1 SubVer. 5 Build 136");

    TAbout about;
    EXPECT_EQ(about.windowTitle(), "VX Debugger");
    EXPECT_EQ(about.VersionLabel1->text(), "Debugger Version 1 SubVer. 5 Build 136");
}

TEST(SlotGuard, ShowsTheMessageOfWhatTheHandlerRaised)
{
    RecordingPrompt prompt;
    ScopedPrompt scoped(prompt);
    EXPECT_FALSE(runGuarded([] { throw EStepwell("Inexisting file x.prj"); }));
    EXPECT_FALSE(runGuarded([] { throw std::runtime_error("disk full"); }));
    // A handler that runs through gives true and shows nothing, so three calls leave two recorded
    // messages.
    EXPECT_TRUE(runGuarded([] {}));
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[0].caption, "Debugger");
    EXPECT_EQ(prompt.shown[0].text, "Inexisting file x.prj");
    EXPECT_EQ(prompt.shown[1].text, "disk full");
}

TEST(SlotGuard, StopsTheExceptionAtTheSlotOfASignal)
{
    RecordingPrompt prompt;
    ScopedPrompt scoped(prompt);
    QLineEdit edit;
    QString seen;
    // The handler stores its argument before it throws, so the test can tell that the signal
    // reached it and that the guard stopped the exception afterwards. Qt does not support
    // exceptions that leave a slot through the signal's emission.
    QObject::connect(&edit, &QLineEdit::textChanged, &edit, guardSlot([&](const QString& text) {
        seen = text;
        throw EStepwell("bad " + text);
    }));
    // The same wrapper has to fit a signal without arguments.
    QObject::connect(&edit, &QLineEdit::returnPressed, &edit, guardSlot([] { throw EStepwell("enter"); }));
    edit.setText("x");
    emit edit.returnPressed();
    EXPECT_EQ(seen, "x");
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[0].text, "bad x");
    EXPECT_EQ(prompt.shown[1].text, "enter");
}

namespace {
// Notes the directory argument as BrowseFileName composed it, then leaves the answer to the base
// class, which takes it from fileNames.
class DialogPrompt : public RecordingPrompt {
public:
    QString openFileName(const QString& caption, const QString& dir, const QString& filter) override
    {
        asked = dir;
        return RecordingPrompt::openFileName(caption, dir, filter);
    }
    QString asked;
};
} // namespace

TEST(BrowseFileName, OffersTheDefaultAndItsExtensionAndKeepsTheFieldOnCancel)
{
    DialogPrompt prompt;
    ScopedPrompt scoped(prompt);
    QLineEdit edit("old");
    // One name is queued for two calls: the first gets it, and the second finds none left and
    // counts as cancelled.
    prompt.fileNames.push_back("/home/u/chosen.lr");
    BrowseFileName(&edit, "/p/SUPROM28.LR");
    // The default name is followed by a semicolon and a pattern made from its extension, in the
    // same case: "/p/SUPROM28.LR" gives "*.LR", and "noext", which has no extension, gives "*".
    EXPECT_EQ(prompt.asked, "/p/SUPROM28.LR;*.LR");
    EXPECT_EQ(edit.text(), "/home/u/chosen.lr");
    BrowseFileName(&edit, "noext");
    EXPECT_EQ(prompt.asked, "noext;*");
    EXPECT_EQ(edit.text(), "/home/u/chosen.lr") << "cancel changes nothing";
}

TEST(LumoIni, OnlyThePlaceholderIsReplaced)
{
    const QString dir = "/opt/stepwell";
    // The placeholder becomes the directory for LumoDirectory and the directory plus "/ram.e28"
    // for LastDocument, and only in the Files section. Section and key names match in any case,
    // but the value must be lower-case "default", so "Default" stays. Blanks around the value go
    // with it: "lumodirectory = default " becomes "lumodirectory =/opt/stepwell". Line endings are
    // kept, be they CRLF or LF.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"[Files]\r\nLumoDirectory=default\r\nLastDocument=default\r\n",
         "[Files]\r\nLumoDirectory=/opt/stepwell\r\nLastDocument=/opt/stepwell/ram.e28\r\n"},
        {"[Files]\nLumoDirectory=Default\nLastDocument=/x/ram.e28\n",
         "[Files]\nLumoDirectory=Default\nLastDocument=/x/ram.e28\n"},
        {"[files]\nlumodirectory = default \n", "[files]\nlumodirectory =/opt/stepwell\n"},
        {"[Other]\nLumoDirectory=default\n[Files]\nOther=default\n",
         "[Other]\nLumoDirectory=default\n[Files]\nOther=default\n"},
        {"[Files]\n", "[Files]\n"},
        {"[Files]\nLastDocument=default\n", "[Files]\nLastDocument=/opt/stepwell/ram.e28\n"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SeedLumoIniText(c.text, dir), QByteArray(c.expected)) << c.text;
}

TEST(LumoIni, FileIsWrittenOnlyWhenAPlaceholderStands)
{
    QTemporaryDir dir;
    const QString ini = QDir(dir.path()).filePath("lumo2.ini");
    EXPECT_FALSE(SeedLumoIni(ini, dir.path()));
    EXPECT_FALSE(QFile::exists(ini)) << "a missing file is not created";

    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Files]\r\nLumoDirectory=default\r\n");
    file.close();
    EXPECT_TRUE(SeedLumoIni(ini, dir.path()));
    // The first call has replaced the only placeholder, so a repeated call finds nothing to do and
    // returns false.
    EXPECT_FALSE(SeedLumoIni(ini, dir.path()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The path is expected in the local 8-bit encoding, and the CRLF endings must come through the
    // rewrite unchanged.
    EXPECT_EQ(file.readAll(), "[Files]\r\nLumoDirectory=" + dir.path().toLocal8Bit() + "\r\n");
}

namespace {
// Completion records the word before the caret and leaves the text alone, while expansion wraps
// that word in the text itself. A test can thus tell from the field or from the text which of the
// two was called.
class CountingAssist : public EditorAssist {
public:
    bool complete(TEditorControl& editor) override
    {
        completedWord = editor.wordBeforeCaret();
        return true;
    }
    bool expandTemplate(TEditorControl& editor) override
    {
        editor.replaceWordBeforeCaret("<<" + editor.wordBeforeCaret() + ">>");
        return true;
    }
    QString completedWord;
};
} // namespace

TEST(EditorControl, OneLineFieldTakesNoLineBreak)
{
    TEditorControl edit;
    edit.setOneLineMode(true);
    edit.setText("ab");
    edit.setCursorPosition(0, 2);
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.text(), "ab");
    edit.setText("first\nsecond");
    EXPECT_EQ(edit.text(), "first");
    edit.setCursorPosition(0, 5);
    edit.insert("\r\nthird"); // as a paste does
    // Lets work that the insertion may have left in the event queue finish before the text is
    // compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.text(), "first");
}

TEST(EditorControl, CarriesLatin1Text)
{
    TEditorControl edit;
    // These high bytes are single characters in Latin-1 but do not form valid UTF-8, so a
    // conversion that took them for UTF-8 would not give them back.
    const QByteArray bytes("\xF6\xF3 x\xE9");
    edit.setLatin1Text(bytes);
    EXPECT_EQ(edit.latin1Text(), bytes);
}

TEST(EditorControl, KeepsEveryByteNulIncluded)
{
    TEditorControl edit;
    // The length is passed because the literal holds NUL bytes; without it the array would end
    // after "a".
    const QByteArray bytes("a\0b\r\n\0", 6);
    edit.setLatin1Text(bytes);
    EXPECT_EQ(edit.latin1Text(), bytes);
    edit.setOneLineMode(true);
    // One-line mode cuts at the line break and not at the NUL: of the five bytes the three before
    // "\n" remain.
    edit.setLatin1Text(QByteArray("x\0y\nz", 5));
    EXPECT_EQ(edit.latin1Text(), QByteArray("x\0y", 3));
}

TEST(EditorControl, ReplacingTheTextIsNoEditAndRemovingAMarkerLeavesTheOthers)
{
    TEditorControl edit;
    edit.setLatin1Text("one\ntwo\n");
    edit.insert("x");
    ASSERT_TRUE(edit.isUndoAvailable());
    // The new text replaces the old, and the edits before it cannot be undone into it.
    edit.setLatin1Text(QByteArray("a\tb\0\xFF\r\nc", 8));
    EXPECT_EQ(edit.latin1Text(), QByteArray("a\tb\0\xFF\r\nc", 8));
    EXPECT_FALSE(edit.isUndoAvailable());
    // An edit made after the replacement can be undone, and undoing it leads back to the new text,
    // not to the old one.
    edit.insert("y");
    edit.undo();
    EXPECT_EQ(edit.latin1Text(), QByteArray("a\tb\0\xFF\r\nc", 8));

    edit.setLatin1Text("1\n2\n3\n4\n");
    edit.markerDefine(QsciScintilla::Circle, 2);
    edit.markerDefine(QsciScintilla::Rectangle, 3);
    for (const int line : {0, 2, 3})
        edit.markerAdd(line, 2);
    edit.markerAdd(2, 3);
    edit.removeMarker(2);
    // The search takes a bit mask of marker numbers, so 1u << 2 looks for marker 2 alone; -1 means
    // that no line has it.
    EXPECT_EQ(edit.markerFindNext(0, 1u << 2), -1);
    EXPECT_EQ(edit.markerFindNext(0, 1u << 3), 2);
    edit.removeMarker(2);  // none left: nothing happens
    EXPECT_EQ(edit.markerFindNext(0, 1u << 3), 2);
}

TEST(EditorControl, OwnBindingsGiveWayToTheProgramsKeysAndEditNothingUnseen)
{
    // Each key with "One" selected on the first of two lines.
    struct Case {
        const char* what;
        QKeyCombination key;
        QByteArray after;
    };
    const QByteArray before("One\nTwo\n");
    // Rows that expect "before" are keys that must leave the text untouched. The others act on the
    // selected "One": deleting or cutting it leaves "\nTwo\n", and Return puts a line break in its
    // place, which gives "\n\nTwo\n".
    const Case cases[] = {
        {"Ctrl+D (the KAL window) duplicates nothing", Qt::CTRL | Qt::Key_D, before},
        {"Ctrl+L (Save All) cuts no line", Qt::CTRL | Qt::Key_L, before},
        {"Ctrl+U (Back) changes no case", Qt::CTRL | Qt::Key_U, before},
        {"Ctrl+Shift+U changes no case", Qt::CTRL | Qt::SHIFT | Qt::Key_U, before},
        {"Ctrl+T swaps no lines", Qt::CTRL | Qt::Key_T, before},
        {"Ctrl+Shift+L deletes no line", Qt::CTRL | Qt::SHIFT | Qt::Key_L, before},
        {"Ctrl+Shift+Backspace deletes nothing", Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace, before},
        {"Ctrl+Shift+Delete deletes nothing", Qt::CTRL | Qt::SHIFT | Qt::Key_Delete, before},
        {"Backspace deletes", QKeyCombination(Qt::Key_Backspace), "\nTwo\n"},
        {"Delete deletes", QKeyCombination(Qt::Key_Delete), "\nTwo\n"},
        {"Ctrl+X cuts", Qt::CTRL | Qt::Key_X, "\nTwo\n"},
        {"Return breaks the line", QKeyCombination(Qt::Key_Return), "\n\nTwo\n"},
        {"Ctrl+A selects all, and edits nothing", Qt::CTRL | Qt::Key_A, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own control, so an edit or a cut in one row cannot affect the next.
        TEditorControl edit;
        edit.setLatin1Text(before);
        // The selection is needed to expose unwanted edits: a command that changes case, for
        // example, would have nothing to work on without it.
        edit.setSelection(0, 0, 0, 3);
        QTest::keyClick(&edit, c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(edit.latin1Text(), c.after);
    }
}

TEST(EditorControl, NoOwnBindingIsLeftOnAProgramKeyNorEditsOnAKeyNoTextFieldUses)
{
    TEditorControl edit;
    const auto& program = ProgramEditorKeys();
    for (QsciCommand* command : edit.standardCommands()->commands()) {
        // A command can hold two keys, and both are checked; 0 means that the place is empty.
        for (const int key : {command->key(), command->alternateKey()}) {
            if (key == 0)
                continue;
            const QKeyCombination pressed = QKeyCombination::fromCombined(key);
            SCOPED_TRACE((command->description() + QStringLiteral(" on ") + QKeySequence(pressed).toString()).toStdString());
            EXPECT_EQ(std::find(program.begin(), program.end(), pressed), program.end());
            // Commands that leave the text alone may stay on any key the program does not claim.
            // One that changes text must also be on a key kept for that very command.
            if (ChangesText(command->command())) {
                EXPECT_TRUE(IsKeptEditingKey(command->command(), pressed));
            }
        }
    }
}

// A key edits only for the command it stands for, on every window system
// (one lists Ctrl+D among the keys of Delete, another does not).
TEST(EditorControl, AnEditingKeyStaysOnlyForItsOwnCommand)
{
    struct Case {
        QsciCommand::Command command;
        QKeyCombination key;
        BindingFate fate;
    };
    // The fate depends on the pair of command and key, not on the key alone: plain Delete is kept
    // for Delete but removed for LineDelete. LineDown stays on Ctrl+J because it edits nothing.
    // LineCut on Ctrl+L does edit, yet the answer is GivenToProgram, so the program's claim on a
    // key comes before the question of editing.
    const Case cases[] = {
        {QsciCommand::Delete, QKeyCombination(Qt::Key_Delete), BindingFate::Kept},
        {QsciCommand::DeleteBack, Qt::SHIFT | Qt::Key_Backspace, BindingFate::Kept},
        {QsciCommand::SelectionCut, Qt::SHIFT | Qt::Key_Delete, BindingFate::Kept},
        {QsciCommand::Paste, Qt::SHIFT | Qt::Key_Insert, BindingFate::Kept},
        {QsciCommand::Undo, Qt::ALT | Qt::Key_Backspace, BindingFate::Kept},
        {QsciCommand::Newline, QKeyCombination(Qt::Key_Return), BindingFate::Kept},
        {QsciCommand::SelectionDuplicate, Qt::CTRL | Qt::Key_D, BindingFate::RemovedEditing},
        {QsciCommand::Delete, Qt::CTRL | Qt::Key_D, BindingFate::RemovedEditing},
        {QsciCommand::SelectionDuplicate, Qt::CTRL | Qt::Key_Z, BindingFate::RemovedEditing},
        {QsciCommand::LineDelete, QKeyCombination(Qt::Key_Delete), BindingFate::RemovedEditing},
        {QsciCommand::Paste, Qt::CTRL | Qt::Key_X, BindingFate::RemovedEditing},
        {QsciCommand::DeleteBack, QKeyCombination(Qt::Key_Return), BindingFate::RemovedEditing},
        {QsciCommand::LineDown, Qt::CTRL | Qt::Key_J, BindingFate::Kept},
        {QsciCommand::SelectionCopy, Qt::CTRL | Qt::Key_C, BindingFate::Kept},
        {QsciCommand::LineCut, Qt::CTRL | Qt::Key_L, BindingFate::GivenToProgram},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString() + " for command " + std::to_string(c.command));
        EXPECT_EQ(FateOfBinding(c.command, c.key.toCombined()), c.fate);
    }
}

// Undo and redo act on every key of the fixed table (the options page names
// Alt+Backspace and Alt+Shift+Backspace), also where the control binds only
// Ctrl+Y for redo; a key the user gives another command is theirs.
TEST(EditorControl, UndoAndRedoActOnEveryKeyOfTheTable)
{
    const auto press = [](TEditorControl& edit, QKeyCombination key) {
        QTest::keyClick(&edit, key.key(), key.keyboardModifiers());
    };
    // Every undo key is paired with every redo key, so each key is tried in both directions on a
    // fresh control: "Onex" goes back to "One" and returns to "Onex".
    for (const QKeyCombination undo : KeptEditingKeys(QsciCommand::Undo))
        for (const QKeyCombination redo : KeptEditingKeys(QsciCommand::Redo)) {
            SCOPED_TRACE((QKeySequence(undo).toString() + QStringLiteral(" then ") + QKeySequence(redo).toString())
                             .toStdString());
            TEditorControl edit;
            edit.setLatin1Text("One");
            edit.setCursorPosition(0, 3);
            QTest::keyClicks(&edit, "x");
            ASSERT_EQ(edit.latin1Text(), QByteArray("Onex"));
            press(edit, undo);
            EXPECT_EQ(edit.latin1Text(), QByteArray("One"));
            press(edit, redo);
            EXPECT_EQ(edit.latin1Text(), QByteArray("Onex"));
        }
    // The page's keys are in the keystroke rows.
    TEditorControl edit;
    const QsciCommand* redo = edit.standardCommands()->find(QsciCommand::Redo);
    EXPECT_EQ(redo->alternateKey(), (Qt::ALT | Qt::SHIFT | Qt::Key_Backspace).toCombined());

    // The user's keys for redo replace the table's; a table key given to another command does that.
    const QKeyCombination ctrlShiftZ = Qt::CTRL | Qt::SHIFT | Qt::Key_Z;
    // In the first round redo moves to Ctrl+J, so Ctrl+Shift+Z should do nothing. In the second
    // round redo keeps its own keys, but Ctrl+Shift+Z now belongs to select all. Only the main key
    // of redo is changed in the first round, which is enough to end the table's hold on
    // Ctrl+Shift+Z.
    for (const bool redoRebound : {true, false}) {
        SCOPED_TRACE(redoRebound ? "redo on the user's keys" : "Ctrl+Shift+Z given to select all");
        TEditorControl user;
        if (redoRebound)
            user.standardCommands()->find(QsciCommand::Redo)->setKey((Qt::CTRL | Qt::Key_J).toCombined());
        else
            user.standardCommands()->find(QsciCommand::SelectAll)->setAlternateKey(ctrlShiftZ.toCombined());
        user.setLatin1Text("One");
        user.setCursorPosition(0, 3);
        QTest::keyClicks(&user, "x");
        // Undo is called directly, so there is something to redo and the key under test is the
        // only one pressed before the check.
        user.undo();
        press(user, ctrlShiftZ);
        EXPECT_NE(user.latin1Text(), QByteArray("Onex")) << "not redone";
        // A selection appears only in the round where the key was given to select all, which shows
        // that the new command really ran.
        EXPECT_EQ(user.hasSelectedText(), !redoRebound);
    }
}

TEST(EditorControl, AssistGetsCtrlSpaceAndShiftSpace)
{
    QWidget window;
    auto* edit = new TEditorControl(&window);
    CountingAssist assist;
    // The assist is attached through the window, and the call must reach the editor below it.
    TEditorControl::attachAll(&window, &assist);
    ASSERT_EQ(edit->assist(), &assist);
    edit->setText("x := DUP(SW");
    // Column 11 is the end of the text, right after "SW", so that is the word before the caret.
    edit->setCursorPosition(0, 11);
    QTest::keyClick(edit, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(assist.completedWord, "SW");
    // Completion left the text as it was, so expansion still finds "SW" and turns it into
    // "<<SW>>".
    QTest::keyClick(edit, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(edit->text(), "x := DUP(<<SW>>");
    // A space without modifiers is ordinary typing. The result ends in a single space, so neither
    // of the two shortcuts typed one of its own.
    QTest::keyClick(edit, Qt::Key_Space);
    EXPECT_EQ(edit->text(), "x := DUP(<<SW>> ");
}

TEST(EditorControl, TemplateExpansionPutsTheCaretAtTheMark)
{
    TEditorControl edit;
    edit.setText("  x ::");
    edit.setCursorPosition(0, 6);
    edit.expandAtCaret("::\n  |\n;");
    EXPECT_EQ(edit.text(), "  x ::\n  \n;");
    int line = 0;
    int index = 0;
    edit.getCursorPosition(&line, &index);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(index, 2);

    edit.setText("IFERR");
    edit.setCursorPosition(0, 5);
    // Without a bar the caret goes to the end of the inserted text, here index 10.
    edit.expandAtCaret("IFERR THEN");
    EXPECT_EQ(edit.text(), "IFERR THEN");
    edit.getCursorPosition(&line, &index);
    EXPECT_EQ(index, 10);
}

namespace {
// Answers the next modal box with a key press once it is up.
void pressInNextBox(Qt::Key key)
{
    // Call this before the prompt: message() blocks in an event loop of its own, and the timer
    // fires inside that loop. If no modal box is up at that moment, no key is sent.
    QTimer::singleShot(0, [key] {
        if (QWidget* box = QApplication::activeModalWidget())
            QTest::keyClick(box, key);
    });
}
} // namespace

TEST(WidgetPrompt, EscapeGivesTheBoxesCancellingAnswer)
{
    WidgetPrompt prompt;
    pressInNextBox(Qt::Key_Escape);
    EXPECT_EQ(prompt.message("Debugger", "Save?", PromptButtons::YesNoCancel), PromptResult::Cancel);
    // With no Cancel button in the box, Escape has to count as No.
    pressInNextBox(Qt::Key_Escape);
    EXPECT_EQ(prompt.message("Debugger", "Save?", PromptButtons::YesNo), PromptResult::No);
    pressInNextBox(Qt::Key_Return);
    EXPECT_EQ(prompt.message("Debugger", "Done", PromptButtons::Ok), PromptResult::Ok);
}

// Error boxes come on top of a stay-on-top window (the "Loading" window of a
// symbol load), one after another, each reachable.
TEST(WidgetPrompt, BoxesStayOnTopOfAStayOnTopWindow)
{
    QWidget loading(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    loading.show();
    loading.activateWindow();
    // The window must really be on screen before the boxes open, or there would be nothing for
    // them to stand above.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&loading));
    WidgetPrompt prompt;
    // The second round checks that a box also comes up on top after an earlier one has been
    // closed.
    for (int box = 0; box < 2; ++box) {
        bool onTop = false;
        // The timer fires while message() is still waiting, so onTop is alive when the lambda
        // writes to it. The flag is read before Return is sent, because that key closes the box.
        QTimer::singleShot(50, [&] {
            if (QWidget* shown = QApplication::activeModalWidget()) {
                onTop = shown->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                QTest::keyClick(shown, Qt::Key_Return);
            }
        });
        EXPECT_EQ(prompt.message("Error", "Cannot open file", PromptButtons::Ok, PromptIcon::Error), PromptResult::Ok);
        EXPECT_TRUE(onTop) << "box " << box;
    }
}
