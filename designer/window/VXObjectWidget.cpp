/*
 * Shows designer objects as widgets on a design area and lets the mouse move them. Press, move and
 * release turn pointer travel into bounds for SetBounds; the model applies its rules, and when it
 * reports a change the widget follows and OnChange fires. The model therefore holds position and
 * picture, and the widget copies them through syncFromModel. The design area paints label pictures
 * a second time underneath, so a change of geometry has to repaint both widgets.
 */
#include "VXObjectWidget.h"

#include "DIB.h"

#include <QMouseEvent>
#include <QPainter>

void GrobToDIB(const TVXGrob& Grob, TDIB8& Dib)
{
    try {
        Dib.SetPaletteColor(10, 0xFFFFFF);
        Dib.SetPaletteColor(11, 0);
        // A width of 131 gives 134 & ~3 = 132. The loop below sets only the grob's own columns, so
        // the padding column must not be shown.
        Dib.SetWidth((Grob.Width + 3) & ~3);
        Dib.SetHeight(Grob.Height);
        for (int32_t x = 0; x < Grob.Width; ++x)
            for (int32_t y = 0; y < Grob.Height; ++y)
                Dib.SetPixel(x, y, Grob.GetPixel(x, Grob.Height - 1 - y) ? 11 : 10);
    } catch (...) {
        // The bitmap stays as far as it got.
    }
}

TVXObjet::TVXObjet(std::unique_ptr<TVXObjectModel> model, QWidget* designArea)
    : QWidget(designArea), model_(std::move(model))
{
    // Tells Qt not to clear the widget first, so paintEvent has to cover the whole rectangle; its
    // white fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    model_->placed = designArea != nullptr;
    // Bounds read from a file are kept inside the area once the object is on it.
    if (model_->placed)
        model_->SetBounds(model_->Left, model_->Top, model_->Width, model_->Height);
    syncFromModel();
    show();
}

// The window chooses the object that takes a released one's place itself.
TVXObjet::~TVXObjet()
{
    // A label's text past its box is the area's to clear.
    if (QWidget* area = parentWidget())
        area->update();
}

void TVXObjet::syncFromModel()
{
    setGeometry(model_->Left, model_->Top, model_->Width, model_->Height);
    update();
    if (QWidget* area = parentWidget())
        area->update();
}

void TVXObjet::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    if (model_->SetBounds(ALeft, ATop, AWidth, AHeight)) {
        syncFromModel();
        changed();
    }
}

void TVXObjet::setSelected(bool selected)
{
    selected_ = selected;
    raise();
    update();
}

void TVXObjet::changed()
{
    if (OnChange)
        OnChange(this);
}

void TVXObjet::paintEvent(QPaintEvent*)
{
    TDIB8 dib;
    GrobToDIB(model_->Grob, dib);
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QImage image = dib.toImage();
    if (!image.isNull()) {
        // Each calculator pixel is a sharp 4 x 4 square: no smoothing.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Taken from the grob, not the image, which leaves the bitmap's padding columns out.
        const QRect source(0, 0, model_->Grob.Width, model_->Grob.Height);
        painter.drawImage(QRect(0, 0, source.width() * 4, source.height() * 4), image, source);
    }
    if (selected_) {
        painter.setPen(QPen(QColor(0x20, 0x60, 0xC0), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    } else if (!model_->Visible2) {
        painter.setPen(QPen(Qt::gray, 1, Qt::DashLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TVXObjet::mousePressEvent(QMouseEvent* event)
{
    if (model_->kind() == TVXKind::Title)
        return;
    dragging_ = true;
    moved_ = false;
    // Kept in area coordinates: widget coordinates shift as the widget itself moves under the
    // pointer.
    drag_ = event->position().toPoint() + QPoint(model_->Left, model_->Top);
    changed(); // a click selects the object
}

void TVXObjet::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return;
    // Needs the position from before this move, so it is computed ahead of SetBounds.
    const QPoint now = event->position().toPoint() + QPoint(model_->Left, model_->Top);
    const QPoint delta = now - drag_;
    moved_ = moved_ || !delta.isNull();
    SetBounds(model_->Left + delta.x(), model_->Top + delta.y(), model_->Width, model_->Height);
    drag_ = now;
}

void TVXObjet::mouseReleaseEvent(QMouseEvent*)
{
    if (!dragging_)
        return;
    dragging_ = false;
    // Integer division drops the remainder: a Left of 13 becomes 12.
    SetBounds(model_->Left / 4 * 4, model_->Top / 4 * 4, model_->Width, model_->Height);
}

void TDesignArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (const TVXObjet* object : findChildren<TVXObjet*>(Qt::FindDirectChildrenOnly)) {
        const TVXObjectModel& m = object->model();
        if (m.kind() != TVXKind::Label)
            continue;
        // Drawn from the label's corner in area coordinates, so pixels past its box still land on
        // the area.
        const TVXGrob picture = m.ScreenPicture();
        for (int32_t y = 0; y < picture.Height; ++y)
            for (int32_t x = 0; x < picture.Width; ++x)
                if (picture.pixels()[size_t(x + y * picture.Width)])
                    painter.fillRect(m.Left + 4 * x, m.Top + 4 * y, 4, 4, Qt::black);
    }
}
