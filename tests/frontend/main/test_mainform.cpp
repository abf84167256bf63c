/*
 * Drives the main window directly: the tests hand it callbacks through offer, addShutdownStep and
 * addSaveStep, then trigger items, send keys or close it, and look at what ran. Settings go
 * through TemporarySettings, and where messages matter a RecordingPrompt collects them instead of
 * a box waiting for an answer. Order counts: the settings object exists before the form and
 * outlives it, and a window has to be active before its shortcuts are tried.
 */
#include "EditorControl.h"
#include "MenuWalk.h"
#include "Errors.h"
#include "Prompt.h"
#include "QtTestApp.h"
#include "UAbout.h"
#include "mainform.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

namespace {

// Asks the menu's action, because a QMenu itself counts as visible only while it is popped up.
bool menuShown(const QMenu* menu)
{
    return menu->menuAction()->isVisible();
}

} // namespace

TEST(MainForm, ShowsOnlyWhatWorks)
{
    TemporarySettings settings;
    TFMainForm form;
    EXPECT_EQ(form.windowTitle(), "Debugger");
    EXPECT_EQ(form.GroupBox1->title(), "Go to source at label");
    EXPECT_TRUE(form.About1->isVisible());
    EXPECT_FALSE(menuShown(form.Debugging1)) << "no debugging window exists yet";
    EXPECT_FALSE(menuShown(form.Project1));
    EXPECT_FALSE(menuShown(form.Emulator1));
    EXPECT_FALSE(menuShown(form.unvisible));
    EXPECT_TRUE(form.None1->isChecked());
    EXPECT_EQ(form.emulatorItem(2), form.QuillM1);
    // Going to 3 and back to 0 checks both directions: the item chosen before must lose its mark,
    // not just the new one gain it.
    form.UpdateEmulatorMenu(3);
    EXPECT_TRUE(form.Lumo1->isChecked());
    EXPECT_FALSE(form.None1->isChecked());
    form.UpdateEmulatorMenu(0);
    EXPECT_TRUE(form.None1->isChecked());
    EXPECT_FALSE(form.Lumo1->isChecked());
    // Qt runs an action's shortcut through a widget that holds the action and is visible. The menu
    // of build1 stays hidden, so the form has to hold the action itself for F9 to work.
    EXPECT_EQ(form.build1->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_TRUE(form.actions().contains(form.build1)) << "hidden shortcuts act on the main window";
}

TEST(MainForm, OfferedItemShowsItsMenuAndRunsGuarded)
{
    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped(prompt);
    TFMainForm form;
    int shown = 0;
    form.offer(form.DebuggerASM1, [&] { ++shown; });
    // An exception must not travel out of a slot into Qt's event code, so the handler given to
    // offer throws here to prove that it is caught and turned into one prompt.
    form.offer(form.Editor1, [] { throw EStepwell("Inexisting file x"); });
    EXPECT_TRUE(menuShown(form.Debugging1));
    EXPECT_TRUE(menuShown(form.Project1));
    // Its menu now shows because of DebuggerASM1, but an item that was not offered stays hidden
    // within it.
    EXPECT_FALSE(form.DebuggerKAL1->isVisible());
    form.DebuggerASM1->trigger();
    form.Editor1->trigger();
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "Inexisting file x");
}

TEST(MainForm, EnterInTheLabelFieldGoesToTheSymbolAndLeavesNoLineBreak)
{
    TemporarySettings settings;
    TFMainForm form;
    QString asked;
    form.onGotoSymbol = [&](const QString& text) { asked = text; };
    // The field can hold several lines, so an unhandled Return would add a break; the text and the
    // line count are both checked after it.
    QTest::keyClicks(form.znCustomEdit1, "START");
    QTest::keyClick(form.znCustomEdit1, Qt::Key_Return);
    EXPECT_EQ(asked, "START");
    EXPECT_EQ(form.znCustomEdit1->text(), "START");
    EXPECT_EQ(form.znCustomEdit1->lines(), 1);
}

