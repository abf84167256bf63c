// The editor's options: the colour table, the stored settings, the options
// page acting on every editor, the templates and the keystrokes.

#include "EditorOptions.h"

#include "AutoComplete.h"
#include "EditorControl.h"
#include "EditorServices.h"
#include "QtTestApp.h"
#include "Settings.h"
#include "kxVXLexer.h"
#include "kxVXSyn.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <QAction>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using B = QsciScintillaBase;

// Every test starts a new run on an empty settings store.
class EditorOptionsTest : public ::testing::Test {
protected:
    // TEditorOptions is one object shared by all tests, so without a restart the options of one
    // test would reach the next. The settings member is built before this body runs, so the
    // restart already finds the temporary store in place.
    EditorOptionsTest() { TEditorOptions::instance().Restart(); }
    // Members are destroyed after this body, so the temporary store still exists during the
    // restart.
    ~EditorOptionsTest() override { TEditorOptions::instance().Restart(); }
    TemporarySettings settings;
};

// Shift+Space as the main window offers it: the template component expands.
class TemplateAssist : public EditorAssist {
public:
    // Only a reference is kept, so the template component must outlive this object.
    explicit TemplateAssist(TAutoComplete& templates) : templates_(templates) {}
    // Returning false reports that no completion took place; these tests use the template half
    // alone.
    bool complete(TEditorControl&) override { return false; }
    bool expandTemplate(TEditorControl& editor) override { return templates_.Execute(editor); }

private:
    TAutoComplete& templates_;
};

} // namespace

// The program's QApplication is made in test_brackets.cpp.

TEST(ColorTable, AllNamesBothWays)
{
    // The position in this table matters as much as the value, because the colour combos select by
    // index. It holds 16 plain colours, the 25 system colours 0x80000000 to 0x80000018, and clNone
    // last, 42 in all.
    const std::vector<std::pair<const char*, uint32_t>> table = {
        {"clBlack", 0x000000}, {"clMaroon", 0x000080}, {"clGreen", 0x008000}, {"clOlive", 0x008080},
        {"clNavy", 0x800000}, {"clPurple", 0x800080}, {"clTeal", 0x808000}, {"clDkGray", 0x808080},
        {"clLtGray", 0xC0C0C0}, {"clRed", 0x0000FF}, {"clLime", 0x00FF00}, {"clYellow", 0x00FFFF},
        {"clBlue", 0xFF0000}, {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00}, {"clWhite", 0xFFFFFF},
        {"clScrollBar", 0x80000000}, {"clBackground", 0x80000001}, {"clActiveCaption", 0x80000002},
        {"clInactiveCaption", 0x80000003}, {"clMenu", 0x80000004}, {"clWindow", 0x80000005},
        {"clWindowFrame", 0x80000006}, {"clMenuText", 0x80000007}, {"clWindowText", 0x80000008},
        {"clCaptionText", 0x80000009}, {"clActiveBorder", 0x8000000A}, {"clInactiveBorder", 0x8000000B},
        {"clAppWorkSpace", 0x8000000C}, {"clHighlight", 0x8000000D}, {"clHighlightText", 0x8000000E},
        {"clBtnFace", 0x8000000F}, {"clBtnShadow", 0x80000010}, {"clGrayText", 0x80000011},
        {"clBtnText", 0x80000012}, {"clInactiveCaptionText", 0x80000013}, {"clBtnHighlight", 0x80000014},
        {"cl3DDkShadow", 0x80000015}, {"cl3DLight", 0x80000016}, {"clInfoText", 0x80000017},
        {"clInfoBk", 0x80000018}, {"clNone", 0x1FFFFFFF},
    };
    // The sizes are asserted, not just expected, because the loop below indexes both tables up to
    // 41.
    ASSERT_EQ(ColorTable::Names().size(), 42);
    ASSERT_EQ(table.size(), 42u);
    for (int i = 0; i < 42; ++i) {
        EXPECT_EQ(ColorTable::Names()[i], QString::fromLatin1(table[i].first));
        EXPECT_EQ(ColorTable::ColorOfIndex(i), table[i].second) << table[i].first;
        EXPECT_EQ(ColorTable::IndexOfColor(table[i].second), i) << table[i].first;
    }
    // A colour the table lacks shows as clBlack; indexes out of range give black.
    EXPECT_EQ(ColorTable::IndexOfColor(0x123456), 0);
    // 0x80000019 is one past the last system colour and so falls back to index 0 like any other
    // value the table lacks.
    EXPECT_EQ(ColorTable::IndexOfColor(0x80000019), 0);
    EXPECT_EQ(ColorTable::ColorOfIndex(42), 0u);
    EXPECT_EQ(ColorTable::ColorOfIndex(-1), 0u);
    // $00BBGGRR on screen.
    EXPECT_EQ(ColorTable::ToQColor(0x0000FF), QColor(255, 0, 0));
    // The lowest byte is red: 0x804020 splits into red 0x20, green 0x40 and blue 0x80, the reverse
    // of the order QColor takes.
    EXPECT_EQ(ColorTable::ToQColor(0x804020), QColor(0x20, 0x40, 0x80));
    EXPECT_EQ(ColorTable::ToQColor(clWindow), QColor(255, 255, 255));
}

