#pragma once
// The source editor window: open source files in tabs, the message pane under
// the editor, the status bar; it opens the source line of every address the
// debugger shows.
//
// Every open file keeps its own editor document (text, undo, marks, modified
// flag); switching tabs swaps documents and stores the caret of the file left.
// The link module of each file (TLFile) is dropped when the symbols are about
// to reload and found again by name afterwards.

#include "OnFirstUse.h"
#include "SourceFiles.h"
#include "SourceNavigation.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QSplitter;
class QTabBar;
class QTimer;
class TEditorControl;
class TEditorOptionsPage;
class TFindReplaceDialog;
struct TBreakPoint;
class TLFile;
class TWindowPosSave;
class TWrappedLine;

class TSourceLevelForm : public QMainWindow {
    Q_OBJECT
public:
    // Gutter marks: the breakpoints' and the current line's.
    static constexpr int BreakpointMarker = 10;
    // A source breakpoint that waits: its program is at no known place in RAM.
    static constexpr int WaitingBreakpointMarker = 11;
    static constexpr int CurrentLineMarker = 14;

    explicit TSourceLevelForm(QWidget* parent = nullptr);
    ~TSourceLevelForm() override;

    // Opens FileName (or shows its tab) with the caret on Line (from 1); Module, when
    // given, is the link module whose listing covers the file. Line 0 marks no line.
    void OpenFileAt(const QString& FileName, int Line, TLFile* Module = nullptr);
    // Opens a file the user asked for: as OpenFileAt, and the editor comes
    // forward with the keys going to the text.
    void OpenForEditing(const QString& FileName);
    // Brings the window forward with its message pane's last lines in view
    // (a build that failed shows why, wherever it was started).
    void ShowMessages();
    // A line at the end of the message pane.
    void AddMessage(const QString& Line);
    // Empties the message pane.
    void ClearMessages();
    // Saves every modified open file (never the scratch text). A file that
    // another program changed since it was read here is written only when
    // the user agrees; when they keep one, nothing at all is written and the
    // result names the files kept (empty: everything was saved).
    QStringList SaveAllFiles();
    // At shutdown: asks about each modified file and saves the ones the user
    // wants. False when the user kept a file changed on disk rather than
    // overwrite it: that edit is still only in the editor.
    bool SaveOnClose();
    // Rebuilds the breakpoint marks of the file shown.
    void RefreshBreakpointMarks();

    // F9 (the project's build) and Ctrl+F9 (compile and assemble one file): the
    // project manager fills these in.
    std::function<void()> onBuildProject;
    std::function<void(const QString& fileName)> onCompileFile;
    // "Add to project": the project manager adds the file to its list.
    std::function<void(const QString& fileName)> onAddFileToProject;
    // Whether the open project lists the file; none: no project is open.
    std::function<bool(const QString& fileName)> projectHolds;
    // "InformEdit": shows the input-form designer.
    std::function<void()> onShowInformEdit;
    // "Summary" shows its text (the full-page editor by default; what the user does there is dropped).
    std::function<void(const QString& text)> onShowSummary;
    // Settings of the editor's options, written at the end of SaveOnClose (the options page's by default).
    std::function<void()> onSaveSettings;

    // --- files and tabs ---------------------------------------------------------
    // Opens a file (or finds its tab) and selects it; its tab index. Raises when it cannot be read.
    int OpenFile(const QString& FileName);
    // Selects the tab of a file (empty: scratch); its tab index.
    int SelectTab(const QString& FileName);
    // Stores the editor's state in the record of the tab shown.
    void TabControl1Changing();
    // Shows the record of the selected tab in the editor.
    void TabControl1Change();
    // The file shown, or "scratch".
    QString CurrentFileName() const;
    // Writes the file when it is modified. Raises "Can not save the file
    // <name>" and the reason. When another program changed the file since it
    // was read here, asks first; a No writes nothing, keeps the edit, says so
    // in the status bar and gives false.
    bool SaveFile(const QString& FileName);
    // As SaveFile, after the user agreed; false when the edit was kept unsaved.
    bool AskSaveFile(const QString& FileName);
    // Whether the file is open here with edits not saved.
    bool HasUnsavedEdits(const QString& FileName);
    // The file was written anew by another part of the program: its tab, when
    // it has one, shows the text on disk (the caller made sure no edit is lost).
    void ReloadFile(const QString& FileName);

    // The file shown has no edit and another program has changed it: offers
    // to read it again (once for each state of the file on disk). Runs when a
    // tab is shown and when the window becomes active.
    void OfferReloadIfChanged();

    // The debugger's OnShowAddress: opens the source of a (logical) address.
    void ShowAddressHandler(int32_t Address);
    // Caret line and its address (every 250 ms).
    void UpdateStatusBar();

