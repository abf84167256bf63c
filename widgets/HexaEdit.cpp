/*
 * Filters typing into a hexadecimal line edit and converts its text to and from numbers. The text
 * is the only state: SetValue formats into it, GetValue and GetNibbles parse it afresh. Keys pass
 * FilterKey before QLineEdit sees them; pasted text does not, so the parsers cope with any
 * character.
 */
#include "HexaEdit.h"

#include <QKeyEvent>

namespace HexaEditText {

namespace {
const QString HexDigits = QStringLiteral("0123456789ABCDEF");
}

std::optional<QChar> FilterKey(QChar key)
{
    if (key.unicode() < 32)
        return key;
    if (key >= QLatin1Char('a') && key <= QLatin1Char('f'))
        return key.toUpper();
    if ((key >= QLatin1Char('0') && key <= QLatin1Char('9')) || (key >= QLatin1Char('A') && key <= QLatin1Char('F')))
        return key;
    return std::nullopt;
}

uint64_t ValueOf(const QString& text)
{
    uint64_t value = 0;
    int digits = 0;
    for (QChar c : text) {
        const int digit = HexDigits.indexOf(c.toUpper());
        // "1aG5" stops at G and gives 0x1A; a 17th digit would push the first out of the 64 bits.
        if (digit < 0 || digits == 16)
            break;
        value = value << 4 | static_cast<uint64_t>(digit);
        ++digits;
    }
    return value;
}

QString TextOf(uint64_t value, int maxLength)
{
    QString text = QString::number(value, 16).toUpper().rightJustified(16, QLatin1Char('0'));
    // Cut here because QLineEdit would keep the left end: at length 4, 0x12345 must show "2345",
    // not "0000".
    if (maxLength >= 1 && maxLength <= 15)
        text = text.right(maxLength);
    return text;
}

std::vector<uint8_t> NibblesOf(const QString& text)
{
    std::vector<uint8_t> nibbles;
    nibbles.reserve(static_cast<size_t>(text.size()));
    for (QChar c : text) {
        // Unlike ValueOf, lower case is not folded: a pasted "1a" gives 1 and 255.
        const int digit = HexDigits.indexOf(c);
        nibbles.push_back(digit < 0 ? 255 : static_cast<uint8_t>(digit));
    }
    return nibbles;
}

} // namespace HexaEditText

THexaEdit::THexaEdit(QWidget* parent) : QLineEdit(parent) {}

uint64_t THexaEdit::GetValue() const
{
    return HexaEditText::ValueOf(text());
}

void THexaEdit::SetValue(uint64_t value)
{
    setText(HexaEditText::TextOf(value, maxLength()));
}

std::vector<uint8_t> THexaEdit::GetNibbles() const
{
    return HexaEditText::NibblesOf(text());
}

void THexaEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    // Shortcuts (Ctrl+V and the like) and keys without text are the edit's own.
    if (typed.size() != 1 || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const std::optional<QChar> accepted = HexaEditText::FilterKey(typed.front());
    if (!accepted) {
        event->accept();
        return;
    }
    if (*accepted == typed.front()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // QLineEdit inserts the event's own text, so a-f go in through a copy of the event that
    // carries the capital.
    QKeyEvent upper(event->type(), event->key(), event->modifiers(), QString(*accepted), event->isAutoRepeat(),
                    static_cast<ushort>(event->count()));
    QLineEdit::keyPressEvent(&upper);
    event->setAccepted(upper.isAccepted());
}
