/*
 * Moves, resizes and re-fits a panel inside its parent. The PanelGeometry functions compute places
 * from plain numbers; the widget feeds them mouse steps and the parent's resize events. chosen_ is
 * the place wanted and fitted_ the one the panel last gave itself, so a geometry that differs from
 * fitted_ counts as a new choice. Qt reports the panel's own moves back through moveEvent and
 * resizeEvent, and fitting_ keeps those from being taken for choices.
 */
#include "MouseScroolControl.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace PanelGeometry {

// The right and bottom limits come first and zero last, so zero wins. In a parent 200 wide, a
// panel 100 wide dragged to 230 stops at 100; one 300 wide gets the limit -100 and ends at 0.
QPoint Dragged(const QRect& panel, QPoint delta, const QSize& parentClient)
{
    int left = std::min(panel.left() + delta.x(), parentClient.width() - panel.width());
    int top = std::min(panel.top() + delta.y(), parentClient.height() - panel.height());
    return {std::max(left, 0), std::max(top, 0)};
}

// Shrinks first and moves only when the minimum stops the shrinking. A panel at 150, 100 wide with
// minimum 80, in a parent 200 wide: 50 are left, the width becomes 80, and the left edge moves to
// 120.
QRect Fitted(const QRect& panel, const QSize& minimum, const QSize& parentClient)
{
    QRect fitted = panel;
    if (parentClient.width() < fitted.left() + fitted.width()) {
        const int width = std::max(parentClient.width() - fitted.left(), minimum.width());
        fitted.setWidth(width);
        if (fitted.left() + width > parentClient.width())
            fitted.moveLeft(std::max(parentClient.width() - width, 0));
    }
    if (parentClient.height() < fitted.top() + fitted.height()) {
        const int height = std::max(parentClient.height() - fitted.top(), minimum.height());
        fitted.setHeight(height);
        if (fitted.top() + height > parentClient.height())
            fitted.moveTop(std::max(parentClient.height() - height, 0));
    }
    fitted.setWidth(std::max(fitted.width(), minimum.width()));
    fitted.setHeight(std::max(fitted.height(), minimum.height()));
    return fitted;
}

// origin is the last mouse position in panel coordinates. With a 40 x 30 panel the grip is at (31,
// 21); pressed at (2, 2), origin is (33, 23). A mouse at (12, 2) on the grip gives dx 10 and dy 0,
// so the new size is 50 x 30.
QSize GripResized(const QPoint& gripPos, QPoint mouse, QPoint& origin, const QSize& minimum)
{
    const int dx = std::max(gripPos.x() + mouse.x(), minimum.width() - 9) - origin.x();
    const int dy = std::max(gripPos.y() + mouse.y(), minimum.height() - 9) - origin.y();
    // origin takes the clamped position, so its x is at least the minimum width less 9. A minimum
    // width of 9 or more thus keeps it off -1, which means no resize.
    origin += QPoint(dx, dy);
    const int gx = std::max(gripPos.x() + dx, minimum.width() - 9);
    const int gy = std::max(gripPos.y() + dy, minimum.height() - 9);
    return {gx + 9, gy + 9};
}

// The offset of 9 must match the one in GripResized, which turns a grip position back into a panel
// size.
QRect GripRect(const QSize& panel)
{
    return {panel.width() - 9, panel.height() - 9, 8, 8};
}

