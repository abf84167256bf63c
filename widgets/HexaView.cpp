/*
 * Shows memory as lines of address, hex digits and characters, and edits it through the OnRead and
 * OnWrite callbacks, keeping no copy of the data. The model holds the address arithmetic, the
 * first address shown and the edited address; the widget turns pixels and key events into model
 * calls, then repaints. Measuring gives the model its LineCount, and the first paint sets Painted,
 * without which clicks are refused and the view does not scroll down after the cursor.
 */
#include "HexaView.h"

#include "Utils.h"

#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

// --- THexaViewModel --------------------------------------------------------------

void THexaViewModel::SetNbBytePerLine(int count)
{
    // At least one cell: with none, the clamp in Click would give cell -1, an address before the
    // line.
    nbBytePerLine_ = std::max(count, 1);
}

void THexaViewModel::SetCurrentTop(int value)
{
    currentTop_ = std::max(value, MinAdr);
}

void THexaViewModel::SetCurrentEdit(int value)
{
    currentEdit_ = std::min(std::max(value, MinAdr), MaxAdr);
    if (currentEdit_ < currentTop_)
        currentTop_ = currentEdit_;
    // Scrolls just far enough to make the cursor the last address shown. With 4 lines of 16
    // addresses and top 0, moving to 64 sets the top to 1, so lines need not start on a multiple
    // of the span.
    if (Painted && LineCount > 0 && currentEdit_ - LineCount * Span() >= currentTop_)
        SetCurrentTop(currentEdit_ - LineCount * Span() + 1);
}

uint8_t THexaViewModel::CellByte(int adr) const
{
    if (!OnRead || adr > MaxAdr)
        return 0;
    const uint8_t byte = OnRead(adr);
    // The cell at the last address shows its own nibble and nothing beyond.
    if (Nibbles && adr + 1 > MaxAdr)
        return byte & 0x0F;
    return byte;
}

QByteArray THexaViewModel::LineText(int line) const
{
    const int lineAdr = currentTop_ + line * Span();
    QByteArray hex;
    QByteArray chars;
    static const char digits[] = "0123456789ABCDEF";
    for (int c = 0; c < nbBytePerLine_; ++c) {
        const uint8_t byte = CellByte(lineAdr + c * Inc());
        // The low nibble belongs to the lower address, so nibble mode prints it first: byte 0x41
        // reads "14" there and "41" in byte mode, with the character A in both.
        if (Nibbles) {
            hex += digits[byte & 15];
            hex += digits[byte >> 4];
        } else {
            hex += digits[byte >> 4];
            hex += digits[byte & 15];
        }
        chars += byte >= 32 ? static_cast<char>(byte) : ' ';
    }
    return IntToHexN(AdrWidth, lineAdr) + ' ' + hex + ' ' + chars;
}

std::optional<QPoint> THexaViewModel::CursorCell() const
{
    if (ReadOnly || currentEdit_ < currentTop_ || currentEdit_ >= currentTop_ + LineCount * Span())
        return std::nullopt;
    const int d = currentEdit_ - currentTop_;
    const int line = d / Span();
    const int r = d % Span();
    // In nibble mode each address is one digit; otherwise a byte has two and
    // the cursor sits on the first.
    const int column = HexaEdit ? HexColumn() + (Nibbles ? r : 2 * r) : CharColumn() + r / Inc();
    return QPoint(column, line);
}

void THexaViewModel::KeyDown(int key)
{
    switch (key) {
    case Qt::Key_Left:
        SetCurrentEdit(currentEdit_ - 1);
        break;
    case Qt::Key_Right:
        SetCurrentEdit(currentEdit_ + 1);
        break;
    case Qt::Key_Up:
        // Scrolls by a whole line before the cursor moves, which keeps the columns in place;
        // SetCurrentEdit alone would make the new address the top.
        if (currentEdit_ - Span() < currentTop_)
            SetCurrentTop(currentTop_ - Span());
        SetCurrentEdit(currentEdit_ - Span());
        break;
    case Qt::Key_Down:
        // Same order downwards: with 4 lines of 16, top 0 and cursor 50, the top becomes 16 and
        // the cursor 66, still in column 2.
        if (currentEdit_ + Span() >= currentTop_ + Span() * LineCount)
            SetCurrentTop(currentTop_ + Span());
        SetCurrentEdit(currentEdit_ + Span());
        break;
    default:
        break;
    }
}

bool THexaViewModel::KeyPress(char key)
{
    if (ReadOnly || !OnWrite)
        return false;
    const int adr = currentEdit_;
    if (HexaEdit) {
        const int digit = QByteArray("0123456789ABCDEF").indexOf(static_cast<char>(QChar::toUpper(key)));
        if (digit < 0 || key == 0)
            return false;
        OnWrite(adr, static_cast<uint8_t>(digit), true);
        SetCurrentEdit(adr + 1);
        return true;
    }
    // Unsigned, so that characters from 128 up are not taken for negative values and refused
    // below.
    const uint8_t code = static_cast<uint8_t>(key);
    if (code < 32)
        return false;  // Enter, Tab, Backspace write nothing
    if (Nibbles && adr + 1 > MaxAdr)
        OnWrite(adr, code & 15, true);  // only the half that exists
    else
        OnWrite(adr, code, false);
    SetCurrentEdit(adr + Inc());
    return true;
}