TEST(MainForm, TakesItsStoredPlaceWhenShownAndSavesItAtClose)
{
    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped(prompt);
    // Written before the form is made, so that the place is there whenever the form reads it.
    SettingsKey("FMainForm").writeInteger("Left", 40);
    SettingsKey("FMainForm").writeInteger("Top", 30);
    TFMainForm form;
    std::vector<int> steps;
    form.addShutdownStep([&] { steps.push_back(1); });
    // Records itself before it throws, so the list shows that it ran. A failing shutdown step
    // costs one prompt but does not keep the window open, unlike a failing save step.
    form.addShutdownStep([&] {
        steps.push_back(2);
        throw EStepwell("cannot save");
    });
    form.addShutdownStep([&] { steps.push_back(3); });
    form.show();
    EXPECT_EQ(form.pos(), QPoint(40, 30));
    form.move(60, 70);
    bool closed = false;
    QObject::connect(&form, &TFMainForm::closed, [&] { closed = true; });
    form.close();
    EXPECT_TRUE(closed);
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3})) << "a failing step stops none after it";
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "cannot save");
    settings.reopen();
    // 60 and 70 are the place after the move; 40 and 30 here would mean that the stored values
    // were not replaced at close.
    EXPECT_EQ(SettingsKey("FMainForm").readInteger("Left", 0), 60);
    EXPECT_EQ(SettingsKey("FMainForm").readInteger("Top", 0), 70);
    EXPECT_TRUE(SettingsKey("FMainForm").readBool("Visible", false));
}

