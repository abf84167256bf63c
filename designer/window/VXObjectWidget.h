#pragma once
// One designer object on the design area: shows its model's picture at four
// screen pixels per calculator pixel, follows the mouse while dragged and snaps
// to the calculator's pixel grid when released.

#include "VXObjects.h"

#include <QWidget>
#include <functional>
#include <memory>

class TDIB8;

// Shows a grob through an 8-bit bitmap: white for off, black for on; the
// bitmap's width is rounded up to a multiple of 4 and its rows run bottom-up.
void GrobToDIB(const TVXGrob& Grob, TDIB8& Dib);

class TVXObjet : public QWidget {
    Q_OBJECT
public:
    TVXObjet(std::unique_ptr<TVXObjectModel> model, QWidget* designArea);
    ~TVXObjet() override;

    TVXObjectModel& model() { return *model_; }
    const TVXObjectModel& model() const { return *model_; }

    // Moves and sizes the object by its kind's rules, then follows it on screen.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    // After any change of the model: geometry and picture follow it.
    void syncFromModel();

    // The object shown in the inspector wears a dotted frame.
    void setSelected(bool selected);

    // Fired on a change of bounds and on a click.
    std::function<void(TVXObjet*)> OnChange;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void changed();

    std::unique_ptr<TVXObjectModel> model_;
    bool selected_ = false;
    bool dragging_ = false;
    bool moved_ = false;
    QPoint drag_;
};

// The design area: the calculator's screen under the objects. It shows what
// the calculator draws of a label past the label's box (a text longer than
// the box runs on to the screen's edge); the objects draw their boxes above it.
class TDesignArea : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};
