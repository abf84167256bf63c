/*
 * Turns the entries of a symbol list into sorted names and opens such a list in an editor, matched
 * against the word before the caret.
 */
#include "CompletionProposal.h"

#include "EditorControl.h"
#include "lrworking.h"

#include <algorithm>

QStringList BuildCompletionList(const TSymbolList& list)
{
    QStringList names;
    names.reserve(list.Count());
    for (const TEntry* entry : list) {
        QByteArray name = entry->Name;
        if (name.startsWith('^') || name.startsWith('`'))
            name.remove(0, 1);
        names.append(QString::fromLatin1(name));
    }
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

bool TCompletionProposal::Execute(TEditorControl& editor) const
{
    if (ItemList.isEmpty())
        return true;
    // The editor's own delimiters are replaced only while the word is read; its other word methods
    // use the same set, so it is put back.
    const QString savedChars = editor.endOfTokenChars();
    editor.setEndOfTokenChars(EndOfTokenChr);
    const QString word = editor.wordBeforeCaret();
    editor.setEndOfTokenChars(savedChars);
    editor.showCompletionList(ItemList, static_cast<int>(word.size()), NbLinesInWindow, ClSelect);
    return true;
}
