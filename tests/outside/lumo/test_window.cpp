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
                {Qt::Key_F9, Qt::NoModifier, false}, {Qt::Key_F5, Qt::NoModifier, false}};
    for (const auto& k : keys) {
        QKeyEvent overriding(QEvent::ShortcutOverride, k.key, k.modifiers);
        overriding.ignore();
        QApplication::sendEvent(window, &overriding);
        EXPECT_EQ(overriding.isAccepted(), k.calculators) << k.key;
    }
    EXPECT_EQ(window->objectName(), "LumoWindow") << "how the program finds the window";

    window->close();
    ASSERT_TRUE(recorder().waitFor([] { return recorder().closes == 1; }));
    EmuStop();
    EmuDestroy();
    EXPECT_EQ(recorder().closes, 1);
    EXPECT_EQ(recorder().count(), 0u);
    LumoTestSetHeadless(1);
}

} // namespace
