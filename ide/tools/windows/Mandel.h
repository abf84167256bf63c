#pragma once
// The timing gadget: the Mandelbrot set drawn into an 8-bit bitmap, zoomed by
// dragging a rectangle, with the time of one full render (the thread at its
// highest priority meanwhile) kept in SpdCalcul.

#include "DIB.h"

#include <QString>
#include <QWidget>
#include <functional>

// The region shown: real part X1..X2, imaginary part Y1..Y2.
struct MandelRegion {
    double X1 = -2, Y1 = -1, X2 = 1, Y2 = 1;
    bool isDefault() const { return X1 == -2 && Y1 == -1 && X2 == 1 && Y2 == 1; }
};

// Pixel rows count from the top; the imaginary part grows upwards.
void MandelPixelToComplex(const MandelRegion& region, int dibWidth, int dibHeight, int X, int Y, double& Re,
                          double& Im);
// The region of a drag from (x0, y0) to (x1, y1), in either direction:
// always X1 <= X2 and Y1 <= Y2.
MandelRegion MandelZoom(const MandelRegion& region, int dibWidth, int dibHeight, int x0, int y0, int x1, int y1);
// "0.01234s", with the cycles per loop for the default view.
QString MandelTimingText(double seconds, bool defaultView, quint32 counterFrequency);

class TMandel : public QWidget {
    Q_OBJECT
public:
    explicit TMandel(QWidget* parent = nullptr);

    void Reset();
    void SetCoordinate(int Index, double Value);
    void Recalc();
    MandelRegion region() const { return region_; }
    const TDIB8& dib() const { return DIB; }

    QString SpdCalcul;
    // The frequency of the clock the timing is read from (the low 32 bits).
    const quint32 ProcesseurSpd;
    std::function<void()> OnRecalc;
    std::function<void()> OnDblClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void timedRender();

    TDIB8 DIB;
    MandelRegion region_;
    bool dragging_ = false;
    QPoint zoomStart_{-1, -1}, zoomEnd_{-1, -1};
};
