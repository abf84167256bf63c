#pragma once
// The CPU window: the machine-level face of the debugger. At every machine
// stop (WM_DEBUGGERSTOP) it shows itself with the registers (changes since the
// previous stop in red), the return stack, the flags, the last instructions
// disassembled (the one at PC first) and a memory pane, and asks the debugger
// to show the source of PC. From it the user steps, steps over, continues,
// stops, edits registers and memory, and compares register snapshots.

#include "LDeb.h"

#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QAction;
class TEditLabel;
class THexaView;
class TWindowPosSave;

// The window's rules apart from its widgets.
namespace CpuWindow {
// readNibbles(buffer, address, count) reads count nibbles of memory into
// buffer; what it does not fill reads as 0.
using NibbleReader = std::function<void(uint8_t* buffer, uint32_t address, int count)>;
// The instruction list: the instruction at PC, then the history from newest to
// oldest (the newest left out when it is PC itself): 257 or 256 lines.
QStringList InstructionLines(const TInstructionHistory& history, uint32_t pc, const NibbleReader& readNibbles);
// The registers marked when changed, in this order.
enum MarkedRegister { MarkA, MarkB, MarkC, MarkD, MarkR0, MarkR1, MarkR2, MarkR3, MarkR4, MarkD0, MarkD1, MarkCount };
std::array<bool, MarkCount> ChangedRegisters(const TCpuRegisterBlock& previous, const TCpuRegisterBlock& current);
// Return-stack rows, captioned "1 " .. "8 " (row 1 .. 8): rows 1-7 show
// RSTK[6] down to RSTK[0], row 8 shows RSTK[7].
int RstkIndexOfRow(int row);
int RowOfRstkIndex(int index);
// The text handed to GotoSymbol for an instruction-list line: "$" and the
// bank-tagged address of its first five hex digits; empty when they are none.
QString GotoTextOfLine(const QString& line, const std::function<int32_t(int32_t)>& logicalAddress);
// Where the emulator is, as the caption tells it. At a KAL stop the emulator
// is halted but not stopped at machine level: the KAL window steps it.
enum class RunState { NoEmulator, Running, MachineStop, KalStop };
// What the window shows: no registers yet, those of an earlier stop, or those
// of the stop the emulator is at.
enum class Shown { Nothing, Older, ThisStop };
// What the window's caption adds to "QUILL Window" about the state it shows:
// that the emulator runs (the registers, when any, are those of the last
// stop); that it waits at a KAL stop, and whether the registers shown are that
// stop's; or that the calculator sleeps in SHUTDN (PC just past it) at a
// machine stop, where a step does nothing until a key wakes it; empty
// otherwise.
QString StateNote(RunState state, Shown shown, uint32_t pc,
                  const std::function<QByteArray(uint32_t address, int count)>& readNibbles);
}

class TDebugF : public QWidget {
    Q_OBJECT
public:
    explicit TDebugF(QWidget* parent = nullptr);
    ~TDebugF() override;

    // The refresh at a machine stop.
    // rstkOverflow: the return-stack check fired at this stop (carried by its event).
    void WMDebuggerStop(bool rstkOverflow = false);
    // Register write-back: acts only while the emulator is stopped at the stop
    // the window shows. True when the registers were written.
    bool ApplyRegisters();
    // The emulator still stands at the stop the window shows.
    bool ShowsCurrentStop() const;

    TWindowPosSave* WindowPosSave1 = nullptr;

    TEditLabel *RA, *RB, *RC, *RD;
    std::array<TEditLabel*, 5> RR{};     // RR0 .. RR4
    TEditLabel *RPC, *RD0, *RD1;
    std::array<TEditLabel*, 8> RRSTK{};  // RRSTK[row - 1] is the row captioned "row "
    TEditLabel *RP, *RV1, *RV2;
    std::array<QCheckBox*, 16> StChecks{};
    std::array<QCheckBox*, 4> HstChecks{};
    QCheckBox *RCarry, *RBinary, *CheckBox1, *CheckBox2, *CheckBox3;
    QLabel *Label17, *Label18, *Label19;
    QListWidget* ListBox1;
    THexaView* HexaView1;
    QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6, *Button7, *Button10;
    QAction *ActionStepIn, *ActionStepOver, *ActionContinue;

    // Snapshot ("Img") and the registers of the previous refresh.
    TCpuRegisterBlock Snapshot;
    TCpuRegisterBlock PrevRegisters;
    uint64_t PrevCycles = 0;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TEditLabel* makeField(const char* name, const QString& caption, int digits, bool hex);
    void ActionStepInExecute();
    void ActionStepOverExecute();
    void ActionContinueExecute();
    void Button7Click();
    void ListBox1Click();
    void setFieldsWritable(bool writable);
    void leaveStop();
    void showStateNote(const QString& note);
    // The caption while no machine stop is shown: running, or at a KAL stop.
    void noteRunState();
    CpuWindow::Shown shownSoFar() const;
    static CpuWindow::RunState runState();
    std::vector<TEditLabel*> registerFields() const;
    std::vector<QCheckBox*> flagBoxes() const;

    // The stop the window shows (cycles and PC of its register block).
    bool stopShown_ = false;
    bool anyShown_ = false;  // a refresh has filled the fields
    uint64_t prevEmulator_ = 0;  // the back-end serial of PrevRegisters and PrevCycles
    uint64_t snapshotEmulator_ = 0;  // the back-end serial of Snapshot
    TCpuRegisterBlock shown_;
    TInstructionHistory history_{};
};

extern TDebugF* DebugF;
