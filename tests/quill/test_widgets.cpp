// The speed dialog, the blend fill and the emulator window on a scripted
// machine: keys held and released, typing played by the window's timer, the
// script's fallback and the state file at the first show.

#include "QtTestApp.h"

#include "BlendFill.h"
#include "ProgramKeys.h"
#include "FQuillWindow.h"
#include "FSpeed.h"
#include "FakeQuillMachine.h"
#include "MenuWalk.h"
#include "Prompt.h"
#include "Utils.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QSpinBox>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "../common/WaitFor.h"

STEPWELL_QT_TEST_APP;

namespace {

using testwait::waitFor;

} // namespace

// SpeedOf bounds the value first and then multiplies it by 304: 2000 gives 608000, while 0 and -5
// count as 1 and give 304. For 2^40 the result is 2147483360 = 7064090 * 304, the last multiple of
// 304 below 2^31; without the bound the product would not fit into uint32_t.
TEST(SpeedArithmetic, ValuesStepsAndBounds)
{
    struct Case {
        int64_t value;
        uint32_t speed;
    } cases[] = {{4, 1216}, {2000, 608000}, {1, 304}, {0, 304}, {-5, 304}, {int64_t(1) << 40, 2147483360u}};
    for (const Case& c : cases)
        EXPECT_EQ(SpeedSteps::SpeedOf(c.value), c.speed) << c.value;
    // Were MaxValue to reach Unlimited, the largest number could no longer be told from Fast.
    EXPECT_LT(SpeedSteps::SpeedOf(SpeedSteps::MaxValue), SpeedSteps::Unlimited);
    EXPECT_EQ(SpeedSteps::StepAt(9), 2000);
    EXPECT_EQ(SpeedSteps::StepAt(0), 32);
    EXPECT_EQ(SpeedSteps::StepAt(42), 2000);
}

TEST(SpeedDialog, TheFastBoxAndItsListenersFollowOneProperty)
{
    TemporarySettings settings;
    // Declared before the dialog, whose callback writes to it: locals go in reverse order, so the
    // vector outlives the dialog.
    std::vector<uint32_t> sent;
    TSpeed speed([&](uint32_t v) { sent.push_back(v); });
    EXPECT_TRUE(sent.empty()) << "creating the dialog sends nothing";
    // One slider move runs the whole chain: position 9 stands for step 2000, the spin box takes it
    // over, and 2000 * 304 = 608000 is sent.
    speed.ScrollBar1->setValue(9);
    EXPECT_EQ(speed.SpinEdit1->value(), 2000);
    EXPECT_EQ(sent.back(), 608000u);
    QObject listener;
    std::vector<bool> marks;
    // A listener hears changes, not the present state: registering it while Fast is off leaves
    // marks empty, so the tick below adds the only entry.
    speed.addFastListener(&listener, [&](bool fast) { marks.push_back(fast); });
    speed.CheckBox1->setChecked(true);
    EXPECT_TRUE(speed.Fast());
    EXPECT_EQ(sent.back(), SpeedSteps::Unlimited);
    EXPECT_EQ(marks, std::vector<bool>{true});
    // Editing the value sends a normal speed; Fast stays on.
    speed.SpinEdit1->setValue(8);
    // 8 * 304 = 2432 goes out although Fast is still on, so the last speed sent does not tell
    // whether Fast is set; Fast() does.
    EXPECT_EQ(sent.back(), 2432u);
    EXPECT_TRUE(speed.CheckBox1->isChecked());
    // Changed from code, the property must reach the box as well as the listener. Exactly one
    // false is added, so the box following along does not report the same change twice.
    speed.SetFast(false);
    EXPECT_FALSE(speed.CheckBox1->isChecked());
    EXPECT_EQ(marks, (std::vector<bool>{true, false}));
}

