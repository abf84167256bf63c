/*
 * Drives the breakpoint dialog through its widgets and compares three views of the result: the
 * debugger's list, the lines on screen and the addresses handed to the recording back-end. The
 * dialog keeps one current breakpoint or none, and much depends on which: typed text moves the
 * current one or creates a new one. Changes also come from the other side, when the debugger, the
 * symbols or the relocation base change under an open dialog. Symbols and the relocation base are
 * shared by the whole process, so a test has to set what it relies on.
 */
#include "EditorControl.h"
#include "FBreakPointChoice.h"
#include "Prompt.h"
#include "QtTestApp.h"
#include "StartupFixtures.h"
#include "lrworking.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

STEPWELL_QT_TEST_APP;

namespace {

// The dialog on a chosen first emulator, with the fixture's symbols
// (START 80100, beta 80200).
struct Dialog {
    // The members are built in the order of their declaration before this body runs: the prompt
    // before the ScopedPrompt that refers to it, and the debugger before the dialog. The dialog
    // thus already exists when the symbols load and emulator 3 is chosen. Destruction runs the
    // other way, so the dialog goes before the debugger.
    Dialog()
    {
        loadFixtureSymbols();
        d.debugger.SetEmulator(3);
    }
    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
    TestDebugger d;
    TBreakPointChoice dialog;

    TDebugger& debugger() { return d.debugger; }
    QString edit() const { return dialog.znCustomEdit1->text(); }
    // Leaves the text in the line without pressing Enter, so it stays pending until a later action
    // applies or drops it.
    void type(const QString& text)
    {
        dialog.znCustomEdit1->setText(text);
        dialog.znCustomEdit1->setCursorPosition(0, static_cast<int>(text.size()));
    }
    void enter(const QString& text)
    {
        type(text);
        QTest::keyClick(dialog.znCustomEdit1, Qt::Key_Return);
    }
    QStringList lines() const
    {
        QStringList result;
        for (int i = 0; i < dialog.ListBox1->count(); ++i)
            result.append(dialog.ListBox1->item(i)->text());
        return result;
    }
    std::vector<TBreakPoint> breakpoints() const
    {
        std::vector<TBreakPoint> result;
        for (int i = 0; i < d.debugger.BreakpointCount(); ++i)
            result.push_back(d.debugger.Breakpoint(i));
        return result;
    }
};

using BPs = std::vector<TBreakPoint>;

} // namespace

TEST(BreakPointChoice, Window)
{
    Dialog t;
    EXPECT_EQ(t.dialog.windowTitle(), "New Break Point");
    EXPECT_EQ(t.dialog.size(), QSize(422, 91));
    EXPECT_EQ(t.dialog.Button1->text(), "Delete");
    EXPECT_FALSE(t.dialog.Button1->isEnabled());
    EXPECT_FALSE(t.dialog.Button4->isEnabled());
    t.debugger().ShowBreakpointDialog();
    EXPECT_TRUE(t.dialog.isVisible()) << "the debugger shows it, not modally";
    // A list line holds five hex digits, two spaces and the symbol at that address; without a
    // symbol the two spaces remain, as in "0001A  ". The edit line shows six digits instead, such
    // as "080100".
    EXPECT_EQ(TBreakPointChoice::ListLine(TBreakPoint{true, 0x80100, false}), "80100  START");
    EXPECT_EQ(TBreakPointChoice::ListLine(TBreakPoint{true, 0x1A, false}), "0001A  ");
}

TEST(BreakPointChoice, AddTwice)
{
    Dialog t;
    // With nothing selected and nothing typed, the button adds an active breakpoint at address 0
    // and selects it.
    t.dialog.Button3->click();
    EXPECT_EQ(t.breakpoints(), (BPs{{true, 0, false}}));
    EXPECT_EQ(t.dialog.CurrentIndex(), 0);
    EXPECT_EQ(t.edit(), "000000");
    EXPECT_EQ(t.lines(), QStringList{"00000  "});
    EXPECT_EQ(t.dialog.ListBox1->currentRow(), 0);
    EXPECT_TRUE(t.dialog.Button1->isEnabled());
    EXPECT_TRUE(t.dialog.CheckBox4->isChecked());

    t.type("START"); // typed for the breakpoint at 0, never applied
    // The second click hits address 0 again and removes the breakpoint there. Had the pending text
    // been applied first, a breakpoint at 80100 would be left.
    t.dialog.Button3->click();
    EXPECT_TRUE(t.breakpoints().empty());
    EXPECT_EQ(t.dialog.CurrentIndex(), std::nullopt);
    EXPECT_EQ(t.edit(), "");
    EXPECT_EQ(t.dialog.ListBox1->currentRow(), -1);
    EXPECT_TRUE(t.prompt.shown.empty());
}

