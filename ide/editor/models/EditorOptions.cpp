/*
 * Keeps the editor settings in one shared model and gives the user a tabbed page to change them. A
 * change on the page goes through applyEditorSettings to TEditorOptions::setSettings, which stores
 * it, applies it to the live attached editors and signals; the page listens to that signal too, so
 * changes made elsewhere show up. The flag updating_ keeps the filling of a control from counting
 * as a user's edit. Highlighter attributes live apart, in the object that kxVXSyn1() returns, and
 * have their own signal. SaveSettings of the model writes nothing until its LoadSettings has run.
 */
#include "EditorOptions.h"

#include "AutoComplete.h"
#include "EditorControl.h"
#include "EditorServices.h"
#include "InformEditFullPageEdit.h"
#include "Settings.h"
#include "SlotGuard.h"
#include "kxVXLexer.h"
#include "kxVXSyn.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QHash>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

// --- colour table --------------------------------------------------------------------

namespace {

// The largest numbers the options page offers, and so the largest read from the settings.
constexpr int kLargestRightEdge = 999;
// Used with both signs: the spacing may run from -99 to 99, since a negative value pulls lines
// together.
constexpr int kLargestLineSpacing = 99;
constexpr int kLargestLeftMargin = 100;
constexpr int kLargestMaxUndo = 9999;

// A plain value has red in its low byte, then green, then blue, so clRed is 0x0000FF. A value with
// the top byte 0x80 is a system colour whose low byte indexes kSystemRgb.
struct NamedColour {
    const char* name;
    uint32_t value;
};

// The order is the row order of the colour combos, so an entry's position is its index everywhere.
// clBlack has to stay first: IndexOfColor answers 0 for a colour it does not find. A list shorter
// than Count would still compile and leave null names at the end.
constexpr std::array<NamedColour, ColorTable::Count> kColours = {{
    {"clBlack", 0x000000},   {"clMaroon", 0x000080}, {"clGreen", 0x008000},   {"clOlive", 0x008080},
    {"clNavy", 0x800000},    {"clPurple", 0x800080}, {"clTeal", 0x808000},    {"clDkGray", 0x808080},
    {"clLtGray", 0xC0C0C0},  {"clRed", 0x0000FF},    {"clLime", 0x00FF00},    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},    {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},   {"clWhite", 0xFFFFFF},
    {"clScrollBar", 0x80000000},        {"clBackground", 0x80000001},     {"clActiveCaption", 0x80000002},
    {"clInactiveCaption", 0x80000003},  {"clMenu", 0x80000004},           {"clWindow", 0x80000005},
    {"clWindowFrame", 0x80000006},      {"clMenuText", 0x80000007},       {"clWindowText", 0x80000008},
    {"clCaptionText", 0x80000009},      {"clActiveBorder", 0x8000000A},   {"clInactiveBorder", 0x8000000B},
    {"clAppWorkSpace", 0x8000000C},     {"clHighlight", 0x8000000D},      {"clHighlightText", 0x8000000E},
    {"clBtnFace", 0x8000000F},          {"clBtnShadow", 0x80000010},      {"clGrayText", 0x80000011},
    {"clBtnText", 0x80000012},          {"clInactiveCaptionText", 0x80000013}, {"clBtnHighlight", 0x80000014},
    {"cl3DDkShadow", 0x80000015},       {"cl3DLight", 0x80000016},        {"clInfoText", 0x80000017},
    {"clInfoBk", 0x80000018},           {"clNone", 0x1FFFFFFF},
}};

// The usual look of the 25 system colours, as RGB.
constexpr std::array<uint32_t, 25> kSystemRgb = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000,
    0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D,
    0x000000, 0x434E54, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000, 0xFFFFE1,
};

} // namespace

// Built once, in the order of kColours, so row i of a combo filled from it stands for
// ColorOfIndex(i).
const QStringList& ColorTable::Names()
{
    static const QStringList names = [] {
        QStringList list;
        for (const NamedColour& colour : kColours)
            list.append(QString::fromLatin1(colour.name));
        return list;
    }();
    return names;
}

// An index outside the table, such as the -1 of a combo without a selection, gives 0, which is
// black.
uint32_t ColorTable::ColorOfIndex(int index)
{
    return index >= 0 && index < Count ? kColours[static_cast<size_t>(index)].value : 0;
}

// A colour that the table lacks gives 0, the same answer as for clBlack. A caller cannot tell the
// two apart, so it must not write the shown row back unless the user picked it.
int ColorTable::IndexOfColor(uint32_t color)
{
    for (int i = 0; i < Count; ++i)
        if (kColours[static_cast<size_t>(i)].value == color)
            return i;
    return 0;
}

// Handles two byte orders: table values carry red in the low byte, while kSystemRgb carries it in
// the high one. So 0x0000FF becomes (255, 0, 0), and 0x8000000D takes entry 13, 0x3399FF, and
// becomes (51, 153, 255). clNone shows as white.
QColor ColorTable::ToQColor(uint32_t color)
{
    if (color == clNone)
        return QColor(0xFF, 0xFF, 0xFF);
    if ((color & 0xFF000000u) == 0x80000000u) {
        const uint32_t index = color & 0xFFu;
        // A system index past the end of the table gives black instead of reading outside it.
        const uint32_t rgb = index < kSystemRgb.size() ? kSystemRgb[index] : 0;
        return QColor(static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF), static_cast<int>(rgb & 0xFF));
    }
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>(color >> 8 & 0xFF), static_cast<int>(color >> 16 & 0xFF));
}

// --- templates -------------------------------------------------------------------------

QString TemplateHeader()
{
    static const char* const lines[] = {
        "# This is a list of templates",
        "# To use a template in the editor,",
        "# type the template name and press Shift Space",
        "# For example type :: then Shift space in the editor",
        "# to add the program template",
        "# ",
        "# The syntax of this file is:",
        "# TemplateName",
        "# =Template Line 1",
        "# =Template Line 2 ...",
        "# =Template Line n",
        "# Next Template name",
        "# ",
        "# Note: if the | chr is encounter in the template",
        "# definition, the cursor will be set on the |",
        "# after the template expansion.",
        "# ",
    };
    // Each header line starts with #, the mark by which StripTemplateHeader finds it again, so a
    // line added above needs it too.
    QString header;
    for (const char* line : lines)
        header += QString::fromLatin1(line) + QStringLiteral("\r\n");
    return header;
}

// Takes off the leading lines that start with #, whether or not they are the header's own text,
// and stops at the first empty or other line. For example "# a\r\n::\r\n=x" becomes "::\r\n=x"; a
// # line further down stays.
QString StripTemplateHeader(const QString& text)
{
    QString rest = text;
    while (!rest.isEmpty()) {
        const qsizetype newline = rest.indexOf(QLatin1Char('\n'));
        QString first = newline < 0 ? rest : rest.left(newline);
        if (first.endsWith(QLatin1Char('\r')))
            first.chop(1);
        if (first.isEmpty() || !first.startsWith(QLatin1Char('#')))
            break;
        // A last line without a newline leaves an empty rest, which ends the loop.
        rest = newline < 0 ? QString() : rest.mid(newline + 1);
    }
    return rest;
}

