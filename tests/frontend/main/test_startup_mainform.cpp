/*
 * Drives the main window's start-up by hand: the tests set commandLine, call Timer1Timer or a load
 * method, and read which loads, prompts and completion names came of it. StartupForm gives a test
 * its own settings, a recording prompt and a fixture listing as the default table, and notes the
 * options of each load. Other tests send keys to the window's one-line field or trigger its menu
 * items, with a TestDebugger whose recording backend shows what reached the emulator. The symbol
 * table and the FMainForm pointer are shared by the tests, so a test loads or sets what it relies
 * on.
 */
#include "AutoComplete.h"
#include "CompletionProposal.h"
#include "EditorControl.h"
#include "FBreakPointChoice.h"
#include "Prompt.h"
#include "QtTestApp.h"
#include "StartupFixtures.h"
#include "Utils.h"
#include "mainform.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <map>
#include <thread>

namespace {

// A main window whose default load reads a fixture listing.
struct StartupForm {
    StartupForm()
    {
        form.defaultSymbolFile = startupFixture("small.lr");
        form.onSymbolOptions = [this](const QStringList& options) { loads.push_back(options); };
    }
    // Members are built in this order and destroyed in reverse, so the temporary settings and the
    // recording prompt are in place before the form is constructed and outlast it.
    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
    TFMainForm form;
    // One option list per load, in the order of the loads; the tests count the entries to tell
    // that a load ran or was left out.
    std::vector<QStringList> loads;
};

// AddressOf answers -1 for a name the table lacks, so any other value, 0 included, counts as
// found.
bool hasSymbol(const char* name)
{
    return Symbols.AddressOf(name) != -1;
}

} // namespace

TEST(Startup, CommandLineOneSecondAfterStart)
{
    StartupForm f;
    EXPECT_EQ(f.form.Timer1->interval(), 1000);
    EXPECT_TRUE(f.form.Timer1->isSingleShot());

    // No words: the default table.
    f.form.commandLine = {"stepwell"};
    // The handler is called directly in place of waiting the second. The timer is started first so
    // that the check after the call shows the handler itself stopping it: a single shot that has
    // not fired yet would still be active.
    f.form.Timer1->start();
    f.form.Timer1Timer();
    EXPECT_FALSE(f.form.Timer1->isActive());
    ASSERT_EQ(f.loads.size(), 1u);
    // With no words after the program's name, the form builds the list itself: -V, 1 and then
    // defaultSymbolFile.
    EXPECT_EQ(f.loads[0], (QStringList{"-V", "1", startupFixture("small.lr")}));
    EXPECT_EQ(f.form.Options, f.loads[0]);
    EXPECT_TRUE(hasSymbol("START"));
    EXPECT_TRUE(f.form.ZnCompletionProposal1->ItemList.contains("CARET"));

    // Options replace the default table.
    f.form.commandLine = {"stepwell", "-ER", "-V", "1", startupFixture("other.lr")};
    f.form.Timer1Timer();
    ASSERT_EQ(f.loads.size(), 2u);
    EXPECT_EQ(f.loads[1], (QStringList{"-ER", "-V", "1", startupFixture("other.lr")}));
    EXPECT_TRUE(hasSymbol("OTHER"));
    EXPECT_FALSE(hasSymbol("START"));
    // The whole list is compared, so the names of the first load, CARET among them, must be gone
    // and not just joined by OTHER.
    EXPECT_EQ(f.form.ZnCompletionProposal1->ItemList, QStringList{"OTHER"});

    // A project: opened, then the default table.
    QStringList opened;
    // With this hook set the name is handed over as it stands; my.prj is never created here, and
    // still no prompt is expected.
    f.form.onLoadProject = [&](const QString& name) { opened.append(name); };
    f.form.commandLine = {"stepwell", "my.prj"};
    f.form.Timer1Timer();
    EXPECT_EQ(opened, QStringList{"my.prj"});
    // Two loads came before, so the third entry is the default table that follows the project, and
    // START is back after the other listing had replaced it.
    ASSERT_EQ(f.loads.size(), 3u);
    EXPECT_TRUE(hasSymbol("START"));
    EXPECT_TRUE(f.prompt.shown.empty());
}