TEST(BreakPointChoice, EnterOnANameWithNothingSelected)
{
    Dialog t;
    t.enter("START");
    EXPECT_EQ(t.breakpoints(), (BPs{{true, 0x80100, false}}));
    EXPECT_EQ(t.dialog.CurrentIndex(), 0);
    EXPECT_EQ(t.edit(), "080100");
    EXPECT_EQ(t.lines(), QStringList{"80100  START"});
    EXPECT_EQ(t.d.backend->breakpoints, (std::vector<int32_t>{0x80100}));

    // A KAL breakpoint when the box is checked, active whatever "Active" shows.
    t.dialog.SetCurrent(std::nullopt);
    // The selection was cleared just before, as Enter would otherwise move the breakpoint at 80100
    // and not create a second one.
    t.dialog.CheckBox3->setChecked(true);
    t.dialog.CheckBox4->setChecked(false);
    t.enter("beta");
    EXPECT_EQ(t.breakpoints(), (BPs{{true, 0x80100, false}, {true, 0x80200, true}}));
    EXPECT_EQ(t.dialog.CurrentIndex(), 1);
    EXPECT_EQ(t.lines(), (QStringList{"80100  START", "80200  beta"}));
}

TEST(BreakPointChoice, EditOfTheSelectedBreakpointAndItsBoxes)
{
    Dialog t;
    t.enter("START");
    // The breakpoint made by the first Enter is still selected, so this one changes its address
    // and the list keeps a single line.
    t.enter("beta");
    EXPECT_EQ(t.breakpoints(), (BPs{{true, 0x80200, false}})) << "Enter moves it";
    EXPECT_EQ(t.lines(), QStringList{"80200  beta"});

    t.type("80100");
    t.dialog.Button2->click(); // Valid
    EXPECT_EQ(t.breakpoints(), (BPs{{true, 0x80100, false}}));

    t.dialog.CheckBox4->click(); // Active off, at once
    EXPECT_EQ(t.breakpoints(), (BPs{{false, 0x80100, false}}));
    EXPECT_TRUE(t.d.backend->breakpoints.empty()) << "an inactive breakpoint leaves the emulator";
    t.dialog.CheckBox3->click(); // Kal on
    EXPECT_EQ(t.breakpoints(), (BPs{{false, 0x80100, true}}));

    // An address that does not evaluate moves nothing, and says so.
    t.enter("NOSUCH");
    EXPECT_EQ(t.breakpoints(), (BPs{{false, 0x80100, true}}));
    // One message so far; the count is checked again at the end to show that the empty line adds
    // none.
    ASSERT_EQ(t.prompt.shown.size(), 1u);
    EXPECT_TRUE(t.prompt.shown[0].text.contains("NOSUCH"));
    // An emptied line keeps the address.
    t.type("");
    t.dialog.CheckBox4->click();
    EXPECT_EQ(t.breakpoints(), (BPs{{true, 0x80100, true}}));
    EXPECT_EQ(t.prompt.shown.size(), 1u);
}

TEST(BreakPointChoice, KalBoxWithAnAddressTypedAndNothingSelectedCreatesIt)
{
    Dialog t;
    t.type("START");
    // With nothing selected, the box acts as a way to create: the typed address is evaluated and
    // the new breakpoint gets the Kal flag at once.
    t.dialog.CheckBox3->click();
    EXPECT_EQ(t.breakpoints(), (BPs{{true, 0x80100, true}}));
    EXPECT_EQ(t.dialog.CurrentIndex(), 0);

    t.dialog.SetCurrent(std::nullopt);
    t.type("NOSUCH");
    // The failed evaluation is reported once and leaves the list as it was.
    t.dialog.CheckBox3->click();
    EXPECT_EQ(t.breakpoints().size(), 1u) << "no breakpoint at an address that does not evaluate";
    EXPECT_EQ(t.prompt.shown.size(), 1u);
}

