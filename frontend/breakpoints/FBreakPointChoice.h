#pragma once
// The breakpoint dialog "New Break Point": lists every breakpoint of the
// debugger with the name of the symbol at its address, and adds, deletes,
// moves, activates and deactivates them, switches them between machine and
// KAL level and shows the source of one. It follows every change of the
// debugger's list.
//
// The breakpoint being edited is remembered by value and position, never by
// pointer: when a change of the list takes it away, the dialog simply has
// none, and what was typed for it is dropped.

#include "UDebugger.h"

#include <QDialog>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class TEditorControl;
class TWindowPosSave;

class TBreakPointChoice : public QDialog {
    Q_OBJECT
public:
    explicit TBreakPointChoice(QWidget* parent = nullptr);
    ~TBreakPointChoice() override;

    // The list line of a breakpoint: address (at least 5 hex digits), two blanks, symbol name.
    static QString ListLine(const TBreakPoint& breakpoint);

    // The breakpoint being edited, none when nothing is selected.
    std::optional<int> CurrentIndex() const;
    // Makes the index-th breakpoint current (none for nullopt), applying what was typed for the last one.
    void SetCurrent(std::optional<int> index);
    void RefreshList();
    // Applies the edit line and the boxes to the current breakpoint, or adds one
    // at the typed address. Failures are not raised; a text that is no address says so.
    void ApplyEdit();
    void BreakpointsChanged();

    // The source editor redraws its breakpoint marks (filled in when it joins).
    std::function<void()> onRefreshBreakpointMarks;
    // Source shows a waiting breakpoint's line, which has no address yet.
    std::function<void(const QString& file, int line)> onShowSourceLine;

    QLabel* Label1 = nullptr;
    TEditorControl* znCustomEdit1 = nullptr;
    QPushButton* Button1 = nullptr; // Delete
    QPushButton* Button4 = nullptr; // Source
    QPushButton* Button3 = nullptr; // Add
    QPushButton* Button2 = nullptr; // Valid
    QCheckBox* CheckBox3 = nullptr; // Kal
    QCheckBox* CheckBox4 = nullptr; // Active
    QListWidget* ListBox1 = nullptr;
    TWindowPosSave* WindowPosSave1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void createControls();
    void ListBox1Click();
    void ListBox1DblClick();
    void Button1Click();
    void Button3Click();
    bool znCustomEdit1KeyDown(QKeyEvent* event);
    // Finds the remembered breakpoint in the debugger's list again.
    std::optional<int> locateCurrent() const;
    // The edit line's address; none (and a message) when it does not evaluate.
    std::optional<int32_t> typedAddress();

    struct Current {
        int index;
        TBreakPoint value;
    };
    std::optional<Current> current_;
    bool updating_ = false;
};

// The breakpoint dialog of the program.
extern TBreakPointChoice* BreakPointChoice;
