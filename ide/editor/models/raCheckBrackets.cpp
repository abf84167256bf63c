/*
 * Jumps from a bracket to its partner by counting nesting depth over the text's bytes. Execute
 * hands the attached editor to FindBracket, which reads text and selection from Scintilla, lets
 * MatchBracket compute the new selection and applies it. When MatchBracket returns nothing,
 * selection and scroll position stay as they were.
 */
#include "raCheckBrackets.h"

#include "EditorControl.h"

namespace {

bool isBracketChar(char c)
{
    switch (c) {
    case '(': case ')': case ':': case ';': case '[': case ']': case '{': case '}':
        return true;
    default:
        return false;
    }
}

// pos must not exceed text.size(), or substr throws. Near the end substr returns fewer characters,
// so a lone ':' as last byte does not match "::".
bool startsWith(std::string_view text, long pos, std::string_view token)
{
    return text.substr(static_cast<size_t>(pos), token.size()) == token;
}

} // namespace

std::optional<TBracketSelection> MatchBracket(std::string_view text, const TBracketSelection& selection)
{
    const long length = static_cast<long>(text.size());
    const long selStart = std::min(selection.start, selection.end);
    const long selEnd = std::max(selection.start, selection.end);
    long pos = -1;
    // A selected character is taken whichever end holds the caret. Partners are selected this way,
    // so a second call searches back from the one just found.
    if (selEnd - selStart == 1 && selStart >= 0 && selEnd <= length) {
        pos = selStart;
    } else if (selEnd == selStart) {
        const long caret = selection.caret;
        if (caret >= 0 && caret < length && isBracketChar(text[static_cast<size_t>(caret)]))
            pos = caret;
        else if (caret > 0 && caret <= length && isBracketChar(text[static_cast<size_t>(caret - 1)]))
            pos = caret - 1;
    }
    if (pos < 0)
        return std::nullopt;

    std::string_view open;
    char close = 0;
    bool forward = true;
    switch (text[static_cast<size_t>(pos)]) {
    case '(': open = "("; close = ')'; break;
    case '[': open = "["; close = ']'; break;
    case '{': open = "{"; close = '}'; break;
    case ':': open = "::"; close = ';'; break;
    case ')': open = "("; close = ')'; forward = false; break;
    case ']': open = "["; close = ']'; forward = false; break;
    case '}': open = "{"; close = '}'; forward = false; break;
    case ';': open = "::"; close = ';'; forward = false; break;
    default: return std::nullopt;
    }

    // The starting bracket is depth 1. In "(a(b)c)" from 0, the "(" at 2 makes it 2, the ")" at 4
    // makes it 1 and the ")" at 6 makes it 0, so 6 to 7 is selected.
    int depth = 1;
    if (forward) {
        for (long i = pos + 1; i < length; ++i) {
            if (startsWith(text, i, open))
                ++depth;
            else if (text[static_cast<size_t>(i)] == close && --depth == 0)
                return TBracketSelection{i, i + 1, i + 1};
        }
        return TBracketSelection{length, length, length};
    }
    for (long i = pos - 1; i >= 0; --i) {
        if (text[static_cast<size_t>(i)] == close)
            ++depth;
        else if (startsWith(text, i, open) && --depth == 0)
            return TBracketSelection{i, i + 1, i};
    }
    return TBracketSelection{0, std::min(1L, length), 0};
}

void FindBracket(TEditorControl& editor)
{
    const long length = editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    // This points into Scintilla's own buffer and is valid only until the document changes, so it
    // is used at once and not kept.
    const auto* bytes = reinterpret_cast<const char*>(editor.SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    const TBracketSelection current{editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART),
                                    editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND),
                                    editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)};
    const auto match = MatchBracket(std::string_view(bytes, static_cast<size_t>(length)), current);
    if (!match)
        return;
    const long anchor = match->caret == match->start ? match->end : match->start;
    editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(anchor), match->caret);
    editor.SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
}

void TraCheckBrackets::Execute()
{
    if (Memo)
        FindBracket(*Memo);
}
