#pragma once
// Calculator text is Latin-1, the calculator's character set. A field whose
// text ends in a calculator file or is sent to the calculator takes no
// character outside it: what is typed, pasted, dropped or given by an input
// method with such a character is not entered at all (the field keeps what it
// had), rather than kept on screen and turned into "?" when the text is
// written. Every refusal names the characters, in the source editor's words.
//
// One rule for every kind of field: a line edit or an editable combo box gets
// a TLatin1Validator, a multi-line field is a TLatin1TextEdit, and the editor
// control (TEditorControl) refuses such text itself. GuardLatin1 fits the rule
// to a field and routes its refusals to where the window shows them.

#include <QPlainTextEdit>
#include <QString>
#include <QValidator>
#include <functional>

class QComboBox;
class QLineEdit;
class QMimeData;
class TEditorControl;

// The characters of text outside Latin-1, each once, in the order they come.
QString CharactersOutsideLatin1(const QString& text);
// What the program says when text with those characters was not entered.
QString NotEnteredMessage(const QString& characters);

// A line's validator: a text with a character outside Latin-1 is invalid, so a
// line edit (or a combo box's line) keeps the text it had.
class TLatin1Validator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;

signals:
    void refusedCharacters(const QString& characters) const;
};

// A multi-line plain-text field that takes Latin-1 text only.
class TLatin1TextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

signals:
    void refusedCharacters(const QString& characters);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    // Paste (from the keys, the menu or the selection) and drop come here.
    void insertFromMimeData(const QMimeData* source) override;

private:
    bool accepts(const QString& text);
};

// Where a field's refusals are told: the message of NotEnteredMessage. Without
// one the field itself says it, in a tip at its caret.
using Latin1Note = std::function<void(const QString& message)>;

// Fits the Latin-1 rule to a field and routes its refusals to say.
void GuardLatin1(QLineEdit* field, Latin1Note say = {});
// For an editable combo box: its line takes the rule.
void GuardLatin1(QComboBox* field, Latin1Note say = {});
void GuardLatin1(TLatin1TextEdit* field, Latin1Note say = {});
void GuardLatin1(TEditorControl* field, Latin1Note say = {});
