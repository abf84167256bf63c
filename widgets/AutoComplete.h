#pragma once
// Templates: typed by name and expanded with Shift+Space in every editor.
//
// A template list is a text of lines. A line that does not begin with "="
// names a template; each following line that begins with "=" is one line of
// its text, without the "="; an empty line ends the template. A "|" in the
// text marks where the caret goes after the expansion.

#include <QString>
#include <QStringList>
#include <optional>

class TEditorControl;

// The built-in list: ten templates, 72 lines joined by CR LF.
QString DefaultTemplateList();

class TAutoComplete {
public:
    TAutoComplete();

    // The list as text (CR LF or LF line ends); setting it takes effect at once.
    QString AutoCompleteList() const { return list_; }
    void setAutoCompleteList(const QString& list) { list_ = list; }

    // The characters that end the name before the caret.
    QString EndOfTokenChr = QStringLiteral("()[].");

    // The text of the template named name (lines joined by LF), exact name
    // first, else the first named so without regard to case; none when absent.
    std::optional<QString> TemplateText(const QString& name) const;

    // Replaces the template name before the caret with its text; false (the
    // editor untouched) when no template has that name.
    bool Execute(TEditorControl& editor) const;

private:
    QString list_;
};
