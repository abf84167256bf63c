#pragma once
// TBlendFill: a control without input of its own that paints a colour
// gradient clipped to its rectangle or the inscribed ellipse. The emulator
// window flashes a small conic one on a key that is pressed or released;
// clicks go through it to the face below.

#include <QColor>
#include <QList>
#include <QWidget>

enum class TBlendFillType { bftHorz, bftVert, bftCircular, bftElliptic, bftSquare, bftRect, bftConic, bftAngle, bftQuad };
enum class TRegion { rgnRectangle, rgnElliptic };

// N + 1 colours from `from` to `to`, each channel rounded; N below 1 counts as 1.
QList<QColor> BlendColorRamp(const QColor& from, const QColor& to, int n);

class TBlendFill : public QWidget {
public:
    explicit TBlendFill(QWidget* parent = nullptr);

    TBlendFillType BlendFillType() const { return type_; }
    void setBlendFillType(TBlendFillType type);
    QColor Color1() const { return colors_[0]; }
    QColor Color2() const { return colors_[1]; }
    void setColor1(const QColor& c) { setColor(0, c); }
    void setColor2(const QColor& c) { setColor(1, c); }
    void setColor3(const QColor& c) { setColor(2, c); }
    void setColor4(const QColor& c) { setColor(3, c); }
    int Angle() const { return angle_; }
    void setAngle(int degrees);
    TRegion Region() const { return region_; }
    void setRegion(TRegion region);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void setColor(int i, const QColor& c);
    TBlendFillType type_ = TBlendFillType::bftHorz;
    QColor colors_[4] = {QColor(0, 0, 255), Qt::black, Qt::white, QColor(255, 0, 0)};
    static constexpr int bands_ = 100;
    int angle_ = 45;
    TRegion region_ = TRegion::rgnRectangle;
};