bool THexaViewModel::Click(int col, int line)
{
    if (!Painted || line < 0 || line >= LineCount || col > 3 * nbBytePerLine_ + AdrWidth + 1)
        return false;
    // Columns count from the first hex digit, so negative ones lie in the address: the click takes
    // the focus but moves nothing, like one on the blank between digits and characters.
    if (col < 0)
        return true;
    const int lineAdr = currentTop_ + line * Span();
    if (col < 2 * nbBytePerLine_) {
        HexaEdit = true;
        SetCurrentEdit(lineAdr + (Nibbles ? col : col / 2));
    } else if (col > 2 * nbBytePerLine_) {
        HexaEdit = false;
        // With 16 cells, column 33 is the first character and 48 the last; a click further right
        // counts as the last.
        const int k = std::min(nbBytePerLine_ - 1, col - 2 * nbBytePerLine_ - 1);
        SetCurrentEdit(lineAdr + k * Inc());
    }
    return true;
}

QPoint THexaViewModel::TextPosition(QPoint pixel, int charWidth, int charHeight, int adrWidth)
{
    auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    return {floorDiv(pixel.x() - 2, std::max(charWidth, 1)) - adrWidth - 1,
            floorDiv(pixel.y() - 1, std::max(charHeight, 1))};
}

// --- THexaView -------------------------------------------------------------------

THexaView::THexaView(QWidget* parent) : QWidget(parent)
{
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setFixedPitch(true);
    setFont(courier);
    setFocusPolicy(Qt::ClickFocus);
    // Qt need not erase the background, since paintEvent covers the whole widget with its image.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void THexaView::setNbBytePerLine(int count) { model_.SetNbBytePerLine(count); update(); }
void THexaView::setNibbles(bool nibbles) { model_.Nibbles = nibbles; update(); }
// New limits move neither the top nor the cursor; the next SetCurrentTop or SetCurrentEdit applies
// them.
void THexaView::setMinAdr(int adr) { model_.MinAdr = adr; update(); }
void THexaView::setMaxAdr(int adr) { model_.MaxAdr = adr; update(); }
void THexaView::setCurrentTop(int adr) { model_.SetCurrentTop(adr); update(); }
void THexaView::setReadOnly(bool readOnly) { model_.ReadOnly = readOnly; update(); }
void THexaView::setAdrWidth(int width) { model_.AdrWidth = width; update(); }
void THexaView::setHexaEdit(bool hexa) { model_.HexaEdit = hexa; update(); }
void THexaView::setOnRead(TOnHexaRead read) { model_.OnRead = std::move(read); update(); }

void THexaView::measure()
{
    const QFontMetrics metrics(font());
    charWidth_ = std::max(metrics.horizontalAdvance(QLatin1Char('W')), 1);
    charHeight_ = std::max(metrics.height(), 1);
    // Whole lines only, less the two border pixels: 330 pixels at height 16 give 20 lines.
    model_.LineCount = std::max((height() - 2) / charHeight_, 0);
}

void THexaView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    measure();
}

void THexaView::paintEvent(QPaintEvent*)
{
    // Drawn off screen first: the cursor cell is inverted in the image.
    QImage image(size(), QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), palette().color(QPalette::Base));
    painter.setFont(font());
    // Measured again here because the font can change without a resize.
    measure();
    const QFontMetrics metrics(font());
    painter.setPen(palette().color(QPalette::Text));
    if (model_.OnRead) {
        for (int line = 0; line < model_.LineCount; ++line) {
            const QByteArray text = model_.LineText(line);
            // Column by column, so that cells and the cursor share one grid.
            for (int col = 0; col < text.size(); ++col)
                painter.drawText(2 + col * charWidth_, charHeight_ * line + 1 + metrics.ascent(),
                                 QString(QChar::fromLatin1(text[col])));
        }
    }
    if (const auto cell = model_.CursorCell()) {
        const QRect cursor(QPoint(cell->x() * charWidth_ + 2, charHeight_ * cell->y() + 2),
                           QPoint(cell->x() * charWidth_ + charWidth_ + 2, charHeight_ * cell->y() + charHeight_ + 1));
        // XOR with white flips every colour bit, so the character stays readable under the cursor
        // whatever the palette. The normal mode must be back before the frame is drawn.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(cursor, Qt::white);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.setPen(palette().color(QPalette::Dark));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
    painter.end();
    QPainter(this).drawImage(0, 0, image);
    model_.Painted = true;
}

void THexaView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint text = THexaViewModel::TextPosition(event->position().toPoint(), charWidth_, charHeight_, model_.AdrWidth);
    if (model_.Click(text.x(), text.y()))
        setFocus(Qt::MouseFocusReason);
    update();
}

void THexaView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
        model_.KeyDown(key);
    } else if (event->text().size() == 1 && event->text().front().unicode() < 256 &&
               !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // The result is ignored: a character that writes nothing is still accepted and does not
        // reach the parent widget.
        model_.KeyPress(event->text().front().toLatin1());
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    update();
    event->accept();
}
