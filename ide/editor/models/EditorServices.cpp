#include "EditorServices.h"

#include "EditorControl.h"
#include "EditorOptions.h"
#include "kxVXLexer.h"
#include "kxVXSyn.h"
#include "raCheckBrackets.h"

#include <QKeyEvent>

namespace {

EditorAssist* sharedAssist = nullptr;
TAutoComplete* sharedTemplates = nullptr;

// The digit a bookmark key names: Ctrl+digit, or Ctrl+Shift+digit, which
// arrives as the digit's shifted character; -1 for any other key.
int bookmarkDigit(const QKeyEvent& key)
{
    if (key.key() >= Qt::Key_0 && key.key() <= Qt::Key_9)
        return key.key() - Qt::Key_0;
    static const QString shifted = QStringLiteral(")!@#$%^&*(");
    const qsizetype index = key.key() < 0x80 ? shifted.indexOf(QChar(key.key())) : -1;
    if (index >= 0)
        return static_cast<int>(index);
    // The key's own digit on layouts that shift it elsewhere.
    const quint32 native = key.nativeVirtualKey();
    return native >= '0' && native <= '9' ? static_cast<int>(native - '0') : -1;
}

// Ctrl+Shift+digit sets the bookmark on the caret line, moves it there, or
// clears it when it is there already; Ctrl+digit goes to its line.
bool bookmarkKey(TEditorControl& editor, const QKeyEvent& key, Qt::KeyboardModifiers mods)
{
    if (!TEditorOptions::instance().settings().marks)
        return false;
    if (mods != Qt::ControlModifier && mods != (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    const int digit = bookmarkDigit(key);
    if (digit < 0)
        return false;
    const int marker = BookmarkMarker(digit);
    const long markedLine = editor.SendScintilla(QsciScintillaBase::SCI_MARKERNEXT, 0UL, 1L << marker);
    int line = 0;
    int index = 0;
    editor.getCursorPosition(&line, &index);
    if (mods == Qt::ControlModifier) {
        if (markedLine >= 0) {
            editor.setCursorPosition(static_cast<int>(markedLine), 0);
            editor.ensureLineVisible(static_cast<int>(markedLine));
        }
        return true;
    }
    editor.SendScintilla(QsciScintillaBase::SCI_MARKERDELETEALL, static_cast<unsigned long>(marker));
    if (markedLine != line)
        editor.SendScintilla(QsciScintillaBase::SCI_MARKERADD, static_cast<unsigned long>(line), static_cast<long>(marker));
    return true;
}

// Alt+B, the bookmark keys and the focus-bound parts of the options, for one editor.
class EditorKeys : public QObject {
public:
    explicit EditorKeys(TEditorControl& editor) : QObject(&editor), editor_(editor) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &editor_)
            return false;
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // Alt+B belongs to the bracket matcher even where a window's menu item has it.
            auto* key = static_cast<QKeyEvent*>(event);
            const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
            if (key->key() == Qt::Key_B && mods == Qt::AltModifier) {
                event->accept();
                return true;
            }
            return false;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
            if (key->key() == Qt::Key_B && mods == Qt::AltModifier) {
                FindBracket(editor_);
                return true;
            }
            return bookmarkKey(editor_, *key, mods);
        }
        case QEvent::FocusOut:
            if (TEditorOptions::instance().settings().hideSelection)
                editor_.SendScintilla(QsciScintillaBase::SCI_HIDESELECTION, 1UL);
            return false;
        case QEvent::FocusIn:
            editor_.SendScintilla(QsciScintillaBase::SCI_HIDESELECTION, 0UL);
            return false;
        default:
            return false;
        }
    }

private:
    TEditorControl& editor_;
};

} // namespace

void ShareTypingAids(EditorAssist* assist, TAutoComplete* templates)
{
    sharedAssist = assist;
    sharedTemplates = templates;
}

TAutoComplete* SharedTemplates()
{
    return sharedTemplates;
}

int BookmarkMarker(int digit)
{
    return 15 + digit;
}

TkxVXLexer* EditorLexer(TEditorControl& editor)
{
    return qobject_cast<TkxVXLexer*>(editor.lexer());
}

void InstallEditorServices(TEditorControl& editor)
{
    if (EditorLexer(editor))
        return; // installed already
    auto* lexer = new TkxVXLexer(kxVXSyn1(), &editor);
    editor.setLexer(lexer);
    TEditorOptions& options = TEditorOptions::instance();
    options.attach(editor);
    QObject::connect(&options, &TEditorOptions::highlighterAttributesChanged, lexer, [lexer](bool wordsChanged) {
        lexer->refreshStyles();
        if (wordsChanged)
            lexer->rescan();
    });
    editor.installEventFilter(new EditorKeys(editor));
    // Editors made after the start-up's attaching step still get completion and templates.
    if (!editor.assist() && sharedAssist)
        editor.setAssist(sharedAssist);
}