TEST(MainForm, AFailedSaveStopsTheExitAndASignalsEndAsksNothing)
{
    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped(prompt);
    TFMainForm form;
    std::vector<int> steps;
    bool saveFails = true;
    form.addShutdownStep([&] { steps.push_back(1); });
    // Save steps and shutdown steps share one sequence in the order they were added, and a save
    // step can refuse the exit by throwing or by answering false. The numbers pushed show how far
    // each exit got.
    form.addSaveStep([&] {
        steps.push_back(2);
        if (saveFails)
            throw EStepwell("Can not save the file a.s");
        return true;
    });
    form.addShutdownStep([&] { steps.push_back(3); });
    bool saveAnswered = false;  // a save that said itself why it did not happen
    form.addSaveStep([&] {
        steps.push_back(4);
        return saveAnswered;
    });
    form.show();
    bool closed = false;
    QObject::connect(&form, &TFMainForm::closed, [&] { closed = true; });

    EXPECT_FALSE(form.close());
    EXPECT_FALSE(closed);
    EXPECT_TRUE(form.isVisible());
    // Step 2 throws, so steps 3 and 4 are not reached and the window stays open.
    EXPECT_EQ(steps, (std::vector<int>{1, 2}));
    ASSERT_EQ(prompt.shown.size(), 1u);
    // The step's own message comes first and the exit adds further lines after it, so only the
    // start is compared.
    EXPECT_TRUE(prompt.shown[0].text.startsWith("Can not save the file a.s\n")) << prompt.shown[0].text.toStdString();

    // Ended by a signal, only the places are kept: no question, no box.
    steps.clear();
    prompt.shown.clear();
    // Runs the shutdown steps 1 and 3 and passes over the save steps 2 and 4. Step 2 would still
    // throw at this point, so calling it would show up in the list.
    form.SavePlacesWithoutQuestions();
    EXPECT_EQ(steps, (std::vector<int>{1, 3}));
    EXPECT_TRUE(prompt.shown.empty());

    // A save that answers false stops the exit as well, without a box of the exit's own.
    steps.clear();
    saveFails = false;
    // Step 2 now succeeds and the run gets as far as step 4, whose false answer refuses the exit.
    // That step is taken to have told the user itself, hence no prompt.
    EXPECT_FALSE(form.close());
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(prompt.shown.empty());

    // Mended, the next exit runs every step once and ends.
    steps.clear();
    saveAnswered = true;
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(closed);
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MainForm, HiddenMenuKeysActOnceOffered)
{
    TemporarySettings settings;
    TFMainForm form;
    int builds = 0;
    form.show();
    form.activateWindow();
    // Qt matches shortcuts against the active window, so without this wait the first F9 would do
    // nothing for the wrong reason and the check for 0 would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.znCustomEdit1, Qt::Key_F9);
    EXPECT_EQ(builds, 0) << "nothing to build yet";
    form.offer(form.build1, [&] { ++builds; });
    // Offering the build makes its key work but must not bring the hidden menu into sight, unlike
    // offering an item of an ordinary menu.
    EXPECT_FALSE(menuShown(form.unvisible));
    QTest::keyClick(form.znCustomEdit1, Qt::Key_F9);
    EXPECT_EQ(builds, 1);
    QTest::keyClick(form.znCustomEdit1, Qt::Key_F9, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(builds, 1) << "Shift+Ctrl+F9 is taken and does nothing";
}

// The main window's keys act from every window of the program: from a window
// with a text field, a window with an editor control, an emulator's window
// (also when nothing inside it takes the focus, as in the first emulator's).
// The window's own keys and the focused control's editing keys come first,
// the keys given for the emulators act there only, and a modal dialog takes none.
TEST(MainForm, ProgramKeysActFromEveryWindow)
{
    TemporarySettings settings;
    TFMainForm form;
    std::vector<std::string> done;
    form.offer(form.build1, [&] { done.push_back("build"); });
    form.offer(form.StepIn1, [&] { done.push_back("step"); });
    form.offer(form.DebuggerKAL1, [&] { done.push_back("kal"); });
    form.offer(form.DebuggerASM1, [&] { done.push_back("cpu"); });
    form.offer(form.Lumo1, [&] { done.push_back("lumo"); });
    QAction breakpoint;
    breakpoint.setShortcut(QKeySequence(Qt::Key_F5));
    QObject::connect(&breakpoint, &QAction::triggered, [&] { done.push_back("breakpoint"); });
    // The list names the actions lent to emulator windows alone, which is why F5 appears in just
    // one of the cases below.
    form.ShareProgramKeys({&breakpoint});
    form.show();

    QWidget withField;
    auto* field = new QLineEdit(QStringLiteral("text"), &withField);
    QWidget withEditor;
    auto* editor = new TEditorControl(&withEditor);
    editor->setText(QStringLiteral("text"));
    // A bare widget does for an emulator's window: the object name is what sets it apart from the
    // others here. It has no child to take the focus, so the keys are sent to the window itself.
    QWidget emulator;
    emulator.setObjectName(QStringLiteral("LumoWindow"));
    QWidget withOwnBuild;
    // The same key as build1. Two live actions with one shortcut in a window are ambiguous to Qt
    // and neither is triggered, so the shared one has to give way for "own build" to appear.
    auto* ownBuild = new QAction(&withOwnBuild);
    ownBuild->setShortcut(QKeySequence(Qt::Key_F9));
    withOwnBuild.addAction(ownBuild);
    QObject::connect(ownBuild, &QAction::triggered, [&] { done.push_back("own build"); });
    QWidget modal;
    modal.setWindowModality(Qt::ApplicationModal);

    // The expected lists follow this order: build, step, kal, cpu, lumo, breakpoint. Ctrl+A is
    // "cpu", and it is missing where a text control has the focus and uses the key to select its
    // text.
    const QKeyCombination keys[] = {Qt::Key_F9, Qt::Key_F7, Qt::CTRL | Qt::Key_D, Qt::CTRL | Qt::Key_A,
                                    Qt::CTRL | Qt::ALT | Qt::Key_M, Qt::Key_F5};
    struct Case {
        QWidget* window;
        QWidget* focus;
        std::vector<std::string> done;
    } cases[] = {
        {&withField, field, {"build", "step", "kal", "lumo"}},          // Ctrl+A selects the field's text
        {&withEditor, editor, {"build", "step", "kal", "lumo"}},        // and the editor's
        {&emulator, &emulator, {"build", "step", "kal", "cpu", "lumo", "breakpoint"}},
        {&withOwnBuild, &withOwnBuild, {"own build", "step", "kal", "cpu", "lumo"}},
        {&modal, &modal, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.window == &emulator ? "emulator" : c.window == &modal ? "modal" : "window");
        done.clear();
        c.window->show();
        c.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.window));
        c.focus->setFocus();
        for (QKeyCombination key : keys)
            QTest::keyClick(c.focus, key.key(), key.keyboardModifiers());
        EXPECT_EQ(done, c.done);
        if (c.focus == field) {
            EXPECT_EQ(field->selectedText(), "text");
        } else if (c.focus == editor) {
            // After Ctrl+A the whole text is selected, so a later key that typed a character would
            // replace it; the text is compared once more after the loop.
            EXPECT_EQ(editor->selectedText(), "text");
        }
        // Hidden before the next case so that it does not compete for the activation.
        c.window->hide();
    }
    EXPECT_EQ(editor->text(), "text") << "no key of the main window edited the text";
}