TEST(Templates, HeaderAndItsRemoval)
{
    const QString header = TemplateHeader();
    EXPECT_EQ(header.count(QStringLiteral("\r\n")), 17);
    EXPECT_TRUE(header.startsWith(QStringLiteral("# This is a list of templates\r\n")));
    EXPECT_TRUE(header.endsWith(QStringLiteral("# after the template expansion.\r\n# \r\n")));

    // Removal takes the leading lines that start with "#" and stops at the first one that does
    // not, so a "#" line further down stays. The first case is the round trip that the template
    // editor makes. A lone LF ends a line too, and a text of nothing but "#only" becomes empty.
    const std::vector<std::pair<QString, QString>> cases = {
        {header + DefaultTemplateList(), DefaultTemplateList()},
        {QStringLiteral("#a\r\n#b\r\nX\r\n=x\r\n"), QStringLiteral("X\r\n=x\r\n")},
        // An empty line stops the removal and stays.
        {QStringLiteral("#a\r\n\r\n#b\r\nX"), QStringLiteral("\r\n#b\r\nX")},
        {QStringLiteral("#a\n#b\nX\n"), QStringLiteral("X\n")},
        {QStringLiteral("X\r\n#b\r\n"), QStringLiteral("X\r\n#b\r\n")},
        {QStringLiteral("#only"), QString()},
        {QString(), QString()},
    };
    for (const auto& [text, stripped] : cases)
        EXPECT_EQ(StripTemplateHeader(text), stripped) << text.toStdString();
}

TEST_F(EditorOptionsTest, MissingOrBadValuesKeepTheDefaults)
{
    SettingsKey edition(QStringLiteral("edition"));
    edition.writeString(QStringLiteral("mundo"), QStringLiteral("abc"));
    edition.writeString(QStringLiteral("REdge"), QStringLiteral(""));
    // Keystroke lines that are not three numbers are skipped.
    edition.writeString(QStringLiteral("keystrokes"), QStringLiteral("1 2\r\nx y z\r\n\r\n5 6 7\n8 9 10 11"));
    // Of the five keystroke lines only "5 6 7" has exactly three numbers: the others have two, no
    // numbers, nothing and four. CR LF and a lone LF both separate them.
    TEditorSettings s;
    s.Load();
    ASSERT_EQ(s.keystrokes.size(), 1);
    EXPECT_EQ(s.keystrokes[0].command, 5);
    EXPECT_EQ(s.rightEdge, 40);
    EXPECT_EQ(s.maxUndo, 100);
    EXPECT_EQ(s.fontName, QStringLiteral("Courier New"));
    EXPECT_TRUE(s.insertMode);
}

