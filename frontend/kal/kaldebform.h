#pragma once
// TTKalDebForm ("Kal Debugging"): the debugger's KAL-level window. At a KAL
// stop it shows the next runstream element decompiled and refreshes its
// panels (stacks, locals, virtual stack, last instructions, memory map); the
// user steps, steps over, runs, breaks, watches memory and executes named
// entries. Every panel is a movable TSizeAndScroolPanel; the panel menu shows
// and hides them. The memory walks and texts live in KalWalkers, KalFormat
// and KalStepping; this class only wires them to widgets and the debugger.

#include "KalDesasm.h"
#include "KalWalkers.h"

#include <QByteArray>
#include <QList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class THexaEdit;
class TSizeAndScroolPanel;
class TWindowPosSave;

class TTKalDebForm : public QWidget {
    Q_OBJECT
public:
    explicit TTKalDebForm(QWidget* parent = nullptr);
    ~TTKalDebForm() override;

    // The prolog table from the symbols loaded; the window calls it after every load itself.
    void UpdatePrologTable();

    TWindowPosSave* WindowPosSave1 = nullptr;
    QMenu* PopupMenu1 = nullptr;

    // The panels, in creation order (the order of the panel menu).
    TSizeAndScroolPanel *Memory_Map = nullptr, *Step_Over_Entry_Points = nullptr, *Local_Variables = nullptr,
                        *Memory_Test = nullptr, *Control = nullptr, *Virtual_Stack = nullptr,
                        *Temporary_Objects = nullptr, *Last_Instructions = nullptr, *Return_Stack = nullptr,
                        *Kal_Stack = nullptr, *FlashPointers = nullptr, *Profiler = nullptr,
                        *Home_Directory = nullptr, *BITMAPS = nullptr, *MATRIX = nullptr;
    std::vector<TSizeAndScroolPanel*> Panels() const { return panels_; }
    // The control that drags a panel (its widest caption or check box); null when none.
    QWidget* GrabPlace(const TSizeAndScroolPanel* panel) const;

    // Control
    QLabel *Label4 = nullptr, *Label1 = nullptr, *ms = nullptr, *Label9 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QPushButton *Button1 = nullptr, *Button4 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button5 = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    // Step-over exclusion list
    QPlainTextEdit* Memo5 = nullptr;
    QPushButton* Button6 = nullptr;
    QLabel* Label5 = nullptr;
    // Memory watch
    QLineEdit* HexaEdit1 = nullptr;
    THexaEdit *HexaEdit2 = nullptr, *HexaEdit3 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    // Flash pointers, profiler
    QPlainTextEdit *Memo1 = nullptr, *Memo3 = nullptr;
    QCheckBox *CheckBox1 = nullptr, *CheckBox3 = nullptr;
    // Data panels
    QLabel *Label10 = nullptr, *Label8 = nullptr, *Label3 = nullptr, *Label7 = nullptr, *Label6 = nullptr,
           *Label2 = nullptr, *Label11 = nullptr, *Label12 = nullptr, *Label13 = nullptr, *NbTempObj = nullptr,
           *Image1 = nullptr;
    QListWidget *ListBox4 = nullptr, *ListBox3 = nullptr, *TempObjsList = nullptr, *ListBox5 = nullptr,
                *ListBox2 = nullptr, *ListBox1 = nullptr, *ListBox6 = nullptr;
    QPlainTextEdit *Memo7 = nullptr, *Memo8 = nullptr, *Memo4 = nullptr, *Memo9 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QPushButton *Button8 = nullptr, *Button9 = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    QTableWidget* StringGrid1 = nullptr;
    std::array<QLabel*, 10> MapLabels{};

    // The state of the last refresh (for tests and the panels).
    uint32_t IP = 0;
    uint32_t DataSP = 0;
    uint32_t ReturnSP = 0;
    const TPrologTable& PrologTable() const { return prologTable_; }
    const QList<QByteArray>& Grobs() const { return grobs_; }
    const QList<QByteArray>& Arrays() const { return arrays_; }

    // Handlers (the buttons, boxes and lists call them; tests may too).
    void Button1Click();  // Step in
    void Button4Click();  // Step Over
    void Button2Click();  // Continue
    void Button3Click();  // Stp by Stp
    void Button5Click();  // Redraw
    void Button6Click();  // Save List
    void ExecuteEntry();  // Enter in Edit1
    void Button9Click();  // Update Tempobj
    void Button7Click();  // Update Home
    void TempObjsListClick();
    void ListBox2Click(QListWidget* list);
    void ListBox4Click();  // the home tree
    void ListBox1Click();
    void ListBox6Click();
    void WatchAddressEntered();
    void WatchValueEntered();
    void WatchMaskEntered();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createPanels();
    void createMapLabels();
    void buildPanelMenu();
    void layOutForTheScreen();
    TSizeAndScroolPanel* addPanel(const char* name, const QRect& geometry, const QSize& minimum, bool shown);
    void forwardMouse(QWidget* control);
    void bringToFrontOnPress(QWidget* panel);

    void WMDebuggerStop();
    void RefreshAll();
    void ClearAll();
    void ClearObjectLists();
    void UpdateReturnStack();
    void UpdateStack();
    void UpdateVirtualStack();
    void UpdateLastInstructions();
    void UpdateLocals();
    void UpdateMemoryMap();
    void UpdateHome();
    void paintMemoryMap(QPainter& painter);
    void resume();
    void noteWhenAsleep();

    QByteArray AddGrob(const QByteArray& hex);
    QByteArray AddArray(const QByteArray& hex);
    // Text of the object at address (moved past it), with or without the
    // grob and array handlers.
    QByteArray objectText(uint32_t& address, bool withHandlers);
    KalWalk::TObjectText textWalker(bool withHandlers);
    TReadAddrFn reader() const;
    static bool panelShown(const QWidget* panel);

    TPrologTable prologTable_{};
    // Kept between objects and refreshes: it reads memory afresh for each
    // object, in blocks, and costs more to build than to run on a small object.
    std::unique_ptr<TKalDecompiler> decompiler_;
    TKalDecompiler& decompiler();
    // What the refresh under way may still spend on decompiling (none outside one).
    TKalBudget* refreshBudget_ = nullptr;
    QList<QByteArray> grobs_;
    QList<QByteArray> arrays_;
    std::vector<TSizeAndScroolPanel*> panels_;
    std::vector<QWidget*> forwarders_;
    bool atKalStop_ = false;
    int stops_ = 0;   // KAL stops shown so far
    QString watchValueText_;
    QString watchMaskText_;
    QString watchAddressText_;
};

// The one KAL window of the program.
extern TTKalDebForm* TKalDebForm;
