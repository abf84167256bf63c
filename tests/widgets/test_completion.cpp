/*
 * Checks name completion and template expansion, both alone and through key presses in a real
 * editor control. The list builder and the template parser are called directly with small inputs.
 * For the keyboard tests an assist object joins the two helpers to the editor: Ctrl+Space leads to
 * the proposal list, Shift+Space to the templates. The assist has to be set before the key is
 * sent, and the caret placed behind the name, since the text before the caret decides what is
 * offered or expanded.
 */
#include "AutoComplete.h"
#include "CompletionProposal.h"
#include "EditorControl.h"
#include "QtTestApp.h"
#include "lrworking.h"

#include <QTest>

STEPWELL_QT_TEST_APP;

namespace {

class Assist : public EditorAssist {
public:
    bool complete(TEditorControl& editor) override { return proposal.Execute(editor); }
    bool expandTemplate(TEditorControl& editor) override { return templates.Execute(editor); }
    TCompletionProposal proposal;
    TAutoComplete templates;
};

// Returns the column as x and the line as y, the reverse of the order in which the editor reports
// them.
QPoint caret(const TEditorControl& editor)
{
    int line = 0;
    int index = 0;
    editor.getCursorPosition(&line, &index);
    return {index, line};
}

} // namespace

TEST(Completion, ListDropsCaretAndBackquoteAndSortsWithoutCase)
{
    TSymbolList list;
    for (const char* name : {"beta", "^CARET", "`back", "Alpha", "zeta", "alpha", "ALPHA", "^beta", "~ROM"})
        list.Add(new TEntry(name, 0x80000, 1));
    // A leading ^ or ` is cut off, the entry itself stays. Duplicates stay too, so beta and ^beta
    // give beta twice. Names equal but for case keep the order they were added in, and ~ROM comes
    // last because ~ sorts behind the letters.
    EXPECT_EQ(BuildCompletionList(list),
              (QStringList{"Alpha", "alpha", "ALPHA", "back", "beta", "beta", "CARET", "zeta", "~ROM"}));
    EXPECT_TRUE(BuildCompletionList(TSymbolList()).isEmpty());
}

TEST(Completion, CtrlSpaceOffersTheNamesAndEnterTakesOne)
{
    Assist assist;
    assist.proposal.ItemList = {"ALPHA", "START", "STOP", "Strange"};
    TEditorControl edit;
    edit.setOneLineMode(true);
    edit.setAssist(&assist);
    edit.show();
    edit.setText("x (st");
    edit.setCursorPosition(0, 5);
    QTest::keyClick(&edit, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(edit.completionListActive());
    // The o extends st to sto, which leaves STOP as the match. Enter then replaces the typed
    // letters, taking the case from the list.
    QTest::keyClick(&edit, Qt::Key_O);
    ASSERT_TRUE(edit.completionListActive()) << edit.text().toStdString();
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_FALSE(edit.completionListActive());
    EXPECT_EQ(edit.text(), "x (STOP");

    // After an end-of-token character nothing is typed yet: the whole list.
    edit.setText("(");
    edit.setCursorPosition(0, 1);
    QTest::keyClick(&edit, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(edit.completionListActive());
    QTest::keyClick(&edit, Qt::Key_Escape);
    EXPECT_FALSE(edit.completionListActive());
    EXPECT_EQ(edit.text(), "(");
}

TEST(Templates, TheBuiltInListHoldsTenTemplatesIn72Lines)
{
    const QString list = DefaultTemplateList();
    EXPECT_EQ(list.split("\r\n").size(), 72);
    TAutoComplete templates;
    EXPECT_EQ(templates.AutoCompleteList(), list);
    for (const char* name : {"::", "NN", "xN", "POL", "CODEM", "CODE", "IFERR", "CSL5", "CSR5", "CONF"})
        EXPECT_TRUE(templates.TemplateText(name).has_value()) << name;
    EXPECT_EQ(*templates.TemplateText("::"), "::\n  |\n;\n");
    EXPECT_EQ(*templates.TemplateText("CSL5"), "CSL.W CSL.W CSL.W CSL.W CSL.W");
    // Names are found without regard to case, but only whole: CS is the start of CSL5 and still
    // finds nothing.
    EXPECT_EQ(*templates.TemplateText("conf"), "NULLNAME CONFIG\n:: # RomId TOSRRP ;\n");
    EXPECT_FALSE(templates.TemplateText("CS").has_value());
}

TEST(Templates, SyntaxOfAList)
{
    TAutoComplete templates;
    // A line without = starts a template, and each line with = adds text after losing that one
    // sign, so ==c gives =c. Text before the first name is dropped, blank lines are skipped, and
    // \r\n ends a line as well as \n does.
    templates.setAutoCompleteList("=stray line\nONE\n=a|b\n==c\n\nTWO\nTHREE\n=3\r\n");
    EXPECT_EQ(*templates.TemplateText("ONE"), "a|b\n=c");
    EXPECT_EQ(*templates.TemplateText("TWO"), "") << "a name without lines is an empty template";
    EXPECT_EQ(*templates.TemplateText("THREE"), "3");
    EXPECT_FALSE(templates.TemplateText("=stray line").has_value());
    EXPECT_FALSE(templates.TemplateText("::").has_value()) << "a new list replaces the built-in one";
}

TEST(Templates, ShiftSpaceExpandsTheNameBeforeTheCaret)
{
    Assist assist;
    TEditorControl edit;
    edit.setAssist(&assist);
    edit.setText("x CODE");
    edit.setCursorPosition(0, 6);
    QTest::keyClick(&edit, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(edit.text(), "x CODE\n  GOSBVL =SAVPTR\n  \n  GOSBVL =GETPTRLOOP\nENDCODE\n");
    EXPECT_EQ(caret(edit), QPoint(2, 2)) << "the caret stands where the | was";

    edit.setText("(CSL5");
    edit.setCursorPosition(0, 5);
    QTest::keyClick(&edit, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(edit.text(), "(CSL.W CSL.W CSL.W CSL.W CSL.W") << "( ends the name";

    edit.setText("NOPE");
    edit.setCursorPosition(0, 4);
    QTest::keyClick(&edit, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(edit.text(), "NOPE ") << "no template: an ordinary blank";
}