// A hand-edited or damaged file: each number far out of what the options page
// offers keeps its default, so no editor shows unreadable text.
TEST_F(EditorOptionsTest, NumbersOutOfRangeKeepTheDefaults)
{
    // Both signs are tried so that the lower limit is checked as well as the upper one. The second
    // round overwrites the values of the first.
    for (const char* damage : {"99999", "-99999"}) {
        SCOPED_TRACE(damage);
        SettingsKey edition(QStringLiteral("edition"));
        for (const char* name : {"fsize", "REdge", "leftmargin", "mundo"})
            edition.writeString(QString::fromLatin1(name), QString::fromLatin1(damage));
        TEditorSettings s;
        s.Load();
        // A fresh object supplies the expected values, so the test holds even if a default is
        // changed.
        const TEditorSettings defaults;
        EXPECT_EQ(s.fontSize, defaults.fontSize);
        EXPECT_EQ(s.rightEdge, defaults.rightEdge);
        EXPECT_EQ(s.leftMargin, defaults.leftMargin);
        EXPECT_EQ(s.maxUndo, defaults.maxUndo);
    }
}

TEST_F(EditorOptionsTest, EditionValuesRoundTrip)
{
    // The values are chosen away from the defaults. The right edge, for instance, is 80 where 40
    // is the default, so a value lost on the way would show up as its default below.
    TEditorSettings written;
    written.scrollPastEol = true;
    written.fontName = QStringLiteral("Monospace");
    written.fontSize = 13;
    written.rightEdge = 80;
    written.color1 = 0x80000018; // a system colour: negative as a stored integer
    written.color2 = 0x00FFFF;
    written.color3 = 0x800000;
    written.insertMode = false;
    written.glyphs = false;
    written.marks = false;
    written.leftMargin = 7;
    written.maxUndo = 12;
    written.extraLineSpacing = -3;
    // toCombined packs the key and its modifier into one integer, the form in which a keystroke is
    // stored and compared.
    written.keystrokes = {TKeystroke{QsciCommand::LineDown, (Qt::Key_J | Qt::CTRL).toCombined(), 0}};
    written.Save();
    settings.reopen();
    // The name is written "scroolPast" and read "ScroolPast": one spelling in the store.
    EXPECT_EQ(SettingsKey(QStringLiteral("edition")).readString(QStringLiteral("ScroolPast"), {}), QStringLiteral("1"));
    // As a signed 32-bit number 0x80000018 is -2147483624. Load must turn it back into the same
    // unsigned colour, which the check of color1 below confirms.
    EXPECT_EQ(SettingsKey(QStringLiteral("edition")).readInteger(QStringLiteral("color1"), 0), static_cast<int>(0x80000018));
    TEditorSettings read;
    read.Load();
    EXPECT_TRUE(read.scrollPastEol);
    EXPECT_EQ(read.fontName, QStringLiteral("Monospace"));
    EXPECT_EQ(read.fontSize, 13);
    EXPECT_EQ(read.rightEdge, 80);
    EXPECT_EQ(read.color1, 0x80000018u);
    EXPECT_EQ(read.color2, 0x00FFFFu);
    EXPECT_EQ(read.color3, 0x800000u);
    EXPECT_FALSE(read.insertMode);
    EXPECT_FALSE(read.glyphs);
    EXPECT_FALSE(read.marks);
    EXPECT_EQ(read.leftMargin, 7);
    EXPECT_EQ(read.maxUndo, 12);
    EXPECT_EQ(read.extraLineSpacing, -3);
    ASSERT_EQ(read.keystrokes.size(), 1);
    EXPECT_EQ(read.keystrokes[0].key, (Qt::Key_J | Qt::CTRL).toCombined());
}

