/*
 * Compares two register blocks into text lines and shows such lines in a small window.
 * CpuCompareLines does the comparing and knows nothing of the window; the caller clears the
 * TTextView and then adds the lines one by one.
 */
#include "CpuCompare.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

TTextView* TextView = nullptr;

namespace {

// Upper-case hex, at least 5 digits.
QString hex5(uint32_t value)
{
    return QString::number(value, 16).toUpper().rightJustified(5, QLatin1Char('0'));
}

// Pads to all 16 digits of a 64-bit register, so old and new values line up in the fixed-width
// font.
QString hex16(uint64_t value)
{
    return QString::number(value, 16).toUpper().rightJustified(16, QLatin1Char('0'));
}

} // namespace

QStringList CpuCompareLines(const TCpuRegisterBlock& snapshot, const TCpuRegisterBlock& current)
{
    QStringList lines;
    // Equal values add no line. With old 0x1A2B and new 0x1A2C the line is the label, 01A2B, a
    // blank and 01A2C.
    auto compare32 = [&](const char* label, uint32_t old, uint32_t now) {
        if (old != now)
            lines << QString::fromLatin1(label) + hex5(old) + QLatin1Char(' ') + hex5(now);
    };
    auto compare64 = [&](const char* label, uint64_t old, uint64_t now) {
        if (old != now)
            lines << QString::fromLatin1(label) + hex16(old) + QLatin1Char(' ') + hex16(now);
    };
    compare32("RomV1    ", snapshot.V1, current.V1);
    compare32("RomV2    ", snapshot.V2, current.V2);
    compare32("d0       ", snapshot.D0, current.D0);
    compare32("d1       ", snapshot.D1, current.D1);
    compare32("pc       ", snapshot.PC, current.PC);
    compare64("A        ", snapshot.A, current.A);
    compare64("B        ", snapshot.B, current.B);
    compare64("C        ", snapshot.C, current.C);
    compare64("D        ", snapshot.D, current.D);
    compare64("R0       ", snapshot.R0, current.R0);
    compare64("R1       ", snapshot.R1, current.R1);
    compare64("R2       ", snapshot.R2, current.R2);
    compare64("R3       ", snapshot.R3, current.R3);
    compare64("R4       ", snapshot.R4, current.R4);
    compare32("P        ", snapshot.P, current.P);
    // The label's temporary byte array lives until the call ends, and compare32 copies it into a
    // QString before that.
    for (int i = 0; i < 8; ++i)
        compare32(QStringLiteral("rstk[%1]  ").arg(i).toLatin1().constData(), snapshot.RSTK[i], current.RSTK[i]);
    // Added even when no register differs. The signed cast makes a count that went back show as
    // negative: 1200 now against 1500 in the snapshot gives -300.
    lines << QStringLiteral("Ticks ") + QString::number(static_cast<int64_t>(current.Cycles - snapshot.Cycles));
    return lines;
}

// Qt::Window keeps this a window of its own even when it is given a parent.
TTextView::TTextView(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TextView"));
    setWindowTitle(QStringLiteral("Cpu Diff"));
    setGeometry(272, 301, 266, 223);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPixelSize(11);
    Memo1->setFont(courier);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
}

void TTextView::AddLine(const QString& line)
{
    Memo1->appendPlainText(line);
}

void TTextView::Clear()
{
    Memo1->clear();
}

QString TTextView::Text() const
{
    return Memo1->toPlainText();
}
