#include "Mandel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <chrono>

void MandelPixelToComplex(const MandelRegion& r, int dibWidth, int dibHeight, int X, int Y, double& Re, double& Im)
{
    Re = r.X1 + (r.X2 - r.X1) / dibWidth * X;
    Im = r.Y1 + (r.Y2 - r.Y1) / dibHeight * (dibHeight - Y - 1);
}

MandelRegion MandelZoom(const MandelRegion& region, int dibWidth, int dibHeight, int x0, int y0, int x1, int y1)
{
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 < y1) // the start is the lower edge on the screen
        std::swap(y0, y1);
    MandelRegion zoomed;
    MandelPixelToComplex(region, dibWidth, dibHeight, x0, y0, zoomed.X1, zoomed.Y1);
    MandelPixelToComplex(region, dibWidth, dibHeight, x1, y1, zoomed.X2, zoomed.Y2);
    return zoomed;
}

QString MandelTimingText(double seconds, bool defaultView, quint32 counterFrequency)
{
    QString text = QString::number(seconds, 'g', 15).left(7) + QLatin1Char('s');
    if (defaultView)
        text += QLatin1Char(' ') + QString::number(seconds * counterFrequency / 1943345.0, 'g', 15).left(5)
            + QStringLiteral(" cycles per loop");
    return text;
}

namespace {

quint32 clockFrequency()
{
    using Clock = std::chrono::steady_clock;
    return quint32(Clock::period::den / Clock::period::num);
}

} // namespace

TMandel::TMandel(QWidget* parent) : QWidget(parent), ProcesseurSpd(clockFrequency())
{
    setObjectName(QStringLiteral("Mandel1"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int i = 10; i <= 19; ++i)
        DIB.SetPaletteColor(i, uint32_t(i - 10) * 25);
    for (int i = 20; i <= 59; ++i)
        DIB.SetPaletteColor(i, uint32_t(i - 20) * 0x600);
    for (int i = 60; i <= 110; ++i)
        DIB.SetPaletteColor(i, uint32_t(i - 60) * 0x50000);
    DIB.SetWidth(320);
    DIB.SetHeight(200);
    resize(320, 200);
    Reset();
}

void TMandel::Reset()
{
    dragging_ = false;
    region_ = MandelRegion{};
    zoomStart_ = zoomEnd_ = QPoint(-1, -1);
    Recalc();
}

void TMandel::SetCoordinate(int Index, double Value)
{
    double* fields[] = {&region_.X1, &region_.Y1, &region_.X2, &region_.Y2};
    if (Index >= 0 && Index < 4) {
        *fields[Index] = Value;
        Recalc();
    }
}

void TMandel::timedRender()
{
    // The render alone, between two clock readings, at the highest priority;
    // the thread's own priority is restored on every path.
    QThread* thread = QThread::currentThread();
    const QThread::Priority before = thread->priority();
    struct Restore {
        QThread* thread;
        QThread::Priority priority;
        // A thread Qt did not start (the main one) reports InheritPriority,
        // which cannot be set back: it ran at the normal priority.
        ~Restore() { thread->setPriority(priority == QThread::InheritPriority ? QThread::NormalPriority : priority); }
    } restore{thread, before};
    thread->setPriority(QThread::TimeCriticalPriority);
    const auto t0 = std::chrono::steady_clock::now();
    DIB.RenderMandelbrot(region_.X1, region_.Y1, region_.X2, region_.Y2);
    const auto t1 = std::chrono::steady_clock::now();
    SpdCalcul = MandelTimingText(std::chrono::duration<double>(t1 - t0).count(), region_.isDefault(), ProcesseurSpd);
}

void TMandel::Recalc()
{
    if (DIB.Width < 10 || DIB.Height < 10)
        return;
    timedRender();
    if (OnRecalc)
        OnRecalc();
    update();
}

void TMandel::resizeEvent(QResizeEvent*)
{
    DIB.SetWidth(width() & ~3); // a multiple of 4: every size is one the bitmap takes
    DIB.SetHeight(height());
    Recalc();
}

void TMandel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    DIB.Draw(painter, 0, 0);
    if (dragging_ && zoomEnd_ != QPoint(-1, -1)) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(Qt::black);
        painter.drawRect(QRect(zoomStart_, zoomEnd_).normalized());
    }
}

void TMandel::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        zoomStart_ = at;
        zoomEnd_ = QPoint(-1, -1);
        dragging_ = true;
    } else if (event->button() == Qt::RightButton) {
        dragging_ = false; // cancels the drag and its outline
        update();
    }
}

void TMandel::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return;
    zoomEnd_ = event->position().toPoint();
    update();
}

void TMandel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !dragging_)
        return;
    dragging_ = false;
    const QPoint end = event->position().toPoint();
    // A click without a drag does not zoom.
    if (end.x() == zoomStart_.x() || end.y() == zoomStart_.y()) {
        update();
        return;
    }
    zoomEnd_ = end;
    region_ = MandelZoom(region_, DIB.Width, DIB.Height, zoomStart_.x(), zoomStart_.y(), end.x(), end.y());
    Recalc();
}

void TMandel::mouseDoubleClickEvent(QMouseEvent*)
{
    dragging_ = false;
    if (OnDblClick)
        OnDblClick();
}