// A menu's popup is a window that takes the activation: opening the main
// window's menus leaves their items, and the items' keys act in the main
// window afterwards. Sharing takes back only what it lent: a window that holds
// one of the shared items itself keeps it, also when it becomes modal.
TEST(MainForm, OpeningItsMenusKeepsTheirItemsAndKeys)
{
    TemporarySettings settings;
    TFMainForm form;
    for (QAction* item : {form.DebuggerASM1, form.DebuggerKAL1, form.Breakpoints1, form.MemoryMap1,
                          form.ViewProject1, form.FilesLoading1, form.Entrypoints1, form.Editor1, form.None1,
                          form.Lumo1, form.TextExec1, form.build1, form.StepIn1})
        form.offer(item, [] {});
    form.ShareProgramKeys({});
    QWidget holder;
    // The holder owns build1 before it is first activated, so the sharing meets a window that
    // already has one of its items and must not count it as lent.
    holder.addAction(form.build1);
    holder.show();
    ASSERT_TRUE(menuwalk::Activate(holder));

    const auto menus = menuwalk::BarMenus(form);
    ASSERT_EQ(menus.size(), 3u);
    // Taken before a menu is opened, as the state that each opening is compared with. An entry is
    // the item's text, a tab and its key, and "-" is a separator.
    std::vector<QStringList> before;
    for (const auto& [title, menu] : menus)
        before.push_back(menuwalk::ShownItems(*menu));
    EXPECT_EQ(before[0], QStringList({"Debugger ASM\tCtrl+A", "Debugger KAL\tCtrl+D", "Breakpoints\tCtrl+B",
                                      "Memory Map\tCtrl+M"}));
    EXPECT_EQ(before[2], QStringList({"None", "Lumo\tCtrl+Alt+M", "-", "Text Execution"}));
    // The second round finds a loss that happens when a popup closes, after its items were already
    // compared in the first.
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < menus.size(); ++i) {
            SCOPED_TRACE(menus[i].first.toStdString());
            EXPECT_TRUE(menuwalk::OpenFromBar(form, *menus[i].second));
            EXPECT_EQ(menuwalk::ShownItems(*menus[i].second), before[i]);
        }
    for (QAction* item : {form.DebuggerKAL1, form.MemoryMap1, form.Entrypoints1, form.Lumo1, form.build1})
        EXPECT_TRUE(menuwalk::KeyReaches(form, *item)) << item->text().toStdString();

    // Qt applies a new modality when the window is shown, so it has to be hidden and shown again.
    // A modal window gets its lent items taken away, and build1 must survive that because it is
    // the holder's own.
    holder.setWindowModality(Qt::ApplicationModal);
    holder.hide();
    holder.show();
    ASSERT_TRUE(menuwalk::Activate(holder));
    EXPECT_TRUE(holder.actions().contains(form.build1));
}

// As the windows join, their menus appear; every menu title stays in sight.
TEST(MainForm, EveryMenuTitleFitsWhenAllMenusShow)
{
    TemporarySettings settings;
    TFMainForm form;
    // One item from each of the three menus is enough to bring all of the titles into the bar, its
    // widest state.
    form.offer(form.DebuggerASM1, [] {});
    form.offer(form.ViewProject1, [] {});
    form.offer(form.TextExec1, [] {});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (QAction* menu : {form.Debugging1->menuAction(), form.Project1->menuAction(), form.Emulator1->menuAction(),
                          form.About1}) {
        const QRect title = form.menuBar()->actionGeometry(menu);
        // The empty case needs its own test, since a title without a place in the bar may have no
        // rectangle to compare.
        EXPECT_TRUE(!title.isEmpty() && form.menuBar()->rect().contains(title)) << menu->text().toStdString();
    }
}

