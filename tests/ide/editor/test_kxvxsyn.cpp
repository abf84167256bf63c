// The highlighter's scanner: tables of lines with the tokens and kinds they give,
// the range carried from line to line.

#include "kxVXSyn.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// One line's tokens written as "[text]kind", the end-of-line token left out.
std::string scanLine(TkxVXScanner& scanner, std::string_view line)
{
    std::string out;
    size_t expectedPos = 0;
    int steps = 0;
    // SetLine already yields the first token, so the body runs before the first Next; an empty
    // line is at its end at once and gives an empty string.
    for (scanner.SetLine(line); !scanner.GetEol(); scanner.Next()) {
        // Tokens follow each other without gaps or overlaps.
        EXPECT_EQ(static_cast<size_t>(scanner.GetTokenPos()), expectedPos);
        expectedPos += static_cast<size_t>(scanner.GetTokenLength());
        out += "[" + std::string(scanner.GetToken()) + "]" + std::to_string(scanner.GetTokenKind());
        // Some tokens are empty, such as the "[]4" and "[]5" expected below, so a line may take
        // more steps than it has bytes. The limit leaves room for them and still ends the loop
        // when the scanner stands still.
        if (++steps > static_cast<int>(2 * line.size() + 4)) {
            ADD_FAILURE() << "scanner does not advance";
            break;
        }
    }
    // Together with the position check in the loop, this shows that the tokens cover the line to
    // its last byte.
    EXPECT_EQ(expectedPos, line.size());
    return out;
}

struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> tokens;
};

void runCases(const TkxVXSyn& syn, const std::vector<Case>& cases)
{
    // One scanner serves all lines of a case and is set to rsKal only once, so the range left by
    // one line is what the next one starts in. A new case gets a new scanner.
    for (const Case& c : cases) {
        TkxVXScanner scanner(syn);
        scanner.SetRange(rsKal);
        // The loop below indexes both lists with the same i. A mismatch leaves runCases, so the
        // cases after it do not run either.
        ASSERT_EQ(c.lines.size(), c.tokens.size()) << c.what;
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(scanLine(scanner, c.lines[i]), c.tokens[i]) << c.what << ", line " << i + 1;
    }
}

} // namespace

TEST(kxVXSyn, KalCommentsStringsAndWords)
{
    TkxVXSyn syn;
    // Kind 6 is a listed keyword, 7 other text, 8 a comment and 9 a string. The line that opens a
    // comment gives "(" as a token of its own; a line that starts inside the comment gives one
    // token up to and including ")".
    runCases(syn, {
        {"a lone ( opens a comment up to )",
         {":: ( a comment ) DUP ;"},
         {"[::]6[ ]7[(]8[ a comment )]8[ ]7[DUP]7[ ]7[;]6"}},
        {"a ( glued to a word is part of it",
         {"(glued ;"},
         {"[(glued]7[ ]7[;]6"}},
        {"a comment without ) runs on over the next lines",
         {"( open", "still inside", "end ) ;"},
         {"[(]8[ open]8", "[still inside]8", "[end )]8[ ]7[;]6"}},
        {"strings end at the next quote or at the line end, never on the next line",
         {"\"abc def\" DUP \"open", "DROP"},
         {"[\"abc def\"]9[ ]7[DUP]7[ ]7[\"open]9", "[DROP]7"}},
        {"a * in column 1 makes the line a comment; elsewhere it is a word",
         {"* whole line", " *x"},
         {"[* whole line]8", "[ ]7[*x]7"}},
        {"% begins a word in KAL",
         {"%0=case %7"},
         {"[%0=case]6[ ]7[%7]7"}},
    });
}