TEST_F(EditorOptionsTest, HighlighterAttributesInTheSettings)
{
    TkxVXSyn fresh;
    // With nothing stored, loading reports false and leaves the built-in words in place.
    EXPECT_FALSE(fresh.LoadFromRegistry(QStringLiteral("Highlight")));
    EXPECT_EQ(fresh.GetAttribute(6)->Words.Count(), 200);

    TkxVXSyn changed;
    changed.GetAttribute(8)->Foreground = 0x123456;
    changed.GetAttribute(8)->Background = 0x80000018;
    changed.GetAttribute(8)->Style = fsBold | fsUnderline;
    // This list is much shorter than the built-in 200 words, so merging and replacing would give
    // different counts after loading.
    changed.GetAttribute(6)->SetText("FOO\r\n::\r\n");
    changed.SaveToRegistry(QStringLiteral("Highlight"));
    settings.reopen();

    TkxVXSyn loaded;
    EXPECT_TRUE(loaded.LoadFromRegistry(QStringLiteral("Highlight")));
    EXPECT_EQ(loaded.GetAttribute(8)->Foreground, 0x123456u);
    EXPECT_EQ(loaded.GetAttribute(8)->Background, 0x80000018u);
    EXPECT_EQ(loaded.GetAttribute(8)->Style, fsBold | fsUnderline);
    // The stored list replaces the built-in words.
    EXPECT_EQ(loaded.GetAttribute(6)->Words.Count(), 2);
    EXPECT_EQ(loaded.GetAttribute(6)->Words.Find("CODEM"), nullptr);

    // A value that is not a number keeps the default; a missing one too.
    SettingsKey(QStringLiteral("Highlight/asm")).writeString(QStringLiteral("Foreground"), QStringLiteral("blue"));
    // Each attribute has its own subkey under its name. Here "asm" gets one unreadable value and
    // one missing value, and each falls back without affecting the other.
    SettingsKey(QStringLiteral("Highlight/asm")).deleteValue(QStringLiteral("Style"));
    TkxVXSyn partly;
    partly.LoadFromRegistry(QStringLiteral("Highlight"));
    EXPECT_EQ(partly.GetAttribute(TkxVXSyn::AsmTxt)->Foreground, 0xFF0000u);
    EXPECT_EQ(partly.GetAttribute(TkxVXSyn::AsmTxt)->Style, 0);
}

TEST_F(EditorOptionsTest, PageControlsActAtOnceOnEveryEditor)
{
    TEditorControl first;
    TEditorControl second;
    InstallEditorServices(first);
    InstallEditorServices(second);
    TEditorOptionsPage page;
    // The page takes over the current settings first; the control changes below then act without
    // any further call.
    page.LoadSettings();

    page.inpRightEdge->setValue(72);
    page.cbxColor->setCurrentIndex(ColorTable::IndexOfColor(0x00FFFF)); // clYellow
    // Insert mode and overtype are opposites, so clearing the box shows up as SCI_GETOVERTYPE
    // returning 1.
    page.cbInsertMode->setChecked(false);
    // A limit of 0 switches the collection of undo steps off.
    page.inpMaxUndo->setValue(0);
    for (TEditorControl* editor : {&first, &second}) {
        EXPECT_EQ(editor->edgeColumn(), 72);
        // Scintilla also keeps red in the lowest byte, so the table's value can be compared
        // without conversion.
        EXPECT_EQ(editor->SendScintilla(B::SCI_STYLEGETBACK, static_cast<unsigned long>(B::STYLE_DEFAULT)), 0x00FFFF);
        EXPECT_EQ(editor->SendScintilla(B::SCI_GETOVERTYPE), 1);
        EXPECT_EQ(editor->SendScintilla(B::SCI_GETUNDOCOLLECTION), 0);
    }
    // An editor that joins later follows the options too.
    TEditorControl third;
    // Installing the services applies the options as they stand now, not the defaults, so the page
    // need not be touched again.
    InstallEditorServices(third);
    EXPECT_EQ(third.edgeColumn(), 72);

    // Written at close, read again in the next run.
    page.SaveSettings();
    settings.reopen();
    TEditorSettings read;
    read.Load();
    EXPECT_EQ(read.rightEdge, 72);
    EXPECT_EQ(read.color1, 0x00FFFFu);
    EXPECT_FALSE(read.insertMode);
}