TEST(MainForm, AboutItemShowsTheAboutBoxModally)
{
    TemporarySettings settings;
    TFMainForm form;
    TAbout about;
    About = &about;
    bool shownModally = false;
    // Set up before the trigger, which does not return while the modal box is open. The timer
    // fires inside the box's own event loop, looks at it and closes it; without the close the test
    // would hang, and without a modal loop shownModally would still be false at the check.
    QTimer::singleShot(0, [&] {
        shownModally = about.isVisible() && QApplication::activeModalWidget() == &about;
        about.close();
    });
    form.About1->trigger();
    // The global points at a local object, so it is cleared before that object is destroyed.
    About = nullptr;
    EXPECT_TRUE(shownModally);
}

// The build's outcome tells what to do next: all of it shows in the narrow
// window, wrapped, whatever its length.
TEST(MainForm, TheWholeBuildOutcomeShowsWrappedAtTheWindowsWidth)
{
    TemporarySettings settings;
    TFMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QString line = QStringLiteral(
        "Calculator busy: counter.VX is built, but a running program keeps the calculator from taking it. Press ON "
        "in the emulator's window to stop the program, then F9 again");
    // The short line again after the long one: the window gives back the room it took.
    const QString done = QStringLiteral("Build done: counter.VX");
    // Stays 0 during the first short line, which skips the comparison; the long line sets it, and
    // the second short line must then come out lower.
    int longHeight = 0;
    for (const QString& text : {done, line, done}) {
        form.ShowBuildOutcome(text, true);
        // Lets the layout and the resize run, as they follow from events and not from the call
        // itself.
        QTest::qWait(50);
        if (text == line)
            longHeight = form.height();
        else if (longHeight > 0) {
            EXPECT_LT(form.height(), longHeight);
            EXPECT_EQ(form.height(), form.minimumHeight()) << "as small as the short line lets it be";
        }
        QLabel& outcome = *form.BuildOutcome;
        const QRect room = outcome.contentsRect();
        // Measures the text wrapped at the label's real width with practically unlimited height.
        // The height needed can then exceed the room, which means cut lines, and a word too long
        // to wrap makes the width exceed it.
        const QRect needed = outcome.fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000),
                                                                 Qt::TextWordWrap, text);
        EXPECT_LE(needed.width(), room.width()) << text.toStdString();
        EXPECT_LE(needed.height(), room.height()) << text.toStdString();
        // A label can be large enough for its text and still reach past the window's edge, so its
        // place is checked too.
        EXPECT_TRUE(form.centralWidget()->rect().contains(outcome.geometry())) << text.toStdString();
        EXPECT_EQ(outcome.toolTip(), text);
    }
}

// The build line keeps the window's font whatever the message before it: a
// failure only turns it red.
TEST(MainForm, TheBuildLineKeepsOneFontForEveryKindOfMessage)
{
    TemporarySettings settings;
    TFMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QLabel& outcome = *form.BuildOutcome;
    // The label beside it serves as the reference for font and colour. QFontInfo tells the font
    // really used, where QFont would tell the one asked for.
    const QFontInfo wanted(form.ProjectInfo->font());
    const QColor normal = form.ProjectInfo->palette().color(QPalette::WindowText);
    // The order covers a success after a failure, a failure after a success and two failures in a
    // row, so a font or colour left over from the line before would show.
    const struct {
        const char* line;
        bool failed;
    } messages[] = {
        {"Build done: counter.VX", false},
        {"Calculator busy: counter.VX is built, but a running program keeps the calculator from taking it", true},
        {"Build done: counter.VX", false},
        {"Calculator halted: counter.VX is built, but the CPU is halted; continue it first", true},
        {"Build stopped: a.s: 3: unknown word", true},
        {"Build done: counter.VX", false},
    };
    for (const auto& m : messages) {
        SCOPED_TRACE(m.line);
        form.ShowBuildOutcome(QString::fromLatin1(m.line), m.failed);
        QTest::qWait(20);
        const QFontInfo shown(outcome.font());
        EXPECT_EQ(shown.pixelSize(), wanted.pixelSize());
        EXPECT_EQ(shown.family(), wanted.family());
        EXPECT_EQ(outcome.fontMetrics().height(), form.ProjectInfo->fontMetrics().height());
        // Read anew for each message: the red has to go away again once a build succeeds.
        const QColor colour = outcome.palette().color(QPalette::WindowText);
        if (m.failed)
            EXPECT_EQ(colour, QColor(0xb0, 0, 0));
        else
            EXPECT_EQ(colour, normal);
    }
}
