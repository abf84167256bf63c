// The emulator's own window: it opens on the GUI thread, shows the display
// and closing it closes the emulator once.
#include "LumoHarness.h"

#include <QApplication>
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

    window->close();
    ASSERT_TRUE(recorder().waitFor([] { return recorder().closes == 1; }));
    EmuStop();
    EmuDestroy();
    EXPECT_EQ(recorder().closes, 1);
    EXPECT_EQ(recorder().count(), 0u);
    LumoTestSetHeadless(1);
}

} // namespace
