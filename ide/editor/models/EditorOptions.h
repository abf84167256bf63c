#pragma once
// The editor's options: what every source editor shares (look, behaviour,
// keystrokes), stored under "edition"; the highlighter's attributes under
// "Highlight"; the template list under "SourceLevelForm" / "autocomplete".
//
// Besides the values the editor always kept, "edition" holds "ExtraLineSpacing"
// and "keystrokes" (one "command key alternate-key" line, in decimal, per
// keystroke that differs from the editor control's defaults).
//
// TEditorOptions is the one shared model: every editor handed to
// InstallEditorServices follows it, so a change on the options page acts at
// once on every editor. TEditorOptionsPage is the page the editor window shows
// (its PageControl1); it reads and writes the settings.

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QVector>
#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class TAutoComplete;
class TEditorControl;
class TkxVXSyn;

// --- the colour choice table of the page's colour combos ---------------------------
// Colours are 32-bit values as the settings keep them: $00BBGGRR for an RGB colour,
// $80000000 plus an index for a system colour, $1FFFFFFF for "clNone".
namespace ColorTable {
constexpr int Count = 42;
// The 42 names in combo order ("clBlack" ... "clNone").
const QStringList& Names();
// The colour value of a combo index (0 for an index out of range).
uint32_t ColorOfIndex(int index);
// The first index that holds the value, or 0 (clBlack) when the table holds none.
int IndexOfColor(uint32_t color);
// The colour a value shows on screen (system colours in their usual look).
QColor ToQColor(uint32_t color);
} // namespace ColorTable

// Colour values the highlighter's defaults use.
constexpr uint32_t clWindow = 0x80000005u;
constexpr uint32_t clWindowText = 0x80000008u;
constexpr uint32_t clHighlight = 0x8000000Du;
constexpr uint32_t clHighlightText = 0x8000000Eu;
constexpr uint32_t clNone = 0x1FFFFFFFu;

// --- templates ---------------------------------------------------------------------
// The 17 "#" lines the template editor shows above the list, each ended by CR LF.
QString TemplateHeader();
// Drops the leading lines that are not empty and begin with "#".
QString StripTemplateHeader(const QString& text);

// --- the options every editor follows ------------------------------------------------
enum class TCaretShape { VerticalLine, HorizontalLine, HalfBlock, Block };
enum class TScrollBars { None, Horizontal, Vertical, Both };

// One keystroke of the editor: a command of the editor control and its keys
// (Qt key codes with modifiers; 0 for none).
struct TKeystroke {
    int command = 0;
    int key = 0;
    int alternateKey = 0;
};

struct TEditorSettings {
    bool scrollPastEol = false;
    QString fontName = QStringLiteral("Courier New");
    int fontSize = 10;
    int rightEdge = 40;
    uint32_t color1 = clWindow;        // background
    uint32_t color2 = clHighlightText; // selected text
    uint32_t color3 = clHighlight;     // selection background
    bool insertMode = true;
    bool glyphs = true;
    bool marks = true;
    int leftMargin = 0;
    int maxUndo = 100;
    int extraLineSpacing = 0;
    // Kept for this run only (not among the stored values).
    bool hideSelection = false;
    TScrollBars scrollBars = TScrollBars::Both;
    TCaretShape insertCaret = TCaretShape::VerticalLine;
    TCaretShape overwriteCaret = TCaretShape::Block;
    // Only the keystrokes that differ from the editor control's defaults.
    QVector<TKeystroke> keystrokes;

    // Reads the values of the key "edition", each missing or unreadable one
    // keeping its current value.
    void Load();
    // Writes the values of the key "edition".
    void Save() const;
};

// The line numbers' margin (0), when shown, as wide as five digits or as the
// number of the text's last line, in the margin's current font.
void FitLineNumberMargin(TEditorControl& editor);

class TEditorOptions : public QObject {
    Q_OBJECT
public:
    // The one instance every editor follows.
    static TEditorOptions& instance();

    const TEditorSettings& settings() const { return settings_; }
    // Replaces the settings and applies them to every editor.
    void setSettings(const TEditorSettings& settings);
    // After a change to the highlighter's attributes: every editor repaints
    // (and rescans when wordsChanged).
    void highlighterChanged(bool wordsChanged);

    // Follows the options from now on (InstallEditorServices calls it).
    void attach(TEditorControl& editor);
    // Applies the current options to one editor.
    void apply(TEditorControl& editor) const;
    QList<TEditorControl*> editors() const;

    // Every command of the editor control with its keys now (defaults and changes).
    QVector<TKeystroke> keystrokes() const;
    // The keys of a new editor control (with the program's key rules, EditorKeys.h),
    // and a command's name as the control spells it.
    static const QVector<TKeystroke>& defaultKeystrokes();
    static QString commandName(int command);
    // Keeps the keystrokes that differ from the defaults and applies them.
    void setKeystrokes(const QVector<TKeystroke>& keystrokes);

