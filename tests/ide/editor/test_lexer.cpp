// The highlighter on an editor control: styles and line states, and after an
// edit only the lines whose range changed are scanned again, with the same
// result as a scan from scratch.

#include "EditorControl.h"
#include "EditorServices.h"
#include "kxVXLexer.h"
#include "kxVXSyn.h"

#include <Qsci/qscidocument.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using B = QsciScintillaBase;

void styleAll(TEditorControl& editor)
{
    editor.SendScintilla(B::SCI_COLOURISE, 0UL, -1L);
}

// The style of every byte, as a string of letters 'a' + style.
std::string stylesOf(TEditorControl& editor)
{
    const long length = editor.SendScintilla(B::SCI_GETLENGTH);
    std::string styles;
    for (long i = 0; i < length; ++i)
        styles += static_cast<char>('a' + editor.SendScintilla(B::SCI_GETSTYLEAT, static_cast<unsigned long>(i)));
    return styles;
}

std::string freshStyles(const QByteArray& text)
{
    TEditorControl editor;
    InstallEditorServices(editor);
    // Byte for byte: a NUL in the text does not end it.
    editor.SendScintilla(B::SCI_APPENDTEXT, static_cast<unsigned long>(text.size()), text.constData());
    styleAll(editor);
    return stylesOf(editor);
}

QByteArray sampleSource(int blocks)
{
    QByteArray text;
    for (int i = 0; i < blocks; ++i) {
        text += ":: DUP ( a comment ) \"a string\" DROP ;\n";
        text += "CODE\nlbl     A=DAT0  A   load\n        RTN     done\nENDCODE\n";
        text += "CODEM\n  GOSBVL =SAVPTR % save\n(* a\n *)\n!KAL\n";
        text += "( open\n still open\n) SWAP\n";
    }
    return text;
}

} // namespace

TEST(kxVXLexer, StylesTokensAndKeepsTheRangeInTheLineState)
{
    TEditorControl editor;
    InstallEditorServices(editor);
    ASSERT_NE(EditorLexer(editor), nullptr);
    editor.setLatin1Text("DUP ( x\ny ) ;\nCODE\nl  RTN c\n");
    styleAll(editor);
    // Line by line: KAL word, blank, "(", comment / comment, blank, ";" / CODE / label, opcode, comment.
    // The line end takes the kind of the range it ends in.
    EXPECT_EQ(stylesOf(editor), std::string("hhhhiiii") + "iiihgh" + "ddddd" + "dddeeeffd");
    EXPECT_EQ(editor.SendScintilla(B::SCI_GETLINESTATE, 0UL), rsComKal);
    EXPECT_EQ(editor.SendScintilla(B::SCI_GETLINESTATE, 1UL), rsKal);
    EXPECT_EQ(editor.SendScintilla(B::SCI_GETLINESTATE, 2UL), rscasm1);
    EXPECT_EQ(editor.SendScintilla(B::SCI_GETLINESTATE, 3UL), rscasm1);

    // Lines that end in CR LF or a lone CR read alike; the line end takes the range's kind.
    for (const char* text : {"DUP ( x\r\ny ) ;\r\nCODE\r\nl  RTN c\r\n", "DUP ( x\ry ) ;\rCODE\rl  RTN c\r"}) {
        editor.setLatin1Text(text);
        styleAll(editor);
        std::string styles = stylesOf(editor);
        if (QByteArray(text).contains("\r\n"))
            EXPECT_EQ(styles, std::string("hhhhiiiii") + "iiihghh" + "dddddd" + "dddeeeffdd");
        else
            EXPECT_EQ(styles, std::string("hhhhiiii") + "iiihgh" + "ddddd" + "dddeeeffd");
        EXPECT_EQ(editor.SendScintilla(B::SCI_GETLINESTATE, 0UL), rsComKal);
        EXPECT_EQ(editor.SendScintilla(B::SCI_GETLINESTATE, 2UL), rscasm1);
    }
}

