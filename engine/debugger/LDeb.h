#pragma once
// The emulator back-end interface. The debugger reaches an emulator only
// through a TLDeb: memory, registers, breakpoints and run control go down,
// and three hooks come up (a machine stop, a KAL step, the end of the
// back-end). A back-end is created, replaced and destroyed on the UI thread;
// its hooks may be called on the emulator's own thread.

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

// The CPU state of the emulated calculator, exchanged whole between the
// debugger, the back-ends and the CPU and KAL windows. All zero when no
// back-end wrote it.
struct TCpuRegisterBlock {
    uint64_t A = 0, B = 0, C = 0, D = 0;
    uint64_t R0 = 0, R1 = 0, R2 = 0, R3 = 0, R4 = 0;
    uint32_t D0 = 0, D1 = 0;
    uint32_t PC = 0;
    std::array<uint32_t, 8> RSTK{};    // RSTK[0]: the most recent return address
    std::array<uint8_t, 16> ST{};      // 0 or 1
    std::array<uint8_t, 4> HST{};      // XM, SB, SR, MP
    uint8_t Carry = 0;
    uint8_t InInterrupt = 0;
    uint8_t DecimalMode = 0;
    uint32_t P = 0;
    uint64_t Cycles = 0;               // in the back-end's unit
    uint32_t V1 = 0, V2 = 0;           // ROM banks at 0x00000 and 0x40000

    bool operator==(const TCpuRegisterBlock&) const = default;
};

// Register ids of the emulators' register interface (both libraries share them).
namespace LDebRegister {
inline constexpr int PC = 0, D0 = 1, D1 = 2;
inline constexpr int A = 4, B = 6, C = 8, D = 10;   // low half; high half is id + 1
inline constexpr int R0 = 12;                        // R0..R4 at 12, 14, 16, 18, 20
inline constexpr int Status = 28;
inline constexpr int V1 = 31, V2 = 32;
inline constexpr int RstkPointer = 63, Rstk0 = 64;   // RSTK[L] = 64 + ((ptr + L) & 7)
inline constexpr int CyclesLow = 72, CyclesHigh = 73;

// Every register a TCpuRegisterBlock is made of, for a library call that reads
// several at once, and where each id sits in that list (-1: not in it).
inline constexpr std::array<int32_t, 35> BlockIds = {
    A, A + 1, B, B + 1, C, C + 1, D, D + 1,
    R0, R0 + 1, R0 + 2, R0 + 3, R0 + 4, R0 + 5, R0 + 6, R0 + 7, R0 + 8, R0 + 9,
    D0, D1, PC, Status, V1, V2, CyclesLow, CyclesHigh,
    RstkPointer, Rstk0, Rstk0 + 1, Rstk0 + 2, Rstk0 + 3, Rstk0 + 4, Rstk0 + 5, Rstk0 + 6, Rstk0 + 7};
// The registers of GetKalStepRegisters: the banks first, then the stack
// pointers and the cycle count.
inline constexpr std::array<int32_t, 8> KalStepIds = {V1, V2, B, B + 1, D0, D1, CyclesLow, CyclesHigh};
inline constexpr uint32_t KalStepBanksOnly = 2;
inline constexpr std::array<int8_t, CyclesHigh + 1> BlockPosition = [] {
    std::array<int8_t, CyclesHigh + 1> at{};
    at.fill(-1);
    for (size_t i = 0; i < BlockIds.size(); ++i)
        at[static_cast<size_t>(BlockIds[i])] = static_cast<int8_t>(i);
    return at;
}();
}

inline constexpr int InstructionHistorySize = 256;
using TInstructionHistory = std::array<int32_t, InstructionHistorySize>;

class TLDeb;

// After every machine stop: false asks the back-end for one more instruction
// and to ask again; true keeps it stopped. mustStop is set when the back-end
// gives up stepping (an interrupt handler that never returns): the hook then
// refreshes, tells the window and answers true.
using TLDebStopEvent = std::function<bool(TLDeb& sender, bool mustStop)>;
// The inner loop moves to the next KAL object with D0=D0+5 (nibbles 1 6 4);
// right after it the KAL instruction pointer is D0 - 5.
inline constexpr std::array<uint8_t, 3> InnerLoopStep = {1, 6, 4};
inline uint32_t KalAddressAfterInnerLoopStep(uint32_t d0) { return (d0 - 5) & 0xFFFFF; }

