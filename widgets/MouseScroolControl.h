#pragma once
// TSizeAndScroolPanel: a panel the user moves inside its window by dragging it
// with the left button, resizes with the black grip in its lower right corner,
// and sends back to where the drag began with the right button. It never
// leaves its parent's client area and never ends smaller than its minimum
// size. Controls inside it may forward their mouse events (PanelPress,
// PanelMove, PanelRelease) so that it can be dragged by them.
//
// Each panel keeps the place its user chose (a drag, a grip resize, a stored
// place) apart from the place it has now: a window that shrinks fits its
// panels into what is left, and one that grows gives them their chosen places
// back. The chosen place is what the window's position store keeps.
//
// PanelGeometry holds the placement rules apart from the widget.

#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

namespace PanelGeometry {
// Where a drag by delta takes a panel: never past the parent's left or top
// edge; inside its right and bottom edges as far as the left/top rule allows
// (a panel larger than its parent keeps to the left and top edges).
QPoint Dragged(const QRect& panel, QPoint delta, const QSize& parentClient);
// A panel's rectangle fitted into its parent: cut back to the client area,
// but never below the minimum size (then moved left/up as far as it needs,
// never past the left/top edge).
QRect Fitted(const QRect& panel, const QSize& minimum, const QSize& parentClient);
// The grip step of a resize: the grip (panel coordinates) and the mouse
// position on it (grip coordinates). Updates origin; returns the new size.
QSize GripResized(const QPoint& gripPos, QPoint mouse, QPoint& origin, const QSize& minimum);
// The grip's place for a panel size.
QRect GripRect(const QSize& panel);

// A window's panels on a first run: their places scaled down (never up, each
// axis on its own, starts and ends rounded down so that places that did not
// overlap still do not) until the places of the shown ones, with a margin
// right and below, fit into room; never below a panel's minimum size.
// client is the window size that shows the shown panels whole.
struct ScaledLayout {
    QSize client;
    std::vector<QRect> places;
};
ScaledLayout ScaledToRoom(const std::vector<QRect>& places, const std::vector<QSize>& minimums,
                          const std::vector<bool>& shown, const QSize& room, int margin);
}

class TSizeAndScroolPanel : public QFrame {
    Q_OBJECT
    // Read and written by the window-position store.
    Q_PROPERTY(QRect chosenGeometry READ ChosenGeometry WRITE SetChosenGeometry)
public:
    explicit TSizeAndScroolPanel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void setCaption(const QString& caption);

    // The panel's mouse steps; forwarding controls call them with their own
    // coordinates (one origin for the whole drag is all that is needed).
    void PanelPress(Qt::MouseButton button, QPoint at);
    void PanelMove(QPoint at);
    void PanelRelease(Qt::MouseButton button, QPoint at);

    bool Dragging() const { return dragging_; }
    bool Resizing() const { return resizeOrigin_.x() != -1; }
    QWidget* Grip() const { return grip_; }

    // Re-fits the panel's chosen place into its parent (after the parent's
    // size changed, or after a place was set from outside).
    void FitIntoParent();
    // The place the user chose; the panel shows it as far as its parent allows.
    QRect ChosenGeometry() const;
    void SetChosenGeometry(const QRect& chosen);

signals:
    // At the end of every paint, with the panel's painter.
    void OnPaint(TSizeAndScroolPanel* sender, QPainter* painter);
    void OnResize();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void gripPress(QMouseEvent* event);
    void gripMove(QMouseEvent* event);
    void sizeChanged();
    void fitChosen();

    QWidget* grip_;
    QString caption_;
    bool dragging_ = false;
    QPoint lastMouse_;
    QPoint dragStart_;
    QPoint resizeOrigin_{-1, -1};
    bool fitting_ = false;
    QRect chosen_;
    QRect fitted_;   // the last place the panel gave itself; any other is a choice
    QWidget* watchedParent_ = nullptr;
};