TEST(Startup, MissingProjectIsReportedAndNothingIsLoaded)
{
    StartupForm f;
    f.form.commandLine = {"stepwell", "/no/such/dir/nope.prj"};
    // An interval of 0 fires on the next pass of the event loop, which QTRY_VERIFY runs, so this
    // case goes through the timer's own connection and not through a direct call.
    f.form.Timer1->setInterval(0);
    f.form.Timer1->start();
    QTRY_VERIFY(!f.prompt.shown.empty());
    EXPECT_EQ(f.prompt.shown[0].text, "Inexisting file /no/such/dir/nope.prj");
    EXPECT_TRUE(f.loads.empty()) << "the default table is not loaded";

    // With an existing file and no project manager yet, the default table follows.
    QTemporaryDir dir;
    // An empty file is enough, since no onLoadProject hook is set that would read it. The load
    // count going from 0 to 1 shows the default table.
    const QString project = dir.filePath("p.prj");
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    f.form.commandLine = {"stepwell", project};
    f.form.Timer1Timer();
    EXPECT_EQ(f.loads.size(), 1u);
}

// What follows a load (the KAL window's prolog table, the editor's marks)
// follows the symbol events, in the order it joined.
TEST(Startup, LoadSymbolsCutsTheCommandAndRunsTheFollowUps)
{
    StartupForm f;
    std::vector<std::string> steps;
    // The connections take followers as their context object and end with it. It is declared after
    // steps and so destroyed first, which keeps the lambdas from writing to a dead vector.
    QObject followers;
    QObject::connect(&symbolEvents(), &SymbolEvents::reloaded, &followers, [&] { steps.push_back("prolog table"); });
    QObject::connect(&symbolEvents(), &SymbolEvents::reloaded, &followers, [&] { steps.push_back("marks"); });
    // The first word is the command's name and is cut off, so "a" alone leaves an empty option
    // list.
    f.form.LoadSymbols("a");
    EXPECT_TRUE(f.loads.empty()) << "no options, no load";
    EXPECT_TRUE(steps.empty());
    // After the cut the options are -V, 1 and the path; the quotes keep a path with spaces in one
    // word.
    f.form.LoadSymbols("a -V 1 \"" + startupFixture("small.lr") + "\"");
    ASSERT_EQ(f.loads.size(), 1u);
    EXPECT_EQ(steps, (std::vector<std::string>{"prolog table", "marks"}));
    // DefaultSymbolsCommand gives a string in the form LoadSymbols takes, with a first word to be
    // cut and the path in quotes.
    EXPECT_EQ(f.form.DefaultSymbolsCommand(), "a -V 1 \"" + startupFixture("small.lr") + "\"");
}

// An empty or garbage listing loads without an error; the user is told that
// no symbol came of it.
TEST(Startup, ALoadThatYieldsNoSymbolSaysSo)
{
    QTemporaryDir dir;
    for (const QByteArray& content : {QByteArray(), QByteArray("\x01garbage\xff\r\nno listing here\n")}) {
        // A new form for each content starts the prompt count at 0. The file name is the same in
        // both rounds, and opening it WriteOnly truncates what the round before wrote.
        StartupForm f;
        const QString file = dir.filePath("SUPROM28.LR");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        out.close();
        f.form.LoadSymbolWords({"-V", "1", file});
        ASSERT_EQ(f.prompt.shown.size(), 1u);
        EXPECT_TRUE(f.prompt.shown[0].text.contains("No symbol was loaded")) << f.prompt.shown[0].text.toStdString();
        EXPECT_TRUE(f.prompt.shown[0].text.contains(file));
        // A listing with symbols says nothing.
        f.form.LoadSymbolWords({"-V", "1", startupFixture("small.lr")});
        EXPECT_EQ(f.prompt.shown.size(), 1u);
    }
}

TEST(Startup, UnresolvedReferencesGoToTheMessageHook)
{
    StartupForm f;
    QStringList lines;
    f.form.onAddMessage = [&](const QString& line) { lines.append(line); };
    // No load runs here: the line is put straight into the load hook, and it has to come out at
    // the form's onAddMessage unchanged.
    symbolLoadHooks().addMessage("x.s:3: FOO unresolved");
    EXPECT_EQ(lines, QStringList{"x.s:3: FOO unresolved"});
}

