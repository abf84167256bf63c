#pragma once
// TQuillMDeb: the back-end over the second emulator (kind 2). It reaches the
// emulator through a TQuillMachine, turns the library's breakpoint and
// debugging callbacks into the debugger's hooks, runs the stop loop after a
// single step on a worker (TAsmInstrThread) and acts on the return-stack
// check. Its front end (the emulator window in the program) does the
// download and the typing, and is released with the back-end.

#include "BreakpointBook.h"
#include "LDeb.h"
#include "QuillMachine.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// What the back-end hands to its front end.
class TQuillFrontEnd {
public:
    virtual ~TQuillFrontEnd() = default;
    virtual void LoadObjectFile(const QString& fileName) = 0;
    virtual void TypeKeys(const QByteArray& text, std::function<void()> onDone) = 0;
};

class TQuillMDeb : public TLDeb {
public:
    static constexpr uint8_t QuillKind = 2;
    static constexpr uint32_t HistoryCount = 256;

    // stackCheck answers whether the debugger's return-stack check is on.
    TQuillMDeb(TLDebHooks hooks, TQuillMachine& machine, std::function<bool()> stackCheck);
    // Unhooks the callbacks, stops the emulator and joins the stop-loop
    // worker, then frees the front end; then OnClose fires.
    ~TQuillMDeb() override;

    // The front end the back-end owns from now on (may be none).
    void SetFrontEnd(std::unique_ptr<TQuillFrontEnd> frontEnd);
    TQuillFrontEnd* FrontEnd() const { return frontEnd_.get(); }
    // Points the library's callbacks at this back-end.
    void Hook();
    // The front end closed: the owner is asked, on the UI thread, to release us.
    void FrontEndClosed();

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
    // Codes 1 and 2 are raised only while the check is on.
    void SetStackCheck(bool on) override;
    void SetBreakpoints(const std::vector<int32_t>& addresses) override;
    uint8_t Kind() const override { return QuillKind; }
    void GetInstructionHistory(TInstructionHistory& history) override;
    void LoadObject(const QString& fileName) override;
    void TypeKeys(const QByteArray& text, std::function<void()> onDone) override;
    std::chrono::milliseconds LongestTyping(const QByteArray& text) const override;

    // The callbacks' work (on the emulator's thread, or the worker's).
    void BreakpointHit();
    void KalStepCheck();
    void StackCheckMark();
    void StackCheckStop();

    uint32_t RunToAddress() const;
    bool RunToPending() const;
    std::vector<int32_t> Breakpoints() const;
    // Bound on the single steps of one stop loop; tests lower it.
    void SetMaxStopLoopSteps(int steps) { maxStopLoopSteps_ = steps; }
    // Waits until the worker of the last Step or Stop has finished.
    void JoinWorker();

private:
    // The debugging codes the library raises: code 0 (the KAL step) always,
    // codes 1 and 2 (the return-stack check) only while the check is on.
    static constexpr uint32_t KalStepCodes = 1u << 0;
    static constexpr uint32_t AllCodes = ~0u;

    static void BreakpointCallback();
    static int32_t DebuggingCallback(int32_t code);
    // Asks OnStop until it answers true, stepping in between, within the bound.
    void stopLoop();
    // The run-to mark goes only while a run-to is pending and not where a user breakpoint is.
    void dropRunToMark();
    void startWorker();

    TQuillMachine& m_;
    std::function<bool()> stackCheck_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> dying_{false};
    std::atomic<int> maxStopLoopSteps_{100000};
    // KAL steps whose hook halted the emulator: a Stop that sees this move
    // met one in flight.
    std::atomic<unsigned> kalHalts_{0};

    TBreakpointBook breakpoints_;

    std::mutex loopMutex_;      // one stop loop at a time
    std::mutex workerMutex_;
    std::thread worker_;        // TAsmInstrThread

    std::unique_ptr<QObject> uiContext_;
    std::unique_ptr<TQuillFrontEnd> frontEnd_;
};

// The back-end the library's callbacks reach (ActiveEmuWindow's role).
extern std::atomic<TQuillMDeb*> CurrentQuillBackend;
