#include "EditorControl.h"

#include "EditorKeys.h"
#include "Latin1Entry.h"

#include <Qsci/qscicommandset.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QInputMethodEvent>
#include <QListWidget>
#include <QMimeData>
#include <QRegularExpression>

#include <algorithm>

TEditorControl::TEditorControl(QWidget* parent) : QsciScintilla(parent)
{
    setUtf8(false); // Latin-1: one character per byte
    setEolMode(QsciScintilla::EolUnix);
    setMarginWidth(1, 0);
    setWrapMode(QsciScintilla::WrapNone);
    // The horizontal scroll bar follows the longest line instead of a fixed width.
    SendScintilla(SCI_SETSCROLLWIDTH, 1);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1);
    for (const TableKey& beyond : ApplyEditorKeyRules(*standardCommands()))
        if (const QsciCommand* command = standardCommands()->find(beyond.command))
            keysBeyond_.push_back({beyond, command->key(), command->alternateKey()});
}

QByteArray TEditorControl::latin1Text() const
{
    // By length: a NUL byte is text like any other.
    const long length = SendScintilla(SCI_GETLENGTH);
    QByteArray bytes(length + 1, '\0');  // room for the terminator Scintilla adds
    SendScintilla(SCI_GETTEXT, static_cast<unsigned long>(length + 1), bytes.data());
    bytes.chop(1);
    return bytes;
}

void TEditorControl::setLatin1Text(const QByteArray& text)
{
    // Never through a C string: a NUL byte would end the text there.
    QByteArray bytes = text;
    if (oneLine_) {
        qsizetype end = bytes.size();
        for (const char lineBreak : {'\n', '\r'})
            if (const qsizetype at = bytes.indexOf(lineBreak); at >= 0)
                end = std::min(end, at);
        bytes.truncate(end);
    }
    const bool readOnly = isReadOnly();
    setReadOnly(false);
    // A load is no edit: nothing of it goes to the undo history, which is
    // emptied afterwards (a whole file there would be one more copy of it).
    const bool collectingUndo = SendScintilla(SCI_GETUNDOCOLLECTION) != 0;
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_CLEARALL);
    SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.constData());
    SendScintilla(SCI_SETUNDOCOLLECTION, collectingUndo ? 1UL : 0UL);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    setReadOnly(readOnly);
}

void TEditorControl::removeMarker(int marker)
{
    // markerDeleteAll visits every line of the text; most texts hold few marks.
    const unsigned mask = 1u << marker;
    for (int line = markerFindNext(0, mask); line >= 0; line = markerFindNext(line + 1, mask))
        markerDelete(line, marker);
}

bool TEditorControl::acceptsText(const QString& text) const
{
    const QString refused = CharactersOutsideLatin1(text);
    if (refused.isEmpty())
        return true;
    emit const_cast<TEditorControl*>(this)->refusedCharacters(refused);
    return false;
}

QByteArray TEditorControl::fromMimeData(const QMimeData* source, bool& rectangular) const
{
    // Paste and drop: Scintilla would store "?" for every character outside Latin-1.
    if (source && source->hasText() && !acceptsText(source->text()))
        return {};
    return QsciScintilla::fromMimeData(source, rectangular);
}

void TEditorControl::inputMethodEvent(QInputMethodEvent* event)
{
    if (!acceptsText(event->commitString())) {
        event->accept();
        return;
    }
    QsciScintilla::inputMethodEvent(event);
}

void TEditorControl::setEditorFont(const QFont& font)
{
    setFont(font);
    SendScintilla(SCI_STYLESETFONT, STYLE_DEFAULT, font.family().toLatin1().constData());
    if (font.pixelSize() > 0)
        SendScintilla(SCI_STYLESETSIZEFRACTIONAL, STYLE_DEFAULT,
                      static_cast<long>(font.pixelSize() * 72.0 / logicalDpiY() * 100));
    else
        SendScintilla(SCI_STYLESETSIZEFRACTIONAL, STYLE_DEFAULT,
                      static_cast<long>(font.pointSizeF() * 100));
    SendScintilla(SCI_STYLECLEARALL);
    updateGeometry();
}

void TEditorControl::setGutterVisible(bool visible)
{
    for (int margin = 0; margin < 3; ++margin)
        setMarginWidth(margin, 0);
    if (visible)
        setMarginWidth(0, QStringLiteral("00000"));
    setMarginsBackgroundColor(palette().color(QPalette::Window));
}

void TEditorControl::setScrollBarsVisible(bool visible)
{
    SendScintilla(SCI_SETHSCROLLBAR, visible ? 1 : 0);
    SendScintilla(SCI_SETVSCROLLBAR, visible ? 1 : 0);
}

