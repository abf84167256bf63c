// The emulator's own window: it opens on the GUI thread, shows the display
// and closing it closes the emulator once.
#include "LumoHarness.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QWidget>

using namespace lumo_test;

namespace {

QWidget* lumoWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "Lumo" && w->isVisible())
            return w;
    return nullptr;
}

TEST(LumoWindow, OpensOnTheGuiThreadAndClosingItClosesTheEmulatorOnce) {
    int argc = 1;
    char name[] = "test_lumo_window";
    char* argv[] = {name};
    QApplication app(argc, argv);
    std::vector<uint8_t> rom(0x40000, 0);
    put(rom, 0, "6 F F F");   // GOTO itself
    uint32_t history[LUMO_HISTORY_SIZE];
    ASSERT_TRUE(createEmulator(rom, false, history));
    LumoTestSetHeadless(0);
    EmuDestroy();
    ASSERT_TRUE(createEmulator(rom, false, history));   // headless again: no window
    QCoreApplication::processEvents();
    EXPECT_EQ(lumoWindow(), nullptr);
    EmuDestroy();

    recorder().reset();
    LumoTestSetHeadless(0);
    ASSERT_TRUE(EmuCreate(""));
    EmuCallBackClose(closeCallback);
    EmuCallBackDebugNotify(notifyCallback);
    QWidget* window = lumoWindow();
    ASSERT_NE(window, nullptr) << "created at once on the GUI thread";
    EmuSetMem(0xFF000, 0x1);   // the top-left pixel
    EmuSetMem(0xFF801, 0x2);   // annunciator 5
    QTest::qWait(120);
    QLabel* display = window->findChild<QLabel*>("display");
    ASSERT_NE(display, nullptr);
    QImage shown = display->pixmap().toImage();
    EXPECT_NE(shown.pixel(0, 0), shown.pixel(shown.width() - 1, shown.height() - 1));
    QLabel* annunciators = window->findChild<QLabel*>("annunciators");
    ASSERT_NE(annunciators, nullptr);
    EXPECT_EQ(annunciators->text(), QString::fromUtf8("\u25CB\u25CB\u25CB\u25CB\u25CB\u25CF"));

    // A key of the calculator's key map is the calculator's, before any shortcut
    // the program gives the window; other keys (F9) are left to the program.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool calculators;
    } keys[] = {{Qt::Key_P, Qt::ControlModifier, true}, {Qt::Key_7, Qt::NoModifier, true},
                {Qt::Key_F9, Qt::NoModifier, false}, {Qt::Key_F5, Qt::NoModifier, false},
                {Qt::Key_Escape, Qt::NoModifier, true}};
    for (const auto& k : keys) {
        QKeyEvent overriding(QEvent::ShortcutOverride, k.key, k.modifiers);
        overriding.ignore();
        QApplication::sendEvent(window, &overriding);
        EXPECT_EQ(overriding.isAccepted(), k.calculators) << k.key;
    }
    EXPECT_EQ(window->objectName(), "LumoWindow") << "how the program finds the window";

    // Escape is ON: a program in RAM that waits for the ON bit of IN
    // (C=IN, ?CBIT=1.15) and then counts in A. Held, as a hand holds it.
    EmuStop();
    ASSERT_TRUE(recorder().waitForNotifications(1));   // the stop's own
    const char program[] = "803808BF6065FFE46DFF";
    for (uint32_t i = 0; program[i]; ++i)
        EmuSetMem(0x80000 + i, uint8_t(program[i] <= '9' ? program[i] - '0' : program[i] - 'A' + 10));
    EmuSetRegister(LUMO_REG_PC, 0x80000);
    EmuSetRegister(LUMO_REG_A_LO, 0);
    EmuRun();
    QTest::qWait(50);
    EXPECT_EQ(EmuGetRegister(LUMO_REG_A_LO), 0u) << "counted before ON";
    QTest::keyPress(window, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return EmuGetRegister(LUMO_REG_A_LO) != 0; }, 5000));
    QTest::keyRelease(window, Qt::Key_Escape);

    window->close();
    ASSERT_TRUE(recorder().waitFor([] { return recorder().closes == 1; }));
    EmuStop();
    EmuDestroy();
    EXPECT_EQ(recorder().closes, 1);
    EXPECT_EQ(recorder().count(), 1u);   // the stop above's, and none from the close
    LumoTestSetHeadless(1);
}

} // namespace