// --- stored settings --------------------------------------------------------------------

namespace {

// The settings key that Load and Save share; both must use the same one.
const QString kEdition = QStringLiteral("edition");

// Colours are stored as signed integers, since system colours have the top bit set: 0x80000005 is
// kept as -2147483643 and the cast back restores it. The present colour is passed as the fallback.
uint32_t readColour(const SettingsKey& key, const QString& name, uint32_t current)
{
    return static_cast<uint32_t>(key.readInteger(name, static_cast<int>(current)));
}

// One line for each keystroke: command, key and alternate key as decimal numbers with a space
// between them. parseKeystrokes reads this form back, so the two must change together. An empty
// list gives an empty string.
QString keystrokesText(const QVector<TKeystroke>& keystrokes)
{
    QStringList lines;
    for (const TKeystroke& k : keystrokes)
        lines.append(QStringLiteral("%1 %2 %3").arg(k.command).arg(k.key).arg(k.alternateKey));
    return lines.join(QStringLiteral("\r\n"));
}

// Lines of three decimal numbers; a line that is not one is skipped.
QVector<TKeystroke> parseKeystrokes(const QString& text)
{
    QVector<TKeystroke> keystrokes;
    // Splitting at runs of CR and LF accepts either line ending and passes over blank lines.
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() != 3)
            continue;
        bool ok1 = false, ok2 = false, ok3 = false;
        TKeystroke k{fields[0].toInt(&ok1), fields[1].toInt(&ok2), fields[2].toInt(&ok3)};
        if (ok1 && ok2 && ok3)
            keystrokes.append(k);
    }
    return keystrokes;
}

} // namespace

// Each read gets the member's present value as its fallback, so values missing from the store keep
// what the object held before. Caret shapes, scroll bars and hideSelection are not among the
// stored values and stay as they are.
void TEditorSettings::Load()
{
    const SettingsKey key(kEdition);
    scrollPastEol = key.readBool(QStringLiteral("ScroolPast"), scrollPastEol);
    fontName = key.readString(QStringLiteral("font"), fontName);
    // Each number within what the options page offers: a damaged file shows no unreadable text.
    fontSize = key.readInteger(QStringLiteral("fsize"), fontSize, Settings::kSmallestFontSize, Settings::kLargestFontSize);
    rightEdge = key.readInteger(QStringLiteral("REdge"), rightEdge, 0, kLargestRightEdge);
    color1 = readColour(key, QStringLiteral("color1"), color1);
    color2 = readColour(key, QStringLiteral("color2"), color2);
    color3 = readColour(key, QStringLiteral("color3"), color3);
    insertMode = key.readBool(QStringLiteral("insert"), insertMode);
    glyphs = key.readBool(QStringLiteral("Glyphs"), glyphs);
    marks = key.readBool(QStringLiteral("Marks?"), marks);
    leftMargin = key.readInteger(QStringLiteral("leftmargin"), leftMargin, 0, kLargestLeftMargin);
    maxUndo = key.readInteger(QStringLiteral("mundo"), maxUndo, 0, kLargestMaxUndo);
    // Limited on both sides because this number may be negative; a stored 500 becomes 99 and -500
    // becomes -99.
    extraLineSpacing = std::clamp(key.readInteger(QStringLiteral("ExtraLineSpacing"), extraLineSpacing),
                                  -kLargestLineSpacing, kLargestLineSpacing);
    // A missing value leaves the list alone, while a stored empty one clears it, which means that
    // the commands have their default keys.
    if (key.valueExists(QStringLiteral("keystrokes")))
        keystrokes = parseKeystrokes(key.readString(QStringLiteral("keystrokes"), {}));
}

// Writes the keystrokes even when the list is empty, so a later Load can tell "no changed keys"
// from "nothing stored". Colours go through int, the counterpart of readColour.
void TEditorSettings::Save() const
{
    SettingsKey key(kEdition);
    key.writeBool(QStringLiteral("scroolPast"), scrollPastEol);
    key.writeString(QStringLiteral("font"), fontName);
    key.writeInteger(QStringLiteral("fsize"), fontSize);
    key.writeInteger(QStringLiteral("REdge"), rightEdge);
    key.writeInteger(QStringLiteral("color1"), static_cast<int>(color1));
    key.writeInteger(QStringLiteral("color2"), static_cast<int>(color2));
    key.writeInteger(QStringLiteral("color3"), static_cast<int>(color3));
    key.writeBool(QStringLiteral("insert"), insertMode);
    key.writeBool(QStringLiteral("Glyphs"), glyphs);
    key.writeBool(QStringLiteral("Marks?"), marks);
    key.writeInteger(QStringLiteral("leftmargin"), leftMargin);
    key.writeInteger(QStringLiteral("mundo"), maxUndo);
    key.writeInteger(QStringLiteral("ExtraLineSpacing"), extraLineSpacing);
    key.writeString(QStringLiteral("keystrokes"), keystrokesText(keystrokes));
}

// --- the shared model ---------------------------------------------------------------------

TEditorOptions& TEditorOptions::instance()
{
    static TEditorOptions options;
    return options;
}

// The order matters: apply() reads settings_, so the new values are stored first, and the signal
// comes last, when the editors already show them.
void TEditorOptions::setSettings(const TEditorSettings& settings)
{
    settings_ = settings;
    for (TEditorControl* editor : editors())
        apply(*editor);
    emit settingsChanged();
}

// Lets code outside the class raise the signal after it has edited the shared highlighter. Pass
// true when word lists changed: listeners then rescan the text and do not just refresh the styles.
void TEditorOptions::highlighterChanged(bool wordsChanged)
{
    emit highlighterAttributesChanged(wordsChanged);
}

void TEditorOptions::attach(TEditorControl& editor)
{
    defaultKeystrokes(); // taken before any change reaches an editor
    // Entries whose editor has been destroyed have turned null and are dropped here, so the list
    // does not grow with dead ones.
    editors_.removeAll(QPointer<TEditorControl>());
    // An editor attached twice is listed once; the second call just applies the settings again.
    if (!editors_.contains(&editor))
        editors_.append(QPointer<TEditorControl>(&editor));
    apply(editor);
}

// Skips editors destroyed since they were attached. The result holds plain pointers, so use it at
// once and do not keep it.
QList<TEditorControl*> TEditorOptions::editors() const
{
    QList<TEditorControl*> result;
    for (const auto& editor : editors_)
        if (editor)
            result.append(editor.data());
    return result;
}