    // Whether the stored settings have been read during this run.
    bool loaded() const { return loaded_; }
    // Reads "edition" and the highlighter's attributes ("Highlight").
    void LoadSettings();
    // Writes them back; does nothing when they were never read during this run.
    void SaveSettings() const;
    // A new run begins (tests): the settings count as not read, and the
    // options and the highlighter's attributes go back to their defaults.
    void Restart();

signals:
    void settingsChanged();
    void highlighterAttributesChanged(bool wordsChanged);

private:
    TEditorOptions() = default;
    TEditorSettings settings_;
    QList<QPointer<TEditorControl>> editors_;
    bool loaded_ = false;
};

// The page of options the editor window shows and hides ("Attributes" >
// "Visibles?"). Every control acts at once on every editor.
class TEditorOptionsPage : public QTabWidget {
    Q_OBJECT
public:
    explicit TEditorOptionsPage(QWidget* parent = nullptr);

    // At the window's creation: the template list of the main window's template
    // component comes from the settings ("SourceLevelForm" / "autocomplete"),
    // its current list being the default. The page keeps the component for the
    // template editor and for SaveSettings.
    void LoadTemplates(TAutoComplete& templates);
    // The stored template list into the component, without a page: at start-up,
    // so that Shift+Space expands the user's templates before the editor is built.
    static void ReadStoredTemplates(TAutoComplete& templates);
    // At the window's first show: reads the stored settings into every editor
    // and fills the page.
    void LoadSettings();
    // At the end of SaveOnClose: writes the settings (edition and highlighter
    // only when they were read during this run) and the template list.
    void SaveSettings();

    // The editor whose undo and redo the page's buttons run and whose insert mode it shows.
    void setEditor(TEditorControl* editor);

    // How the template editor edits its text (the full-page editor by default):
    // the edited text, or none when the user cancelled.
    std::function<std::optional<QString>(const QString&)> editText;
    // How the keystroke editor edits the keystrokes (a dialog by default):
    // false when the user cancelled.
    std::function<bool(QVector<TKeystroke>&)> editKeys;

    void FillAttributeList();
    void FillKeyCommandList();
    void cbxAttrSelectChange();
    void cbxAttrBackgroundChange();
    void Button1Click(); // template editor
    void btnEditClick(); // keystroke editor

    // "Display"
    QCheckBox* cbScrollPastEOL = nullptr;
    QCheckBox* CheckBox1 = nullptr; // Hide Selection
    QPushButton* btnFont = nullptr;
    QSpinBox* inpRightEdge = nullptr;
    QComboBox* cbxScrollBars = nullptr;
    QSpinBox* inpExtraLineSpacing = nullptr;
    QComboBox* cbxColor = nullptr;
    QComboBox* cbxForeground = nullptr;
    QComboBox* cbxBackground = nullptr;
    // "Caret"
    QComboBox* cbxInsertCaret = nullptr;
    QComboBox* cbxOverwriteCaret = nullptr;
    QCheckBox* cbInsertMode = nullptr;
    // "Bookmarks"
    QCheckBox* cbEnableKeys = nullptr;
    QCheckBox* cbGlyphsVisible = nullptr;
    QSpinBox* inpLeftMargin = nullptr;
    // "Undo"
    QPushButton* btnUndo = nullptr;
    QPushButton* btnRedo = nullptr;
    QSpinBox* inpMaxUndo = nullptr;
    // The undo and redo keys, as the editor controls' fixed table binds them (EditorKeys.h).
    QLabel* Label19 = nullptr;
    // "Highlighter"
    QComboBox* cbxAttrSelect = nullptr;
    QComboBox* cbxAttrForeground = nullptr;
    QComboBox* cbxAttrBackground = nullptr;
    QCheckBox* cbStyleBold = nullptr;
    QCheckBox* cbStyleItalic = nullptr;
    QCheckBox* cbStyleUnderline = nullptr;
    QCheckBox* cbStyleStrikeOut = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    // "Keyboard"
    QTreeWidget* KeyCmdList = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* Button1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillFromSettings();
    void updateUndoButtons();
    void applyEditorSettings(const std::function<void(TEditorSettings&)>& change);

    TAutoComplete* templates_ = nullptr;
    QPointer<TEditorControl> editor_;
    bool updating_ = false;
    // Whether each attribute colour combo was changed since the attribute was
    // shown: an untouched combo keeps the attribute's own colour, which the
    // table may lack.
    bool foregroundTouched_ = false;
    bool backgroundTouched_ = false;
};
