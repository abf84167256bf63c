/*
 * Checks that TWindowPosSave stores a widget's place, size, font and visibility under the widget's
 * object name and puts them back, and that PlaceOnScreens pulls a rectangle onto a screen. The
 * tests fill the store through Save or by writing single keys, then restore into a widget of the
 * same name and compare. TemporarySettings is created before a test touches the store, so the
 * values of one test do not reach the next. The PlaceOnScreens cases need no widget and run on
 * made-up screens.
 */
#include "QtTestApp.h"
#include "windowsPosSave.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {

struct Window {
    explicit Window(const char* name)
    {
        // The object name is the settings key of the window, so it is set before the store is
        // attached.
        widget.setObjectName(name);
        store = new TWindowPosSave(&widget);
    }
    QWidget widget;
    TWindowPosSave* store;
};

// The available area leaves out task bars and docks, so a window inside it is not covered by them.
QRect screenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

TEST(WindowPosSave, RoundTripKeepsPlaceSizeVisibilityAndFont)
{
    TemporarySettings settings;
    {
        Window shown("DebugF");
        shown.widget.move(30, 40);
        shown.widget.resize(200, 120);
        QFont font = shown.widget.font();
        font.setPixelSize(13);
        shown.widget.setFont(font);
        shown.widget.show();
        shown.store->Save();

        Window hidden("MemoryView");
        hidden.widget.move(50, 60);
        hidden.widget.resize(150, 100);
        // This window was never shown, so it is stored as not visible, yet its place and size are
        // stored all the same.
        hidden.store->Save();
    }
    // Reopened between the two halves, so that the new windows read what was written and not
    // values still held from saving.
    settings.reopen();

    Window shown("DebugF");
    shown.store->Restore(true, true);
    EXPECT_TRUE(shown.widget.isVisible()) << "a window open at the last exit opens again";
    EXPECT_EQ(shown.widget.pos(), QPoint(30, 40));
    EXPECT_EQ(shown.widget.size(), QSize(200, 120));
    EXPECT_EQ(shown.widget.font().pixelSize(), 13);

    Window hidden("MemoryView");
    hidden.store->Restore(true, true);
    EXPECT_FALSE(hidden.widget.isVisible()) << "a closed window stays closed";
    EXPECT_EQ(hidden.widget.size(), QSize(150, 100));

    // Read as text to pin down the stored form itself, "1" and "0".
    EXPECT_EQ(SettingsKey("DebugF").readString("Visible", {}), "1");
    EXPECT_EQ(SettingsKey("MemoryView").readString("Visible", {}), "0");
}

TEST(WindowPosSave, FirstStartKeepsTheDesignPlace)
{
    TemporarySettings settings;
    Window window("FProject");
    window.widget.move(12, 34);
    window.widget.resize(120, 90);
    // Nothing is stored under FProject: each missing value leaves the widget's own, and a missing
    // visibility does not open the window.
    window.store->Restore(true, true);
    EXPECT_EQ(window.widget.pos(), QPoint(12, 34));
    EXPECT_EQ(window.widget.size(), QSize(120, 90));
    EXPECT_FALSE(window.widget.isVisible());
}

TEST(WindowPosSave, ImportantChildrenGetTheirOwnValues)
{
    TemporarySettings settings;
    {
        Window window("TKalDebForm");
        auto* panel = new QWidget(&window.widget);
        panel->setObjectName("Memory_Map");
        panel->setGeometry(5, 6, 70, 80);
        panel->hide();
        // The name is given in lower case and still finds the child Memory_Map. Its values go into
        // the window's own key, with the child's name put before Width, Top and the others, as in
        // Memory_MapWidth.
        window.store->setImportantComponents({"memory_map"});
        window.store->Save();
    }
    SettingsKey key("TKalDebForm");
    EXPECT_EQ(key.readInteger("Memory_MapWidth", 0), 70);
    EXPECT_EQ(key.readInteger("Memory_MapTop", 0), 6);
    EXPECT_EQ(key.readString("Memory_MapVisible", {}), "0");

    Window window("TKalDebForm");
    auto* panel = new QWidget(&window.widget);
    panel->setObjectName("Memory_Map");
    window.store->setImportantComponents({"Memory_Map"});
    window.store->Restore(true, false);
    EXPECT_EQ(panel->geometry(), QRect(5, 6, 70, 80));
    // isHidden is asked because isVisible is false for any child of a window that is not shown,
    // and would prove nothing about the restored state.
    EXPECT_TRUE(panel->isHidden());
}

TEST(WindowPosSave, GeometryStoredOffScreenComesBackOnScreen)
{
    TemporarySettings settings;
    SettingsKey key("RefError");
    key.writeInteger("Left", 5000);
    key.writeInteger("Top", -3000);
    key.writeInteger("Width", 300);
    key.writeInteger("Height", 200);
    Window window("RefError");
    window.store->Restore(true, true);
    // The stored size fits the screen, so it has to come back as 300 by 200 with just the place
    // changed.
    const QRect placed(window.widget.pos(), window.widget.size());
    EXPECT_TRUE(screenArea().contains(placed)) << placed.x() << "," << placed.y();
    EXPECT_EQ(placed.size(), QSize(300, 200));
}