// n counts steps, so the ramp has n + 1 colours with both ends included: 100 gives 101. With n = 0
// both ends still come back, as for 1. Halfway from white to blue red is 127.5, and the expected
// 128 fixes the rounding.
TEST(BlendFill, TheRampRunsFromTheFirstColourToTheSecond)
{
    struct Case {
        QColor from, to;
        int n;
        QList<QColor> ramp;
    } cases[] = {
        {Qt::white, QColor(0, 0, 255), 2, {Qt::white, QColor(128, 128, 255), QColor(0, 0, 255)}},
        {Qt::black, Qt::white, 1, {Qt::black, Qt::white}},
        {Qt::black, Qt::white, 0, {Qt::black, Qt::white}},
        {QColor(10, 20, 30), QColor(13, 20, 27), 3, {QColor(10, 20, 30), QColor(11, 20, 29), QColor(12, 20, 28), QColor(13, 20, 27)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlendColorRamp(c.from, c.to, c.n), c.ramp) << c.n;
    EXPECT_EQ(BlendColorRamp(Qt::white, Qt::black, 100).size(), 101);
}

// Blue is 255 in both colours, so the test reads red, which is high on the white side and low on
// the blue one. Both points lie on the middle row inside the ellipse, and the loose bounds leave
// room for blending.
TEST(BlendFill, TheConicFlashIsWhiteToTheRightBlueToTheLeftAndLetsClicksThrough)
{
    TBlendFill fill;
    fill.setBlendFillType(TBlendFillType::bftConic);
    fill.setColor1(Qt::white);
    fill.setColor2(QColor(0, 0, 255));
    fill.setRegion(TRegion::rgnElliptic);
    fill.resize(20, 20);
    EXPECT_TRUE(fill.testAttribute(Qt::WA_TransparentForMouseEvents));
    const QImage image = fill.grab().toImage();
    EXPECT_GT(image.pixelColor(17, 10).red(), 200);
    EXPECT_LT(image.pixelColor(2, 10).red(), 60);
    // Angles are held at the limit, not wrapped: 500 becomes 180, where taking off a full turn
    // would give 140.
    fill.setAngle(500);
    EXPECT_EQ(fill.Angle(), 180);
}

namespace {

// A window held in a test's local variable is destroyed before these members, so the machine is
// still there for the key releases a closing window sends. The order of members counts too: scoped
// is built on prompt and must follow it.
class QuillWindowTest : public ::testing::Test {
protected:
    // Drops the calls made during construction, so that a test sees only what it caused itself. A
    // test of the start-up calls has to construct the window directly.
    std::unique_ptr<TQuillEmuWindow> make(const QString& stateFile = {}, const QString& dir = {})
    {
        auto w = std::make_unique<TQuillEmuWindow>(machine, stateFile, dir);
        machine.calls.clear();
        return w;
    }
    // Keeps the key traffic in its order, so an exact comparison is not disturbed by other calls
    // such as Run or Restore.
    QStringList keyCalls() const
    {
        QStringList out;
        for (const QString& c : machine.calls)
            if (c.startsWith("Press") || c.startsWith("Release"))
                out << c;
        return out;
    }

    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
    FakeQuillMachine machine;
};

} // namespace

TEST_F(QuillWindowTest, TheFaceSizesTheWindowAndAnnunciatorsLight)
{
    auto w = make();
    ASSERT_TRUE(w->StartProblems().isEmpty()) << w->StartProblems().join('\n').toStdString();
    QWidget* face = w->centralWidget();
    EXPECT_EQ(face->size(), QSize(w->FaceImage().width(), w->FaceImage().height() - 11));
    machine.annunciators = 1;
    // The window is not told of the new value and has to pick it up by itself, hence the polling.
    // The pixels compared lie one in from the annunciator's corner, (30, 1) on the face and (0,
    // 543) in the picture.
    ASSERT_TRUE(waitFor([&] {
        const QImage shot = face->grab().toImage();
        return shot.pixelColor(30 + 1, 1 + 1) == w->FaceImage().pixelColor(1, 543 + 1);
    }));
}

TEST_F(QuillWindowTest, AMouseKeyComesUpWhereverThePointerIs)
{
    auto w = make();
    w->faceMouse(true, {20, 470});       // left shift
    // The release goes to the key that was pressed, not to what lies under the pointer, and the
    // key is then forgotten; so the third call sends nothing.
    w->faceMouse(false, {300, 20});      // far away
    w->faceMouse(false, {20, 470});      // nothing more to release
    EXPECT_EQ(keyCalls(), QStringList({"Press 7 1", "Release 7 1"}));
    // isHidden() and not isVisible(): the window was never shown, so isVisible() would be false
    // whatever the flash does.
    EXPECT_FALSE(w->BlendFill1->isHidden());
    EXPECT_TRUE(w->BlendFill1->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The flash is centred on (42, 478) although the press was at (20, 470): its place comes from
    // the key, not from the pointer.
    EXPECT_EQ(w->BlendFill1->geometry(), QRect(42 - 10, 478 - 10, 20, 20));
}

// The window remembers which keys are down. Of three presses of P one reaches the machine, and
// ReleaseHeldKeys lets the keys go in the order they were pressed and clears the record, so the
// late key-up sends nothing.
TEST_F(QuillWindowTest, KeyboardKeysAreNotRepeatedAndLetGoOnFocusLoss)
{
    auto w = make();
    w->faceKey(true, Qt::Key_P, false, false);
    w->faceKey(true, Qt::Key_P, false, true);    // auto-repeat
    w->faceKey(true, Qt::Key_P, false, false);   // already down
    w->faceKey(true, Qt::Key_Left, false, false);
    w->ReleaseHeldKeys();                        // focus lost, hidden or closed
    w->faceKey(false, Qt::Key_P, false, false);  // already released
    EXPECT_EQ(keyCalls(), QStringList({"Press 1 6", "Press 6 2", "Release 1 6", "Release 6 2"}));
}

// Chosen, the emulator's window has the keys: the program's keys act there,
// but a key of the calculator's key map stays the calculator's.
TEST_F(QuillWindowTest, TheProgramsKeysActThereWhereTheKeyMapLeavesThemFree)
{
    auto w = make();
    w->show();
    w->activateWindow();
    // Shortcuts need an active window; without this wait the key clicks could come too early and
    // fail for no fault of the sharing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QWidget* face = w->centralWidget();
    face->setFocus();
    QStringList triggered;
    QAction build(QStringLiteral("build"));
    build.setShortcut(QKeySequence(Qt::Key_F9));
    QAction step(QStringLiteral("step"));
    step.setShortcut(QKeySequence(Qt::Key_F7));
    QAction open(QStringLiteral("open"));
    open.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    for (QAction* action : {&build, &step, &open})
        QObject::connect(action, &QAction::triggered, [&triggered, action] { triggered << action->text(); });
    // The actions belong to no widget, so by itself Qt would not trigger them from a key. Whatever
    // is triggered below came through the sharing.
    ProgramKeySharing sharing(nullptr);
    sharing.shareWithEmulators({&build, &step, &open});

    QTest::keyClick(face, Qt::Key_F9);
    QTest::keyClick(face, Qt::Key_F7);
    // QTest sends Ctrl down, P down, P up, Ctrl up, which gives the nested pairs expected below.
    // The open action has this very shortcut and still must not be triggered.
    QTest::keyClick(face, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(triggered, QStringList({"build", "step"}));
    EXPECT_EQ(keyCalls(), QStringList({"Press 7 1", "Press 1 6", "Release 1 6", "Release 7 1"}))
        << "Ctrl and P are calculator keys";
}

// Its menus, opened while the program's keys are shared with it, keep their
// items, and the shared keys still act there afterwards.
TEST_F(QuillWindowTest, ItsMenusKeepTheirItemsAndTheSharedKeysStay)
{
    auto w = make();
    QAction build(QStringLiteral("build"));
    build.setShortcut(QKeySequence(Qt::Key_F9));
    ProgramKeySharing sharing(nullptr);
    sharing.shareWithEmulators({&build});
    ASSERT_TRUE(menuwalk::Activate(*w));
    const auto menus = menuwalk::BarMenus(*w);
    ASSERT_EQ(menus.size(), 3u);
    // Taken before any menu is opened, since opening is the step that could change the items.
    std::vector<QStringList> before;
    for (const auto& [title, menu] : menus)
        before.push_back(menuwalk::ShownItems(*menu));
    EXPECT_EQ(before[0], QStringList({"Load Ram", "Save Ram", "Load Rom", "Save Rom", "Reset", "Load File", "Save File"}));
    for (size_t i = 0; i < menus.size(); ++i) {
        SCOPED_TRACE(menus[i].first.toStdString());
        ASSERT_TRUE(menuwalk::OpenFromBar(*w, *menus[i].second));
        EXPECT_EQ(menuwalk::ShownItems(*menus[i].second), before[i]);
    }
    EXPECT_TRUE(menuwalk::KeyReaches(*w, build));
}

// The two State menus item by item: which the user can choose, as the window was designed.
TEST_F(QuillWindowTest, TheStateMenusOfferTheItemsThatAct)
{
    auto w = make();
    std::vector<std::pair<QString, bool>> offered;
    for (const auto& [title, menu] : menuwalk::BarMenus(*w))
        if (title == QStringLiteral("State"))
            for (const QAction* item : menu->actions())
                offered.emplace_back(item->text(), item->isEnabled());
    // Text, order and enabled state are all compared, across both menus in bar order, so an item
    // added, moved or renamed has to be entered here as well.
    const std::vector<std::pair<QString, bool>> designed = {
        {"Load Ram", true}, {"Save Ram", true}, {"Load Rom", false}, {"Save Rom", false}, {"Reset", true},
        {"Load File", true}, {"Save File", false}, {"Save State", true}, {"Load State", true},
    };
    EXPECT_EQ(offered, designed);
}

TEST_F(QuillWindowTest, TypingIsPlayedByTheTimerAndEndsWithTheDoneHandler)
{
    auto w = make();
    bool done = false;
    // The escape ends at P because P is no hex digit; a letter from A to F there would be read as
    // part of the number.
    w->TypeKeys("\x13P", [&] { done = true; });
    EXPECT_TRUE(keyCalls().isEmpty());
    ASSERT_TRUE(waitFor([&] { return done; }));
    // The first key is up again before P goes down: typed keys follow one another and do not
    // overlap as held keys do.
    EXPECT_EQ(keyCalls(), QStringList({"Press 7 1", "Release 7 1", "Press 1 6", "Release 1 6"}));
    EXPECT_FALSE(w->Typing());
    // A window that goes while typing drops the rest.
    w->TypeKeys("ABC", [&] { done = false; });
    // The pending handler would set done to false, so done staying true shows that it never ran.
    // The short wait gives a leftover timer its chance to fire.
    w.reset();
    QTest::qWait(50);
    EXPECT_TRUE(done);
}

TEST_F(QuillWindowTest, TheDoneHandlerWaitsUntilTheFirmwareHasReadEveryKey)
{
    // An emulator thread that gets no time leaves the typed keys unread: the
    // done handler (the build's search of RAM) must not look before they were.
    auto w = make();
    machine.keysWaiting = true;
    bool done = false;
    w->TypeKeys("\x13P", [&] { done = true; });
    // Four calls are both keys down and up: the text is played out, and only keysWaiting still
    // holds the handler back.
    ASSERT_TRUE(waitFor([&] { return keyCalls().size() == 4; }));
    // This wait is meant to run out. Until the handler has run, Typing() stays true even with no
    // key left to play.
    EXPECT_FALSE(waitFor([&] { return done; }, 3 * QuillTyping::DoneDelay)) << "ran with the keys unread";
    EXPECT_TRUE(w->Typing());
    // A text typed meanwhile is not held up by the handler that waits.
    w->TypeKeys("A", nullptr);
    // A adds one press and one release to the four. Its null handler does not replace the one
    // still waiting.
    EXPECT_TRUE(waitFor([&] { return keyCalls().size() == 6; }));
    EXPECT_FALSE(done);
    machine.keysWaiting = false;
    EXPECT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(w->Typing());
}

TEST_F(QuillWindowTest, ABadScriptFallsBackToTheBuiltInOneAndIsReported)
{
    QTemporaryDir dir;
    SaveStringToFile("rom.e28\r\nfast\r\n", dir.filePath("Script.QuillM"));
    // Without the face the built-in script fails too: no keys, no run, no crash.
    auto bare = make({}, dir.path());
    EXPECT_EQ(bare->StartProblems().size(), 4);
    bare->faceMouse(true, {20, 470});
    bare->faceMouse(false, {20, 470});
    EXPECT_TRUE(keyCalls().isEmpty());
    // Destroyed before the calls are cleared, so nothing it sends on its way out counts for the
    // second window.
    bare.reset();
    machine.calls.clear();
    ASSERT_TRUE(QFile::copy(QStringLiteral(STEPWELL_BIN_DIR "/nebra800.bmp"), dir.filePath("nebra800.bmp")));
    // Not through make(), which would clear the Configure and Run calls checked below. With the
    // face in place the problems fall from four to one, the bad script.
    auto w = std::make_unique<TQuillEmuWindow>(machine, QString(), dir.path());
    EXPECT_EQ(w->StartProblems().size(), 1);
    EXPECT_TRUE(machine.calls.contains("Configure 1 912"));
    EXPECT_TRUE(machine.calls.contains("Run"));
    ASSERT_FALSE(prompt.shown.empty());
    EXPECT_TRUE(prompt.shown.back().text.contains("built-in"));
}

TEST_F(QuillWindowTest, TheStateFileIsLoadedOnceAfterTheFirstShow)
{
    QTemporaryDir dir;
    const QString state = dir.filePath("ram.quill");
    // The two parts hold different values, so a 5 in port0 shows that it was filled from what
    // follows the first 512 bytes.
    SaveStringToFile(QByteArray(512, '\3') + QByteArray(4, '\5'), state);
    auto w = make(state);
    w->show();
    ASSERT_TRUE(waitFor([&] { return machine.calls.contains("Restore"); }));
    EXPECT_EQ(machine.port0[3], 5);
    w->hide();
    machine.calls.clear();
    w->show();
    // Loading comes some time after the show, so its absence can only be seen by waiting.
    QTest::qWait(1300);
    EXPECT_FALSE(machine.calls.contains("Restore"));
}

TEST_F(QuillWindowTest, TheFastMenuMarkFollowsTheSpeedDialog)
{
    std::vector<uint32_t> sent;
    TSpeed speed([&](uint32_t v) { sent.push_back(v); });
    // The window is handed no dialog and finds it through this global, which is therefore set
    // before make().
    Speed = &speed;
    auto w = make();
    speed.CheckBox1->setChecked(true);
    EXPECT_TRUE(w->Fast1->isChecked());
    w->Fast1->trigger();
    EXPECT_FALSE(speed.Fast());
    EXPECT_FALSE(speed.CheckBox1->isChecked());
    w->ChooseSpeed1->trigger();
    EXPECT_TRUE(speed.isVisible());
    // Closing the dialog from its own side must clear the menu mark too, or the next choice of the
    // item would start from the wrong state.
    speed.reject();   // closed by its own button
    EXPECT_FALSE(w->ChooseSpeed1->isChecked());
    w.reset();
    speed.SetFast(true);   // the window's listener went with it
    // The dialog is a local, so the global must not keep pointing to it. An ASSERT that failed
    // above would return early and skip this line.
    Speed = nullptr;
}

TEST_F(QuillWindowTest, AWindowThatGoesWithAKeyDownReleasesIt)
{
    auto w = make();
    w->show();
    w->centralWidget()->setFocus();
    w->faceKey(true, Qt::Key_A, false, false);
    // Destroying the window has to release the held key, or the machine, which lives on, would
    // keep it down.
    w.reset();
    EXPECT_EQ(keyCalls(), QStringList({"Press 5 0", "Release 5 0"}));
}
