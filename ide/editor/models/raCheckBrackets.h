#pragma once
// TraCheckBrackets: Alt+B, the partner of the bracket at the caret. Besides
// ( ) [ ] { } it pairs KAL's "::" (a program's start) with ";" (its end).
// Matching is purely textual: brackets in comments and strings count too.

#include <QObject>
#include <QPointer>
#include <optional>
#include <string_view>

class TEditorControl;

// A selection over the text's bytes: [start, end), the caret at one of its ends.
struct TBracketSelection {
    long start = 0;
    long end = 0;
    long caret = 0;
    bool operator==(const TBracketSelection&) const = default;
};

// The selection after a match, or none when nothing happens: a selection
// longer than one character, or no bracket at or just left of the caret.
// A partner found forward is selected with the caret after it, one found
// backward with the caret before it; a missing partner puts the caret at
// the end of the text (forward) or selects the first character (backward).
std::optional<TBracketSelection> MatchBracket(std::string_view text, const TBracketSelection& selection);

class TraCheckBrackets : public QObject {
    Q_OBJECT
public:
    explicit TraCheckBrackets(QObject* parent = nullptr) : QObject(parent) {}

    // The editor it works on; not owned, forgotten when the editor goes.
    QPointer<TEditorControl> Memo;

    // Selects the partner of the bracket at Memo's caret.
    void Execute();
};

// The same on any editor.
void FindBracket(TEditorControl& editor);