// The three vectors run in parallel, one entry per panel. Hidden panels are scaled too but count
// neither for the factors nor for client.
ScaledLayout ScaledToRoom(const std::vector<QRect>& places, const std::vector<QSize>& minimums,
                          const std::vector<bool>& shown, const QSize& room, int margin)
{
    QRect bounds;
    for (size_t i = 0; i < places.size(); ++i)
        if (shown[i])
            bounds |= places[i];
    // With no panel shown the empty QRect has right() -1, so the extent is 0 and the factor stays
    // 1.
    const int wide = bounds.right() + 1, high = bounds.bottom() + 1;
    const int roomWide = std::max(room.width() - margin, 1), roomHigh = std::max(room.height() - margin, 1);
    const double sx = wide > roomWide ? roomWide / double(wide) : 1.0;
    const double sy = high > roomHigh ? roomHigh / double(high) : 1.0;
    const auto scaled = [](int v, double f) { return int(std::floor(v * f)); };
    ScaledLayout layout;
    for (size_t i = 0; i < places.size(); ++i) {
        const QRect& p = places[i];
        const int left = scaled(p.left(), sx), top = scaled(p.top(), sy);
        // The size is the scaled end less the scaled start, so neighbours still touch. At factor
        // 0.5, spans 0 to 5 and 5 to 10 become 0 to 2 and 2 to 5; halving the widths alone would
        // leave a gap.
        const QSize size(std::max(scaled(p.left() + p.width(), sx) - left, minimums[i].width()),
                         std::max(scaled(p.top() + p.height(), sy) - top, minimums[i].height()));
        layout.places.emplace_back(QPoint(left, top), size);
    }
    // Measured again because minimum sizes can push panels beyond room; client may then be larger
    // than room.
    QRect shownBounds;
    for (size_t i = 0; i < places.size(); ++i)
        if (shown[i])
            shownBounds |= layout.places[i];
    layout.client = QSize(shownBounds.right() + 1 + margin, shownBounds.bottom() + 1 + margin);
    return layout;
}

} // namespace PanelGeometry

TSizeAndScroolPanel::TSizeAndScroolPanel(QWidget* parent) : QFrame(parent), grip_(new QWidget(this))
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAutoFillBackground(true);
    grip_->setObjectName(QStringLiteral("grip"));
    grip_->setAutoFillBackground(true);
    QPalette black = grip_->palette();
    black.setColor(QPalette::Window, Qt::black);
    grip_->setPalette(black);
    grip_->setCursor(Qt::SizeFDiagCursor);
    grip_->installEventFilter(this);
    setMinimumSize(10, 10);
    resize(40, 30);
    // A hidden widget gets its resize event only later, so the places and the grip are set here
    // directly.
    chosen_ = fitted_ = geometry();
    grip_->setGeometry(PanelGeometry::GripRect(size()));
    if (parent) {
        watchedParent_ = parent;
        parent->installEventFilter(this);
    }
}

void TSizeAndScroolPanel::setCaption(const QString& caption)
{
    caption_ = caption;
    update();
}

void TSizeAndScroolPanel::PanelPress(Qt::MouseButton button, QPoint at)
{
    if (button == Qt::LeftButton) {
        dragging_ = true;
        dragStart_ = pos();
        // Kept in parent coordinates, because the panel itself moves under the mouse.
        lastMouse_ = pos() + at;
    } else if (button == Qt::RightButton && dragging_) {
        // Ending the drag here makes further moves do nothing, even with the left button still
        // down. Only the position goes back.
        dragging_ = false;
        chosen_.moveTopLeft(dragStart_);
        fitChosen();
    }
    raise();
}

void TSizeAndScroolPanel::PanelMove(QPoint at)
{
    if (dragging_) {
        const QPoint mouse = at + pos();
        const QPoint delta = mouse - lastMouse_;
        lastMouse_ = mouse;
        // Without a parent the right and bottom limits are out of reach, but zero still bounds
        // left and top.
        const QSize client = parentWidget() ? parentWidget()->size() : QSize(INT_MAX / 2, INT_MAX / 2);
        move(PanelGeometry::Dragged(geometry(), delta, client));
        // moveEvent does no fitting during a drag, so the choice is recorded here.
        chosen_ = fitted_ = geometry();
    }
}

void TSizeAndScroolPanel::PanelRelease(Qt::MouseButton button, QPoint)
{
    if (button == Qt::LeftButton)
        dragging_ = false;
}

void TSizeAndScroolPanel::mousePressEvent(QMouseEvent* event)
{
    PanelPress(event->button(), event->position().toPoint());
}

