#pragma once
// TDebugger: the one debugger object (the global Debugger). Every window, the
// editor, the project manager and the evaluator reach the emulator through it:
// it holds the current back-end, the breakpoint list, the register block of
// the last stop, run control at machine and KAL level, the KAL step hook with
// its memory watch, profiler, flash-pointer tally and history, and the three
// events the windows follow.
//
// Threads. Everything here is called on the UI thread, except the three hooks
// (StopHook, KalStepHook, CloseHook), which run where the back-end calls them,
// usually the emulator's thread. The state the hooks write sits behind one
// mutex and is read as copies. A stop reaches the windows only as a posted
// WM_DEBUGGERSTOP event, to each receiver that follows stops of its kind
// (FollowStops); OnStateChange always runs on the UI thread.

#include "AddressReader.h"
#include "KalStepHook.h"
#include "LDeb.h"
#include "firmware_cells.h"

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// "The debugger has stopped; refresh yourself": posted to every receiver that
// follows stops of that kind (the CPU window machine stops, the KAL window KAL stops).
inline constexpr int WM_DEBUGGERSTOP = 7000;
inline constexpr QEvent::Type DebuggerStopEvent = static_cast<QEvent::Type>(WM_DEBUGGERSTOP);

// The stop event carries what belongs to that one stop, so that a window never
// reports it with a later stop. A window may also post itself a plain QEvent of
// type DebuggerStopEvent to refresh; that carries nothing.
class TDebuggerStopEvent : public QEvent {
public:
    explicit TDebuggerStopEvent(bool rstkOverflow)
        : QEvent(DebuggerStopEvent), RstkOverflow(rstkOverflow) {}
    const bool RstkOverflow;  // the return-stack check fired at this stop
};

// True when the event is a stop at which the return-stack check fired.
inline bool StopReportsRstkOverflow(const QEvent* event)
{
    auto* stop = dynamic_cast<const TDebuggerStopEvent*>(event);
    return stop && stop->RstkOverflow;
}

// A source line a breakpoint belongs to (F5/F6 in the editor).
struct TSourceLine {
    QString File;    // the source file, as the editor names it
    int32_t Line = 0;
    QString Module;  // the source name of the module the line was found in
    bool operator==(const TSourceLine&) const = default;
};

struct TBreakPoint {
    bool Active = true;     // only active breakpoints reach the emulator
    // CPU address, or bank-tagged ROM address (bank in bits 20-23); -1: none
    // (an address that did not evaluate, or a line in no loaded module).
    int32_t Address = 0;
    bool Kal = false;       // KAL-level breakpoint (compared by the KAL step hook)
    // Set on a line of a relocatable module: Address was taken with the
    // relocation base Base, and moves with the program when the base changes.
    // With a base of 0 the program is at no known place: Address is the bare
    // offset, and the breakpoint waits.
    bool Relocatable = false;
    int32_t Base = 0;
    // Set by F5/F6: the breakpoint belongs to this line and is placed anew
    // at its address after every symbol load. Empty for a breakpoint entered
    // by its address, which keeps it.
    TSourceLine Source;
    bool FromSource() const { return !Source.File.isEmpty(); }
    // Kept out of the emulator: its program is at no known place, or its
    // line is in no loaded module.
    bool Waiting() const { return (Relocatable && Base == 0) || (FromSource() && Address == -1); }
    bool operator==(const TBreakPoint&) const = default;
};

// Where a source line's code is now.
struct TLinePlace {
    int32_t Address = -1;  // effective address (relocated); -1: the line has no code any more
    bool Relocatable = false;
};

// Names and addresses of calculator entries, as the debugger needs them. The
// default reads the global symbol tables; tests put in their own.
class TDebuggerSymbols {
public:
    virtual ~TDebuggerSymbols() = default;
    // -1 when the text does not evaluate.
    virtual int32_t EvalAddress(const QByteArray& text) = 0;
    // Empty when no symbol has this address.
    virtual QByteArray NameOfAddress(int32_t address) = 0;
    // The address of the first code at or after the line; nullopt when the
    // line's module is not loaded.
    virtual std::optional<TLinePlace> PlaceOfLine(const TSourceLine& line)
    {
        Q_UNUSED(line);
        return std::nullopt;
    }
};