TEST(kxVXLexer, AnEditRescansOnlyTheLinesWhoseRangeChanged)
{
    const QByteArray text = sampleSource(200);
    TEditorControl editor;
    InstallEditorServices(editor);
    TkxVXLexer* lexer = EditorLexer(editor);
    editor.setLatin1Text(text);
    styleAll(editor);
    const long lines = editor.lines();
    EXPECT_GE(lexer->linesScanned(), lines - 1);

    struct Edit {
        const char* what;
        int line;
        QByteArray insert;
        long maxLinesScanned;
    };
    const Edit edits[] = {
        {"one character in a KAL word", 1000, "X", 2},
        {"a lone ( opens a comment up to the next )", 1000, "( ", 30},
        {"the comment closed again", 1000, ") ", 30},
        {"a line break in line-oriented assembly", 1501, "\n", 4},
    };
    QByteArray expectedText = text;
    for (const Edit& edit : edits) {
        const long position = editor.positionFromLineIndex(edit.line, 0);
        const long before = lexer->linesScanned();
        editor.SendScintilla(B::SCI_INSERTTEXT, static_cast<unsigned long>(position), edit.insert.constData());
        expectedText.insert(position, edit.insert);
        // What a window does: style from the edit to the end of what it shows.
        editor.SendScintilla(B::SCI_COLOURISE, static_cast<unsigned long>(position), -1L);
        EXPECT_LE(lexer->linesScanned() - before, edit.maxLinesScanned) << edit.what;
        EXPECT_GE(lexer->linesScanned() - before, 1) << edit.what;
        EXPECT_EQ(stylesOf(editor), freshStyles(expectedText)) << edit.what;
    }
}

TEST(kxVXLexer, RandomEditsGiveTheStylesOfAFreshScan)
{
    std::mt19937 random(5);
    const char* pieces[] = {"(", ")", " ", "\n", "CODE", "ENDCODE", "CODEM", "(*", "*)", "\"", "%", "x", "\r\n", "\0"};
    TEditorControl editor;
    InstallEditorServices(editor);
    editor.setLatin1Text(sampleSource(20));
    styleAll(editor);
    for (int round = 0; round < 60; ++round) {
        const long length = editor.SendScintilla(B::SCI_GETLENGTH);
        const long position = static_cast<long>(random() % static_cast<unsigned>(length + 1));
        if (random() % 3 == 0 && length > 0) {
            editor.SendScintilla(B::SCI_DELETERANGE, static_cast<unsigned long>(std::min(position, length - 1)),
                                 static_cast<long>(1 + random() % 5));
        } else {
            const char* piece = pieces[random() % std::size(pieces)];
            const QByteArray bytes = *piece ? QByteArray(piece) : QByteArray(1, '\0');
            editor.SendScintilla(B::SCI_SETTARGETSTART, static_cast<unsigned long>(position));
            editor.SendScintilla(B::SCI_SETTARGETEND, static_cast<unsigned long>(position));
            editor.SendScintilla(B::SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()), bytes.constData());
        }
        // Styling sometimes only up to a point, as a window shows only part of the text.
        if (random() % 2)
            editor.SendScintilla(B::SCI_COLOURISE, 0UL, static_cast<long>(random() % 200));
        styleAll(editor);
        const long size = editor.SendScintilla(B::SCI_GETLENGTH);
        QByteArray now(static_cast<int>(size), '\0');
        editor.SendScintilla(B::SCI_GETTEXT, static_cast<unsigned long>(size + 1), now.data());
        const std::string got = stylesOf(editor);
        const std::string want = freshStyles(now);
        size_t diff = 0;
        while (diff < got.size() && diff < want.size() && got[diff] == want[diff])
            ++diff;
        ASSERT_EQ(got, want) << "round " << round << " at " << diff << ": "
                             << now.mid(std::max<long>(0, long(diff) - 40), 80).toStdString() << "|"
                             << got.substr(diff, 40) << "|" << want.substr(diff, 40);
    }
}

TEST(kxVXLexer, DocumentsSwappedInOneEditorKeepTheirOwnStyles)
{
    // The window keeps one document per file and swaps them in one editor.
    TEditorControl editor;
    InstallEditorServices(editor);
    const QByteArray first = sampleSource(30);
    editor.SendScintilla(B::SCI_APPENDTEXT, static_cast<unsigned long>(first.size()), first.constData());
    styleAll(editor);
    QsciDocument firstDocument = editor.document();

    // A document filled elsewhere (its text never passed this editor) comes in.
    QByteArray second = "x\n" + sampleSource(3) + "( open\n";
    QsciScintilla filler;
    filler.SendScintilla(B::SCI_APPENDTEXT, static_cast<unsigned long>(second.size()), second.constData());
    QsciDocument secondDocument = filler.document();
    editor.setDocument(secondDocument);
    styleAll(editor);
    EXPECT_EQ(stylesOf(editor), freshStyles(second));
    // Only the first screen is styled, as a window shows it.
    editor.SendScintilla(B::SCI_COLOURISE, 0UL, 40L);
    editor.SendScintilla(B::SCI_INSERTTEXT, 0UL, "(");
    second.prepend("(");
    styleAll(editor);
    EXPECT_EQ(stylesOf(editor), freshStyles(second));

    editor.setDocument(firstDocument);
    editor.SendScintilla(B::SCI_INSERTTEXT, 5UL, "Y");
    QByteArray firstNow = first;
    firstNow.insert(5, "Y");
    styleAll(editor);
    EXPECT_EQ(stylesOf(editor), freshStyles(firstNow));
}