namespace {

int caretStyle(TCaretShape shape)
{
    // Scintilla draws a line or a block; the horizontal line shows as a line, the half block as a block.
    return shape == TCaretShape::HalfBlock || shape == TCaretShape::Block ? QsciScintillaBase::CARETSTYLE_BLOCK
                                                                          : QsciScintillaBase::CARETSTYLE_LINE;
}

// Packs a table colour the way Scintilla wants it, red in the low byte. System colours are
// resolved on the way: 0x8000000D becomes 0xFF9933.
long rgb(uint32_t colour)
{
    const QColor c = ColorTable::ToQColor(colour);
    return c.red() | c.green() << 8 | c.blue() << 16;
}

} // namespace

// Sizes the margin by a string of zeros, so its width follows the line number font and has to be
// fitted again after a font change. At least five digits are reserved, which keeps the margin
// steady in short files; 123456 lines need six.
void FitLineNumberMargin(TEditorControl& editor)
{
    // A width of 0 means that the margin is hidden, and it must stay hidden.
    if (editor.marginWidth(0) == 0)
        return;
    const int digits = std::max(5, int(QString::number(editor.lines()).size()));
    editor.setMarginWidth(0, QString(digits, QLatin1Char('0')));
}

// Pushes the current settings into one editor. It sets whole states and not differences, so it can
// run again on the same editor; both attach() and setSettings() rely on that.
void TEditorOptions::apply(TEditorControl& editor) const
{
    const TEditorSettings& s = settings_;
    using B = QsciScintillaBase;
    editor.SendScintilla(B::SCI_SETVIRTUALSPACEOPTIONS,
                         static_cast<unsigned long>(s.scrollPastEol ? B::SCVS_RECTANGULARSELECTION | B::SCVS_USERACCESSIBLE
                                                                    : B::SCVS_RECTANGULARSELECTION));
    // QFont needs a positive point size, so 0 or less falls back to 10. Both styles below take the
    // size from this font.
    const QFont font(s.fontName, s.fontSize > 0 ? s.fontSize : 10);
    const QByteArray family = s.fontName.toLatin1();
    for (int style : {int(B::STYLE_DEFAULT), int(B::STYLE_LINENUMBER)}) {
        editor.SendScintilla(B::SCI_STYLESETFONT, static_cast<unsigned long>(style), family.constData());
        editor.SendScintilla(B::SCI_STYLESETSIZE, static_cast<unsigned long>(style), static_cast<long>(font.pointSize()));
    }
    editor.SendScintilla(B::SCI_STYLESETBACK, static_cast<unsigned long>(B::STYLE_DEFAULT), rgb(s.color1));
    // An editor without this lexer gets just the plain style settings above. Where there is one,
    // its default font and paper are set before refreshStyles(), so that the refresh can use them.
    if (TkxVXLexer* lexer = EditorLexer(editor)) {
        lexer->setDefaultFont(font);
        lexer->setDefaultPaper(ColorTable::ToQColor(s.color1));
        lexer->refreshStyles();
    }
    // Column 0 stands for no edge line at all.
    editor.setEdgeMode(s.rightEdge > 0 ? QsciScintilla::EdgeLine : QsciScintilla::EdgeNone);
    editor.setEdgeColumn(s.rightEdge);
    editor.setSelectionForegroundColor(ColorTable::ToQColor(s.color2));
    editor.setSelectionBackgroundColor(ColorTable::ToQColor(s.color3));
    // Overtype is the reverse of insertMode; the caret shape set next follows the same mode.
    editor.SendScintilla(B::SCI_SETOVERTYPE, static_cast<unsigned long>(!s.insertMode));
    editor.SendScintilla(B::SCI_SETCARETSTYLE,
                         static_cast<unsigned long>(caretStyle(s.insertMode ? s.insertCaret : s.overwriteCaret)));
    editor.SendScintilla(B::SCI_SETMARGINLEFT, 0UL, static_cast<long>(s.leftMargin));
    FitLineNumberMargin(editor); // in the font just set
    // Bookmarks show as their digit in the symbol margin (1) while their glyphs are visible.
    long bookmarkBits = 0;
    // Defines the ten bookmark markers and collects their bits for the margin mask below. With
    // glyphs on, digit 3 becomes the character marker for '3'; with glyphs off, the marker stays
    // defined but draws nothing.
    for (int digit = 0; digit < 10; ++digit) {
        const int marker = BookmarkMarker(digit);
        bookmarkBits |= 1L << marker;
        editor.SendScintilla(B::SCI_MARKERDEFINE, static_cast<unsigned long>(marker),
                             static_cast<long>(s.glyphs ? B::SC_MARK_CHARACTER + '0' + digit : B::SC_MARK_EMPTY));
        editor.SendScintilla(B::SCI_MARKERSETFORE, static_cast<unsigned long>(marker), 0L);
        // Scintilla reads the colour blue first, so 0x80FFFF is a pale yellow behind the black
        // digit.
        editor.SendScintilla(B::SCI_MARKERSETBACK, static_cast<unsigned long>(marker), 0x80FFFFL);
    }
    // The present mask is read first and only the bookmark bits change, so other markers shown in
    // this margin keep their visibility.
    const long mask = editor.SendScintilla(B::SCI_GETMARGINMASKN, 1UL);
    editor.SendScintilla(B::SCI_SETMARGINMASKN, 1UL, s.glyphs ? mask | bookmarkBits : mask & ~bookmarkBits);
    // Scintilla keeps every step or none: a limit of 0 turns undo off.
    editor.SendScintilla(B::SCI_SETUNDOCOLLECTION, static_cast<unsigned long>(s.maxUndo > 0));
    // Splits the spacing so that both parts add up to it exactly: 5 gives 3 above and 2 below, -5
    // gives -3 and -2.
    editor.SendScintilla(B::SCI_SETEXTRAASCENT, static_cast<unsigned long>(s.extraLineSpacing - s.extraLineSpacing / 2));
    editor.SendScintilla(B::SCI_SETEXTRADESCENT, static_cast<unsigned long>(s.extraLineSpacing / 2));
    // A one-line editor keeps the scroll bar state it has, whatever the options say.
    if (!editor.oneLineMode()) {
        editor.SendScintilla(B::SCI_SETHSCROLLBAR, static_cast<unsigned long>(
                                                       s.scrollBars == TScrollBars::Horizontal || s.scrollBars == TScrollBars::Both));
        editor.SendScintilla(B::SCI_SETVSCROLLBAR, static_cast<unsigned long>(
                                                       s.scrollBars == TScrollBars::Vertical || s.scrollBars == TScrollBars::Both));
    }
    QsciCommandSet* commands = editor.standardCommands();
    // Walks through all the defaults and not just the changed keys: a command that has left
    // s.keystrokes must get its default key back. If a command is listed twice there, the last
    // entry wins, as in keystrokes().
    for (const TKeystroke& defaults : defaultKeystrokes()) {
        TKeystroke wanted = defaults;
        for (const TKeystroke& changed : s.keystrokes)
            if (changed.command == defaults.command)
                wanted = changed;
        // find() gives null for a command the set does not know, which is then passed over.
        if (QsciCommand* command = commands->find(static_cast<QsciCommand::Command>(wanted.command))) {
            // Keys that are right already are left untouched, so applying the options again does
            // not rebind them.
            if (command->key() != wanted.key)
                command->setKey(wanted.key);
            if (command->alternateKey() != wanted.alternateKey)
                command->setAlternateKey(wanted.alternateKey);
        }
    }
}