class TDebugger : public QObject, public AddressReader {
    Q_OBJECT
public:
    static constexpr int MaxBreakpoints = 1001;
    static constexpr int32_t DoColProlog = fw::DocolProlog;

    // The first debugger created becomes the global Debugger and the
    // evaluator's register and memory reader.
    explicit TDebugger(QObject* owner = nullptr);
    // Frees the back-end (its close event runs the close hook).
    ~TDebugger() override;

    // --- breakpoints -----------------------------------------------------
    int BreakpointCount() const;
    // Throws EStepwell for an index outside the list.
    TBreakPoint Breakpoint(int index) const;
    // The breakpoint dialog edits a breakpoint, then calls UpdateBreakpoints.
    void SetBreakpoint(int index, const TBreakPoint& breakpoint);
    // Adds a breakpoint, or removes the one at address. Result: the new
    // breakpoint's index, -1 when none was added (also without a back-end).
    // Adding a 1002nd throws EStepwell "Too many Break Points". A relocatable
    // one follows the relocation base (a source line of a relocatable module).
    // A waiting breakpoint has no address in the emulator: toggling or
    // removing by address never touches one.
    int ToggleBreakpoint(int32_t address, bool kal = false, bool active = true, bool relocatable = false);
    // F5/F6 on a source line whose code is at address: removes the breakpoint
    // of that line (or the one at that address), or adds one that belongs to
    // the line. Result as ToggleBreakpoint.
    int ToggleLineBreakpoint(const TSourceLine& line, int32_t address, bool kal, bool relocatable);
    void RemoveBreakpoint(int32_t address);
    void DeleteBreakpoint(int index);
    void ClearBreakpoints();
    // Places every source breakpoint at its line's address in the symbols
    // loaded now (each symbol load runs it): one whose module is not loaded
    // waits; one whose line has no code any more is removed, with a note.
    void PlaceSourceBreakpoints();
    // Tells why a breakpoint went (a line without code after a rebuild).
    std::function<void(const QString& note)> OnBreakpointNote;
    // Moves the relocatable breakpoints to the current relocation base, then
    // hands the active breakpoints that do not wait to the KAL table and the
    // back-end.
    void UpdateBreakpoints();
    // A build's new program is in the calculator's hands but not found yet:
    // the program at the relocation base is the one it replaces, and the
    // breakpoints that follow the base wait (out of the emulator) until the
    // new one is found. The project sets it at the load and clears it when
    // the program's place is set; UpdateBreakpoints brings the emulator's
    // breakpoints in line.
    void SetProgramAwaited(bool awaited) { programAwaited_ = awaited; }
    bool ProgramAwaited() const { return programAwaited_; }
    void ShowBreakpointDialog();
    // Filled in by the breakpoint dialog.
    std::function<void()> OnShowBreakpointDialog;

    // --- addresses and memory --------------------------------------------
    // The bank-tagged form through V1 and V2 of the last register block.
    int32_t LogicalAddress(int32_t address) const;
    // Fires OnShowAddress with the bank-tagged form.
    void ShowAddress(int32_t address);
    void ReadMemory(uint8_t* buffer, int32_t address, int count);
    QByteArray ReadMemory(int32_t address, int count);
    void WriteMemory(const uint8_t* buffer, int32_t address, int count);
    void WriteMemory(int32_t address, const QByteArray& nibbles);
    // 5 and 16 nibbles, least significant first; 0 without a back-end.
    int32_t ReadAddress(int32_t address);
    int64_t Read64(int32_t address);
    int32_t ReadRomAddress(int32_t bankAddress);

