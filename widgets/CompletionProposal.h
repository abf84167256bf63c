#pragma once
// Symbol completion: Ctrl+Space in any editor offers the names of the loaded
// symbol tables in a small list at the caret; typing narrows it, Enter or Tab
// puts the chosen name in place of the word before the caret.

#include <QColor>
#include <QString>
#include <QStringList>

class TEditorControl;
class TSymbolList;

// The names of list, in its order, for completion: a leading "^" or "`" is
// dropped; sorted without regard to case, equal names kept as separate items.
QStringList BuildCompletionList(const TSymbolList& list);

class TCompletionProposal {
public:
    // The names offered, sorted without regard to case.
    QStringList ItemList;
    int NbLinesInWindow = 6;
    QColor ClSelect = QColor(0, 255, 255); // aqua
    QString EndOfTokenChr = QStringLiteral("()[].");

    // Opens the list at the caret, on the item that begins with the word
    // before the caret. True: the key is taken (also when there is nothing to offer).
    bool Execute(TEditorControl& editor) const;
};
