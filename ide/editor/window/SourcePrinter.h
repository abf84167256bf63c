#pragma once
// The printout of a source: the editor's text in the highlighter's colours,
// only the selection when there is one, margins of 20 on every side, the
// window caption as its title in a header "Title: <title>" followed by an
// empty line, and a footer of an empty line followed by "Page Number: <n>
// Printing Date/Time: <date and time>".

#include <Qsci/qsciprinter.h>

#include <QString>

class TEditorControl;

class TSourcePrinter : public QsciPrinter {
public:
    explicit TSourcePrinter(const QString& title);

    void formatPage(QPainter& painter, bool drawing, QRect& area, int pageNumber) override;
    // Prints the editor's selection, or its whole text; false when nothing was printed.
    bool PrintSource(TEditorControl& editor);

    QString Title() const { return title_; }
    // The header and footer lines of a page.
    QString HeaderText() const;
    static QString FooterText(int pageNumber);

private:
    QString title_;
};
