// TSizeAndScroolPanel: the placement rules, and drags and grip resizes on a
// real parent window.

#include "MouseScroolControl.h"
#include "QtTestApp.h"

#include <QTest>

namespace {

TEST(PanelGeometry, DraggingStaysInsideTheParent)
{
    const QSize parent(200, 100);
    struct Case { QRect panel; QPoint delta; QPoint result; };
    const std::vector<Case> cases = {
        {{10, 10, 40, 30}, {5, 7}, {15, 17}},
        {{10, 10, 40, 30}, {-50, -50}, {0, 0}},          // left and top edges
        {{10, 10, 40, 30}, {500, 500}, {160, 70}},       // right and bottom edges
        {{0, 0, 300, 150}, {30, 30}, {0, 0}},            // larger than the parent: kept at left and top
        {{0, 0, 300, 30}, {-30, 10}, {0, 10}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelGeometry::Dragged(c.panel, c.delta, parent), c.result) << c.panel.x() << "," << c.delta.x();
}

TEST(PanelGeometry, FittingCutsBackButNeverBelowTheMinimum)
{
    const QSize minimum(50, 40);
    struct Case { QRect panel; QSize parent; QRect result; };
    const std::vector<Case> cases = {
        {{10, 10, 60, 50}, {200, 100}, {10, 10, 60, 50}},     // fits
        {{150, 10, 100, 50}, {200, 100}, {150, 10, 50, 50}},  // cut back to the right edge
        {{180, 70, 100, 50}, {200, 100}, {150, 60, 50, 40}},  // at the minimum, moved in
        {{10, 10, 100, 50}, {30, 20}, {0, 0, 50, 40}},        // parent smaller than the minimum
        {{10, 10, 20, 20}, {200, 100}, {10, 10, 50, 40}},     // restored below the minimum
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelGeometry::Fitted(c.panel, minimum, c.parent), c.result) << c.panel.x();
}

TEST(PanelGeometry, GripResizeStopsAtTheMinimum)
{
    const QSize minimum(30, 20);
    QPoint origin(91 + 2, 51 + 3);  // pressed on a 100 x 60 panel's grip at (2, 3)
    // Drag 10 right and 5 down.
    EXPECT_EQ(PanelGeometry::GripResized({91, 51}, {12, 8}, origin, minimum), QSize(110, 65));
    EXPECT_EQ(origin, QPoint(103, 59));
    // Far up and left: the grip stops at minimum - 9.
    EXPECT_EQ(PanelGeometry::GripResized({101, 56}, {-500, -500}, origin, minimum), QSize(30, 20));
    EXPECT_EQ(PanelGeometry::GripRect({100, 60}), QRect(91, 51, 8, 8));
}

class PanelOnWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 200);
        panel = new TSizeAndScroolPanel(&window);
        panel->setMinimumSize(40, 30);
        panel->setGeometry(50, 40, 100, 60);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
    TSizeAndScroolPanel* panel = nullptr;
};

TEST_F(PanelOnWindow, DragMovesAndRightClickRestoresTheStart)
{
    panel->PanelPress(Qt::LeftButton, {5, 5});
    EXPECT_TRUE(panel->Dragging());
    panel->PanelMove({25, 15});
    EXPECT_EQ(panel->pos(), QPoint(70, 50));
    panel->PanelMove({1000, 1000});  // coordinates relative to the moved panel
    EXPECT_EQ(panel->pos(), QPoint(200, 140));
    panel->PanelPress(Qt::RightButton, {0, 0});
    EXPECT_FALSE(panel->Dragging());
    EXPECT_EQ(panel->pos(), QPoint(50, 40));
    panel->PanelMove({100, 100});  // no drag: no move
    EXPECT_EQ(panel->pos(), QPoint(50, 40));

    // A right click without a drag only brings the panel to the front.
    auto* other = new TSizeAndScroolPanel(&window);
    other->show();
    panel->PanelPress(Qt::RightButton, {0, 0});
    EXPECT_EQ(window.children().last(), panel);
    EXPECT_EQ(panel->pos(), QPoint(50, 40));

    // A left release ends the drag; real mouse events take the same way.
    QTest::mousePress(panel, Qt::LeftButton, {}, {10, 10});
    QTest::mouseRelease(panel, Qt::LeftButton, {}, {10, 10});
    EXPECT_FALSE(panel->Dragging());
}