namespace {

// The editor control's commands as a new control of ours has them: keys and
// names. Ours, not the bare Scintilla control: its own bindings on the
// program's keys and its text changes on keys nobody expects are gone there,
// and applying the options must never bring them back.
struct PristineCommands {
    // Held by value, because the control they are read from is gone once pristineCommands() has
    // built them.
    QVector<TKeystroke> keystrokes;
    QHash<int, QString> names;
};

// Creates a temporary editor on the first call and copies its bindings out before it is destroyed.
// That editor is a widget, so the first call needs a running QApplication. Later calls return the
// same data, whatever has been done to other editors meanwhile.
const PristineCommands& pristineCommands()
{
    static const PristineCommands commands = [] {
        PristineCommands made;
        TEditorControl pristine;
        for (const QsciCommand* command : pristine.standardCommands()->commands()) {
            const int id = static_cast<int>(command->command());
            made.keystrokes.append(TKeystroke{id, command->key(), command->alternateKey()});
            made.names.insert(id, command->description());
        }
        return made;
    }();
    return commands;
}

} // namespace

const QVector<TKeystroke>& TEditorOptions::defaultKeystrokes()
{
    return pristineCommands().keystrokes;
}

// A command without a known name shows as its number, so the keystroke lists have text for it.
QString TEditorOptions::commandName(int command)
{
    return pristineCommands().names.value(command, QString::number(command));
}

// Gives the full list in default order with the user's changes laid over it. A stored change for a
// command that is not among the defaults has no effect.
QVector<TKeystroke> TEditorOptions::keystrokes() const
{
    QVector<TKeystroke> all = defaultKeystrokes();
    for (TKeystroke& k : all)
        for (const TKeystroke& changed : settings_.keystrokes)
            if (changed.command == k.command)
                k = changed;
    return all;
}

// Keeps just the entries that differ from the default in either key. Setting a command back to its
// default thus removes it from the stored list, and an entry for an unknown command is dropped.
// The rest then goes through setSettings(), which applies it to the editors.
void TEditorOptions::setKeystrokes(const QVector<TKeystroke>& keystrokes)
{
    TEditorSettings s = settings_;
    s.keystrokes.clear();
    for (const TKeystroke& k : keystrokes)
        for (const TKeystroke& d : defaultKeystrokes())
            if (d.command == k.command && (d.key != k.key || d.alternateKey != k.alternateKey))
                s.keystrokes.append(k);
    setSettings(s);
}

void TEditorOptions::LoadSettings()
{
    // Works on a copy that starts from the present settings, so values absent from the store
    // survive and settings_ changes in one step.
    TEditorSettings s = settings_;
    s.Load();
    // The highlighter is loaded before setSettings(), because apply() refreshes the lexers' styles
    // and should find the new attributes.
    kxVXSyn1().LoadFromRegistry(QStringLiteral("Highlight"));
    loaded_ = true;
    setSettings(s);
    // The word lists may have changed as well, so the lexers are told to rescan.
    highlighterChanged(true);
}

void TEditorOptions::SaveSettings() const
{
    // Without this check, closing the program before the settings were loaded would overwrite the
    // stored ones with defaults.
    if (!loaded_)
        return;
    kxVXSyn1().SaveToRegistry(QStringLiteral("Highlight"));
    settings_.Save();
}

// Puts settings and highlighter back to those of newly made objects and tells the editors. The
// store is not touched: with loaded_ false, SaveSettings() writes nothing until the next
// LoadSettings().
void TEditorOptions::Restart()
{
    loaded_ = false;
    const TkxVXSyn defaults;
    TkxVXSyn& syn = kxVXSyn1();
    syn.Assign(defaults);
    // Copies the word text of each attribute by index; both objects are of the same class, so
    // index i means the same attribute in each.
    for (int i = 0; i < syn.GetAttribCount(); ++i)
        syn.GetAttribute(i)->SetText(defaults.GetAttribute(i)->Text());
    setSettings(TEditorSettings{});
    highlighterChanged(true);
}

// --- keystroke editor ------------------------------------------------------------------------

namespace {

// Key 0 means that nothing is bound.
QString keyText(int key)
{
    return key ? QKeySequence(key).toString(QKeySequence::NativeText) : QStringLiteral("<none>");
}

// A list of the commands with their keys; the selected command takes the key typed below.
bool EditKeystrokesDialog(QWidget* parent, QVector<TKeystroke>& keystrokes)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("znEdit Keystroke Editor"));
    auto* list = new QTreeWidget(&dialog);
    list->setHeaderLabels({QStringLiteral("Command"), QStringLiteral("Keystroke"), QStringLiteral("Alternate")});
    list->setRootIsDecorated(false);
    // The dialog changes this copy; the caller's list is written just on OK, so Cancel leaves it
    // as it was.
    QVector<TKeystroke> edited = keystrokes;
    // Rebuilds the rows from edited. Clearing the list loses the current item, so its row number
    // is taken first and selected again afterwards. Row numbers double as indices into edited, so
    // the list must not be sorted.
    const auto fill = [&] {
        const int current = list->indexOfTopLevelItem(list->currentItem());
        list->clear();
        for (const TKeystroke& k : edited)
            list->addTopLevelItem(new QTreeWidgetItem(
                {TEditorOptions::commandName(k.command), keyText(k.key), keyText(k.alternateKey)}));
        if (current >= 0)
            list->setCurrentItem(list->topLevelItem(current));
    };
    fill();
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    auto* keyEdit = new QKeySequenceEdit(&dialog);
    auto* setKey = new QPushButton(QStringLiteral("&Set"), &dialog);
    auto* setAlternate = new QPushButton(QStringLiteral("Set &alternate"), &dialog);
    auto* clear = new QPushButton(QStringLiteral("&Clear"), &dialog);
    const auto assign = [&](bool alternate, int key) {
        const int row = list->indexOfTopLevelItem(list->currentItem());
        // Nothing is selected, so there is no command to take the key.
        if (row < 0)
            return;
        (alternate ? edited[row].alternateKey : edited[row].key) = key;
        fill();
    };
    // Takes the first key combination of what was typed, with its modifiers, as one integer. A
    // sequence such as Ctrl+K, Ctrl+C yields Ctrl+K; an empty field yields 0, which unbinds.
    const auto typed = [&] {
        const QKeySequence sequence = keyEdit->keySequence();
        return sequence.isEmpty() ? 0 : sequence[0].toCombined();
    };
    QObject::connect(setKey, &QPushButton::clicked, &dialog, [&] { assign(false, typed()); });
    QObject::connect(setAlternate, &QPushButton::clicked, &dialog, [&] { assign(true, typed()); });
    // Two calls in a row hit the same command because fill() selects its row again in between.
    QObject::connect(clear, &QPushButton::clicked, &dialog, [&] {
        assign(false, 0);
        assign(true, 0);
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addWidget(keyEdit, 1);
    row->addWidget(setKey);
    row->addWidget(setAlternate);
    row->addWidget(clear);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list, 1);
    layout->addLayout(row);
    layout->addWidget(buttons);
    dialog.resize(560, 480);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    keystrokes = edited;
    return true;
}

