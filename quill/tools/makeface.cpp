// Draws the second emulator's face bitmap to the built-in script's geometry:
// the body, the LCD bezel, every key of the key map with its label, and below
// the face the strip of lit annunciator glyphs the window copies from.
// Usage: quill_makeface OUT.bmp

#include "ScriptLoader.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

QString labelOf(int32_t key)
{
    switch (key & 0xFF) {
    case 38: return QStringLiteral("\u25B2");
    case 40: return QStringLiteral("\u25BC");
    case 37: return QStringLiteral("\u25C0");
    case 39: return QStringLiteral("\u25B6");
    case 8: return QStringLiteral("DEL");
    case 9: return QStringLiteral("ALPHA");
    case 16: return QStringLiteral("\u2192");
    case 17: return QStringLiteral("\u2190");
    case 27: return QStringLiteral("ON");
    case 13: return QStringLiteral("ENTER");
    case ' ': return QStringLiteral("SPC");
    case 187: return QStringLiteral("+");
    case '*': return QStringLiteral("\u00D7");
    default: return QString(QChar(key & 0xFF));
    }
}

QColor keyColour(int32_t key)
{
    switch (key & 0xFF) {
    case 17: return QColor(214, 120, 40);  // left shift
    case 16: return QColor(60, 130, 200);  // right shift
    case 9: return QColor(230, 200, 60);   // alpha
    case 27: return QColor(90, 90, 100);
    default: break;
    }
    if ((key & 0xFF) >= 'A' && (key & 0xFF) <= 'F')
        return QColor(225, 225, 230);      // the menu keys
    return QColor(52, 55, 66);
}

// The six annunciators: left shift, right shift, alpha, busy, battery, transmit.
const char* const kAnnunciators[6] = {"\u2190", "\u2192", "\u03B1", "\u231B", "B", "\u21C4"};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: quill_makeface OUT.bmp\n");
        return 2;
    }
    const QuillScript s = ParseQuillScript(DefaultScript());
    int width = s.lcdLeft + 262 + s.lcdLeft, faceHeight = 0;
    for (const auto& k : s.keys) {
        width = std::max(width, k.X2 + 12);
        faceHeight = std::max(faceHeight, k.Y2 + 10);
    }
    faceHeight = std::max(faceHeight, s.AnnSrcY);
    const int height = s.AnnSrcY + s.AnnH;
    QImage face(width, height, QImage::Format_RGB32);
    face.fill(QColor(28, 30, 38));
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);

    // Body with a lighter keyboard plate.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 43, 54));
    p.drawRoundedRect(QRectF(2, 0, width - 4, s.AnnSrcY - 2), 14, 14);
    p.setBrush(QColor(48, 52, 64));
    p.drawRoundedRect(QRectF(6, 146, width - 12, s.AnnSrcY - 152), 10, 10);

    // LCD bezel and the unlit LCD (the live display covers it).
    const QRect lcd(s.lcdLeft, s.lcdTop, 262, 128);
    p.setBrush(QColor(16, 17, 22));
    p.drawRoundedRect(lcd.adjusted(-8, -4, 8, 8), 6, 6);
    p.fillRect(lcd, QColor(188, 198, 170));
    p.setPen(QColor(150, 155, 170));
    QFont small = p.font();
    small.setPixelSize(9);
    p.setFont(small);
    p.drawText(QRect(lcd.left(), lcd.bottom() + 6, lcd.width(), 12), Qt::AlignRight, QStringLiteral("NEBRA 800"));

    // The keys, each rectangle once, labelled by its first key line.
    QList<QRect> drawn;
    QFont label = p.font();
    label.setBold(true);
    for (const auto& k : s.keys) {
        const QRect r(k.X1, k.Y1, k.X2 - k.X1, k.Y2 - k.Y1);
        if (drawn.contains(r))
            continue;
        drawn.append(r);
        const QColor c = keyColour(k.Key);
        p.setPen(QPen(QColor(12, 12, 16), 1.5));
        p.setBrush(c);
        p.drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 5, 5);
        p.setPen(c.lightness() > 140 ? QColor(20, 20, 24) : QColor(240, 240, 240));
        const QString text = labelOf(k.Key);
        label.setPixelSize(text.size() > 3 ? 9 : 13);
        p.setFont(label);
        p.drawText(r, Qt::AlignCenter, text);
    }

    // Unlit annunciator places on the face, then the strip of lit glyphs.
    for (int i = 0; i < 6; ++i) {
        p.fillRect(s.annunciatorTarget(i), QColor(40, 43, 54));
        const QRect g = s.annunciatorGlyph(i);
        p.fillRect(g, QColor(188, 198, 170));
        p.setPen(QColor(10, 10, 10));
        label.setPixelSize(10);
        p.setFont(label);
        p.drawText(g, Qt::AlignCenter, QString::fromUtf8(kAnnunciators[i]));
    }
    p.end();
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!face.save(out, out.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive) ? "BMP" : nullptr)) {
        std::fprintf(stderr, "quill_makeface: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
