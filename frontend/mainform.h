#pragma once
// The main window: a small tool window titled "Debugger" that carries the menus
// from which every other window is opened, the choice of emulator, the "Go to
// source at label" field and the hidden menu of global shortcuts.
//
// Menu items exist from the start but stay hidden until the window or service
// they open has joined the program (offer()); a menu with no item shown is
// hidden as a whole.

#include <QMainWindow>
#include <functional>
#include <vector>

class QAction;
class QGroupBox;
class QMenu;
class TEditorControl;
class TWindowPosSave;

class TFMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TFMainForm(QWidget* parent = nullptr);

    // Shows item (as far as its menu is shown) and makes it run action, inside the slot guard.
    void offer(QAction* item, std::function<void()> action);
    // Steps of the shutdown, run in the order given after the main window's own position is saved.
    void addShutdownStep(std::function<void()> step);
    // What Enter in the "Go to source at label" field does with the field's text.
    std::function<void(const QString&)> onGotoSymbol;

    // The emulator item that carries an emulator kind (0 None, 1 Lumo2, 2 QuillM, 3 Lumo).
    QAction* emulatorItem(int kind) const;
    // Checks the item of the emulator kind in use and no other (the debugger's state-change handler).
    void UpdateEmulatorMenu(int emulatorKind);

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
    void createMenus();
    void createGoToField();
    QAction* addItem(QMenu* menu, const char* name, const QString& caption,
                     const QKeySequence& shortcut = {});
    void updateMenuVisibility();
    bool znCustomEdit1KeyDown(QKeyEvent* event);
    void Button6Click();

    std::vector<std::function<void()>> shutdownSteps_;
    bool closing_ = false;
};

// The main window of the program.
extern TFMainForm* FMainForm;
