#pragma once
// TEditLabel: a caption followed by a fixed-length zone of digits that the user
// edits in place, digit by digit (the digit being edited is bold), with
// optional spin arrows. The CPU and KAL windows show registers in them.
//
// TEditLabelZone holds the rules (formatting, parsing, keys, range) apart from
// the widget, which only paints, hit-tests and forwards events.

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class TEditLabelZone {
public:
    QString EditZone;         // its length is the digit count
    int EditPos = 0;          // 1-based digit being edited; 0 = none
    bool SpinEdit = false;
    bool HexOnly = false;
    bool DecOnly = false;
    // Typing and spinning change nothing (the field only shows a value).
    bool ReadOnly = false;

    // Called after every assignment of EditZone, also when the text stays.
    std::function<void()> OnZoneAssigned;

    // Hex: the zone as a 64-bit hex number; decimal: as a 32-bit integer,
    // sign-extended. -1 when the zone does not parse.
    int64_t Value() const;
    // Formats into the zone's digit count (low digits kept, zeros prepended).
    void SetValue(int64_t value);
    void SetEditZone(const QString& zone);

    // The range: in use as soon as either bound is not 0. Setting a bound
    // brings the value into the range (hex or decimal zones only).
    int32_t MinValue() const { return minValue_; }
    int32_t MaxValue() const { return maxValue_; }
    void SetMinValue(int32_t value);
    void SetMaxValue(int32_t value);
    bool HasRange() const { return minValue_ != 0 || maxValue_ != 0; }
    // The value clamped into [min, max] when a range is in use.
    int64_t Clamped(int64_t value) const;
    void CheckRange();

    // Spin arrows and the up/down keys (nothing when not SpinEdit, for keys,
    // or when read-only); the result stays within the range.
    void Spin(int delta);
    // Left/Right move EditPos; Up/Down spin when SpinEdit (Qt key codes).
    void KeyDown(int key);
    // A typed character (Backspace is 8). Returns the key as the handlers saw it.
    QChar KeyPress(QChar key);
    // Focus left the widget.
    void FocusLost() { EditPos = 0; }

    int Length() const { return static_cast<int>(EditZone.size()); }

private:
    bool acceptable(QChar key) const;
    int32_t minValue_ = 0;
    int32_t maxValue_ = 0;
};

class TEditLabel : public QWidget {
    Q_OBJECT
public:
    explicit TEditLabel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void setCaption(const QString& caption);
    QString EditZone() const { return zone_.EditZone; }
    void setEditZone(const QString& zone) { zone_.SetEditZone(zone); }
    QColor EditColor() const { return editColor_; }
    void SetEditColor(const QColor& color);
    QColor CaptionColor() const { return captionColor_; }
    void setCaptionColor(const QColor& color);
    int EditPos() const { return zone_.EditPos; }
    void setEditPos(int pos);
    bool SpinEdit() const { return zone_.SpinEdit; }
    void setSpinEdit(bool spin);
    bool HexOnly() const { return zone_.HexOnly; }
    void setHexOnly(bool hex) { zone_.HexOnly = hex; }
    bool DecOnly() const { return zone_.DecOnly; }
    void setDecOnly(bool dec) { zone_.DecOnly = dec; }
    bool ReadOnly() const { return zone_.ReadOnly; }
    void setReadOnly(bool readOnly) { zone_.ReadOnly = readOnly; }
    int32_t minValue() const { return zone_.MinValue(); }
    void setMinValue(int32_t value) { zone_.SetMinValue(value); }
    int32_t maxValue() const { return zone_.MaxValue(); }
    void setMaxValue(int32_t value) { zone_.SetMaxValue(value); }
    int64_t Value() const { return zone_.Value(); }
    void SetValue(int64_t value) { zone_.SetValue(value); }

    // Raised for keys while the widget has the focus, before its own handling;
    // a handler may change the key.
    std::function<void(TEditLabel& sender, int& key, Qt::KeyboardModifiers shift)> OnKeyDown;
    std::function<void(TEditLabel& sender, QChar& key)> OnKeyPress;
    // After the widget handled a typed character (the CPU window applies the
    // registers on Enter).
    std::function<void(TEditLabel& sender, QChar key)> OnAfterKeyPress;

    // Hit areas of the last paint (widget coordinates).
    QRect DigitRect(int index) const;  // 1-based
    QRect UpArrowRect() const { return upArrow_; }
    QRect DownArrowRect() const { return downArrow_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void OnChange();
    // A press of the left button on the widget.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void zoneAssigned();
    void fitText();

    TEditLabelZone zone_;
    QString caption_;
    QColor editColor_ = Qt::black;
    QColor captionColor_ = Qt::black;
    std::vector<QRect> digitRects_;
    QRect upArrow_;
    QRect downArrow_;
};
