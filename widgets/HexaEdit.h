#pragma once
// THexaEdit: a one-line edit box for hexadecimal numbers of a nibble machine.
// Typing accepts hex digits only (a-f become upper case); the text is read and
// written as a 64-bit number or as an array of nibbles. Pasted text is not
// filtered: reading takes its leading hex digits.

#include <QLineEdit>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The text rules of THexaEdit, apart from the widget.
namespace HexaEditText {
// A typed character of code 32 or more: the character to insert, or nothing
// when it is discarded. Control characters pass unchanged.
std::optional<QChar> FilterKey(QChar key);
// The value of the leading hex digits (at most 16); 0 when there are none.
uint64_t ValueOf(const QString& text);
// 16 upper-case hex digits; with maxLength 1..15 only the last maxLength.
QString TextOf(uint64_t value, int maxLength);
// Each character's place in "0123456789ABCDEF", 255 for any other character.
std::vector<uint8_t> NibblesOf(const QString& text);
}

class THexaEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit THexaEdit(QWidget* parent = nullptr);

    uint64_t GetValue() const;
    // MaxLength 1..15 keeps the low digits; otherwise all 16 are shown.
    void SetValue(uint64_t value);
    // One element per character of the text.
    std::vector<uint8_t> GetNibbles() const;

    int MaxLength() const { return maxLength(); }
    void setMaxLength(int length) { QLineEdit::setMaxLength(length); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