TEST(kxVXSyn, LineOrientedAssembly)
{
    TkxVXSyn syn;
    // Kinds 3, 4 and 5 are the label, opcode and comment fields, and blanks after a field belong
    // to its token. After RTN the blanks already open the comment, as no operand follows. In the
    // column case, "x" and 29 blanks fill columns 1 to 30, so "A=B W" starts in column 31 and the
    // opcode field is left as an empty token.
    runCases(syn, {
        {"label, opcode with its operand, comment; RTN takes no operand; ENDCODE returns to KAL",
         {"CODE", "lbl     A=DAT0  A   load it", "        RTN     next words", "        ENDCODE", "DUP"},
         {"[CODE]3", "[lbl     ]3[A=DAT0  A   ]4[load it]5", "[        ]3[RTN]4[     next words]5",
          "[        ]3[ENDCODE]3", "[DUP]7"}},
        {"a * in the label field makes the rest a comment",
         {"ASSEMBLE", "* a comment line", "x"},
         {"[ASSEMBLE]3", "[]5[* a comment line]5", "[x]3"}},
        {"an opcode from column 31 on is a comment",
         {"CODE", "x" + std::string(29, ' ') + "A=B W"},
         {"[CODE]3", "[x" + std::string(29, ' ') + "]3[]4[A=B W]5"}},
        {"KAL in the label field returns to KAL",
         {"CODE", "KAL DUP"},
         {"[CODE]3", "[KAL]3[ ]7[DUP]7"}},
        {"a line that ends after its label starts the next one at its label",
         {"CODE", "lbl", "lbl2    C=0     W"},
         {"[CODE]3", "[lbl]3", "[lbl2    ]3[C=0     W]4"}},
    });
}

TEST(kxVXSyn, FreeFormAssembly)
{
    TkxVXSyn syn;
    // Kind 0 is a key or label, 1 other text and 2 a comment. Both "(*" and "*)" count only as
    // separate words: "(*b" and "x*)" are plain text, and "*)y" leaves the comment open until the
    // last "*)" of the line.
    runCases(syn, {
        {"% comments, standalone (* *) over lines, keys and labels",
         {"CODEM", "  GOSBVL =SAVPTR % save", "(* multi", " line", "  *) A=B", "*lbl", "a (*b x*)", "!KAL", "DUP"},
         {"[CODEM]0", "[  ]1[GOSBVL]0[ ]1[=SAVPTR]1[ ]1[% save]2", "[(*]2[ multi]2", "[ line]2",
          "[  *)]2[ ]1[A=B]1", "[*lbl]0", "[a]1[ ]1[(*b]1[ ]1[x*)]1", "[!KAL]0", "[DUP]7"}},
        {"a closing *) must stand alone",
         {"ASSEMBLEM", "(*", "x*) *)y *)", "ENDCODE", ";"},
         {"[ASSEMBLEM]0", "[(*]2", "[x*) *)y *)]2", "[ENDCODE]0", "[;]6"}},
        {"exit words take the digits 1 to 8",
         {"CODEM", "UP3 UP9 EXITNC8 EXITNC9 UP"},
         {"[CODEM]0", "[UP3]0[ ]1[UP9]1[ ]1[EXITNC8]0[ ]1[EXITNC9]1[ ]1[UP]0"}},
    });
}

TEST(kxVXSyn, UserListsComeAfterTheKalKeywordsInIndexOrder)
{
    TkxVXSyn syn;
    // The third list is filled before the first, yet FOO gets kind 10 and not 12: the index
    // decides, not the order of filling. "::" stays at 6 because the built-in KAL list is asked
    // first, and "foo" matches nothing because case counts.
    syn.GetAttribute(TkxVXSyn::KalKey1 + 2)->SetText("FOO\r\nBAR\r\n::\r\n");
    syn.GetAttribute(TkxVXSyn::KalKey1)->SetText("FOO\r\n");
    syn.GetAttribute(TkxVXSyn::KalKey9)->SetText("BAZ");
    runCases(syn, {{"kal key1 wins over kal key3, kal key over both",
                    {"FOO BAR BAZ :: foo"},
                    {"[FOO]10[ ]7[BAR]12[ ]7[BAZ]18[ ]7[::]6[ ]7[foo]7"}}});
}

TEST(kxVXSyn, ModeSwitchesNeedTheirWordsInTheLists)
{
    TkxVXSyn syn;
    // SetText replaces the whole list, so CODE is gone from it. The word then loses its colour and
    // its effect: "x" on the next line is still KAL text, not a label.
    syn.GetAttribute(TkxVXSyn::KalKey)->SetText("::\r\n;");
    runCases(syn, {{"CODE is a plain word without its list entry", {"CODE", "x"}, {"[CODE]7", "[x]7"}}});
}

