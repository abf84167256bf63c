/*
 * Paints a two-colour gradient as a run of solid shapes, one for each step of the ramp from
 * BlendColorRamp. The setters store a value and ask for a repaint only when it changed; paintEvent
 * redraws everything from the stored values. The conic kind is a fan of wedges, the vertical kind
 * runs left to right, and the rest are horizontal bands.
 */
#include "BlendFill.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

QList<QColor> BlendColorRamp(const QColor& from, const QColor& to, int n)
{
    // Keeps the division by n below defined.
    n = std::max(n, 1);
    QList<QColor> ramp;
    ramp.reserve(n + 1);
    // Halves round away from zero: 255 to 0 at step 50 of 100 is 127.5, which gives 128.
    auto channel = [n](int a, int b, int k) { return int(std::lround(a + double(b - a) * k / n)); };
    for (int k = 0; k <= n; ++k)
        ramp.append(QColor(channel(from.red(), to.red(), k), channel(from.green(), to.green(), k),
                           channel(from.blue(), to.blue(), k)));
    return ramp;
}

TBlendFill::TBlendFill(QWidget* parent) : QWidget(parent)
{
    resize(300, 200);
    // Only a picture: the clicks belong to what lies below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TBlendFill::setBlendFillType(TBlendFillType type)
{
    if (type_ != type) {
        type_ = type;
        update();
    }
}

void TBlendFill::setColor(int i, const QColor& c)
{
    if (colors_[i] != c) {
        colors_[i] = c;
        update();
    }
}

void TBlendFill::setAngle(int degrees)
{
    degrees = std::clamp(degrees, -180, 180);
    if (angle_ != degrees) {
        angle_ = degrees;
        if (type_ == TBlendFillType::bftAngle)
            update();
    }
}

void TBlendFill::setRegion(TRegion region)
{
    if (region_ != region) {
        region_ = region;
        update();
    }
}

void TBlendFill::paintEvent(QPaintEvent*)
{
    const int w = width(), h = height();
    const int n = std::max(bands_, 3);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (region_ == TRegion::rgnElliptic) {
        QPainterPath clip;
        clip.addEllipse(QRectF(0, 0, w, h));
        p.setClipPath(clip);
    }
    const QList<QColor> colors = BlendColorRamp(colors_[0], colors_[1], n);
    p.setPen(Qt::NoPen);
    switch (type_) {
    case TBlendFillType::bftConic: {
        const int m = std::max(w, h);
        // Long enough to pass the corners: a 20 by 20 control gets radius 28 around (10, 10).
        const double r = std::round(std::sqrt(2.0 * m * m));
        const QPointF c(std::round(w / 2.0), std::round(h / 2.0));
        QPointF pt(c.x() + std::round(r / 2), c.y()), q = pt;
        // One step ahead because the loop subtracts first. Pass 0 lands on angle 0, a flat
        // triangle that only moves pt out to the full radius.
        double a = M_PI / n;
        for (int k = 0; k <= n; ++k) {
            p.setBrush(colors[k]);
            a -= M_PI / n;
            const QPointF pt2(c.x() + std::round(r * std::cos(a)), c.y() + std::round(r * std::sin(a)));
            // Mirrors the upper point, so both halves run from right to left in the same colours.
            const QPointF q2(pt2.x(), 2 * c.y() - pt2.y());
            p.drawPolygon(QPolygonF({c, pt, pt2}));
            p.drawPolygon(QPolygonF({c, q, q2}));
            pt = pt2;
            q = q2;
        }
        break;
    }
    case TBlendFillType::bftVert:
        // The extra pixel of width closes rounding gaps; the next band paints over it.
        for (int k = 0; k <= n; ++k)
            p.fillRect(QRectF(double(w) * k / (n + 1), 0, double(w) / (n + 1) + 1, h), colors[k]);
        break;
    default: // the other kinds draw as horizontal bands
        for (int k = 0; k <= n; ++k)
            p.fillRect(QRectF(0, double(h) * k / (n + 1), w, double(h) / (n + 1) + 1), colors[k]);
        break;
    }
}
