#pragma once
// THexaView: a hex dump of calculator memory (address, hex digits, characters)
// that the user edits with the keyboard and the mouse. It owns no data: every
// byte comes from OnRead, every edit goes to OnWrite. In nibble mode memory is
// addressed by nibble and a byte cell covers two consecutive addresses, the
// lower one in its low half.
//
// THexaViewModel holds the layout, the cursor and the key rules apart from the
// widget, which measures the font, paints and forwards keys and clicks.

#include <QByteArray>
#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

using TOnHexaRead = std::function<uint8_t(int adr)>;
// Nibble true: Value is one nibble for adr; false: a byte (a character code),
// low nibble at adr and high nibble at adr + 1 in nibble mode.
using TOnHexaWrite = std::function<void(int adr, uint8_t value, bool nibble)>;

class THexaViewModel {
public:
    int NbBytePerLine() const { return nbBytePerLine_; }
    void SetNbBytePerLine(int count);  // at least one
    bool Nibbles = false;
    int MinAdr = 0;
    int MaxAdr = 0xFFFFF;
    bool ReadOnly = true;
    int AdrWidth = 5;
    bool HexaEdit = false;
    int LineCount = 0;       // text lines that fit, set at each paint
    bool Painted = false;
    TOnHexaRead OnRead;
    TOnHexaWrite OnWrite;

    int CurrentTop() const { return currentTop_; }
    int CurrentEdit() const { return currentEdit_; }
    // At least MinAdr.
    void SetCurrentTop(int value);
    // Clamped to MinAdr..MaxAdr; the top follows so that the cursor stays on screen.
    void SetCurrentEdit(int value);

    int Inc() const { return Nibbles ? 2 : 1; }
    int Span() const { return nbBytePerLine_ * Inc(); }

    // The byte a cell shows (0 past MaxAdr; in nibble mode the half past MaxAdr is 0).
    uint8_t CellByte(int adr) const;
    // Text line L: address, blank, hex digits, blank, characters (Latin-1).
    QByteArray LineText(int line) const;
    // Text columns of the parts of a line.
    int HexColumn() const { return AdrWidth + 1; }
    int CharColumn() const { return AdrWidth + 1 + 2 * nbBytePerLine_ + 1; }
    // The cursor cell (column, line) in text coordinates; nothing when
    // read-only or off screen.
    std::optional<QPoint> CursorCell() const;

    // Arrow keys (Qt key codes).
    void KeyDown(int key);
    // A typed character; true when it was written.
    bool KeyPress(char key);
    // A left click at text column col (0 = first hex digit, negative = the
    // address column) and line. Returns true when the click belongs to the
    // view (the widget then takes the focus).
    bool Click(int col, int line);
    // The text column and line of a point, for the given character size.
    static QPoint TextPosition(QPoint pixel, int charWidth, int charHeight, int adrWidth);

private:
    int nbBytePerLine_ = 8;
    int currentTop_ = 0;
    int currentEdit_ = 0;
};

class THexaView : public QWidget {
    Q_OBJECT
public:
    explicit THexaView(QWidget* parent = nullptr);

    THexaViewModel& Model() { return model_; }
    const THexaViewModel& Model() const { return model_; }

    int NbBytePerLine() const { return model_.NbBytePerLine(); }
    void setNbBytePerLine(int count);
    bool Nibbles() const { return model_.Nibbles; }
    void setNibbles(bool nibbles);
    int MinAdr() const { return model_.MinAdr; }
    void setMinAdr(int adr);
    int MaxAdr() const { return model_.MaxAdr; }
    void setMaxAdr(int adr);
    int CurrentTop() const { return model_.CurrentTop(); }
    void setCurrentTop(int adr);
    int CurrentEdit() const { return model_.CurrentEdit(); }
    bool ReadOnly() const { return model_.ReadOnly; }
    void setReadOnly(bool readOnly);
    int AdrWidth() const { return model_.AdrWidth; }
    void setAdrWidth(int width);
    bool HexaEdit() const { return model_.HexaEdit; }
    void setHexaEdit(bool hexa);
    void setOnRead(TOnHexaRead read);
    void setOnWrite(TOnHexaWrite write) { model_.OnWrite = std::move(write); }

    int CharWidth() const { return charWidth_; }
    int CharHeight() const { return charHeight_; }
    int LineCount() const { return model_.LineCount; }
    bool Painted() const { return model_.Painted; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void measure();

    THexaViewModel model_;
    int charWidth_ = 1;
    int charHeight_ = 1;
};