TEST(kxVXSyn, BlanksNulAndHighBytes)
{
    TkxVXSyn syn;
    // The s suffix keeps the bytes behind the NUL, where a plain literal would end the string. The
    // "(" at the end opens a comment, so the next line is comment up to its ")", which needs no
    // blank before it.
    const std::string nul = "A\0B \xE9t\xE9 \x01("s;
    runCases(syn, {
        {"NUL and control bytes are blanks, bytes above 127 belong to words",
         {nul, "x)"},
         {"[A]7[\0]7[B]7[ ]7[\xE9t\xE9]7[ \x01]7[(]8"s, "[x)]8"}},
        {"an empty line keeps the range", {"( a", "", ")"}, {"[(]8[ a]8", "", "[)]8"}},
    });
}

TEST(kxVXSyn, EndOfLineKindFollowsTheRange)
{
    TkxVXSyn syn;
    // An unknown range such as 42 gives the same kind as rsAsm and is still returned unchanged by
    // GetRange.
    const std::vector<std::pair<int, int>> kinds = {{rsKal, 7},    {rsComKal, 8},  {rscasm1, 3}, {rscasm2, 4},
                                                     {rscasm3, 5}, {rsAsm, 1},     {rsComAsm2, 2}, {rsComAsm1, 2},
                                                     {42, 1}};
    for (const auto& [range, kind] : kinds) {
        TkxVXScanner scanner(syn);
        scanner.SetRange(range);
        scanner.SetLine("");
        EXPECT_TRUE(scanner.GetEol());
        EXPECT_EQ(scanner.GetTokenKind(), kind) << range;
        EXPECT_EQ(scanner.GetRange(), range);
    }
}

TEST(kxVXSyn, RandomBytesNeverHangFromAnyRange)
{
    TkxVXSyn syn;
    // The fixed seed gives the same lines in every run, so a failure can be repeated.
    std::mt19937 random(11);
    // The letters stand in a literal of their own because "\xFF" followed directly by "C" would be
    // read as one longer hex escape.
    const std::string alphabet = "():;*%\"/ \t\0\x01\x80\xFF"s + "CODEMKALENDx";
    for (int round = 0; round < 2000; ++round) {
        std::string line(random() % 60, ' ');
        // About three bytes in four come from the characters the scanner treats specially, the
        // rest from the full byte range.
        for (char& c : line)
            c = random() % 4 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() % 256);
        TkxVXScanner scanner(syn);
        scanner.SetRange(static_cast<int>(random() % 9));
        scanLine(scanner, line);
        // At the end of the line the kind must still be a valid attribute index, since it is used
        // to pick a style.
        EXPECT_GE(scanner.GetTokenKind(), 0);
        EXPECT_LT(scanner.GetTokenKind(), TkxVXSyn::AttribCount);
    }
}

TEST(kxVXSyn, AttributesAndDefaults)
{
    TkxVXSyn syn;
    EXPECT_EQ(syn.GetAttribCount(), 19);
    EXPECT_EQ(syn.GetAttribute(19), nullptr);
    EXPECT_EQ(syn.GetAttribute(0)->Name, "asm key");
    EXPECT_EQ(syn.GetAttribute(9)->Name, "Kal String");
    EXPECT_EQ(syn.GetAttribute(18)->Name, "kal key9");
    EXPECT_EQ(syn.GetAttribute(0)->Words.Count(), 29 + 54);
    EXPECT_EQ(syn.GetAttribute(6)->Words.Count(), 200);
    EXPECT_EQ(syn.OperandLess().Count(), 129);
    EXPECT_EQ(syn.GetAttribute(8)->Foreground, 0x000080u);
    EXPECT_EQ(syn.GetAttribute(8)->Style, fsItalic);
    EXPECT_EQ(syn.GetAttribute(7)->Background, 0x80000005u);

    TkxVXSyn other;
    other.GetAttribute(3)->Foreground = 0x123456;
    other.GetAttribute(3)->SetText("only");
    syn.Assign(other);
    EXPECT_EQ(syn.GetAttribute(3)->Foreground, 0x123456u);
    EXPECT_EQ(syn.GetAttribute(3)->Words.Count(), 0); // lists are not copied
}
