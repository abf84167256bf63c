// The main window takes its stored place when it is shown. Under a window
// manager the window exists before it has a frame; placed then, its client
// area went where the frame belongs and the window crept up by its title bar
// at every start. The offscreen platform knows its frames at once, so the fault
// shows only on a display with a window manager (QT_QPA_PLATFORM=xcb).

#include "QtTestApp.h"
#include "mainform.h"
#include "windowsPosSave.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

STEPWELL_QT_TEST_APP;

namespace {

QPoint placeAfterOneRun()
{
    TFMainForm window;
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) // a window manager's frame arrives after the exposure
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.windowHandle()->frameMargins().isNull(); }));
    QApplication::processEvents();
    window.WindowPosSave1->Save();
    return window.pos();
}

} // namespace

TEST(MainWindowPlace, StoredPlaceHoldsOverRuns)
{
    // With a stored size, and as after a first start that stored none.
    for (const bool sizeStored : {false, true}) {
        TemporarySettings settings;
        SettingsKey key(QStringLiteral("FMainForm"));
        key.writeInteger(QStringLiteral("Left"), 100);
        key.writeInteger(QStringLiteral("Top"), 100);
        if (sizeStored) {
            key.writeInteger(QStringLiteral("Width"), 217);
            key.writeInteger(QStringLiteral("Height"), 73);
        }
        key.writeBool(QStringLiteral("Visible"), true);

        for (int run = 0; run < 3; ++run) {
            settings.reopen();
            EXPECT_EQ(placeAfterOneRun(), QPoint(100, 100)) << "size stored " << sizeStored << ", run " << run;
            settings.reopen();
            const SettingsKey stored(QStringLiteral("FMainForm"));
            EXPECT_EQ(stored.readInteger(QStringLiteral("Left"), -1), 100);
            EXPECT_EQ(stored.readInteger(QStringLiteral("Top"), -1), 100);
        }
    }
}
