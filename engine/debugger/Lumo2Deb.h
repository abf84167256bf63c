#pragma once
// TLumo2Deb: the back-end over the first emulator, liblumo. It calls the
// library's nineteen Emu functions through a function table (the real library
// in the program, a recording fake in tests) and turns the library's two
// callbacks into the debugger's hooks. Only one first-emulator back-end exists
// at a time: CurrentLumoBackend is the one the callbacks reach.

#include "BreakpointBook.h"
#include "LDeb.h"
#include "LumoKeyPress.h"
#include "lumo.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The nineteen functions of liblumo.
struct TLumoFunctions {
    LUMO_BOOL (*EmuCreate)(const char* config);
    void (*EmuDestroy)(void);
    void (*EmuCallBackClose)(LumoCloseProc proc);
    void (*EmuCallBackDebugNotify)(LumoNotifyProc proc);
    void (*EmuInitLastInstr)(uint32_t count, uint32_t* buffer);
    void (*EmuGetLastInstr)(uint32_t* n);
    void (*EmuEnableKalBreakpoint)(LUMO_BOOL enable);
    void (*EmuRun)(void);
    void (*EmuStop)(void);
    void (*EmuStep)(void);
    uint32_t (*EmuGetRegister)(int32_t id);
    void (*EmuSetRegister)(int32_t id, uint32_t value);
    void (*EmuGetMem)(uint32_t address, uint8_t* nibble);
    void (*EmuSetMem)(uint32_t address, uint8_t nibble);
    const uint8_t* (*EmuGetRom)(uint32_t* size);
    void (*EmuSetBreakpoint)(uint32_t address, uint32_t kind);
    void (*EmuClearBreakpoint)(uint32_t address, uint32_t kind);
    LUMO_BOOL (*EmuLoadObject)(const char* fileName);
    void (*EmuSimulateKey)(LUMO_BOOL press, uint32_t outLine, uint32_t inMask);
    // Beside the nineteen (lumo_status.h), optional: why EmuCreate failed.
    uint32_t (*LumoStartError)(char* buffer, uint32_t size) = nullptr;
    // Beside the nineteen (lumo_debug.h), optional: reads of several values
    // under one lock, for the work done at every KAL notification. Without
    // them the back-end reads through the nineteen, one value at a time.
    void (*LumoGetRegisters)(const int32_t* ids, uint32_t* values, uint32_t count) = nullptr;
    uint32_t (*LumoGetLastInstrEntry)(uint32_t index) = nullptr;
    void (*LumoGetMemBlock)(uint32_t address, uint8_t* nibbles, uint32_t count) = nullptr;
    // Optional too (lumo_debug.h): whether a run asked for waits behind the
    // halt being notified. Without it every machine stop counts as a stop.
    LUMO_BOOL (*LumoRunWaiting)(void) = nullptr;
    // Optional too: whether typed keys still wait for the firmware. Without
    // it a done handler of typed keys waits only its fixed delay.
    LUMO_BOOL (*LumoKeysWaiting)(void) = nullptr;
    // Optional too (lumo_debug.h): an object loaded still waits to be taken.
    // Without it no object counts as waiting.
    LUMO_BOOL (*LumoObjectWaiting)(void) = nullptr;
};

// liblumo from the program directory, loaded at the first call: raises
// EStepwell naming the library when it can not be loaded (the next call tries
// again). nullptr when the program was built without it.
const TLumoFunctions* RealLumoFunctions();

class TLumo2Deb : public TLDeb {
public:
    static constexpr uint8_t LumoKind = 3;
    static constexpr int HistoryKalEntry = 253;

    // Starts the emulator with the RAM or state file config. A library that
    // cannot start is reported through the prompt service with the library's
    // reason; the back-end then does nothing and asks (OnEnded, queued to the
    // UI thread) to be released, so that the debugger shows no emulator.
    TLumo2Deb(const QString& config, TLDebHooks hooks,
              const TLumoFunctions* library = RealLumoFunctions(),
              std::shared_ptr<TKeyClock> keyClock = nullptr);
    // Stops and ends the emulator (unless it closed itself), then fires OnClose.
    ~TLumo2Deb() override;

    void ReadMemory(uint8_t* buffer, uint32_t address, int count) override;
    void WriteMemory(const uint8_t* buffer, uint32_t address, int count) override;
    int32_t ReadRomAddress(int32_t bankAddress) override;
    void SetBanks(int32_t value) override;
    void Run() override;
    void Stop() override;
    void Step() override;
    void RunTo(uint32_t address) override;
    bool Stopped() const override { return stopped_; }
    void GetRegisters(TCpuRegisterBlock& block) override;
    void GetKalStepRegisters(TCpuRegisterBlock& block, bool stackAndCycles) override;
    void SetRegisters(const TCpuRegisterBlock& block) override;
    void SetBreakpoints(const std::vector<int32_t>& addresses) override;
    uint8_t Kind() const override { return LumoKind; }
    void GetInstructionHistory(TInstructionHistory& history) override;
    void LoadObject(const QString& fileName) override;
    bool ObjectWaiting() override;
    void TypeKeys(const QByteArray& text, std::function<void()> onDone) override;
    std::chrono::milliseconds LongestTyping(const QByteArray& text) const override;

    // The library's notification, on its thread: a machine stop (kal false)
    // or the inner loop's step to the next KAL object (kal true).
    void MachineStop();
    void KalNotify();

    // The library must not be stopped or destroyed any more (it failed to
    // start, or closed its own window).
    bool LibraryClosed() const { return libraryClosed_; }
    uint32_t RunToAddress() const;
    std::vector<int32_t> Breakpoints() const;
    // Bound on the single steps of one stop loop; tests lower it.
    void SetMaxStopLoopSteps(int steps) { maxStopLoopSteps_ = steps; }

private:
    static void LumoCloseCallback();
    static void LumoNotifyCallback(LUMO_BOOL kal);
    // Not while the destructor ends the library: a stop it causes must not
    // reach the debugger (the registers read as 0 by then).
    bool usable() const { return !libraryClosed_ && !dying_; }
    void setBreakpointIn(int32_t address, bool set);
    // One entry of the instruction history (0 the oldest).
    uint32_t historyEntry(int index);

    const TLumoFunctions* lib_;
    std::atomic<bool> libraryClosed_{false};
    std::atomic<bool> stopped_{false};
    // Makes a machine stop's look at the library's waiting run and its
    // setting of stopped_ one step against Run and RunTo, which clear
    // stopped_ and ask for the run: a run asked for after the stop is then
    // either seen waiting or clears stopped_ afterwards. Never held while a
    // hook runs, and not taken inside a KAL notification (the library's lock
    // is held there).
    std::mutex runStateMutex_;
    std::atomic<bool> dying_{false};     // set under the callback mutex
    std::atomic<int> maxStopLoopSteps_;

    TBreakpointBook breakpoints_;

    std::mutex historyMutex_;            // the library writes history_ inside EmuGetLastInstr
    std::array<uint32_t, InstructionHistorySize> history_{};

    std::unique_ptr<QObject> uiContext_; // queued calls to the UI thread die with it
    std::shared_ptr<TKeyClock> keyClock_;
    std::unique_ptr<TLumoKeyPressThread> keys_;
};

// The first-emulator back-end that the library's callbacks act on.
extern std::atomic<TLumo2Deb*> CurrentLumoBackend;
