#include "WrappedLine.h"

#include <QLayout>
#include <QTimer>

#include <algorithm>

TWrappedLine::TWrappedLine(QWidget* parent, Room room) : QLabel(parent), room_(room)
{
    setWordWrap(true);
    // A long text wraps; it never widens the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
}

void TWrappedLine::fit()
{
    const int before = minimumHeight();
    setMinimumHeight(0);  // a label's height for a width is never below its minimum
    const int needed = std::max(0, heightForWidth(width()));
    setMinimumHeight(needed);
    QWidget* top = window();
    if (room_ == Room::Kept || needed >= before || top == this)
        return;
    // Once the layouts have taken the smaller line (at their next request).
    QTimer::singleShot(0, top, [top, shrink = before - needed] {
        if (top->isMaximized())
            return;
        if (top->layout())
            top->layout()->activate();
        top->resize(top->width(), std::max(top->minimumHeight(), top->height() - shrink));
    });
}

void TWrappedLine::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}