    // --- registers ---------------------------------------------------------
    // Refreshes the register block from the back-end (all zero without one)
    // and copies it into block.
    void GetRegisters(TCpuRegisterBlock& block);
    // The CPU stands just past a SHUTDN (807) as the emulator's registers are
    // now: the calculator sleeps, and a step waits until a key wakes it.
    bool AsleepInShutdn();
    // The register block of the last refresh (a copy). KAL steps that did not
    // halt read only part of it: after them it is read whole from the back-end
    // here, so it always equals a full read. When the back-end went before
    // that read, the CPU's last state is lost: it is the last full read, from
    // before those steps (ReadRegisters says so).
    TCpuRegisterBlock Registers() const;
    struct TRegisterReading {
        TCpuRegisterBlock Block;
        // Block is the last full read, older than the CPU's last state: the
        // emulator went during KAL steps that read only part of the block.
        bool Outdated = false;
    };
    // Registers() with what a window that shows them must tell.
    TRegisterReading ReadRegisters() const;
    // Stores block as the register block and writes it to the back-end.
    void SetRegisters(const TCpuRegisterBlock& block);
    // Writes the stored register block to the back-end.
    void SetRegisters();
    // Leaves history unchanged without a back-end.
    void GetInstructionHistory(TInstructionHistory& history);

    // --- run control ---------------------------------------------------------
    void AsmRun();
    void AsmStep();
    void AsmStop();
    void AsmStepOver();
    void KalRun();
    void KalStep();
    void KalStepOver();
    void KalBreak();
    void Step();      // F7
    void StepOver();  // F8

    // --- emulator choice -----------------------------------------------------
    // 3: first emulator, 2: second emulator (once its factory is registered),
    // anything else: none.
    void SetEmulator(uint8_t kind);
    uint8_t EmulatorKind() const;
    TLDeb* Backend() const { return backend_.get(); }
    // Changes whenever a back-end is released, so that whoever waits on one
    // can tell it from the next (which may reuse its address).
    uint64_t BackendSerial() const { return backendSerial_; }
    QString EmulatorConfig() const { return emulatorConfig_; }
    void SetEmulatorConfig(const QString& config) { emulatorConfig_ = config; }
    using TBackendFactory =
        std::function<std::unique_ptr<TLDeb>(const QString& config, TLDebHooks hooks)>;
    // The factory of a back-end kind; an empty factory removes it.
    void SetBackendFactory(uint8_t kind, TBackendFactory factory);

    void LoadObject(const QString& fileName);
    // An object loaded is not taken by the calculator yet (false without a back-end).
    bool ObjectWaiting();
    // onTaken runs on the UI thread once the calculator has taken the object
    // that waits now: the emulator halts at its first KAL step after the take,
    // before anything of that object runs, and goes on when onTaken returns
    // (so that it can find the program and place its breakpoints). A later
    // call replaces it; another emulator drops it.
    void WhenObjectTaken(std::function<void()> onTaken);
    // onDone runs on the UI thread once the calculator has read the keys.
    // Should the emulator go first (or be none), onAbandoned runs there
    // instead, and onDone never.
    void TypeKeys(const QByteArray& text, std::function<void()> onDone, std::function<void()> onAbandoned = {});

    // --- options -------------------------------------------------------------
    void SetDebugInterrupts(bool value);
    bool DebugInterrupts() const;
    void SetStackCheck(bool value);
    bool StackCheck() const;
    bool RstkOverflow() const;
    void SetRstkOverflow(bool value);

    // --- events and receivers ------------------------------------------------
    // Set by the source editor (or by the program, to build the editor at its
    // first use): show the source of a (bank-tagged) address.
    std::function<void(TDebugger& sender, int32_t address)> OnShowAddress;
    // Set by the breakpoint dialog and the editor's marks.
    std::function<void(TDebugger& sender)> OnBreakpointsChanged;
    // Fires the old handler, stores the new one and fires it.
    void SetOnStateChange(std::function<void(TDebugger& sender)> handler);
    // Who gets WM_DEBUGGERSTOP. Machine: the stop hook halted the CPU (a
    // breakpoint, a step, Stop, an interrupt or the return-stack check); Kal:
    // the KAL step hook halted at a KAL object.
    enum class StopKind { Machine, Kal };
    // After every stop of kind, receiver gets a TDebuggerStopEvent posted on
    // the UI thread, once the register block and the KAL state are filled.
    // Asking twice changes nothing; a receiver that is destroyed drops out.
    void FollowStops(StopKind kind, QObject* receiver);
    void UnfollowStops(StopKind kind, QObject* receiver);
    // The receivers that follow stops of kind now, in the order they came.
    std::vector<QObject*> StopFollowers(StopKind kind) const;