TEST_F(PanelOnWindow, GripResizesWithinMinimumAndParent)
{
    QWidget* grip = panel->Grip();
    EXPECT_EQ(grip->geometry(), QRect(91, 51, 8, 8));
    QTest::mousePress(grip, Qt::LeftButton, {}, {2, 2});
    ASSERT_TRUE(panel->Resizing());
    QMouseEvent move(QEvent::MouseMove, QPointF(22, 12), grip->mapToGlobal(QPointF(22, 12)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(grip, &move);
    EXPECT_EQ(panel->size(), QSize(120, 70));
    EXPECT_EQ(grip->geometry(), QRect(111, 61, 8, 8));
    QMouseEvent shrink(QEvent::MouseMove, QPointF(-500, -500), grip->mapToGlobal(QPointF(-500, -500)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(grip, &shrink);
    EXPECT_EQ(panel->size(), QSize(40, 30));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, {0, 0});
    EXPECT_FALSE(panel->Resizing());

    // Enlarging beyond the parent is cut back at once.
    panel->resize(1000, 1000);
    EXPECT_EQ(panel->geometry(), QRect(50, 40, 250, 160));
    // The window shrinks: the panel follows, never below its minimum.
    window.resize(60, 50);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->geometry(), QRect(20, 20, 40, 30));
    // A restored position outside the parent is brought back in.
    window.resize(300, 200);
    QCoreApplication::processEvents();
    panel->setGeometry(280, 190, 10, 10);
    EXPECT_EQ(panel->geometry(), QRect(260, 170, 40, 30));
    // Equal minimum and maximum: no resize at all.
    panel->setFixedSize(60, 40);
    panel->resize(100, 100);
    EXPECT_EQ(panel->size(), QSize(60, 40));
}

// The window shrinks and grows back: the panel returns to the place its user
// chose, which is also what a window's store keeps.
TEST_F(PanelOnWindow, AShrinkIsUndoneWhenTheWindowGrowsBack)
{
    panel->PanelPress(Qt::LeftButton, {5, 5});
    panel->PanelMove({105, 65});  // by (100, 60)
    panel->PanelRelease(Qt::LeftButton, {105, 65});
    const QRect chosen(150, 100, 100, 60);
    ASSERT_EQ(panel->geometry(), chosen);
    for (const QSize& smaller : {QSize(120, 90), QSize(200, 120), QSize(30, 20)}) {
        SCOPED_TRACE(smaller.width());
        window.resize(smaller);
        QCoreApplication::processEvents();
        EXPECT_TRUE(QRect(QPoint(), smaller).contains(panel->geometry()) || panel->size() == panel->minimumSize());
        EXPECT_EQ(panel->ChosenGeometry(), chosen);
    }
    window.resize(300, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->geometry(), chosen);

    // A place set from outside becomes the choice, even before Qt told the panel.
    panel->hide();
    panel->setGeometry(10, 20, 50, 40);
    EXPECT_EQ(panel->ChosenGeometry(), QRect(10, 20, 50, 40));
    panel->SetChosenGeometry({5, 5, 2000, 50});
    EXPECT_EQ(panel->geometry(), QRect(5, 5, 295, 50));
    EXPECT_EQ(panel->ChosenGeometry(), QRect(5, 5, 2000, 50));
}

TEST(PanelGeometry, ScaledToRoomKeepsPlacesApartAndMinimumsWhole)
{
    // Two rows of two panels, 5 pixels apart; the second row's right one hidden.
    const std::vector<QRect> places = {{0, 0, 200, 100}, {205, 0, 300, 100}, {0, 105, 200, 100}, {205, 105, 600, 600}};
    const std::vector<QSize> minimums = {{50, 40}, {50, 20}, {50, 20}, {10, 10}};
    const std::vector<bool> shown = {true, true, true, false};
    struct Case {
        QSize room;
        QSize client;
    };
    for (const Case& c : {Case{{1000, 1000}, {510, 210}}, Case{{255, 105}, {255, 105}}}) {
        SCOPED_TRACE(c.room.width());
        const auto layout = PanelGeometry::ScaledToRoom(places, minimums, shown, c.room, 5);
        ASSERT_EQ(layout.places.size(), places.size());
        EXPECT_EQ(layout.client, c.client);
        for (size_t i = 0; i < places.size(); ++i) {
            EXPECT_GE(layout.places[i].width(), minimums[i].width());
            EXPECT_GE(layout.places[i].height(), minimums[i].height());
            for (size_t j = 0; j < i; ++j)
                if (shown[i] && shown[j]) {
                    EXPECT_FALSE(layout.places[i].intersects(layout.places[j])) << i << " " << j;
                }
        }
    }
    // Never scaled up.
    EXPECT_EQ(PanelGeometry::ScaledToRoom(places, minimums, shown, {5000, 5000}, 5).places, places);
}

} // namespace
