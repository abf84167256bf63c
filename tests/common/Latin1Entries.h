#pragma once
// The ways a user puts text into a field (typed, pasted, from an input method),
// for the fields that must refuse characters outside Latin-1; and a field's
// text, whatever kind of field it is.

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <functional>
#include <vector>

namespace latin1entries {

// Typographic quotes, a dash and the euro sign amid Latin-1 text.
inline QString mixedText()
{
    return QString::fromUtf8("\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x94 5\xE2\x82\xAC");
}
// The characters of mixedText outside Latin-1, in their order.
inline QString outsideCharacters()
{
    return QString::fromUtf8("\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x94\xE2\x82\xAC");
}
inline QString refusalMessage(const QString& characters = outsideCharacters())
{
    return QStringLiteral("Not entered: ") + characters
        + QStringLiteral(" is not in the calculator's character set (Latin-1)");
}

// The widget that takes the keys of a field.
inline QWidget* keyTarget(QWidget* field)
{
    if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->lineEdit())
        return combo->lineEdit();
    return field;
}

inline QString fieldText(QWidget* field)
{
    if (auto* line = qobject_cast<QLineEdit*>(field))
        return line->text();
    if (auto* combo = qobject_cast<QComboBox*>(field))
        return combo->currentText();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(field))
        return memo->toPlainText();
    if (auto* editor = qobject_cast<QsciScintilla*>(field))
        return editor->text();
    return QStringLiteral("<not a text field>");
}

inline void paste(QWidget* field)
{
    if (auto* line = qobject_cast<QLineEdit*>(keyTarget(field)))
        line->paste();
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(field))
        memo->paste();
    else if (auto* editor = qobject_cast<QsciScintilla*>(field))
        editor->paste();
}

struct Way {
    const char* how;
    std::function<void(QWidget*)> enter;
    QString says; // the refusal the field tells last
};

// Each way enters the characters outside Latin-1 (typed one by one, they are
// all a key can bring) or the mixed text.
inline std::vector<Way> ways()
{
    return {
        {"typed", [](QWidget* field) {
             for (const QChar c : outsideCharacters()) {
                 QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                 QApplication::sendEvent(keyTarget(field), &press);
             }
         }, refusalMessage(outsideCharacters().right(1))},
        {"pasted", [](QWidget* field) {
             QApplication::clipboard()->setText(mixedText());
             paste(field);
         }, refusalMessage()},
        {"input method", [](QWidget* field) {
             QInputMethodEvent input;
             input.setCommitString(mixedText());
             QApplication::sendEvent(keyTarget(field), &input);
         }, refusalMessage()},
    };
}

} // namespace latin1entries