// The chosen background is behind the text too, not only in the empty area:
// every style without a background of its own takes it; one with its own keeps it.
TEST_F(EditorOptionsTest, TheBackgroundColourIsBehindTheTextOfEveryStyleWithoutItsOwn)
{
    TEditorControl editor;
    InstallEditorServices(editor);
    TEditorOptionsPage page;
    page.LoadSettings();
    // This sets the attribute directly, which tells no editor. The combo change on the next line
    // is what restyles them, so the order of the two lines matters.
    kxVXSyn1().GetAttribute(TkxVXSyn::KalString)->Background = 0xFFFF00;  // clAqua
    page.cbxColor->setCurrentIndex(ColorTable::IndexOfColor(0x00FFFF));  // clYellow
    // Attribute indexes serve as Scintilla style numbers, so this visits the style of every
    // attribute.
    for (int style = 0; style < kxVXSyn1().GetAttribCount(); ++style)
        EXPECT_EQ(editor.SendScintilla(B::SCI_STYLEGETBACK, static_cast<unsigned long>(style)),
                  style == TkxVXSyn::KalString ? 0xFFFF00 : 0x00FFFF)
            << style;
}

TEST_F(EditorOptionsTest, NothingOfTheEditorIsWrittenWhenTheSettingsWereNeverRead)
{
    TAutoComplete templates;
    TEditorOptionsPage page;
    // Only the templates are loaded and LoadSettings is left out. SaveSettings must notice this,
    // or it would write control states that never came from the store over the user's settings.
    page.LoadTemplates(templates);
    page.SaveSettings();
    settings.reopen();
    EXPECT_FALSE(SettingsKey(QStringLiteral("edition")).valueExists(QStringLiteral("REdge")));
    EXPECT_FALSE(SettingsKey(QStringLiteral("Highlight/asm key")).valueExists(QStringLiteral("Style")));
    // The template list is written in any case.
    EXPECT_EQ(SettingsKey(QStringLiteral("SourceLevelForm")).readString(QStringLiteral("autocomplete"), {}),
              DefaultTemplateList());
}

TEST_F(EditorOptionsTest, AttributeShownAndChanged)
{
    TkxVXSynAttribute& comment = *kxVXSyn1().GetAttribute(TkxVXSyn::KalComment);
    comment.Foreground = 0x123456; // not in the table
    // This changes the highlighter's shared attribute before the page exists, so the page has to
    // show it when the attribute is selected.
    comment.SetText("ONE\r\n");
    TEditorControl editor;
    InstallEditorServices(editor);
    TEditorOptionsPage page;
    page.LoadSettings();
    // Selecting an attribute fills the colour combos, the style boxes and the word list from it.
    // The colour 0x123456 is not in the table, so its combo falls back to clBlack without changing
    // the attribute.
    page.cbxAttrSelect->setCurrentIndex(TkxVXSyn::KalComment);
    EXPECT_EQ(page.cbxAttrForeground->currentText(), QStringLiteral("clBlack"));
    EXPECT_EQ(page.cbxAttrBackground->currentText(), QStringLiteral("clWindow"));
    EXPECT_TRUE(page.cbStyleItalic->isChecked());
    // The line end after the last word does not appear as an extra empty line.
    EXPECT_EQ(page.Memo1->toPlainText(), QStringLiteral("ONE"));

    // Editing the word list alone changes nothing; a style box applies it, and
    // keeps the colour its untouched combo could not show.
    page.Memo1->setPlainText(QStringLiteral("ONE\nTWO"));
    EXPECT_EQ(comment.Words.Count(), 1);
    // One click applies the whole attribute: the bold flag joins the italic one already set, and
    // the waiting word list is taken over with it.
    page.cbStyleBold->setChecked(true);
    EXPECT_EQ(comment.Style, fsBold | fsItalic);
    EXPECT_EQ(comment.Foreground, 0x123456u);
    EXPECT_EQ(comment.Words.Count(), 2);
    EXPECT_TRUE(EditorLexer(editor)->font(TkxVXSyn::KalComment).bold());

    // A changed combo gives its colour.
    page.cbxAttrForeground->setCurrentIndex(ColorTable::IndexOfColor(0x0000FF));
    EXPECT_EQ(comment.Foreground, 0x0000FFu);
    EXPECT_EQ(editor.SendScintilla(B::SCI_STYLEGETFORE, static_cast<unsigned long>(TkxVXSyn::KalComment)), 0x0000FF);

    // The list takes part in the next scan of every editor.
    TkxVXSynAttribute& user = *kxVXSyn1().GetAttribute(TkxVXSyn::KalKey1);
    // Switching to another attribute reloads the controls, so the words typed for the comment do
    // not carry over to this list.
    page.cbxAttrSelect->setCurrentIndex(TkxVXSyn::KalKey1);
    page.Memo1->setPlainText(QStringLiteral("MINE"));
    editor.setText(QStringLiteral("MINE"));
    // An end of -1 styles up to the end of the text. The word still counts as plain KAL text
    // because the list has only been typed, not applied.
    editor.SendScintilla(B::SCI_COLOURISE, 0UL, -1L);
    EXPECT_EQ(editor.SendScintilla(B::SCI_GETSTYLEAT, 0UL), TkxVXSyn::KalTxt);
    // Changing a style box applies the typed list, and the next styling gives the same text the
    // kind of that list.
    page.cbStyleUnderline->setChecked(true);
    EXPECT_EQ(user.Words.Count(), 1);
    editor.SendScintilla(B::SCI_COLOURISE, 0UL, -1L);
    EXPECT_EQ(editor.SendScintilla(B::SCI_GETSTYLEAT, 0UL), TkxVXSyn::KalKey1);
}

