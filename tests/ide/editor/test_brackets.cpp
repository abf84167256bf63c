// The bracket matcher as a pure function, and once on an editor control.

#include "raCheckBrackets.h"

#include "EditorControl.h"
#include "QtTestApp.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Texts are written with the selection or caret marked: "|" a caret, "<x>"
// one selected character (or more). The expected result is written the same way.
struct Marked {
    std::string text;
    // Offsets into text, in which the marks are no longer counted.
    TBracketSelection selection;
};

// Positions are taken from the length of the text kept so far, so marks do not shift them: "a |(b"
// gives a caret at 2. A selection written "<x>" gets its caret at the end; a "|" beside it is not
// combined with it.
Marked parse(const std::string& marked)
{
    Marked m;
    long start = -1;
    for (char c : marked) {
        const long here = static_cast<long>(m.text.size());
        if (c == '|') {
            m.selection = {here, here, here};
        } else if (c == '<') {
            start = here;
        } else if (c == '>') {
            m.selection = {start, here, here};
        } else {
            m.text += c;
        }
    }
    return m;
}

// "<x>|" marks a selection with the caret after it, "|<x>" with the caret before.
std::string show(const std::string& text, const TBracketSelection& s)
{
    std::string out;
    // Runs one step past the last character, so that a caret or the end of a selection at the end
    // of the text is still written.
    for (long i = 0; i <= static_cast<long>(text.size()); ++i) {
        if (s.start == s.end && i == s.caret)
            out += '|';
        if (s.start != s.end && i == s.start)
            out += s.caret == s.start ? "|<" : "<";
        if (s.start != s.end && i == s.end)
            out += s.caret == s.end ? ">|" : ">";
        if (i < static_cast<long>(text.size()))
            out += text[static_cast<size_t>(i)];
    }
    return out;
}

} // namespace

TEST(BracketMatcher, Table)
{
    struct Case {
        const char* what;
        std::string before;
        std::optional<std::string> after; // none: nothing happens
    };
    // The first case, traced: the caret at 11 stands after the ) at 10. Going back, the pair
    // around c cancels out and the ( at 2 is the partner, so the result has start 2, end 3 and
    // caret 2, shown as "|<(>".
    const std::vector<Case> cases = {
        {"caret after the outer ) selects the outer (", "a (b (c) d)| e", "a |<(>b (c) d) e"},
        {"caret on the outer ( selects the outer )", "a |(b (c) d) e", "a (b (c) d<)>| e"},
        {"a selected ( searches forward", "<(>x)", "(x<)>|"},
        {"square and curly brackets", "[{|a}]", "[{a<}>|]"},
        {"brackets of other kinds do not count", "(a]|", "|<(>a]"},
        {":: over a nested :: ... ; selects the outer ;",
         "|:: DUP :: DROP ; SWAP ; x", ":: DUP :: DROP ; SWAP <;>| x"},
        {"; back to its :: over a nested pair", ":: a :: b ; c ;|", "|<:>: a :: b ; c ;"},
        {"an opening bracket without partner goes to the end of the text", "x |( y\nz", "x ( y\nz|"},
        {"a closing bracket without partner selects the first character", "ab )|", "|<a>b )"},
        {"two characters selected: nothing", "a <(b>)", std::nullopt},
        {"no bracket at or before the caret: nothing", "ab|c ()", std::nullopt},
        {"caret at the start before a non-bracket: nothing", "|x()", std::nullopt},
        {"a bracket character right of the caret comes first", "(|)", "|<(>)"},
        {"a selected non-bracket character: nothing", "a<b>c", std::nullopt},
    };
    for (const Case& c : cases) {
        const Marked m = parse(c.before);
        const auto result = MatchBracket(m.text, m.selection);
        if (!c.after) {
            EXPECT_FALSE(result.has_value()) << c.what;
            continue;
        }
        // Ends the test on a missing result, since the next line dereferences it.
        ASSERT_TRUE(result.has_value()) << c.what;
        EXPECT_EQ(show(m.text, *result), *c.after) << c.what;
    }
    // High bytes and NUL are plain characters between the brackets.
    const std::string withNul("(\xE9\0)", 4);
    // The string is built with its length, 4, as the NUL would otherwise end it. From the caret
    // after the ) the partner is the ( at 0, selected from 0 to 1 with the caret before it.
    EXPECT_EQ(MatchBracket(withNul, {4, 4, 4}), (TBracketSelection{0, 1, 0}));
}

STEPWELL_QT_TEST_APP;

TEST(BracketMatcher, ExecuteSelectsOnTheEditor)
{
    TEditorControl editor;
    editor.setText(QStringLiteral(":: DUP\n  ( x )\n;\n"));
    TraCheckBrackets matcher;
    matcher.Memo = &editor;
    editor.setCursorPosition(0, 0);
    matcher.Execute();
    int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
    editor.getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
    EXPECT_EQ(lineFrom, 2);
    EXPECT_EQ(indexFrom, 0);
    EXPECT_EQ(indexTo, 1);
    int line = 0, index = 0;
    editor.getCursorPosition(&line, &index);
    EXPECT_EQ(line, 2);
    EXPECT_EQ(index, 1); // after the ;
    {
        TEditorControl gone;
        matcher.Memo = &gone;
    }
    // Memo empties itself when the editor it points to is destroyed, so Execute meets a null and
    // not a dangling pointer.
    EXPECT_TRUE(matcher.Memo.isNull());
    matcher.Execute(); // no editor: nothing
}