    // --- hooks handed to every back-end ---------------------------------------
    bool StopHook(TLDeb& sender, bool mustStop = false);
    void CloseHook(TLDeb& sender);
    bool KalStepHook(TLDeb& sender, uint32_t address);
    // The hooks a back-end made by this debugger gets.
    TLDebHooks Hooks();

    // --- KAL state ---------------------------------------------------------
    bool KalFreeRun() const;
    int32_t KalRunTo() const;
    // The emulator waits at a KAL stop: the KAL step hook halted it, no run
    // has been asked for since, and it is not stopped at machine level. The
    // back-end counts that as running (Stopped() is false).
    bool AtKalStop() const;
    // Address after the next KAL object; 0 or less: none (the KAL window).
    void SetKalStepOverTarget(int32_t target);
    int32_t KalStepOverTarget() const;
    uint64_t LastRunCycles() const;
    // True when the run that LastRunCycles measures began at a stop (machine
    // or KAL) of this emulator; false at its first stop, and after a run
    // started while it was running, which has no start to count from.
    bool LastRunFromStop() const;
    uint64_t CyclesAtResume() const;
    std::vector<int32_t> KalBreakpoints() const;

    // Memory watch (the KAL window). An address of 0 or -1, or an empty value,
    // watches nothing.
    void SetWatchAddress(int32_t address);
    void SetWatchValue(const QByteArray& nibbles);
    void SetWatchMask(const QByteArray& nibbles);
    void SetWatchStopOnEqual(bool onEqual);
    int32_t WatchAddress() const;
    QByteArray WatchValue() const;
    bool WatchStopOnEqual() const;

    // Flash-pointer tally and profiler: switches and reports.
    void SetFlashTrace(bool value);
    bool FlashTrace() const;
    QString FlashReport();
    int32_t FlashPSecAddress() const;
    void SetProfiling(bool value);
    bool Profiling() const;
    QString ProfileReport();
    int32_t TempTopAddress() const;
    // Copies of the tables, for the windows and tests.
    TKalProfiler Profiler() const;
    TFlashTally FlashTally() const;

    // The last 256 KAL instruction addresses, oldest first.
    void GetKalHistory(std::array<int32_t, TKalHistory::Size>& history) const;
    // Shows the source of a named entry (flash pointers by their code).
    void GotoSymbol(const QString& text);

    // The symbol service; nullptr puts back the global symbol tables.
    void SetSymbols(TDebuggerSymbols* symbols);

    // Bound on the single steps of one machine stop loop (an interrupt
    // handler that never returns).
    static constexpr int MaxStopLoopSteps = 100000;

    // --- AddressReader: what address expressions read -------------------------
    quint64 registerValue(AddressRegister reg) override;
    std::optional<quint32> readAddress(quint32 address) override;
    qint32 logicalAddress(qint32 address) override;

private:
    void postStop(StopKind kind, bool rstkOverflow = false);
    void dropGoneFollowers();
    void fireStateChange();
    void breakpointsChanged();
    void releaseBackend();
    // The typing on the back-end of this serial: its done handlers never run now.
    void abandonTyping(uint64_t serial);
    void backendEnded(TLDeb& sender);
    TDebuggerSymbols& symbols();
    void lookUpFlashPSec();
    static int32_t readAddressFrom(TLDeb& backend, uint32_t address);
    // True while a KAL run is neither free nor heading for a target.
    bool kalHalted() const;
    // Every run command marks where its run began; fromStop: it leaves a stop.
    void markResume(uint64_t cycles, bool fromStop);
    // Relocatable breakpoints follow RelocationBase; true when one moved.
    bool relocateBreakpoints();
    bool programAwaited_ = false;
    // In the KAL step hook: true when the object watched for is taken now;
    // the emulator then stays halted until objectTaken has run on the UI thread.
    bool haltForTakenObject(TLDeb& sender, uint32_t address);
    void objectTaken(uint64_t take, uint32_t address, int32_t logical);
    // Under mutex_: whether the KAL step at address (logical: its bank-tagged
    // form) halts, at a breakpoint, a step or a run-to; if so the stop is
    // marked and the registers read.
    bool kalStepHalts(TLDeb& sender, uint32_t address, int32_t logical);