    // --- menu commands ------------------------------------------------------------
    void Open1Click();
    void Save1Click();
    void SaveAll1Click();
    void CloseClick();
    void Addfiletoproject1Click();
    void Print();
    void Find2Click();
    void Replace1Click();
    void ReplaceAll1Click();
    void Next1Click();
    void Labels1Click();
    void Back1Click();
    void Findbracket1Click();
    void AsmBreak1Click();
    void KalBreak1Click();
    void Errors1Click();
    void Built1Click();
    void CompileAll1Click();
    void Sumary1Click();
    void Visibles1Click();
    // A click on a message-pane line.
    void ListBox1Click(int row);
    // Ctrl+click at a position of the text: the word there is evaluated as an
    // address and its source shown; the history remembers where the click was.
    void CtrlClickAt(int line, int index);
    // Ctrl+Tab / Ctrl+Shift+Tab.
    void CycleTab(bool forward);
    // Tab in the editor: blanks up to the next stop.
    void TypeTabBlanks();

    // --- state (read by tests and the other windows) --------------------------------
    TLFile* CurrentLFile() const { return currentLFile_; }
    TFileList& FileList() { return fileList_; }
    TNavigationHistory& History() { return history_; }
    // The line (from 1) of the current-line mark in the file shown; 0 when it has none.
    int CurrentLineMarkLine() const;
    // Lines (from 1) of the file shown that carry a mark.
    QList<int> MarkedLines(int marker) const;
    bool LastWasFind() const { return lastWasFind_; }
    // The note the last command left in the status bar ("" once it has gone).
    QString Note() const;

    TEditorOptionsPage* PageControl1 = nullptr;
    QTabBar* TabControl1 = nullptr;
    TEditorControl* znEdit = nullptr;
    QSplitter* Splitter1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    std::array<QLabel*, 5> StatusPanels{};
    TWrappedLine* NoteLabel = nullptr;
    QTimer* Timer1 = nullptr;
    TFindReplaceDialog* znFindReplaceDialog1 = nullptr;
    TWindowPosSave* WindowPosSave1 = nullptr;

    QAction* Save1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* SaveAll1 = nullptr;
    QAction* Close1 = nullptr;
    QAction* New1 = nullptr;
    QAction* Addfiletoproject1 = nullptr;
    QAction* Print1 = nullptr;
    QAction* Find2 = nullptr;
    QAction* Replace1 = nullptr;
    QAction* ReplaceAll1 = nullptr;
    QAction* Next1 = nullptr;
    QAction* Labels1 = nullptr;
    QAction* Back1 = nullptr;
    QAction* Findbracket1 = nullptr;
    QAction* AsmBreak1 = nullptr;
    QAction* KalBreak1 = nullptr;
    QAction* Visibles1 = nullptr;
    QAction* Errors1 = nullptr;
    QAction* Built1 = nullptr;
    QAction* CompileAll1 = nullptr;
    QAction* Sumary1 = nullptr;
    QAction* InformEdit1 = nullptr;
    QAction* NextTab = nullptr;
    QAction* PreviousTab = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A message line's folder: the current directory when it was added.
    static constexpr int MessageFolderRole = Qt::UserRole + 1;

    void FormCreate();
    // The message pane's height: as stored, or room for a build's outcome on a first run.
    void restoreMessagePane();
    void createControls();
    void createMenus();
    QAction* addItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut,
                     std::function<void()> handler);
    bool znEditKeyDown(QKeyEvent* event);
    void znEditChange();
    void updateCaption();
    void showCurrentLineMark();
    void clearCurrentLineMark();
    // The colour of a stop goes once the program has left that stop.
    void dropMarkOfEndedStop();
    // Where the program is halted now; none while it runs or with no emulator.
    static std::optional<HaltPoint> currentHalt();
    void goToLine(int line);
    void toggleBreakpoint(bool kal);
    // Why F5 and F6 find no code in the file: no listing of it loaded, and what loads one.
    QString noModuleNote(const QString& fileName) const;
    // The line of the current module's code at address, from the caret line on.
    int codeLine(qint32 address, int caretLine) const;
    QString breakpointSetNote(const TBreakPoint& bp);
    void note(const QString& text);
    void endNote();
    void dropModules();
    // After every symbol load: the file shown finds its module again, marks follow.
    void afterSymbolLoad();
    void setShownModified(bool modified);
    // The record of an open file by its name (as recorded, or as the user spells it); -1 when none.
    int indexOfOpenFile(const QString& FileName) const;
    // Writes a record and marks its document clean.
    void writeRecord(int index);
    QList<QByteArray> editorLines() const;

    TFileList fileList_;
    TNavigationHistory history_;
    TLFile* currentLFile_ = nullptr;
    int shownIndex_ = -1;  // the tab whose record the editor shows
    // The current-line mark: the file and line the last address navigation opened.
    QString currentMarkFile_;
    int currentMarkLine_ = 0;
    int currentMarkHandle_ = -1;
    // The halt the mark was placed at; none for a navigation while the program runs.
    std::optional<HaltPoint> currentMarkHalt_;
    bool lastWasFind_ = true;
    bool switching_ = false;
    bool paneRestored_ = false;
    bool offeringReload_ = false;
    QTimer* noteTimer_ = nullptr;
};

// Text without its characters below 32: how tool output enters the message pane.
QString ToolText(const char* Text);

// The two text channels of the toolchain library: output is always shown,
// messages only while the KAL compiler or the assembler runs.
void ToolOutputCallback(const char* Text);
void ToolMessageCallback(const char* Text);

// The program's editor, built at its first use (Needed(SourceLevelForm)).
extern TSourceLevelForm* SourceLevelForm;
