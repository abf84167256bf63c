/*
 * Prints editor text on pages framed by a title line and a numbered, dated footer. The constructor
 * sets up the page once; PrintSource picks the lines and hands them to printRange, which calls
 * formatPage for each page to draw the frame and shrink the text area.
 */
#include "SourcePrinter.h"

#include "EditorControl.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>

TSourcePrinter::TSourcePrinter(const QString& title) : title_(title)
{
    setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    setCopyCount(1);
    setDocName(title);
}

QString TSourcePrinter::HeaderText() const
{
    return QStringLiteral("Title: ") + title_;
}

QString TSourcePrinter::FooterText(int pageNumber)
{
    return QStringLiteral("Page Number: ") + QString::number(pageNumber) + QStringLiteral(" Printing Date/Time: ") +
           QDateTime::currentDateTime().toString(Qt::TextDate);
}

void TSourcePrinter::formatPage(QPainter& painter, bool drawing, QRect& area, int pageNumber)
{
    const QFontMetrics metrics(painter.font());
    const int lineHeight = metrics.height();
    // The area shrinks below even when nothing is drawn, so a page that is only measured holds as
    // many lines as a printed one.
    if (drawing) {
        painter.drawText(area.left(), area.top() + metrics.ascent(), HeaderText());
        painter.drawText(area.left(), area.bottom() - metrics.descent(), FooterText(pageNumber));
    }
    // The header and an empty line above the text; an empty line and the footer below.
    area.setTop(area.top() + 2 * lineHeight);
    area.setBottom(area.bottom() - 2 * lineHeight);
}

bool TSourcePrinter::PrintSource(TEditorControl& editor)
{
    if (!editor.hasSelectedText())
        return printRange(&editor) > 0;
    int fromLine = 0;
    int fromIndex = 0;
    int toLine = 0;
    int toIndex = 0;
    editor.getSelection(&fromLine, &fromIndex, &toLine, &toIndex);
    // Only the line numbers are passed on, so a partly selected line prints whole.
    return printRange(&editor, fromLine, toLine) > 0;
}