void TEditorControl::setWantTabs(bool want)
{
    wantTabs_ = want;
}

bool TEditorControl::focusNextPrevChild(bool next)
{
    // Scintilla keeps Tab for itself; a field that wants no tabs passes it on.
    return wantTabs_ ? QsciScintilla::focusNextPrevChild(next) : QWidget::focusNextPrevChild(next);
}

void TEditorControl::setOneLineMode(bool oneLine)
{
    oneLine_ = oneLine;
    if (oneLine) {
        setGutterVisible(false);
        setScrollBarsVisible(false);
        setWantTabs(false);
        dropLineBreaks();
        // Scintilla forbids changing the text while it reports a change: trim afterwards.
        connect(this, &QsciScintilla::textChanged, this, &TEditorControl::dropLineBreaks,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    }
    updateGeometry();
}

QString TEditorControl::firstLine(const QString& text)
{
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    return end < 0 ? text : text.left(end);
}

void TEditorControl::setText(const QString& text)
{
    QsciScintilla::setText(oneLine_ ? firstLine(text) : text);
}

void TEditorControl::dropLineBreaks()
{
    // A pasted or dropped text keeps only its first line.
    if (!oneLine_ || lines() <= 1)
        return;
    const QString first = firstLine(text());
    setText(first);
    setCursorPosition(0, static_cast<int>(first.length()));
}

QSize TEditorControl::sizeHint() const
{
    if (!oneLine_)
        return QsciScintilla::sizeHint();
    const int height = fontMetrics().height() + 2 * frameWidth() + 4;
    return {QsciScintilla::sizeHint().width(), height};
}

QSize TEditorControl::minimumSizeHint() const
{
    if (!oneLine_)
        return QsciScintilla::minimumSizeHint();
    return {40, sizeHint().height()};
}

int TEditorControl::wordStartBeforeCaret() const
{
    int line = 0;
    int index = 0;
    getCursorPosition(&line, &index);
    const QString lineText = text(line);
    int start = qMin(index, static_cast<int>(lineText.size()));
    while (start > 0) {
        const QChar c = lineText.at(start - 1);
        if (c.unicode() <= 32 || endOfTokenChars_.contains(c))
            break;
        --start;
    }
    return start;
}

QString TEditorControl::wordBeforeCaret() const
{
    int line = 0;
    int index = 0;
    getCursorPosition(&line, &index);
    const int start = wordStartBeforeCaret();
    return text(line).mid(start, index - start);
}

void TEditorControl::replaceWordBeforeCaret(const QString& replacement)
{
    int line = 0;
    int index = 0;
    getCursorPosition(&line, &index);
    setSelection(line, wordStartBeforeCaret(), line, index);
    replaceSelectedText(replacement);
}

void TEditorControl::expandAtCaret(const QString& templateText)
{
    // A one-line field takes the template's first line only.
    QString text = oneLine_ ? firstLine(templateText) : templateText;
    const qsizetype caretMark = text.indexOf(QLatin1Char('|'));
    if (caretMark >= 0)
        text.remove(caretMark, 1);
    int line = 0;
    int index = 0;
    getCursorPosition(&line, &index);
    const int start = wordStartBeforeCaret();
    setSelection(line, start, line, index);
    const long startPosition = positionFromLineIndex(line, start);
    replaceSelectedText(text);
    if (caretMark >= 0) {
        // Positions count bytes; Latin-1 text has one byte per character.
        int caretLine = 0;
        int caretIndex = 0;
        lineIndexFromPosition(static_cast<int>(startPosition + caretMark), &caretLine, &caretIndex);
        setCursorPosition(caretLine, caretIndex);
    }
}

void TEditorControl::showCompletionList(const QStringList& items, int lengthEntered,
                                        int visibleLines, const QColor& selectionColour)
{
    // Names hold no line breaks, and no control characters stand in them.
    SendScintilla(SCI_AUTOCSETSEPARATOR, static_cast<unsigned long>('\n'));
    SendScintilla(SCI_AUTOCSETTYPESEPARATOR, static_cast<unsigned long>(1));
    SendScintilla(SCI_AUTOCSETIGNORECASE, 1UL);
    SendScintilla(SCI_AUTOCSETCASEINSENSITIVEBEHAVIOUR, static_cast<unsigned long>(SC_CASEINSENSITIVEBEHAVIOUR_IGNORECASE));
    SendScintilla(SCI_AUTOCSETORDER, static_cast<unsigned long>(SC_ORDER_CUSTOM));
    SendScintilla(SCI_AUTOCSETMAXHEIGHT, static_cast<unsigned long>(visibleLines));
    SendScintilla(SCI_AUTOCSETAUTOHIDE, 0UL);
    SendScintilla(SCI_AUTOCSETCHOOSESINGLE, 0UL);
    SendScintilla(SCI_AUTOCSETDROPRESTOFWORD, 0UL);
    SendScintilla(SCI_AUTOCSETCANCELATSTART, 1UL);
    const QByteArray list = items.join(QLatin1Char('\n')).toLatin1();
    SendScintilla(SCI_AUTOCSHOW, static_cast<unsigned long>(lengthEntered), list.constData());
    // The list is a list widget of Scintilla's own; its selection takes the colour.
    QList<QListWidget*> lists = findChildren<QListWidget*>();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* popup = qobject_cast<QListWidget*>(top); popup && popup->parentWidget() == nullptr)
            lists.append(popup);
    for (QListWidget* popup : lists) {
        QPalette palette = popup->palette();
        palette.setColor(QPalette::Highlight, selectionColour);
        palette.setColor(QPalette::HighlightedText, Qt::black);
        popup->setPalette(palette);
    }
}