void TSizeAndScroolPanel::mouseMoveEvent(QMouseEvent* event)
{
    PanelMove(event->position().toPoint());
}

void TSizeAndScroolPanel::mouseReleaseEvent(QMouseEvent* event)
{
    PanelRelease(event->button(), event->position().toPoint());
}

void TSizeAndScroolPanel::gripPress(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        resizeOrigin_ = grip_->pos() + event->position().toPoint();
    raise();
}

void TSizeAndScroolPanel::gripMove(QMouseEvent* event)
{
    if (!Resizing())
        return;
    const QSize size = PanelGeometry::GripResized(grip_->pos(), event->position().toPoint(), resizeOrigin_, minimumSize());
    resize(size);  // Qt applies the minimum and maximum sizes
}

// Returning true keeps grip events from reaching the panel, where a press would start a drag. The
// parent's resize is only observed and goes on to the parent.
bool TSizeAndScroolPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grip_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            gripPress(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseMove:
            gripMove(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseButtonRelease:
            resizeOrigin_ = QPoint(-1, -1);
            return true;
        default:
            break;
        }
    } else if (watched == watchedParent_ && event->type() == QEvent::Resize) {
        FitIntoParent();
    }
    return QFrame::eventFilter(watched, event);
}

void TSizeAndScroolPanel::FitIntoParent()
{
    // setGeometry in fitChosen can come back here before fitted_ is updated; without this test the
    // cut-back place would replace the choice.
    if (fitting_)
        return;
    // A place set from outside (a program's setGeometry, a grip resize, also
    // one whose events Qt still holds back for a hidden panel) is the new
    // choice; the places the panel gave itself are not.
    chosen_ = ChosenGeometry();
    fitChosen();
}

QRect TSizeAndScroolPanel::ChosenGeometry() const
{
    return geometry() != fitted_ ? geometry() : chosen_;
}

void TSizeAndScroolPanel::SetChosenGeometry(const QRect& chosen)
{
    // Within the panel's own size limits, as Qt would apply them.
    chosen_ = QRect(chosen.topLeft(), chosen.size().expandedTo(minimumSize()).boundedTo(maximumSize()));
    // Without a parent fitChosen moves nothing, so the place is applied here.
    if (!parentWidget())
        setGeometry(chosen_);
    fitChosen();
}

void TSizeAndScroolPanel::fitChosen()
{
    // After a reparenting the filter follows the panel, so that the new parent's resizes are the
    // ones that count.
    if (parentWidget() != watchedParent_) {
        if (watchedParent_)
            watchedParent_->removeEventFilter(this);
        watchedParent_ = parentWidget();
        if (watchedParent_)
            watchedParent_->installEventFilter(this);
    }
    fitting_ = true;
    if (parentWidget()) {
        const QRect fitted = PanelGeometry::Fitted(chosen_, minimumSize(), parentWidget()->size());
        if (fitted != geometry())
            setGeometry(fitted);
    }
    // As Qt applied it, size limits included.
    fitted_ = geometry();
    fitting_ = false;
}

// Fitting may change the size, so the grip is placed after it.
void TSizeAndScroolPanel::sizeChanged()
{
    FitIntoParent();
    grip_->setGeometry(PanelGeometry::GripRect(size()));
}

void TSizeAndScroolPanel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    sizeChanged();
    emit OnResize();
}

void TSizeAndScroolPanel::moveEvent(QMoveEvent* event)
{
    QFrame::moveEvent(event);
    // A place set from outside may put the panel partly outside its parent.
    if (!dragging_)
        FitIntoParent();
}

void TSizeAndScroolPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    if (!caption_.isEmpty())
        painter.drawText(contentsRect(), Qt::AlignCenter, caption_);
    // A grip away from its corner shows that it was not yet placed for this size.
    if (grip_->geometry() != PanelGeometry::GripRect(size()))
        sizeChanged();
    // The painter lives only until this method returns, so a slot must use it during the emit.
    emit OnPaint(this, &painter);
}