TEST(Startup, DefaultLoadIsTheFirmwareListingBesideTheProgram)
{
    // StartupForm does not fit here, because its constructor replaces defaultSymbolFile, and the
    // value the form starts with is what this test checks.
    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped(prompt);
    TFMainForm form;
    EXPECT_EQ(form.defaultSymbolFile, GetProgramDir() + "/SUPROM28.LR");
    if (!QFile::exists(form.defaultSymbolFile))
        GTEST_SKIP() << "the firmware is not built";
    FMainForm = &form;
    AttachCompletion();
    form.commandLine = {"stepwell"};
    form.Timer1Timer();
    EXPECT_TRUE(prompt.shown.empty());
    const QStringList names = form.ZnCompletionProposal1->ItemList;
    ASSERT_FALSE(names.isEmpty());
    // Ctrl+Space in "Go to source at label" offers them.
    form.show();
    // The first letter of the first name is the prefix, with the caret behind it. No name stands
    // before that one in the list, so Enter on the entry selected at the start must give exactly
    // it.
    form.znCustomEdit1->setText(names.first().left(1));
    form.znCustomEdit1->setCursorPosition(0, 1);
    QTest::keyClick(form.znCustomEdit1, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_TRUE(form.znCustomEdit1->completionListActive());
    QTest::keyClick(form.znCustomEdit1, Qt::Key_Return);
    EXPECT_EQ(form.znCustomEdit1->text(), names.first());
}

TEST(Startup, GoToFieldCompletesAndEnterThenGoesToTheSymbol)
{
    StartupForm f;
    // AttachCompletion finds the window through this pointer, so it is set before the call. The
    // editors keep their assist afterwards, and the pointer can be cleared at once.
    FMainForm = &f.form;
    AttachCompletion();
    FMainForm = nullptr;
    f.form.LoadDefaultSymbols();
    QStringList asked;
    f.form.onGotoSymbol = [&](const QString& text) { asked.append(text); };
    f.form.show();
    // The prefix is in lower case and the chosen entry replaces it whole: "sta" becomes START, not
    // "staRT".
    QTest::keyClicks(f.form.znCustomEdit1, "sta");
    QTest::keyClick(f.form.znCustomEdit1, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(f.form.znCustomEdit1->completionListActive());
    QTest::keyClick(f.form.znCustomEdit1, Qt::Key_Return);
    EXPECT_TRUE(asked.isEmpty()) << "the first Enter chooses from the list";
    EXPECT_EQ(f.form.znCustomEdit1->text(), "START");
    // The list is closed now, so the same key reaches the form's go-to action, exactly once.
    QTest::keyClick(f.form.znCustomEdit1, Qt::Key_Return);
    EXPECT_EQ(asked, QStringList{"START"});

    f.form.znCustomEdit1->setText("");
    QTest::keyClicks(f.form.znCustomEdit1, "::");
    QTest::keyClick(f.form.znCustomEdit1, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(f.form.znCustomEdit1->text(), "::") << "a one-line field keeps the template's first line";
}

TEST(Startup, EmulatorMenuFollowsTheDebugger)
{
    // Declared before the form, so the debugger outlasts the window that uses it.
    TestDebugger d;
    StartupForm f;
    // The string this hook returns is the configuration the emulator is started with; it comes
    // back in d.configs after the trigger.
    f.form.onEmuRam = [] { return QStringLiteral("/home/u/ram.e28"); };
    EXPECT_TRUE(f.form.Lumo1->isVisible());
    EXPECT_FALSE(f.form.Lumo21->isVisible());
    f.form.show(); // takes the state-change event, which marks None at once
    EXPECT_TRUE(f.form.None1->isChecked());

    f.form.Lumo1->trigger();
    EXPECT_EQ(d.configs, QStringList{"/home/u/ram.e28"});
    EXPECT_EQ(d.debugger.EmulatorKind(), 3);
    EXPECT_TRUE(f.form.Lumo1->isChecked());
    EXPECT_FALSE(f.form.None1->isChecked());
    // Triggering a checkable item outside an exclusive group would uncheck it. The mark must stay,
    // and the count of 1 shows that no second configuration was sent.
    f.form.Lumo1->trigger();
    EXPECT_TRUE(f.form.Lumo1->isChecked()) << "choosing it again changes nothing";
    EXPECT_EQ(d.configs.size(), 1);


    // None clears the breakpoints and keeps the configuration.
    d.debugger.ToggleBreakpoint(0x80100);
    f.form.None1->trigger();
    EXPECT_EQ(d.debugger.BreakpointCount(), 0);
    EXPECT_EQ(d.debugger.EmulatorConfig(), "/home/u/ram.e28");
    EXPECT_TRUE(f.form.None1->isChecked());
    // The second emulator gets QuillRam (it has not joined: None stays checked).
    f.form.onQuillRam = [] { return QStringLiteral("/home/u/x.quill"); };
    // The argument is the emulator's kind: 3 is Lumo, 2 the second emulator and 0 None. Kind 2 has
    // no backend in this test, so only the configuration changes; the next test registers a
    // factory for it.
    f.form.None1Click(2);
    EXPECT_EQ(d.debugger.EmulatorConfig(), "/home/u/x.quill");
    EXPECT_TRUE(f.form.None1->isChecked());
    f.form.Lumo1->trigger();
    ASSERT_TRUE(f.form.Lumo1->isChecked());

    // The emulator ends by itself; the word comes from its own thread.
    RecordingBackend* backend = d.backend;
    std::thread emulatorThread([backend] { backend->Hooks.OnEnded(*backend); });
    // After the join the word has surely been given. The menu change is still waiting for the
    // event loop, which does not run until QTRY_VERIFY, so the mark must still be on Lumo in
    // between.
    emulatorThread.join();
    EXPECT_TRUE(f.form.Lumo1->isChecked()) << "the menu changes on the UI thread only";
    QTRY_VERIFY(f.form.None1->isChecked());
    EXPECT_FALSE(f.form.Lumo1->isChecked());
    EXPECT_EQ(d.debugger.EmulatorKind(), 0);

    // The state-change handler itself may be called from another thread too.
    std::thread other([&] { d.debugger.SetOnStateChange(nullptr); });
    other.join();
    f.form.show();
    f.form.None1->trigger();
    EXPECT_TRUE(f.form.None1->isChecked()) << "a click on the checked item leaves it checked";
}

// Choosing an emulator clears the breakpoints; the box that asks to set them
// again comes only when an emulator runs to set them on.
TEST(Startup, TheClearedBreakpointsAreToldOnlyWhenAnotherEmulatorRuns)
{
    // A second emulator that the tests can choose.
    struct SecondBackend : RecordingBackend {
        using RecordingBackend::RecordingBackend;
        // Must equal the number under which the factory below is registered.
        uint8_t Kind() const override { return 2; }
    };
    TestDebugger d;
    d.debugger.SetBackendFactory(2, [](const QString&, TLDebHooks hooks) {
        return std::unique_ptr<TLDeb>(std::make_unique<SecondBackend>(std::move(hooks)));
    });
    StartupForm f;
    f.form.show();
    struct Case {
        const char* what;
        int from;
        int to;
        bool told;
    };
    // These are all the moves to a different kind that begin with a running emulator; the box is
    // expected just where the target is not 0.
    const Case cases[] = {
        {"Lumo to the second emulator", 3, 2, true},
        {"the second emulator to Lumo", 2, 3, true},
        {"Lumo to None", 3, 0, false},
        {"the second emulator to None", 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one form, so each begins where the last one ended. After the first case
        // kind 2 is already chosen and this click changes nothing; the last case goes from 0 to 2
        // here.
        f.form.None1Click(c.from);
        ASSERT_EQ(d.debugger.EmulatorKind(), c.from);
        d.debugger.ToggleBreakpoint(0x80100);
        // Emptied after the set-up click, so that only a box raised by the second change is
        // counted.
        f.prompt.shown.clear();
        f.form.None1Click(c.to);
        ASSERT_EQ(d.debugger.EmulatorKind(), c.to);
        EXPECT_EQ(d.debugger.BreakpointCount(), 0);
        if (c.told) {
            ASSERT_EQ(f.prompt.shown.size(), 1u);
            EXPECT_TRUE(f.prompt.shown[0].text.contains(QStringLiteral("Set them again with F5 or F6")));
        } else {
            EXPECT_TRUE(f.prompt.shown.empty()) << f.prompt.shownTexts().join('\n').toStdString();
        }
    }
}

TEST(Startup, HiddenShortcutsAndWindowKeysWinOverTheEditor)
{
    TestDebugger d;
    StartupForm f;
    TBreakPointChoice breakpoints;
    std::map<std::string, int> fired;
    // Each item counts under its objectName, and the item names in the key table below must be
    // spelt the same way to match.
    for (QAction* item : {f.form.open1, f.form.build1, f.form.openprg1, f.form.SavePrg1, f.form.NewProject1,
                          f.form.AddToPrj1, f.form.newfile1, f.form.NewProjectFile1, f.form.NewInformBox1,
                          f.form.DebuggerASM1})
        f.form.offer(item, [&fired, item] { ++fired[item->objectName().toStdString()]; });
    f.form.offer(f.form.Breakpoints1, [] { Debugger->ShowBreakpointDialog(); });
    f.form.Lumo1->trigger();
    // Read after the trigger, since choosing Lumo is what makes the backend; its Step count is
    // used at the end.
    RecordingBackend* backend = d.backend;
    ASSERT_NE(backend, nullptr);
    f.form.show();
    f.form.activateWindow();
    // Window shortcuts work in the active window, so a key sent before the activation could pass
    // them by and reach just the editor.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.form));
    f.form.znCustomEdit1->setFocus();
    QTest::keyClicks(f.form.znCustomEdit1, "AB");

    // A null item marks a key that must fire nothing: Shift+Ctrl+F9 may not be taken for F9.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* item;
    } keys[] = {
        {Qt::Key_O, Qt::ControlModifier, "open1"},
        {Qt::Key_F9, Qt::NoModifier, "build1"},
        {Qt::Key_F9, Qt::ShiftModifier | Qt::ControlModifier, nullptr},
        {Qt::Key_O, Qt::ControlModifier | Qt::AltModifier, "openprg1"},
        {Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, "SavePrg1"},
        {Qt::Key_P, Qt::ControlModifier | Qt::AltModifier, "NewProject1"},
        {Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, "AddToPrj1"},
        {Qt::Key_N, Qt::ControlModifier, "newfile1"},
        {Qt::Key_N, Qt::ControlModifier | Qt::AltModifier, "NewProjectFile1"},
        {Qt::Key_I, Qt::ControlModifier | Qt::AltModifier, "NewInformBox1"},
        {Qt::Key_A, Qt::ControlModifier, "DebuggerASM1"}, // the editor's Select All gives way
    };
    for (const auto& k : keys) {
        // The counts are copied before the key and raised by one for the expected item. Comparing
        // the whole maps also catches a second item firing, or the right one firing twice.
        std::map<std::string, int> before = fired;
        QTest::keyClick(f.form.znCustomEdit1, k.key, k.modifiers);
        if (k.item)
            ++before[k.item];
        EXPECT_EQ(fired, before) << (k.item ? k.item : "Shift+Ctrl+F9");
    }
    // Ctrl+A came last and would have selected AB in the editor; the unchanged text shows that no
    // shortcut letter was typed into it either.
    EXPECT_FALSE(f.form.znCustomEdit1->hasSelectedText());
    EXPECT_EQ(f.form.znCustomEdit1->text(), "AB");

    QTest::keyClick(f.form.znCustomEdit1, Qt::Key_F7);
    EXPECT_EQ(backend->count("Step"), 1) << "F7 steps";
    QTest::keyClick(f.form.znCustomEdit1, Qt::Key_F8);
    EXPECT_EQ(backend->count("Step"), 2) << "F8 over no call is a step";
    QTest::keyClick(f.form.znCustomEdit1, Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(breakpoints.isVisible());
}

TEST(Startup, EveryEditorThatExistsAtStartGetsCompletionAndTemplates)
{
    StartupForm f;
    TBreakPointChoice breakpoints;
    FMainForm = &f.form;
    // Reaches the editors that exist at this moment, the main window's field and the one in the
    // breakpoint dialog, both built above.
    AttachCompletion();
    TEditorControl later;
    FMainForm = nullptr;
    EXPECT_EQ(f.form.znCustomEdit1->assist(), &f.form);
    EXPECT_EQ(breakpoints.znCustomEdit1->assist(), &f.form);
    EXPECT_EQ(later.assist(), nullptr) << "an editor made after start-up is not attached";

    // In the breakpoint dialog, Escape closes the open list and leaves the dialog up.
    f.form.LoadDefaultSymbols();
    breakpoints.show();
    breakpoints.znCustomEdit1->setText("S");
    // The text was set and not typed, so the caret is put behind the S by hand; the prefix to
    // complete is what stands before it.
    breakpoints.znCustomEdit1->setCursorPosition(0, 1);
    QTest::keyClick(breakpoints.znCustomEdit1, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(breakpoints.znCustomEdit1->completionListActive());
    // A Qt dialog closes on an Escape that its child leaves unhandled, so the editor has to
    // consume the key while its list is open.
    QTest::keyClick(breakpoints.znCustomEdit1, Qt::Key_Escape);
    EXPECT_FALSE(breakpoints.znCustomEdit1->completionListActive());
    EXPECT_TRUE(breakpoints.isVisible());
}