// Edits in the shared full page window if Needed() yields one, otherwise in a temporary window
// that lasts for this call. Any difference from the given text counts as an edit, an emptied text
// included.
std::optional<QString> EditInFullPage(const QString& text)
{
    QString result;
    if (TFIFullPageEdit* fullPage = Needed(FIFullPageEdit)) {
        fullPage->EditText(text, result);
    } else {
        TFIFullPageEdit editor;
        editor.EditText(text, result);
    }
    if (result == text)
        return std::nullopt; // cancelled, or nothing changed
    return result;
}

// Rows follow ColorTable, so a row number can go straight to ColorOfIndex().
QComboBox* colourCombo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->addItems(ColorTable::Names());
    combo->setMaxVisibleItems(16);
    return combo;
}

// The page casts row numbers to TCaretShape and back, so the order of these captions must match
// the order of that enum.
QComboBox* caretCombo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->addItems({QStringLiteral("Vertical Line"), QStringLiteral("Horizontal Line"), QStringLiteral("Half Block"),
                     QStringLiteral("Block")});
    return combo;
}

// The range also limits values set by code, so it should agree with the limits in
// TEditorSettings::Load().
QSpinBox* spin(QWidget* parent, int minimum, int maximum)
{
    auto* box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    return box;
}

} // namespace

// --- the page ------------------------------------------------------------------------------------

