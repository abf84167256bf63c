#pragma once
// The main window: a small tool window titled "Debugger" that carries the menus
// from which every other window is opened, the choice of emulator, the "Go to
// source at label" field and the hidden menu of global shortcuts.
//
// Menu items exist from the start but stay hidden until the window or service
// they open has joined the program (offer()); a menu with no item shown is
// hidden as a whole.
//
// It also carries what every editor shares: the symbol-completion list
// (Ctrl+Space) and the templates (Shift+Space); every load of symbol tables
// (LoadSymbols) and, one second after start, the command line (Timer1).
//
// Windows that join later reach in through the hooks below (the project
// manager's LoadProject and RAM files, the module map's copy of the load
// options, the editor's message pane); until one is filled in, the main window
// does without. What follows every load follows the symbol events instead.

#include "EditorControl.h"

#include <QMainWindow>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QTimer;
class TAutoComplete;
class TCompletionProposal;
class TLoadForm;
class TSymbolList;
class TWindowPosSave;
class ProgramKeySharing;

class TFMainForm : public QMainWindow, public EditorAssist {
    Q_OBJECT
public:
    explicit TFMainForm(QWidget* parent = nullptr);
    ~TFMainForm() override;

    // Shows item (as far as its menu is shown) and makes it run action, inside the slot guard.
    void offer(QAction* item, std::function<void()> action);
    // Steps of the exit, run in the order given after the main window's own
    // position is saved. A shutdown step keeps a place or a setting: its
    // failure is shown and the exit goes on. A save step asks about the user's
    // work and saves it; when the save fails (it raised, or it returned false
    // after saying why) the exit stops there, so that the program stays open
    // with the work as it was.
    void addShutdownStep(std::function<void()> step);
    void addSaveStep(std::function<bool()> step);
    // The shutdown steps alone, failures unreported: no question, no box.
    void SavePlacesWithoutQuestions();
    // What Enter in the "Go to source at label" field does with the field's text.
    std::function<void(const QString&)> onGotoSymbol;

    // The keys of this window's menus and hidden menu act from every other
    // window of the program too, where that window and its focused control
    // leave them free; the keys given act from the emulators' windows as well.
    void ShareProgramKeys(const QList<QAction*>& withEmulators);
    // The project open (empty: none), its program and the address it was found
    // at (0: not yet), on the window's info line.
    void ShowProjectInfo(const QString& projectPath, const QString& programPath, uint32_t programAddress,
                         uint32_t lostAt = 0);
    // How the last build ended.
    void ShowBuildOutcome(const QString& line, bool failed);

    // The emulator item that carries an emulator kind (0 None, 1 Lumo2, 2 QuillM, 3 Lumo).
    QAction* emulatorItem(int kind) const;
    // Checks the item of the emulator kind in use and no other (the debugger's state-change handler).
    void UpdateEmulatorMenu(int emulatorKind);
    // The choice of emulator by an Emulator item's tag: hands the RAM file to the debugger and switches.
    void None1Click(int tag);

    // --- symbols and the command line ----------------------------------------
    // Loads the symbol tables with the option words of command (its first word
    // stands for the program); a command without options loads nothing.
    void LoadSymbols(const QString& command);
    // The same with the option words themselves.
    void LoadSymbolWords(const QStringList& options);
    // The firmware's listing as port 1: "a -V 1 "<program dir>/SUPROM28.LR"".
    void LoadDefaultSymbols();
    QString DefaultSymbolsCommand() const;
    // Rebuilds the completion list from a symbol table (the loader's callback).
    void BuildCompletionList(TSymbolList& list);
    // The command line: symbol options, a project, or the default symbols.
    void Timer1Timer();

    // The option words of the last load.
    QStringList Options;
    // The listing of the default load (the program directory's SUPROM28.LR).
    QString defaultSymbolFile;
    // The command line Timer1Timer reads, the program's path first.
    QStringList commandLine;
    // One second after start the command line is handled; the program starts it.
    QTimer* Timer1 = nullptr;