bool TEditorControl::completionListActive() const
{
    return const_cast<TEditorControl*>(this)->SendScintilla(SCI_AUTOCACTIVE) != 0;
}

bool TEditorControl::isWindowShortcut(const QKeyEvent& event) const
{
    // Typed characters always belong to the text.
    const auto mods = event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (mods == Qt::NoModifier && event.key() < Qt::Key_Escape)
        return false;
    const QKeySequence pressed(event.keyCombination());
    const QWidget* top = window();
    QList<QAction*> actions = top->actions();
    actions += top->findChildren<QAction*>();
    for (const QAction* action : actions)
        if (action->isEnabled() && action->isVisible() && action->shortcuts().contains(pressed) &&
            !IsBorrowedKey(*action, *top))
            return true;
    return false;
}

QsciCommand* TEditorControl::commandBeyondTheSet(const QKeyEvent& event) const
{
    if (keysBeyond_.empty())
        return nullptr;
    const QKeyCombination pressed = SameKeyForTheEditor(event.keyCombination());
    QsciCommandSet* commands = standardCommands();
    for (const KeyBeyond& beyond : keysBeyond_) {
        if (SameKeyForTheEditor(beyond.tableKey.key) != pressed)
            continue;
        // A key the user gave to a command of their own is theirs.
        if (commands->boundTo(pressed.toCombined()))
            return nullptr;
        QsciCommand* command = commands->find(beyond.tableKey.command);
        // The user's own keys for the command replace the table's.
        if (command && command->key() == beyond.commandKey && command->alternateKey() == beyond.commandAlternateKey)
            return command;
    }
    return nullptr;
}

bool TEditorControl::event(QEvent* event)
{
    // Scintilla claims every key it has a binding for; the window's menus come first.
    if (event->type() == QEvent::ShortcutOverride && !completionListActive() &&
        isWindowShortcut(*static_cast<QKeyEvent*>(event))) {
        event->ignore();
        return false;
    }
    // A table key the control acts on itself is the control's, as its own bindings are.
    if (event->type() == QEvent::ShortcutOverride && !isReadOnly()
        && commandBeyondTheSet(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QsciScintilla::event(event);
}

void TEditorControl::keyPressEvent(QKeyEvent* event)
{
    if (completionListActive()) {
        // Enter, Tab, Escape and the arrows belong to the open list.
        QsciScintilla::keyPressEvent(event);
        return;
    }
    if (onKeyDown && onKeyDown(event)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space && assist_) {
        const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        if (mods == Qt::ControlModifier && assist_->complete(*this)) {
            event->accept();
            return;
        }
        if (mods == Qt::ShiftModifier && assist_->expandTemplate(*this)) {
            event->accept();
            return;
        }
    }
    if (oneLine_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->ignore(); // never a line break; the window may use the key
        return;
    }
    if (!acceptsText(event->text())) {
        event->accept();
        return;
    }
    if (QsciCommand* command = isReadOnly() ? nullptr : commandBeyondTheSet(*event)) {
        command->execute();
        event->accept();
        return;
    }
    QsciScintilla::keyPressEvent(event);
}

void TEditorControl::attachAll(QObject* root, EditorAssist* assist)
{
    if (!root)
        return;
    if (auto* editor = qobject_cast<TEditorControl*>(root)) {
        editor->setAssist(assist);
        return; // what an editor owns is not visited
    }
    for (QObject* child : root->children())
        attachAll(child, assist);
}

void TEditorControl::attachAllWindows(EditorAssist* assist)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        attachAll(window, assist);
}