    // A field of the hook-shared state below, read or written under the mutex.
    template <typename T>
    T locked(const T& field) const
    {
        std::lock_guard lock(mutex_);
        return field;
    }
    template <typename T>
    void setLocked(T& field, std::type_identity_t<T> value)
    {
        std::lock_guard lock(mutex_);
        field = std::move(value);
    }

    // UI-thread state.
    std::vector<TBreakPoint> breakpoints_;
    std::unique_ptr<TLDeb> backend_;
    uint64_t backendSerial_ = 0;
    std::map<uint8_t, TBackendFactory> factories_;
    QString emulatorConfig_;
    std::function<void(TDebugger&)> onStateChange_;
    TDebuggerSymbols* symbols_ = nullptr;
    std::unique_ptr<TDebuggerSymbols> globalSymbols_;
    QMetaObject::Connection reloadConnection_;
    struct TStopFollower {
        StopKind Kind;
        QPointer<QObject> Receiver;  // null once the receiver is destroyed
    };
    std::vector<TStopFollower> stopFollowers_;
    // Typing with a done handler still to run; settled once done or abandoned.
    struct TPendingTyping {
        uint64_t BackendSerial;
        std::shared_ptr<bool> Settled;
        std::function<void()> OnAbandoned;
    };
    std::vector<TPendingTyping> pendingTyping_;
    // Runs once the object watched for is taken (WhenObjectTaken); takes are
    // numbered, armedTake_ is the one watched for (0: none).
    std::function<void()> onObjectTaken_;
    uint64_t armedTake_ = 0;
    uint64_t takeCount_ = 0;
    uint64_t releasedTakes_ = 0;  // takes up to this one were watched on emulators gone
    // armedTake_ as the KAL step hook reads it, without a lock; 0 once seen.
    std::atomic<uint64_t> watchedTake_{0};

    // State the hooks write or read, behind one mutex.
    mutable std::mutex mutex_;
    mutable TCpuRegisterBlock registers_;
    // Set by a KAL step that did not read the whole block; kalSteps_ tells a
    // reader whether a step came between its read and its store.
    mutable bool registersPartial_ = false;
    uint64_t kalSteps_ = 0;
    bool debugInterrupts_ = false;
    // Asked by the second back-end after every KAL dispatch: no lock.
    std::atomic<bool> stackCheck_{false};
    bool rstkOverflow_ = false;
    bool kalFreeRun_ = false;
    int32_t kalRunTo_ = 0;
    int32_t kalStepOverTarget_ = 0;
    uint64_t cyclesAtResume_ = 0;
    uint64_t lastRunCycles_ = 0;
    bool kalStopped_ = false;       // halted by the KAL step hook, no run since
    bool runFromStop_ = false;      // the current run began at a stop
    bool lastRunFromStop_ = false;  // so did the run lastRunCycles_ measures
    std::vector<int32_t> kalBreakpoints_;
    int32_t watchAddress_ = 0;
    QByteArray watchValue_;
    QByteArray watchMask_;
    bool watchStopOnEqual_ = false;
    bool profiling_ = false;
    int32_t tempTopAddress_ = 0;
    TKalProfiler profiler_;
    bool flashTrace_ = false;
    int32_t flashPSecAddress_ = 0;
    TFlashTally flashTally_;
    TKalHistory kalHistory_;

    // At most one "memory change" box waits on the UI thread.
    std::atomic<bool> watchBoxPending_{false};
};

// The one debugger of the program: the first TDebugger created, none after it
// is destroyed. The program creates it right after its QApplication, with the
// application as owner, before any window; it lives on the UI thread.
extern TDebugger* Debugger;
