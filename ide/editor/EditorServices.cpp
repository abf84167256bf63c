/*
 * Gives an editor its syntax lexer, its share of the common options and an event filter for keys
 * and focus. InstallEditorServices is the entry point, and the lexer it sets doubles as the mark
 * that the editor is done. Later highlighter changes reach the lexer through a signal of the
 * shared options.
 */
#include "EditorServices.h"

#include "EditorControl.h"
#include "EditorOptions.h"
#include "kxVXLexer.h"
#include "kxVXSyn.h"
#include "mainform.h"
#include "raCheckBrackets.h"

#include <QKeyEvent>

namespace {

// Alt+B and the focus-bound parts of the options, for one editor.
class EditorKeys : public QObject {
public:
    explicit EditorKeys(TEditorControl& editor) : QObject(&editor), editor_(editor) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &editor_)
            return false;
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // The mask drops other modifier bits such as the keypad's, so the comparison below
            // means Alt and none of the other three.
            const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
            if (key->key() == Qt::Key_B && mods == Qt::AltModifier) {
                FindBracket(editor_);
                return true;
            }
            return false;
        }
        case QEvent::FocusOut:
            if (TEditorOptions::instance().settings().hideSelection)
                editor_.SendScintilla(QsciScintillaBase::SCI_HIDESELECTION, 1UL);
            return false;
        // Shown again whatever the option says, so switching it off while the focus is away leaves
        // no hidden selection.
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

TkxVXLexer* EditorLexer(TEditorControl& editor)
{
    return qobject_cast<TkxVXLexer*>(editor.lexer());
}

void InstallEditorServices(TEditorControl& editor)
{
    if (EditorLexer(editor))
        return; // installed already
    auto* lexer = new TkxVXLexer(kxVXSyn1(), &editor);
    // Set before attach(), whose apply() looks the lexer up to give it font and paper.
    editor.setLexer(lexer);
    TEditorOptions& options = TEditorOptions::instance();
    options.attach(editor);
    // With the lexer as context object the connection ends when the lexer is destroyed.
    QObject::connect(&options, &TEditorOptions::highlighterAttributesChanged, lexer, [lexer](bool wordsChanged) {
        lexer->refreshStyles();
        if (wordsChanged)
            lexer->rescan();
    });
    // The filter is a child of the editor and is deleted with it.
    editor.installEventFilter(new EditorKeys(editor));
    // Editors made after the start-up's attaching step still get completion and templates.
    if (!editor.assist() && FMainForm)
        editor.setAssist(FMainForm);
}
