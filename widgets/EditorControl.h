#pragma once
// The one editor control of the system: every editor in every window (source
// files, one-line fields, the full-page editor) is a TEditorControl.
//
// It carries Latin-1 text (calculator text is bytes), and can be switched to a
// one-line field (no line breaks, no scroll bars, no margins). Two hooks serve
// the windows and the shared typing aids:
//   - onKeyDown runs first for every key press; returning true consumes the key
//     (the windows' own key handlers);
//   - an EditorAssist, when attached, gets Ctrl+Space (symbol completion) and
//     Shift+Space (template expansion).
// The shortcuts of the window an editor sits in win over the editor's own key
// bindings (Ctrl+A, Ctrl+D, ... of the window's menus act from inside an editor).
// Of the editor's own bindings, those on a key the program uses and those that
// change the text on a key no text field of the desktop uses are removed
// (EditorKeys.h): Ctrl+D duplicates no line behind the user's back. Every key
// of the fixed table of editing keys acts, also one the control has no place
// for (redo on Ctrl+Y, Alt+Shift+Backspace and Ctrl+Shift+Z).
//
// The files are Latin-1 (the calculator's character set): a character outside
// it never enters the text (typed, pasted or dropped); the editor says so
// through refusedCharacters instead of storing a "?" in its place.

#include "EditorKeys.h"

#include <Qsci/qsciscintilla.h>

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QStringList>
#include <functional>
#include <vector>

class QInputMethodEvent;
class QMimeData;

class TEditorControl;

// The shared typing aids of the main window, attached to every editor of a
// window when the window is built (at start-up or at its first use).
class EditorAssist {
public:
    virtual ~EditorAssist() = default;
    // Ctrl+Space: offer completions for the word before the caret. False: key not used.
    virtual bool complete(TEditorControl& editor) = 0;
    // Shift+Space: expand the template named before the caret. False: key not used.
    virtual bool expandTemplate(TEditorControl& editor) = 0;
};

class TEditorControl : public QsciScintilla {
    Q_OBJECT
public:
    explicit TEditorControl(QWidget* parent = nullptr);

    // Text as Latin-1 bytes, the form the engine and the files use: every
    // byte, NUL included.
    QByteArray latin1Text() const;
    // Replaces the whole text; the replacement is no edit (nothing to undo).
    void setLatin1Text(const QByteArray& text);
    // Takes marker off every line that has it.
    void removeMarker(int marker);

    // In one-line mode only the first line of text is taken.
    void setText(const QString& text) override;

    void setEditorFont(const QFont& font);
    void setGutterVisible(bool visible);
    void setScrollBarsVisible(bool visible);
    // Tab key: inserted into the text, or (false) left to move the focus.
    void setWantTabs(bool want);
    bool wantTabs() const { return wantTabs_; }
    // A one-line field: Enter and line breaks never reach the text.
    void setOneLineMode(bool oneLine);
    bool oneLineMode() const { return oneLine_; }

    // The characters that end a token when the word before the caret is looked for.
    void setEndOfTokenChars(const QString& chars) { endOfTokenChars_ = chars; }
    QString endOfTokenChars() const { return endOfTokenChars_; }
    // The word that ends at the caret: everything back to a blank or an end-of-token character.
    QString wordBeforeCaret() const;
    // Replaces the word before the caret with text.
    void replaceWordBeforeCaret(const QString& text);
    // Replaces the word before the caret with a template's text (lines joined by
    // LF); the caret goes where the first "|" stood, which is removed, else after the text.
    void expandAtCaret(const QString& templateText);

    // Opens the completion list at the caret: items in their order, lengthEntered
    // characters before the caret already typed (matched without regard to case),
    // at most visibleLines rows, the chosen row in selectionColour. The chosen
    // item replaces what was typed.
    void showCompletionList(const QStringList& items, int lengthEntered, int visibleLines,
                            const QColor& selectionColour);
    bool completionListActive() const;

    void setAssist(EditorAssist* assist) { assist_ = assist; }
    EditorAssist* assist() const { return assist_; }

    std::function<bool(QKeyEvent*)> onKeyDown;

    // Attaches the assist to every TEditorControl that root owns, root included.
    static void attachAll(QObject* root, EditorAssist* assist);
    // The same for every top-level window of the application (the start-up's attaching step).
    static void attachAllWindows(EditorAssist* assist);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Text that was not entered because these characters are not Latin-1.
    void refusedCharacters(const QString& characters);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QByteArray fromMimeData(const QMimeData* source, bool& rectangular) const override;
    bool focusNextPrevChild(bool next) override;

private:
    // False (and refusedCharacters) when text holds a character outside Latin-1.
    bool acceptsText(const QString& text) const;
    bool isWindowShortcut(const QKeyEvent& event) const;
    // The command of a table key the command set has no place for, when the
    // key is pressed and its command still has the keys the table gave it.
    QsciCommand* commandBeyondTheSet(const QKeyEvent& event) const;
    int wordStartBeforeCaret() const;
    void dropLineBreaks();
    static QString firstLine(const QString& text);

    // The table's keys beyond the command set's two places, with the
    // command's keys when they were given.
    struct KeyBeyond {
        TableKey tableKey;
        int commandKey = 0;
        int commandAlternateKey = 0;
    };
    std::vector<KeyBeyond> keysBeyond_;
    EditorAssist* assist_ = nullptr;
    QString endOfTokenChars_ = QStringLiteral("()[].");
    bool wantTabs_ = true;
    bool oneLine_ = false;
};