    // --- hooks for the windows that join later ----------------------------------
    // TFProject.LoadProject: opens a project file; raises "Inexisting file ..." for a missing one.
    std::function<void(const QString&)> onLoadProject;
    // The project's RAM file for the first emulator (EmuRam) and the second (QuillRam).
    std::function<QString()> onEmuRam;
    std::function<QString()> onQuillRam;
    // The module map keeps a copy of the option words of each load.
    std::function<void(const QStringList&)> onSymbolOptions;
    // A line for the editor's message pane (unresolved references of a load);
    // until the editor fills it in, the lines go to the standard error stream.
    std::function<void(const QString&)> onAddMessage;
    void AddMessage(const QString& line);

    // --- what every editor shares ---------------------------------------------------
    std::unique_ptr<TCompletionProposal> ZnCompletionProposal1;
    std::unique_ptr<TAutoComplete> znAutoComplete1;
    bool complete(TEditorControl& editor) override;
    bool expandTemplate(TEditorControl& editor) override;

    // Debugging
    QMenu* Debugging1 = nullptr;
    QAction* DebuggerASM1 = nullptr;
    QAction* DebuggerKAL1 = nullptr;
    QAction* Breakpoints1 = nullptr;
    QAction* MemoryMap1 = nullptr;
    // Project
    QMenu* Project1 = nullptr;
    QAction* ViewProject1 = nullptr;
    QAction* FilesLoading1 = nullptr;
    QAction* Entrypoints1 = nullptr;
    QAction* Editor1 = nullptr;
    // Emulator
    QMenu* Emulator1 = nullptr;
    QAction* None1 = nullptr;
    QAction* Lumo21 = nullptr;
    QAction* QuillM1 = nullptr;
    QAction* Lumo1 = nullptr;
    QAction* N1 = nullptr;
    QAction* TextExec1 = nullptr;
    // About
    QAction* About1 = nullptr;
    // Global shortcuts: the menu is never shown, its items act through their keys.
    QMenu* unvisible = nullptr;
    QAction* open1 = nullptr;
    QAction* build1 = nullptr;
    QAction* buildall1 = nullptr;
    QAction* openprg1 = nullptr;
    QAction* SavePrg1 = nullptr;
    QAction* NewProject1 = nullptr;
    QAction* AddToPrj1 = nullptr;
    QAction* StepIn1 = nullptr;
    QAction* stepover1 = nullptr;
    QAction* newfile1 = nullptr;
    QAction* NewProjectFile1 = nullptr;
    QAction* NewInformBox1 = nullptr;

    QGroupBox* GroupBox1 = nullptr;
    QLabel* ProjectInfo = nullptr;
    QLabel* BuildOutcome = nullptr;
    TEditorControl* znCustomEdit1 = nullptr;
    TWindowPosSave* WindowPosSave1 = nullptr;

signals:
    // The shutdown steps have run; the program ends.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void offerDebuggerItems();
    void followEmulatorState();
    void installSymbolLoadHooks();
    void openStartupProject(const QString& fileName);
    void createMenus();
    void createGoToField();
    QAction* addItem(QMenu* menu, const char* name, const QString& caption,
                     const QKeySequence& shortcut = {});
    void updateMenuVisibility();
    bool znCustomEdit1KeyDown(QKeyEvent* event);
    void Button6Click();

    struct ExitStep {
        std::function<bool()> run;  // false: the exit stops
        bool savesWork;
    };
    std::vector<ExitStep> exitSteps_;
    std::unique_ptr<TLoadForm> loadForm_;
    bool closing_ = false;
    bool followsDebugger_ = false; // the debugger's state-change handler is ours
    ProgramKeySharing* programKeys_ = nullptr;
};

// Attaches every editor control of every window that exists now to the main
// window's completion and templates (editors made later are not attached).
void AttachCompletion();
// The warning of a symbol load that found no symbol at all, naming the listing files of its options.
QString NoSymbolLoadedText(const QStringList& options);

// The main window of the program.
extern TFMainForm* FMainForm;
