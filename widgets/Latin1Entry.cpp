/*
 * Keeps characters above 0xFF out of input fields. CharactersOutsideLatin1 is the one test behind
 * both the validator and the text edit; a failed test emits refusedCharacters, which GuardLatin1
 * connects to the window's note or to a tip at the field.
 */
#include "Latin1Entry.h"

#include "EditorControl.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QToolTip>

// For "a€é€" the result is "€": é is 0xE9 and passes, € is 0x20AC and is taken once.
QString CharactersOutsideLatin1(const QString& text)
{
    QString outside;
    for (const QChar c : text)
        if (c.unicode() > 0xFF && !outside.contains(c))
            outside += c;
    return outside;
}

QString NotEnteredMessage(const QString& characters)
{
    return QStringLiteral("Not entered: ") + characters
        + QStringLiteral(" is not in the calculator's character set (Latin-1)");
}

// The whole line is tested, so one bad character refuses a whole paste. Intermediate instead of
// Invalid would let the line edit keep the text.
QValidator::State TLatin1Validator::validate(QString& input, int&) const
{
    const QString outside = CharactersOutsideLatin1(input);
    if (outside.isEmpty())
        return Acceptable;
    emit refusedCharacters(outside);
    return Invalid;
}

bool TLatin1TextEdit::accepts(const QString& text)
{
    const QString outside = CharactersOutsideLatin1(text);
    if (outside.isEmpty())
        return true;
    emit refusedCharacters(outside);
    return false;
}

// Arrow keys carry empty text and shortcuts carry control characters, so both pass the test. A
// refused event is accepted to keep it from going on to the parent widget.
void TLatin1TextEdit::keyPressEvent(QKeyEvent* event)
{
    if (!accepts(event->text())) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Only the committed string is tested; text still being composed passes.
void TLatin1TextEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (!accepts(event->commitString())) {
        event->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void TLatin1TextEdit::insertFromMimeData(const QMimeData* source)
{
    if (source && source->hasText() && !accepts(source->text()))
        return;
    QPlainTextEdit::insertFromMimeData(source);
}

namespace {

// The tip a field shows when no window tells its refusals: under its caret.
Latin1Note tipAt(QWidget* field)
{
    // The QPointer turns null when the field is deleted, so a note that outlives it does nothing.
    return [field = QPointer<QWidget>(field)](const QString& message) {
        if (!field)
            return;
        QRect caret = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        if (!caret.isValid())
            caret = QRect(0, 0, 1, field->height());
        QToolTip::showText(field->mapToGlobal(caret.bottomLeft()), message, field);
    };
}

template <class Sender, class Signal>
void routeRefusals(Sender* sender, Signal signal, QWidget* field, Latin1Note say)
{
    if (!say)
        say = tipAt(field);
    // The field is the connection's context, so the connection ends with the field even when the
    // sender is another object.
    QObject::connect(sender, signal, field, [say](const QString& characters) { say(NotEnteredMessage(characters)); });
}

// Line edits and editable combo boxes refuse through a validator.
template <class Field>
void guardByValidator(Field* field, Latin1Note say)
{
    // setValidator takes no ownership; the field as parent deletes the validator.
    auto* validator = new TLatin1Validator(field);
    field->setValidator(validator);
    routeRefusals(validator, &TLatin1Validator::refusedCharacters, field, std::move(say));
}

} // namespace

void GuardLatin1(QLineEdit* field, Latin1Note say)
{
    guardByValidator(field, std::move(say));
}

void GuardLatin1(QComboBox* field, Latin1Note say)
{
    guardByValidator(field, std::move(say));
}

void GuardLatin1(TLatin1TextEdit* field, Latin1Note say)
{
    routeRefusals(field, &TLatin1TextEdit::refusedCharacters, field, std::move(say));
}

void GuardLatin1(TEditorControl* field, Latin1Note say)
{
    routeRefusals(field, &TEditorControl::refusedCharacters, field, std::move(say));
}
