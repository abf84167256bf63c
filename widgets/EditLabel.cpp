/*
 * Edits a fixed-length value in place: the zone class keeps the text, the digit being edited and
 * the range, while the widget paints them and turns mouse and key events into calls on the zone.
 * Text set through SetEditZone runs OnZoneAssigned, which the widget ties to resizing, repainting
 * and the OnChange signal. Painting also records the rectangles of digits and arrows, and mouse
 * presses are tested against those, so hits follow the last paint.
 */
#include "EditLabel.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>

// --- TEditLabelZone ----------------------------------------------------------------

int64_t TEditLabelZone::Value() const
{
    bool ok = false;
    if (HexOnly) {
        // Entirely hex digits, nothing else (no sign, no blanks).
        if (EditZone.isEmpty() || EditZone.size() > 16)
            return -1;
        for (QChar c : EditZone)
            if (!c.isDigit() && !(c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F')))
                return -1;
        // Sixteen digits fill all 64 bits, so a zone that begins with 8 or higher comes back
        // negative.
        const uint64_t value = EditZone.toULongLong(&ok, 16);
        return ok ? static_cast<int64_t>(value) : -1;
    }
    const int32_t value = EditZone.toInt(&ok, 10);
    return ok ? value : -1;
}

void TEditLabelZone::SetValue(int64_t value)
{
    QString text = HexOnly ? QString::number(static_cast<uint64_t>(value), 16).toUpper().rightJustified(16, QLatin1Char('0'))
                           : QString::number(value);
    // The digit count comes from the present text, so it never changes here: in a four-digit hex
    // zone 0x12345 becomes "2345", and 7 in a three-digit decimal zone becomes "007".
    const int length = Length();
    if (text.size() > length)
        text = text.right(length);
    else
        text = text.rightJustified(length, QLatin1Char('0'));
    SetEditZone(text);
}

void TEditLabelZone::SetEditZone(const QString& zone)
{
    EditZone = zone;
    // Done before the callback, so that a handler never sees a position past the end of a shorter
    // text.
    if (EditPos > Length())
        EditPos = Length();
    if (OnZoneAssigned)
        OnZoneAssigned();
}

void TEditLabelZone::SetMinValue(int32_t value)
{
    // The value is checked at once, so the order of the two setters matters: with the maximum
    // still 0, a minimum of 5 turns 9 into 5.
    minValue_ = value;
    CheckRange();
}

void TEditLabelZone::SetMaxValue(int32_t value)
{
    maxValue_ = value;
    CheckRange();
}

int64_t TEditLabelZone::Clamped(int64_t value) const
{
    if (!HasRange())
        return value;
    // std::clamp needs its low bound first, and one bound may still be 0: minimum 5 with maximum 0
    // means 0 to 5.
    return std::clamp<int64_t>(value, std::min(minValue_, maxValue_), std::max(minValue_, maxValue_));
}

void TEditLabelZone::CheckRange()
{
    if (!HasRange() || !(HexOnly || DecOnly))
        return;
    const int64_t value = Value();
    // A zone that does not parse reads as -1, so a range starting above that replaces it with the
    // lower bound. A value already in range is not rewritten and raises no change.
    if (Clamped(value) != value)
        SetValue(Clamped(value));
}

void TEditLabelZone::Spin(int delta)
{
    if (ReadOnly)
        return;
    // Without a range the cut to the digit count makes a hex zone wrap: FFFF plus 1 is 10000,
    // stored as 0000.
    SetValue(Clamped(Value() + delta));
}

void TEditLabelZone::KeyDown(int key)
{
    switch (key) {
    case Qt::Key_Left:
        // From position 0 either arrow key starts at the first digit of a zone that has one.
        EditPos = std::max(1, EditPos - 1);
        break;
    case Qt::Key_Right:
        EditPos = std::min(Length(), EditPos + 1);
        break;
    case Qt::Key_Up:
        if (SpinEdit)
            Spin(1);
        break;
    case Qt::Key_Down:
        if (SpinEdit)
            Spin(-1);
        break;
    default:
        break;
    }
}

bool TEditLabelZone::acceptable(QChar key) const
{
    // Lower-case letters fail here; KeyPress raises the key to upper case beforehand.
    if (HexOnly)
        return key.isDigit() || (key >= QLatin1Char('A') && key <= QLatin1Char('F'));
    if (DecOnly)
        return key >= QLatin1Char('0') && key <= QLatin1Char('9');
    return true;
}

QChar TEditLabelZone::KeyPress(QChar key)
{
    if (HexOnly)
        key = key.toUpper();
    // Position 0 takes no typing, and the limit of 32 keeps Enter and Backspace out of the text.
    if (!ReadOnly && EditPos >= 1 && EditPos <= Length() && key.unicode() >= 32 && acceptable(key)) {
        QString text = EditZone;
        text[EditPos - 1] = key;
        EditPos = std::min(Length(), EditPos + 1);
        // Stored directly, without the callback, so that Value() reads the new digit; one of the
        // two branches below then notifies, once per key. With a range of 0 to 50, typing 9 over
        // the 4 of "49" gives 99, which becomes "50".
        EditZone = text;
        // A typed digit never leaves the range: the value is brought back into it.
        if (HasRange() && (HexOnly || DecOnly) && Clamped(Value()) != Value())
            SetValue(Clamped(Value()));
        else
            SetEditZone(text);
    }
    // Backspace only steps left and erases nothing, also in a read-only zone.
    if (key == QChar(7) || key == QChar(8))
        EditPos = std::max(1, EditPos - 1);
    return key;
}

// --- TEditLabel -----------------------------------------------------------------------

TEditLabel::TEditLabel(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    // As wide as its text: the spin arrows sit right after the digits.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    zone_.OnZoneAssigned = [this] { zoneAssigned(); };
}

void TEditLabel::fitText()
{
    updateGeometry();
    // Auto-size: a label outside a layout takes the size of its text itself.
    if (!parentWidget() || !parentWidget()->layout())
        resize(sizeHint());
}

void TEditLabel::zoneAssigned()
{
    fitText();
    update();
    emit OnChange();
}

void TEditLabel::setCaption(const QString& caption)
{
    caption_ = caption;
    fitText();
    update();
}

void TEditLabel::SetEditColor(const QColor& color)
{
    editColor_ = color;
    update();
}

void TEditLabel::setCaptionColor(const QColor& color)
{
    captionColor_ = color;
    update();
}

void TEditLabel::setEditPos(int pos)
{
    // Taken as given: a position outside the zone shows no bold digit, and KeyPress then types
    // nothing.
    zone_.EditPos = pos;
    update();
}

void TEditLabel::setSpinEdit(bool spin)
{
    zone_.SpinEdit = spin;
    fitText();
    update();
}

QRect TEditLabel::DigitRect(int index) const
{
    if (index < 1 || index > static_cast<int>(digitRects_.size()))
        return {};
    return digitRects_[static_cast<size_t>(index - 1)];
}

QSize TEditLabel::sizeHint() const
{
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics metrics(font());
    QString text = caption_ + zone_.EditZone;
    if (text.isEmpty())
        text = QStringLiteral(" ");
    // Room for one bold digit, so that the width never changes while editing.
    int width = metrics.horizontalAdvance(text) + QFontMetrics(bold).maxWidth() - metrics.averageCharWidth();
    // The ten pixels are the arrow box that paintEvent draws at the right edge.
    if (zone_.SpinEdit)
        width += 10;
    return {width + 1, metrics.height()};
}

void TEditLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect area = rect();
    const QFontMetrics metrics(font());
    if (zone_.SpinEdit) {
        // QRect's right and bottom are the last pixels inside, so b lies one row below the area.
        // For a height of 16 from top 0, b is 16 and m is 7: the up arrow takes rows 0 to 6 and
        // the down arrow starts at 7.
        const int l = area.right() - 9, r = area.right(), t = area.top(), b = area.bottom() + 1;
        const int m = (t + b - 1) / 2;
        painter.setPen(Qt::black);
        painter.drawLine(l, m, r, m);
        painter.drawPolyline(QPolygon({QPoint(l, t), QPoint(r - 1, t), QPoint(r - 1, b - 1), QPoint(l, b - 1), QPoint(l, t)}));
        painter.setBrush(Qt::black);
        painter.drawPolygon(QPolygon({QPoint(l + 2, m - 2), QPoint((l + r - 1) / 2, t + 2), QPoint(r - 3, m - 2)}));
        painter.drawPolygon(QPolygon({QPoint(l + 2, m + 2), QPoint((l + r - 1) / 2, b - 3), QPoint(r - 3, m + 2)}));
        upArrow_ = QRect(QPoint(l, t), QPoint(r, m - 1));
        downArrow_ = QRect(QPoint(l, m), QPoint(r, b));
        area.setRight(l - 1);
    }
    const int baseline = area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent();
    // Drawn twice, one pixel apart, for a raised look. The early return leaves the digit
    // rectangles of the last enabled paint.
    if (!isEnabled()) {
        const QString text = caption_ + zone_.EditZone;
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(area.left() + 1, baseline + 1, text);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawText(area.left(), baseline, text);
        return;
    }
    painter.setPen(captionColor_);
    painter.drawText(area.left(), baseline, caption_);
    int left = area.left() + metrics.horizontalAdvance(caption_);
    painter.setPen(editColor_);
    digitRects_.clear();
    for (int i = 1; i <= zone_.Length(); ++i) {
        QFont digitFont = font();
        digitFont.setBold(i == zone_.EditPos);
        painter.setFont(digitFont);
        const QString digit = zone_.EditZone.mid(i - 1, 1);
        painter.drawText(left, baseline, digit);
        // Measured in the font just used, as the bold digit may be wider. The rectangle's corners
        // are inclusive: left 20 and width 8 cover 20 to 27, and the next digit starts at 28.
        const int width = QFontMetrics(digitFont).horizontalAdvance(digit);
        digitRects_.emplace_back(QPoint(left, area.top()), QPoint(left + width - 1, area.bottom()));
        left += width;
    }
}

void TEditLabel::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    bool hit = false;
    for (size_t i = 0; i < digitRects_.size() && !hit; ++i) {
        if (digitRects_[i].contains(at)) {
            setEditPos(static_cast<int>(i) + 1);
            hit = true;
        }
    }
    // Spin does not look at SpinEdit; the arrow rectangles start out empty and are set only by a
    // paint that draws the arrows.
    if (!hit && upArrow_.contains(at)) {
        zone_.Spin(1);
        hit = true;
    } else if (!hit && downArrow_.contains(at)) {
        zone_.Spin(-1);
        hit = true;
    }
    if (hit)
        setFocus(Qt::MouseFocusReason);
    emit clicked();
}

void TEditLabel::keyPressEvent(QKeyEvent* event)
{
    // A copy that OnKeyDown may change. The new key steers KeyDown and the Enter and Backspace
    // tests, but other characters still come from the event's own text.
    int key = event->key();
    if (OnKeyDown)
        OnKeyDown(*this, key, event->modifiers());
    zone_.KeyDown(key);
    QChar typed;
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        typed = QChar(13);
    else if (key == Qt::Key_Backspace)
        typed = QChar(8);
    else if (event->text().size() == 1 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        typed = event->text().front();
    if (!typed.isNull()) {
        if (OnKeyPress)
            OnKeyPress(*this, typed);
        // A handler that sets the character to null keeps it out of the text, yet OnAfterKeyPress
        // still runs. That handler gets the key in upper case for hex zones and can already read
        // the new value.
        typed = zone_.KeyPress(typed);
        if (OnAfterKeyPress)
            OnAfterKeyPress(*this, typed);
    }
    update();
    event->accept();
}

void TEditLabel::focusOutEvent(QFocusEvent* event)
{
    // Position 0 removes the bold digit and stops typing until a digit is picked again.
    zone_.FocusLost();
    update();
    QWidget::focusOutEvent(event);
}