TEditorOptionsPage::TEditorOptionsPage(QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("PageControl1"));
    // Both editing steps are replaceable functions: Button1Click() and btnEditClick() call
    // whatever is stored here and do nothing if it is empty.
    editText = EditInFullPage;
    editKeys = [this](QVector<TKeystroke>& keystrokes) { return EditKeystrokesDialog(this, keystrokes); };

    // The page is low (the window gives it about 113 pixels): every tab lays
    // its controls out in at most three rows.
    const auto tab = [this](const QString& caption) {
        auto* page = new QWidget(this);
        auto* grid = new QGridLayout(page);
        grid->setContentsMargins(6, 3, 6, 3);
        grid->setVerticalSpacing(2);
        grid->setHorizontalSpacing(6);
        addTab(page, caption);
        // Gives both back, since the controls need the page as parent and the grid for their
        // place.
        return std::pair{page, grid};
    };
    // A field with its label (whose accelerator focuses it) on its left.
    const auto addLabelled = [](QGridLayout* grid, const QString& caption, QWidget* field, int row, int column) {
        auto* label = new QLabel(caption, field->parentWidget());
        // The buddy is what makes the & letter of the label move the focus to the field.
        label->setBuddy(field);
        grid->addWidget(label, row, column);
        grid->addWidget(field, row, column + 1);
    };

    // Display
    auto [display, displayGrid] = tab(QStringLiteral("Display"));
    cbScrollPastEOL = new QCheckBox(QStringLiteral("Scroll Past &EOL"), display);
    CheckBox1 = new QCheckBox(QStringLiteral("Hide Selection"), display);
    btnFont = new QPushButton(QStringLiteral("F&ont"), display);
    inpRightEdge = spin(display, 0, kLargestRightEdge);
    cbxScrollBars = new QComboBox(display);
    // The row number is cast to TScrollBars and back, so the captions must keep the order of that
    // enum.
    cbxScrollBars->addItems({QStringLiteral("None"), QStringLiteral("Horizontal"), QStringLiteral("Vertical"),
                             QStringLiteral("Both")});
    inpExtraLineSpacing = spin(display, -kLargestLineSpacing, kLargestLineSpacing);
    cbxColor = colourCombo(display);
    cbxForeground = colourCombo(display);
    cbxBackground = colourCombo(display);
    displayGrid->addWidget(cbScrollPastEOL, 0, 0);
    displayGrid->addWidget(CheckBox1, 1, 0);
    displayGrid->addWidget(btnFont, 2, 0, Qt::AlignLeft);
    addLabelled(displayGrid, QStringLiteral("&Right Edge:"), inpRightEdge, 0, 1);
    addLabelled(displayGrid, QStringLiteral("Scroll B&ars:"), cbxScrollBars, 1, 1);
    addLabelled(displayGrid, QStringLiteral("E&xtra line spacing:"), inpExtraLineSpacing, 2, 1);
    addLabelled(displayGrid, QStringLiteral("&Color:"), cbxColor, 0, 3);
    addLabelled(displayGrid, QStringLiteral("Selected &Foreground:"), cbxForeground, 1, 3);
    addLabelled(displayGrid, QStringLiteral("Selected &Background:"), cbxBackground, 2, 3);
    displayGrid->setColumnStretch(5, 1);

    // Caret
    auto [caret, caretGrid] = tab(QStringLiteral("Caret"));
    cbxInsertCaret = caretCombo(caret);
    cbxOverwriteCaret = caretCombo(caret);
    cbInsertMode = new QCheckBox(caret);
    addLabelled(caretGrid, QStringLiteral("&Insert Caret:"), cbxInsertCaret, 0, 0);
    addLabelled(caretGrid, QStringLiteral("&Overwrite Caret:"), cbxOverwriteCaret, 1, 0);
    addLabelled(caretGrid, QStringLiteral("Insert &Mode:"), cbInsertMode, 2, 0);
    caretGrid->setColumnStretch(2, 1);

    // Bookmarks
    auto [bookmarks, bookmarksGrid] = tab(QStringLiteral("Bookmarks"));
    cbEnableKeys = new QCheckBox(QStringLiteral("Enable &Keys"), bookmarks);
    cbGlyphsVisible = new QCheckBox(QStringLiteral("&Glyphs Visible"), bookmarks);
    inpLeftMargin = spin(bookmarks, 0, kLargestLeftMargin);
    // Spans two columns, because the labelled field in the third row takes one for the label and
    // one for the field.
    bookmarksGrid->addWidget(cbEnableKeys, 0, 0, 1, 2);
    bookmarksGrid->addWidget(cbGlyphsVisible, 1, 0, 1, 2);
    addLabelled(bookmarksGrid, QStringLiteral("&Left Margin:"), inpLeftMargin, 2, 0);
    bookmarksGrid->addWidget(new QLabel(QStringLiteral("Ctrl+Shift+<number> sets/moves/clears, Ctrl+<number> jumps."),
                                        bookmarks),
                             0, 2, 3, 1, Qt::AlignTop);
    bookmarksGrid->setColumnStretch(2, 1);

    // Undo
    auto [undo, undoGrid] = tab(QStringLiteral("Undo"));
    btnUndo = new QPushButton(QStringLiteral("&Undo"), undo);
    btnRedo = new QPushButton(QStringLiteral("&Redo"), undo);
    inpMaxUndo = spin(undo, 0, kLargestMaxUndo);
    undoGrid->addWidget(btnUndo, 0, 0);
    undoGrid->addWidget(btnRedo, 0, 1);
    addLabelled(undoGrid, QStringLiteral("Ma&x Undo:"), inpMaxUndo, 1, 0);
    Label19 = new QLabel(QStringLiteral("Shortcut for Undo is Alt+Backspace. Shortcut for Redo is Alt+Shift+Backspace."), undo);
    undoGrid->addWidget(Label19, 2, 0, 1, 3);
    undoGrid->setColumnStretch(2, 1);

    // Highlighter
    auto [highlighter, highlighterGrid] = tab(QStringLiteral("Highlighter"));
    // Left empty here; FillAttributeList() fills it at the end of the constructor.
    cbxAttrSelect = new QComboBox(highlighter);
    cbxAttrForeground = colourCombo(highlighter);
    cbxAttrBackground = colourCombo(highlighter);
    auto* styleBox = new QGroupBox(QStringLiteral(" Style "), highlighter);
    auto* styleLayout = new QGridLayout(styleBox);
    styleLayout->setContentsMargins(6, 0, 6, 2);
    styleLayout->setVerticalSpacing(0);
    cbStyleBold = new QCheckBox(QStringLiteral("&B"), styleBox);
    cbStyleItalic = new QCheckBox(QStringLiteral("&I"), styleBox);
    cbStyleUnderline = new QCheckBox(QStringLiteral("&U"), styleBox);
    cbStyleStrikeOut = new QCheckBox(QStringLiteral("&S"), styleBox);
    styleLayout->addWidget(cbStyleBold, 0, 0);
    styleLayout->addWidget(cbStyleItalic, 0, 1);
    styleLayout->addWidget(cbStyleUnderline, 1, 0);
    styleLayout->addWidget(cbStyleStrikeOut, 1, 1);
    Memo1 = new QPlainTextEdit(highlighter);
    // Without wrapping, one line on the screen is one line of the word list.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    addLabelled(highlighterGrid, QStringLiteral("A&ttribute:"), cbxAttrSelect, 0, 0);
    addLabelled(highlighterGrid, QStringLiteral("&Foreground color:"), cbxAttrForeground, 1, 0);
    addLabelled(highlighterGrid, QStringLiteral("Bac&kground color:"), cbxAttrBackground, 2, 0);
    highlighterGrid->addWidget(styleBox, 0, 2, 3, 1);
    highlighterGrid->addWidget(Memo1, 0, 3, 3, 1);
    highlighterGrid->setColumnStretch(3, 1);

    // Keyboard
    auto [keyboard, keyboardGrid] = tab(QStringLiteral("Keyboard"));
    KeyCmdList = new QTreeWidget(keyboard);
    KeyCmdList->setHeaderLabels({QStringLiteral("Command"), QStringLiteral("Keystroke")});
    KeyCmdList->setRootIsDecorated(false);
    KeyCmdList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    btnEdit = new QPushButton(QStringLiteral("&Edit Keys"), keyboard);
    Button1 = new QPushButton(QStringLiteral("Edit templates"), keyboard);
    keyboardGrid->addWidget(KeyCmdList, 0, 0, 3, 1);
    keyboardGrid->addWidget(btnEdit, 0, 1);
    keyboardGrid->addWidget(Button1, 1, 1);
    keyboardGrid->setColumnStretch(0, 1);

    // What each control does at once.
    const auto onToggle = [this](QCheckBox* box, bool TEditorSettings::*field) {
        // The member pointer picks the setting, so one handler serves all the check boxes. It is
        // captured by value because the handler outlives this call. The inner lambda may capture
        // by reference, since applyEditorSettings() runs it before it returns.
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            applyEditorSettings([&](TEditorSettings& s) { s.*field = on; });
        });
    };
    onToggle(cbScrollPastEOL, &TEditorSettings::scrollPastEol);
    onToggle(CheckBox1, &TEditorSettings::hideSelection);
    onToggle(cbInsertMode, &TEditorSettings::insertMode);
    onToggle(cbEnableKeys, &TEditorSettings::marks);
    onToggle(cbGlyphsVisible, &TEditorSettings::glyphs);
    const auto onSpin = [this](QSpinBox* box, int TEditorSettings::*field) {
        connect(box, &QSpinBox::valueChanged, this, [this, field](int value) {
            applyEditorSettings([&](TEditorSettings& s) { s.*field = value; });
        });
    };
    onSpin(inpRightEdge, &TEditorSettings::rightEdge);
    onSpin(inpExtraLineSpacing, &TEditorSettings::extraLineSpacing);
    onSpin(inpLeftMargin, &TEditorSettings::leftMargin);
    onSpin(inpMaxUndo, &TEditorSettings::maxUndo);
    // Stores the table's colour for the chosen row. Filling the combo does not get this far, as
    // updating_ stops it in applyEditorSettings(); a colour outside the table therefore survives
    // being shown as the first row.
    const auto onColour = [this](QComboBox* box, uint32_t TEditorSettings::*field) {
        connect(box, &QComboBox::currentIndexChanged, this, [this, field](int index) {
            applyEditorSettings([&](TEditorSettings& s) { s.*field = ColorTable::ColorOfIndex(index); });
        });
    };
    onColour(cbxColor, &TEditorSettings::color1);
    onColour(cbxForeground, &TEditorSettings::color2);
    onColour(cbxBackground, &TEditorSettings::color3);
    connect(cbxScrollBars, &QComboBox::currentIndexChanged, this, [this](int index) {
        applyEditorSettings([&](TEditorSettings& s) { s.scrollBars = static_cast<TScrollBars>(index); });
    });
    connect(cbxInsertCaret, &QComboBox::currentIndexChanged, this, [this](int index) {
        applyEditorSettings([&](TEditorSettings& s) { s.insertCaret = static_cast<TCaretShape>(index); });
    });
    connect(cbxOverwriteCaret, &QComboBox::currentIndexChanged, this, [this](int index) {
        applyEditorSettings([&](TEditorSettings& s) { s.overwriteCaret = static_cast<TCaretShape>(index); });
    });
    connect(btnFont, &QPushButton::clicked, this, [this] {
        runGuarded([this] {
            const TEditorSettings& s = TEditorOptions::instance().settings();
            bool ok = false;
            const QFont font = QFontDialog::getFont(&ok, QFont(s.fontName, s.fontSize), this, QString(),
                                                    QFontDialog::MonospacedFonts);
            // On Cancel nothing is applied. Otherwise name and size go in together, so the editors
            // are updated once.
            if (ok)
                applyEditorSettings([&](TEditorSettings& changed) {
                    changed.fontName = font.family();
                    changed.fontSize = font.pointSize();
                });
        });
    });
    connect(btnUndo, &QPushButton::clicked, this, [this] {
        if (editor_)
            editor_->undo();
        updateUndoButtons();
    });
    connect(btnRedo, &QPushButton::clicked, this, [this] {
        if (editor_)
            editor_->redo();
        updateUndoButtons();
    });
    connect(cbxAttrSelect, &QComboBox::currentIndexChanged, this, [this] { cbxAttrSelectChange(); });
    // Only a change by the user marks the colour as touched; cbxAttrSelectChange() moves the combo
    // with updating_ set. The flag has to be set before the call that reads it.
    connect(cbxAttrForeground, &QComboBox::currentIndexChanged, this, [this] {
        if (!updating_)
            foregroundTouched_ = true;
        cbxAttrBackgroundChange();
    });
    connect(cbxAttrBackground, &QComboBox::currentIndexChanged, this, [this] {
        if (!updating_)
            backgroundTouched_ = true;
        cbxAttrBackgroundChange();
    });
    for (QCheckBox* box : {cbStyleBold, cbStyleItalic, cbStyleUnderline, cbStyleStrikeOut})
        connect(box, &QCheckBox::toggled, this, [this] { cbxAttrBackgroundChange(); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { runGuarded([this] { btnEditClick(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { runGuarded([this] { Button1Click(); }); });
    // Options changed elsewhere (the Insert key in an editor) show here.
    connect(&TEditorOptions::instance(), &TEditorOptions::settingsChanged, this, [this] {
        if (!updating_)
            fillFromSettings();
    });

    // The controls are connected by now, and the fills set updating_ where a control would
    // otherwise write its value back.
    FillAttributeList();
    FillKeyCommandList();
    fillFromSettings();
    updateUndoButtons();
}

// The way by which the page's own controls change a setting. The change is made on a copy and
// handed over whole. While setSettings() runs, updating_ is set, so the settingsChanged handler
// does not refill controls that already show the new value.
void TEditorOptionsPage::applyEditorSettings(const std::function<void(TEditorSettings&)>& change)
{
    // The control is being filled by code, not changed by the user.
    if (updating_)
        return;
    TEditorSettings s = TEditorOptions::instance().settings();
    change(s);
    updating_ = true;
    TEditorOptions::instance().setSettings(s);
    updating_ = false;
}

// Shows the model's settings in the controls without writing them back. The former value of
// updating_ is restored and not simply cleared, so a call from within another guarded step does
// not end that step's protection.
void TEditorOptionsPage::fillFromSettings()
{
    const TEditorSettings& s = TEditorOptions::instance().settings();
    const bool wasUpdating = updating_;
    updating_ = true;
    cbScrollPastEOL->setChecked(s.scrollPastEol);
    CheckBox1->setChecked(s.hideSelection);
    inpRightEdge->setValue(s.rightEdge);
    cbxScrollBars->setCurrentIndex(static_cast<int>(s.scrollBars));
    inpExtraLineSpacing->setValue(s.extraLineSpacing);
    // A colour outside the table shows as its first row; the setting itself stays as it is.
    cbxColor->setCurrentIndex(ColorTable::IndexOfColor(s.color1));
    cbxForeground->setCurrentIndex(ColorTable::IndexOfColor(s.color2));
    cbxBackground->setCurrentIndex(ColorTable::IndexOfColor(s.color3));
    cbxInsertCaret->setCurrentIndex(static_cast<int>(s.insertCaret));
    cbxOverwriteCaret->setCurrentIndex(static_cast<int>(s.overwriteCaret));
    cbInsertMode->setChecked(s.insertMode);
    cbEnableKeys->setChecked(s.marks);
    cbGlyphsVisible->setChecked(s.glyphs);
    inpLeftMargin->setValue(s.leftMargin);
    inpMaxUndo->setValue(s.maxUndo);
    updating_ = wasUpdating;
}

// Keeps a pointer to the list for SaveSettings() and Button1Click(), then fills the list from the
// store. The list has to stay alive as long as the page may use it.
void TEditorOptionsPage::LoadTemplates(TAutoComplete& templates)
{
    templates_ = &templates;
    ReadStoredTemplates(templates);
}

// The list's present text is the fallback, so without a stored value the templates stay as they
// are.
void TEditorOptionsPage::ReadStoredTemplates(TAutoComplete& templates)
{
    const SettingsKey key(QStringLiteral("SourceLevelForm"));
    templates.setAutoCompleteList(key.readString(QStringLiteral("autocomplete"), templates.AutoCompleteList()));
}

void TEditorOptionsPage::LoadSettings()
{
    TEditorOptions::instance().LoadSettings();
    fillFromSettings();
    // The settingsChanged handler does not touch the key list, so it is filled again here.
    FillKeyCommandList();
    // The row is often 0 already, and then setCurrentIndex() sends no signal although the
    // attribute behind it has new values. So the signal is held back and the handler called once
    // by hand.
    if (cbxAttrSelect->count() > 0) {
        updating_ = true;
        cbxAttrSelect->setCurrentIndex(0);
        updating_ = false;
        cbxAttrSelectChange();
    }
}

void TEditorOptionsPage::SaveSettings()
{
    TEditorOptions::instance().SaveSettings();
    // Templates are saved apart from the model, and just when LoadTemplates() has handed over a
    // list.
    if (templates_)
        SettingsKey(QStringLiteral("SourceLevelForm"))
            .writeString(QStringLiteral("autocomplete"), templates_->AutoCompleteList());
}

// Makes another editor the target of the undo and redo buttons and of the Insert key tracking.
// Null is allowed and disables both buttons.
void TEditorOptionsPage::setEditor(TEditorControl* editor)
{
    // Ends the signals from the former editor to this page. Its event filter stays installed, but
    // eventFilter() compares watched with editor_ and so ignores it.
    if (editor_)
        disconnect(editor_, nullptr, this, nullptr);
    editor_ = editor;
    if (editor_) {
        connect(editor_, &QsciScintilla::textChanged, this, &TEditorOptionsPage::updateUndoButtons);
        editor_->installEventFilter(this);
    }
    updateUndoButtons();
}

bool TEditorOptionsPage::eventFilter(QObject* watched, QEvent* event)
{
    // The Insert key switches the editor's mode: the page and the options follow.
    if (editor_ && watched == editor_ && event->type() == QEvent::KeyRelease) {
        // Read on key release, when the editor has already handled the press. Overtype 0 means
        // insert mode.
        const bool insert = editor_->SendScintilla(QsciScintillaBase::SCI_GETOVERTYPE) == 0;
        // Most key releases change nothing, and this comparison spares them a new round of
        // applying the settings to all editors.
        if (insert != TEditorOptions::instance().settings().insertMode) {
            TEditorSettings s = TEditorOptions::instance().settings();
            s.insertMode = insert;
            // Called without updating_ set, so the settingsChanged handler refills the page and
            // the check box follows.
            TEditorOptions::instance().setSettings(s);
        }
    }
    // The event is observed and not consumed here; the base class decides about it.
    return QTabWidget::eventFilter(watched, event);
}

// Runs on each text change of the editor, after a click on either button and when the editor is
// exchanged. Without an editor both buttons are off.
void TEditorOptionsPage::updateUndoButtons()
{
    btnUndo->setEnabled(editor_ && editor_->isUndoAvailable());
    btnRedo->setEnabled(editor_ && editor_->isRedoAvailable());
}

// Adds the attributes in index order, because the other handlers pass the combo's row straight to
// GetAttribute().
void TEditorOptionsPage::FillAttributeList()
{
    TkxVXSyn& syn = kxVXSyn1();
    // Clearing and adding rows would trigger the selection handler each time; it is called once at
    // the end instead.
    updating_ = true;
    cbxAttrSelect->clear();
    for (int i = 0; i < syn.GetAttribCount(); ++i) {
        const std::string& name = syn.GetAttribute(i)->Name;
        cbxAttrSelect->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    }
    cbxAttrSelect->setCurrentIndex(0);
    updating_ = false;
    cbxAttrSelectChange();
}

// Lists the merged keystrokes, defaults included, but just the main key of each; alternates show
// in the keystroke dialog.
void TEditorOptionsPage::FillKeyCommandList()
{
    KeyCmdList->clear();
    for (const TKeystroke& k : TEditorOptions::instance().keystrokes())
        KeyCmdList->addTopLevelItem(new QTreeWidgetItem({TEditorOptions::commandName(k.command), keyText(k.key)}));
}

// Loads the chosen attribute into the colour, style and word controls.
void TEditorOptionsPage::cbxAttrSelectChange()
{
    if (updating_)
        return;
    const TkxVXSynAttribute* attribute = kxVXSyn1().GetAttribute(cbxAttrSelect->currentIndex());
    if (!attribute)
        return;
    // Needed because cbxAttrBackgroundChange() writes all the controls at once: without it,
    // setting the first combo would store the former attribute's styles and words in the new one.
    updating_ = true;
    cbxAttrForeground->setCurrentIndex(ColorTable::IndexOfColor(attribute->Foreground));
    cbxAttrBackground->setCurrentIndex(ColorTable::IndexOfColor(attribute->Background));
    cbStyleBold->setChecked(attribute->Style & fsBold);
    cbStyleItalic->setChecked(attribute->Style & fsItalic);
    cbStyleUnderline->setChecked(attribute->Style & fsUnderline);
    cbStyleStrikeOut->setChecked(attribute->Style & fsStrikeOut);
    const std::string words = attribute->Text();
    QString text = QString::fromLatin1(words.data(), static_cast<qsizetype>(words.size()));
    // The memo works with plain newlines. The final one is dropped so that the box does not end in
    // an empty line; cbxAttrBackgroundChange() turns the text back.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    Memo1->setPlainText(text);
    // No colour has been picked for this attribute yet, so the combos must not overwrite its
    // colours.
    foregroundTouched_ = false;
    backgroundTouched_ = false;
    updating_ = false;
}

// Writes the controls back to the chosen attribute, whichever of the colour or style controls was
// changed. The word list in Memo1 is read on the same occasion.
void TEditorOptionsPage::cbxAttrBackgroundChange()
{
    if (updating_)
        return;
    TkxVXSynAttribute* attribute = kxVXSyn1().GetAttribute(cbxAttrSelect->currentIndex());
    if (!attribute)
        return;
    // A colour combo that was not changed keeps the attribute's colour, which
    // the table may not hold (it shows as its first entry then).
    if (foregroundTouched_)
        attribute->Foreground = ColorTable::ColorOfIndex(cbxAttrForeground->currentIndex());
    if (backgroundTouched_)
        attribute->Background = ColorTable::ColorOfIndex(cbxAttrBackground->currentIndex());
    attribute->Style = (cbStyleBold->isChecked() ? fsBold : 0) | (cbStyleItalic->isChecked() ? fsItalic : 0) |
                       (cbStyleUnderline->isChecked() ? fsUnderline : 0) |
                       (cbStyleStrikeOut->isChecked() ? fsStrikeOut : 0);
    QString words = Memo1->toPlainText();
    words.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const std::string newText = words.toLatin1().toStdString();
    // Both texts are compared in the form a string list gives back, not as raw text: the memo has
    // lost its final line break, which alone should not count as a change.
    const bool wordsChanged = [&] {
        TSpeedStringList probe;
        probe.SetText(newText);
        return probe.GetText() != attribute->Text();
    }();
    // Unchanged words are not set again, and the flag passed on below spares the editors a rescan
    // when just a colour or style changed.
    if (wordsChanged)
        attribute->SetText(newText);
    TEditorOptions::instance().highlighterChanged(wordsChanged);
}

void TEditorOptionsPage::Button1Click()
{
    if (!templates_ || !editText)
        return;
    // The header is put in front for the user to read and is taken off again before the text
    // becomes the template list.
    const std::optional<QString> edited = editText(TemplateHeader() + templates_->AutoCompleteList());
    // No value means that the edit was cancelled or changed nothing, so the list stays.
    if (edited)
        templates_->setAutoCompleteList(StripTemplateHeader(*edited));
}

void TEditorOptionsPage::btnEditClick()
{
    if (!editKeys)
        return;
    // A merged copy with all commands, so the user sees defaults and changes alike.
    // setKeystrokes() later reduces it to the differences.
    QVector<TKeystroke> keystrokes = TEditorOptions::instance().keystrokes();
    if (!editKeys(keystrokes))
        return;
    TEditorOptions::instance().setKeystrokes(keystrokes);
    // The settingsChanged handler refills the other controls but not this list.
    FillKeyCommandList();
}