// When the inner loop has moved to the next KAL object; address is the KAL
// instruction pointer (D0 - 5). True keeps the emulator halted there.
using TLDebKalStepEvent = std::function<bool(TLDeb& sender, uint32_t address)>;
using TLDebNotifyEvent = std::function<void(TLDeb& sender)>;

// What a back-end may call upward. The debugger fills them in; tests use fakes.
struct TLDebHooks {
    TLDebStopEvent OnStop;
    TLDebKalStepEvent OnKalStep;
    // Fired at the end of the back-end's destructor, whoever frees it.
    TLDebNotifyEvent OnClose;
    // The emulator ended by itself (its own window closed): the owner is asked,
    // on the UI thread, to free the back-end.
    TLDebNotifyEvent OnEnded;
    // The back-ends clear the return-stack overflow flag after their stop loop;
    // the second one also raises it.
    std::function<void(bool)> SetRstkOverflow;
};

class TLDeb {
public:
    explicit TLDeb(TLDebHooks hooks) : Hooks(std::move(hooks)) {}
    TLDeb(const TLDeb&) = delete;
    TLDeb& operator=(const TLDeb&) = delete;
    // Derived destructors release their emulator; this one then fires OnClose.
    virtual ~TLDeb()
    {
        if (Hooks.OnClose)
            Hooks.OnClose(*this);
    }

    // buffer[i] := nibble at address + i (0-15), i = 0 .. count-1.
    virtual void ReadMemory(uint8_t* buffer, uint32_t address, int count) = 0;
    virtual void WriteMemory(const uint8_t* buffer, uint32_t address, int count) = 0;
    // Whether the instruction at address is the inner loop's step (InnerLoopStep).
    bool InnerLoopStepAt(uint32_t address)
    {
        std::array<uint8_t, InnerLoopStep.size()> op{};
        ReadMemory(op.data(), address, int(op.size()));
        return op == InnerLoopStep;
    }
    // 5 nibbles of the ROM image at a bank-tagged address; 0 outside the image.
    virtual int32_t ReadRomAddress(int32_t bankAddress) = 0;
    // Register 31 := value div 32, register 32 := value div 2 (nothing calls it).
    virtual void SetBanks(int32_t value) = 0;
    virtual void Run() = 0;
    virtual void Stop() = 0;
    // One machine instruction when stopped; otherwise nothing.
    virtual void Step() = 0;
    // When stopped: run with a temporary machine breakpoint at address.
    virtual void RunTo(uint32_t address) = 0;
    // True while stopped at machine level.
    virtual bool Stopped() const = 0;
    // The option acts in the debugger's stop hook.
    virtual void SetDebugInterrupts(bool) {}
    // The debugger's return-stack check was switched (only the second back-end acts on it).
    virtual void SetStackCheck(bool) {}
    virtual void GetRegisters(TCpuRegisterBlock& block) = 0;
    // The part of the block a KAL step uses: V1 and V2, and with stackAndCycles
    // also B, D0, D1 and Cycles, each as GetRegisters gives it. Other fields may
    // be left as they were; a back-end may read just these, in one snapshot.
    virtual void GetKalStepRegisters(TCpuRegisterBlock& block, bool stackAndCycles)
    {
        (void)stackAndCycles;
        GetRegisters(block);
    }
    virtual void SetRegisters(const TCpuRegisterBlock& block) = 0;
    // Afterwards exactly these are machine breakpoints (bank-tagged ones in ROM).
    virtual void SetBreakpoints(const std::vector<int32_t>& addresses) = 0;
    // 3: first emulator, 2: second emulator.
    virtual uint8_t Kind() const = 0;
    // The last 256 executed instruction addresses, oldest first.
    virtual void GetInstructionHistory(TInstructionHistory& history) = 0;
    virtual void LoadObject(const QString& fileName) = 0;
    // An object loaded is not taken by the calculator yet (a running program
    // takes none). False where the emulator puts objects in place at once.
    virtual bool ObjectWaiting() { return false; }
    // Types text (one byte per character) on the calculator's keyboard; onDone,
    // when set, then runs on the UI thread.
    virtual void TypeKeys(const QByteArray& text, std::function<void()> onDone) = 0;
    // The longest TypeKeys of text with a done handler can take until that
    // handler runs, the wait for a calculator that reads no key included.
    // Whoever waits for the handler waits at least this long.
    virtual std::chrono::milliseconds LongestTyping(const QByteArray& text) const
    {
        (void)text;
        return {};
    }

    const TLDebHooks Hooks;
};