TEST_F(EditorOptionsTest, TemplateListFromTheSettingsAndItsEditor)
{
    TAutoComplete templates;
    TEditorOptionsPage page;
    // Missing: the component's own list stays.
    page.LoadTemplates(templates);
    EXPECT_EQ(templates.AutoCompleteList(), DefaultTemplateList());

    // A line without "=" names a template, and the "=" line after it holds the text. The "|" marks
    // where the caret goes and is not inserted itself.
    SettingsKey(QStringLiteral("SourceLevelForm"))
        .writeString(QStringLiteral("autocomplete"), QStringLiteral("zz\r\n=ab|cd\r\n"));
    page.LoadTemplates(templates);
    EXPECT_EQ(templates.AutoCompleteList(), QStringLiteral("zz\r\n=ab|cd\r\n"));

    QString shown;
    // editText stands in for the dialog: it receives the text to edit and returns the new text, or
    // nullopt for Cancel.
    page.editText = [&](const QString& text) -> std::optional<QString> {
        shown = text;
        return std::nullopt; // Cancel
    };
    page.Button1Click();
    EXPECT_EQ(shown, TemplateHeader() + QStringLiteral("zz\r\n=ab|cd\r\n"));
    EXPECT_EQ(templates.AutoCompleteList(), QStringLiteral("zz\r\n=ab|cd\r\n"));

    // The returned text still begins with the header, which is removed again before the list is
    // stored. The old list already ends in a line end, so the added one leaves an empty line in
    // the expected result.
    page.editText = [&](const QString& text) -> std::optional<QString> {
        return text + QStringLiteral("\r\nyy\r\n=x\r\n");
    };
    page.Button1Click();
    EXPECT_EQ(templates.AutoCompleteList(), QStringLiteral("zz\r\n=ab|cd\r\n\r\nyy\r\n=x\r\n"));

    // Shift+Space in an editor expands from this list, the caret where "|" stood.
    TemplateAssist assist(templates);
    TEditorControl editor;
    InstallEditorServices(editor);
    editor.setAssist(&assist);
    editor.setText(QStringLiteral("x zz"));
    editor.setCursorPosition(0, 4);
    // "zz" in columns 2 and 3 is replaced by "abcd", and the caret goes two characters into it, to
    // column 4.
    QTest::keyClick(&editor, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(editor.text(), QStringLiteral("x abcd"));
    int line = 0, index = 0;
    editor.getCursorPosition(&line, &index);
    EXPECT_EQ(index, 4);

    page.SaveSettings();
    settings.reopen();
    EXPECT_EQ(SettingsKey(QStringLiteral("SourceLevelForm")).readString(QStringLiteral("autocomplete"), {}),
              QStringLiteral("zz\r\n=ab|cd\r\n\r\nyy\r\n=x\r\n"));
}

TEST_F(EditorOptionsTest, KeystrokesEditedActOnEveryEditorAndAreKept)
{
    TEditorControl first;
    TEditorControl second;
    InstallEditorServices(first);
    InstallEditorServices(second);
    TEditorOptionsPage page;
    page.LoadSettings();
    const int newKey = (Qt::Key_J | Qt::CTRL).toCombined();
    // The row is looked up once and then used both as the index in the keystroke list and as the
    // row of the tree, since both keep the same order. The -1 for a missing command is caught by
    // the assertion below.
    const int lineDownRow = [&] {
        const auto all = TEditorOptions::instance().keystrokes();
        for (int i = 0; i < all.size(); ++i)
            if (all[i].command == QsciCommand::LineDown)
                return i;
        return -1;
    }();
    ASSERT_GE(lineDownRow, 0);
    EXPECT_EQ(page.KeyCmdList->topLevelItemCount(), TEditorOptions::defaultKeystrokes().size());

    page.editKeys = [](QVector<TKeystroke>&) { return false; }; // Cancel
    page.btnEditClick();
    // The settings hold only keystrokes that differ from the defaults, so an empty list means that
    // nothing was changed.
    EXPECT_TRUE(TEditorOptions::instance().settings().keystrokes.isEmpty());

    // The callback gets the full list and changes it in place; returning true accepts it.
    page.editKeys = [&](QVector<TKeystroke>& keys) {
        keys[lineDownRow].key = newKey;
        return true;
    };
    page.btnEditClick();
    for (TEditorControl* editor : {&first, &second})
        EXPECT_EQ(editor->standardCommands()->find(QsciCommand::LineDown)->key(), newKey);
    EXPECT_EQ(page.KeyCmdList->topLevelItem(lineDownRow)->text(1), QKeySequence(newKey).toString(QKeySequence::NativeText));

    page.SaveSettings();
    settings.reopen();
    TEditorSettings read;
    read.Load();
    // Out of the full list only the one changed entry reaches the store.
    ASSERT_EQ(read.keystrokes.size(), 1);
    EXPECT_EQ(read.keystrokes[0].command, static_cast<int>(QsciCommand::LineDown));
    EXPECT_EQ(read.keystrokes[0].key, newKey);
}

TEST_F(EditorOptionsTest, AltBFindsTheBracketInEveryInstalledEditor)
{
    // Even where the window has an Alt+B item of its own.
    QWidget window;
    // This item competes for the same key, so its count shows whether the window or the editor
    // received it.
    auto* item = new QAction(&window);
    item->setShortcut(QKeySequence(Qt::ALT | Qt::Key_B));
    window.addAction(item);
    int itemRuns = 0;
    QObject::connect(item, &QAction::triggered, [&] { ++itemRuns; });
    auto* layout = new QVBoxLayout(&window);
    auto* editorOwned = new TEditorControl(&window);
    layout->addWidget(editorOwned);
    // The window is shown and the editor given the focus so that the key meets the conditions
    // under which a shortcut could fire.
    window.show();
    editorOwned->setFocus();
    TEditorControl& editor = *editorOwned;
    InstallEditorServices(editor);
    editor.setText(QStringLiteral("a (b (c) d) e"));
    // The caret stands before the "(" in column 2. Its partner is the ")" in column 10, because
    // the inner pair in columns 5 and 7 is skipped. That bracket is selected, which leaves the
    // caret behind it in column 11.
    editor.setCursorPosition(0, 2);
    QTest::keyClick(&editor, Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(editor.selectedText(), QStringLiteral(")"));
    int line = 0, index = 0;
    editor.getCursorPosition(&line, &index);
    EXPECT_EQ(index, 11);
    EXPECT_EQ(editor.text(), QStringLiteral("a (b (c) d) e")); // the key typed nothing
    EXPECT_EQ(itemRuns, 0);
    // The editor claims the key before the window's shortcut can take it.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_B, Qt::AltModifier);
    QApplication::sendEvent(&editor, &override);
    EXPECT_TRUE(override.isAccepted());
}

TEST_F(EditorOptionsTest, BookmarkKeysSetMoveClearAndJump)
{
    TEditorControl editor;
    InstallEditorServices(editor);
    editor.setText(QStringLiteral("zero\none\ntwo\nthree\n"));
    const auto markedLine = [&](int digit) {
        return static_cast<int>(
            editor.SendScintilla(B::SCI_MARKERNEXT, 0UL, 1L << BookmarkMarker(digit)));
    };
    const auto caretLine = [&] {
        int line = 0, index = 0;
        editor.getCursorPosition(&line, &index);
        return line;
    };
    editor.setCursorPosition(2, 1);
    // With Shift held, the 1 key arrives as "!", so the editor has to recognise the digit from
    // that key.
    QTest::keyClick(&editor, Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier); // Ctrl+Shift+1
    EXPECT_EQ(markedLine(1), 2);
    // The caret is moved away first, otherwise the jump below could not be told from standing
    // still.
    editor.setCursorPosition(0, 0);
    QTest::keyClick(&editor, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(caretLine(), 2);
    editor.setCursorPosition(3, 0);
    QTest::keyClick(&editor, Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier); // moved
    EXPECT_EQ(markedLine(1), 3);
    // The same key on the line that already carries the mark removes it.
    QTest::keyClick(&editor, Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier); // cleared
    EXPECT_EQ(markedLine(1), -1);
    EXPECT_EQ(editor.text(), QStringLiteral("zero\none\ntwo\nthree\n")); // no key typed into the text

    // With the bookmark keys off, nothing is marked; without glyphs, the margin does not show them.
    TEditorSettings s = TEditorOptions::instance().settings();
    s.marks = false;
    s.glyphs = false;
    // The settings are changed in a copy; handing that copy over is what makes the editor follow.
    TEditorOptions::instance().setSettings(s);
    QTest::keyClick(&editor, Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(markedLine(1), -1);
    // The margin's mask says which markers it draws, so the bookmark's bit has to be clear when
    // glyphs are off.
    EXPECT_EQ(editor.SendScintilla(B::SCI_GETMARGINMASKN, 1UL) & (1L << BookmarkMarker(1)), 0);
}

TEST_F(EditorOptionsTest, PageFollowsItsEditorsUndoAndInsertKey)
{
    TEditorControl editor;
    InstallEditorServices(editor);
    TEditorControl other;
    InstallEditorServices(other);
    TEditorOptionsPage page;
    page.LoadSettings();
    // The undo and redo buttons follow this one editor, while the insert mode further down is
    // shared by all installed editors.
    page.setEditor(&editor);
    EXPECT_FALSE(page.btnUndo->isEnabled());
    QTest::keyClicks(&editor, QStringLiteral("ab"));
    EXPECT_TRUE(page.btnUndo->isEnabled());
    EXPECT_FALSE(page.btnRedo->isEnabled());
    page.btnUndo->click();
    // Scintilla joins consecutive typing into one undo step, so a single click takes back both
    // letters.
    EXPECT_EQ(editor.text(), QString());
    EXPECT_TRUE(page.btnRedo->isEnabled());
    page.btnRedo->click();
    EXPECT_FALSE(editor.text().isEmpty());

    // The Insert key switches the mode: the page shows it and every editor follows.
    ASSERT_TRUE(page.cbInsertMode->isChecked());
    // The key goes to one editor only. It changes the shared option, and from there the new mode
    // reaches the page and the other editor.
    QTest::keyClick(&editor, Qt::Key_Insert);
    EXPECT_FALSE(page.cbInsertMode->isChecked());
    EXPECT_FALSE(TEditorOptions::instance().settings().insertMode);
    EXPECT_EQ(other.SendScintilla(B::SCI_GETOVERTYPE), 1);
}