TEST(BreakPointChoice, SelectingAnotherLineAppliesWhatWasTypedFirst)
{
    Dialog t;
    t.enter("START");
    t.dialog.SetCurrent(std::nullopt);
    t.enter("beta");
    ASSERT_EQ(t.dialog.CurrentIndex(), 1);
    t.type("80300");
    // The pending 80300 belongs to the second breakpoint and has to be applied before the
    // selection moves. Applied afterwards, it would overwrite the first one at 80100; dropped, it
    // would lose what the user typed.
    t.dialog.ListBox1->setCurrentRow(0); // as a click on the first line
    EXPECT_EQ(t.breakpoints(), (BPs{{true, 0x80100, false}, {true, 0x80300, false}}));
    EXPECT_EQ(t.dialog.CurrentIndex(), 0);
    EXPECT_EQ(t.edit(), "080100");

    // Delete takes the selected one.
    t.dialog.Button1->click();
    EXPECT_EQ(t.breakpoints(), (BPs{{true, 0x80300, false}}));
    EXPECT_EQ(t.dialog.CurrentIndex(), std::nullopt);
    // The fixture has a symbol at 80300 too, so the moved breakpoint shows a name.
    EXPECT_EQ(t.lines(), QStringList{"80300  ^CARET"});
}

TEST(BreakPointChoice, CurrentBreakpointRemovedFromOutside)
{
    Dialog t;
    t.enter("START");
    t.dialog.SetCurrent(std::nullopt);
    t.enter("beta");
    ASSERT_EQ(t.dialog.CurrentIndex(), 1);

    // Another one goes: the current one stays current at its new place.
    t.debugger().RemoveBreakpoint(0x80100);
    EXPECT_EQ(t.dialog.CurrentIndex(), 0);
    EXPECT_EQ(t.dialog.ListBox1->currentRow(), 0);

    // The current one goes (F5 in the editor): nothing selected, the typed text dropped.
    t.type("START");
    // Toggling an address that has a breakpoint removes it. The pending START must go with it, or
    // it would turn up as a new breakpoint at 80100.
    t.debugger().ToggleBreakpoint(0x80200);
    EXPECT_TRUE(t.breakpoints().empty());
    EXPECT_EQ(t.dialog.CurrentIndex(), std::nullopt);
    EXPECT_EQ(t.edit(), "");
    EXPECT_FALSE(t.dialog.Button1->isEnabled());

    // A change of emulator clears the list.
    t.enter("START");
    t.type("beta");
    // 0 means no emulator here. The pending "beta" has no breakpoint left to apply to and must not
    // create one.
    t.debugger().SetEmulator(0);
    EXPECT_TRUE(t.breakpoints().empty());
    EXPECT_TRUE(t.lines().isEmpty());
    EXPECT_EQ(t.dialog.CurrentIndex(), std::nullopt);
    t.dialog.Button3->click();
    EXPECT_TRUE(t.breakpoints().empty()) << "without an emulator nothing is added";
    EXPECT_TRUE(t.prompt.shown.empty());
}

// Set up by hand and not with the Dialog struct, so that the dialog is created when the list is
// already full.
TEST(BreakPointChoice, TooManyBreakPointsShownOnlyFromAdd)
{
    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped(prompt);
    TestDebugger d;
    loadFixtureSymbols();
    d.debugger.SetEmulator(3);
    // The addresses differ, so each toggle adds a breakpoint and none takes an earlier one away.
    for (int i = 0; i < TDebugger::MaxBreakpoints; ++i)
        d.debugger.ToggleBreakpoint(0x90000 + i);
    TBreakPointChoice dialog;
    dialog.znCustomEdit1->setText("START");
    QTest::keyClick(dialog.znCustomEdit1, Qt::Key_Return);
    EXPECT_TRUE(prompt.shown.empty()) << "from Enter it is swallowed";
    dialog.Button3->click();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "Too many Break Points");
    // Neither attempt got past the limit or pushed out an existing breakpoint.
    EXPECT_EQ(d.debugger.BreakpointCount(), TDebugger::MaxBreakpoints);
}