// A hand-edited or damaged file: a font size or a window size far out of
// range keeps the window's own, and the window stays readable and on the screen.
TEST(WindowPosSave, NumbersOutOfRangeKeepTheWindowsOwn)
{
    // Both signs are tried, since a check of the upper bound alone would let a negative size
    // through.
    for (const int damage : {99999, -99999}) {
        SCOPED_TRACE(damage);
        TemporarySettings settings;
        SettingsKey key("DebugF");
        key.writeInteger("FontSize", damage);
        key.writeInteger("Left", damage);
        key.writeInteger("Top", damage);
        key.writeInteger("Width", damage);
        key.writeInteger("Height", damage);
        key.writeInteger("PanelWidth", damage);
        Window window("DebugF");
        auto* panel = new QWidget(&window.widget);
        panel->setObjectName("Panel");
        panel->setGeometry(5, 6, 70, 80);
        window.store->setImportantComponents({"Panel"});
        window.widget.resize(200, 120);
        // Taken before the restore, like the size set above it, to have the window's own values to
        // compare with.
        const QFont font = window.widget.font();
        window.store->Restore(true, true);
        EXPECT_EQ(window.widget.font(), font);
        EXPECT_EQ(window.widget.size(), QSize(200, 120));
        EXPECT_TRUE(screenArea().contains(window.widget.geometry()));
        EXPECT_EQ(panel->width(), 70);
    }
}

// A window that takes its stored place and size once it exists but before the
// window manager frames it (as in its show handler) still has its frame there.
TEST(WindowPosSave, APlaceTakenBeforeTheFrameIsThatOfTheFrame)
{
    TemporarySettings settings;
    SettingsKey key("FProject");
    key.writeInteger("Left", 100);
    key.writeInteger("Top", 100);
    key.writeInteger("Width", 300);
    key.writeInteger("Height", 200);
    Window window("FProject");
    // The widget already stands at the stored 100, 100 and differs only in size, so the frame must
    // end there even if the restore sees no change of place.
    window.widget.move(100, 100);
    window.widget.resize(150, 100);
    (void)window.widget.winId();
    // winId has made the native window by now, but it has not been shown: this is the state
    // between creation and framing that the test is about.
    window.store->RestorePlace();
    window.widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.widget));
    // Polled, because the window manager may set the frame only after the exposure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.widget.frameGeometry().topLeft() == QPoint(100, 100); }))
        << window.widget.frameGeometry().x() << "," << window.widget.frameGeometry().y();
    EXPECT_EQ(window.widget.size(), QSize(300, 200));
}

TEST(WindowPosSave, PlaceOnScreens)
{
    const QList<QRect> twoScreens = {QRect(0, 0, 1280, 800), QRect(1280, 0, 1024, 768)};
    // The sixth case, traced: the second screen ends at x 1280 + 1024 = 2304 and y 768, so a 300
    // by 200 window is pulled to 2304 - 300 = 2004 and 768 - 200 = 568. The last case is larger
    // than its nearest screen and takes that screen's whole area.
    const struct {
        QRect window;
        QRect expected;
    } cases[] = {
        {{100, 100, 300, 200}, {100, 100, 300, 200}},    // fully visible
        {{1200, 50, 300, 200}, {1200, 50, 300, 200}},    // across both screens
        {{-250, 10, 300, 200}, {-250, 10, 300, 200}},    // 50 pixels of its top still grabbable
        {{-290, 10, 300, 200}, {0, 10, 300, 200}},       // only 10 pixels left: pulled in
        {{100, -40, 300, 200}, {100, 0, 300, 200}},      // title bar above the screen
        {{3000, 900, 300, 200}, {2004, 568, 300, 200}},  // beyond the second screen
        {{100, 100, 2000, 1000}, {100, 100, 2000, 1000}}, // top edge visible: left alone
        {{-5000, 5000, 2000, 1000}, {0, 0, 1280, 800}},  // shrunk to the nearest screen
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceOnScreens(c.window, twoScreens), c.expected)
            << c.window.x() << "," << c.window.y() << " " << c.window.width() << "x" << c.window.height();
    // Without any screen there is nothing to pull towards, and the rectangle comes back unchanged.
    EXPECT_EQ(PlaceOnScreens(QRect(-9000, 0, 10, 10), {}), QRect(-9000, 0, 10, 10));
    // A stored place at the far end of the bounds: the squared distance to
    // the farther screen passes what an int holds, and the nearer one wins.
    const QList<QRect> farApart = {QRect(0, 0, 1280, 800), QRect(-20000, -20000, 1000, 1000)};
    // The window keeps its 10 by 10 size and lands in the near screen's top left corner.
    EXPECT_EQ(PlaceOnScreens(QRect(-32767, -32767, 10, 10), farApart), QRect(-20000, -20000, 10, 10));
}

TEST(WindowPosSave, OtherMainKeySpellingSharesTheStore)
{
    TemporarySettings settings;
    Window window("Speed");
    window.store->setMainKey("Debugger");
    window.widget.move(7, 8);
    window.store->Save();
    // With the main key set to Debugger, the values are still found under the window's object
    // name, and case does not matter: what Speed saved as Left is read as left under speed.
    EXPECT_EQ(SettingsKey("speed").readInteger("left", -1), 7);
}