TEST(BreakPointChoice, SourceShowsTheSelectedBreakpoint)
{
    Dialog t;
    std::vector<int32_t> shown;
    t.debugger().OnShowAddress = [&](TDebugger&, int32_t address) { shown.push_back(address); };
    // Nothing is selected yet, so the button shows no address.
    t.dialog.Button4->click();
    EXPECT_TRUE(shown.empty());
    t.enter("START");
    t.dialog.Button4->click();
    EXPECT_EQ(shown, (std::vector<int32_t>{0x80100}));
    int marks = 0;
    t.dialog.onRefreshBreakpointMarks = [&] { ++marks; };
    t.debugger().ToggleBreakpoint(0x80200);
    // At least one call is asked for, since a single change may cause more than one refresh.
    EXPECT_GE(marks, 1) << "the editor's marks follow every refresh";

    // Another symbol load renames the lines.
    ASSERT_TRUE(loadFixtureSymbols("other.lr"));
    // The new listing names neither address, so both names vanish while the breakpoints and the
    // selection stay.
    EXPECT_EQ(t.lines(), (QStringList{"80100  ", "80200  "}));
    EXPECT_EQ(t.dialog.CurrentIndex(), 0);
}

// A row of a source line: while its program is at no known place it lists as
// waiting and Source opens its line; an address typed over it stays where it
// was typed, whatever the program does; Delete takes a waiting row too.
TEST(BreakPointChoice, SourceRowsWaitAndATypedAddressStaysWhereItWasTyped)
{
    Dialog t;
    // The relocation base outlives the test, so it is put back in a destructor, which also runs
    // when an ASSERT leaves the test early.
    struct Base {
        ~Base() { SetRelocationBase(0); }
    } base;
    const TSourceLine tick10{QStringLiteral("/p/tick.s"), 10, QStringLiteral("/p/tick.S")};
    const TSourceLine tick12{QStringLiteral("/p/tick.s"), 12, QStringLiteral("/p/tick.S")};
    SetRelocationBase(0xC0000);
    // The addresses lie at offsets 3E and 45 from the base C0000. The call returns the index of
    // the new breakpoint.
    ASSERT_EQ(t.debugger().ToggleLineBreakpoint(tick10, 0xC003E, false, true), 0);
    ASSERT_EQ(t.debugger().ToggleLineBreakpoint(tick12, 0xC0045, false, true), 1);
    // With the base at 0 the program is at no known place; UpdateBreakpoints then turns both rows
    // into waiting ones that show file name and line.
    SetRelocationBase(0);
    t.debugger().UpdateBreakpoints();
    EXPECT_EQ(t.lines(), (QStringList{"waits  tick.s:10", "waits  tick.s:12"}));
    std::vector<std::pair<QString, int>> opened;
    t.dialog.onShowSourceLine = [&](const QString& file, int line) { opened.emplace_back(file, line); };
    t.dialog.ListBox1->setCurrentRow(0);
    EXPECT_EQ(t.edit(), "") << "no address to show";
    t.dialog.Button4->click();
    EXPECT_EQ(opened, (std::vector<std::pair<QString, int>>{{"/p/tick.s", 10}}));

    // Over the second row: START, typed by hand.
    t.dialog.ListBox1->setCurrentRow(1);
    // Typing an address over the waiting row cuts its tie to the source line, so from here on it
    // no longer follows the base.
    t.enter("START");
    SetRelocationBase(0xC1000);
    t.debugger().UpdateBreakpoints();
    ASSERT_EQ(t.debugger().BreakpointCount(), 2);
    // The new base C1000 plus the offset 3E gives C103E. The second row stays at 80100 and does
    // not go to C1045, where its former line would now be.
    EXPECT_EQ(t.debugger().Breakpoint(0).Address, 0xC103E);
    EXPECT_EQ(t.debugger().Breakpoint(1).Address, 0x80100);
    EXPECT_FALSE(t.debugger().Breakpoint(1).FromSource());
    EXPECT_EQ(t.d.backend->breakpoints, (std::vector<int32_t>{0xC103E, 0x80100}));

    // Back to no known place, so that the first row waits again when it is deleted; the typed
    // address is unaffected and remains as the last line.
    SetRelocationBase(0);
    t.debugger().UpdateBreakpoints();
    t.dialog.ListBox1->setCurrentRow(0);
    t.dialog.Button1->click();  // Delete
    EXPECT_EQ(t.lines(), QStringList{"80100  START"});
}
