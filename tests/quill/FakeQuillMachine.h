/*
 * Plays the emulator behind TQuillMachine without emulating anything: tests set registers, memory
 * and images directly, then check what the code under test changed and which calls it made.
 * Control calls go into the calls list in order, while register, memory and breakpoint traffic
 * stays out of it. The refuse flags and the hooks onStep and beforeStop script failures and side
 * effects. The handlers are stored but never invoked here, so a test calls them itself.
 */
#pragma once
// A scripted second emulator: registers, a CPU address space, ROM and port-0
// images, and a log of the calls that matter, for the back-end and the session.

#include "QuillMachine.h"

#include <QStringList>

#include <array>
#include <functional>
#include <set>
#include <vector>

class FakeQuillMachine : public TQuillMachine {
public:
    FakeQuillMachine() : memory(0x100000, 0) {}

    std::array<uint32_t, 80> regs{};
    std::vector<uint8_t> memory;          // CPU addresses, one nibble per byte
    std::vector<uint8_t> rom, port0;
    std::set<int32_t> marks;              // breakpoints as set
    QStringList calls;                    // Run, Stop, Step, Reset, Press l b, Release l b, Push n, Restore, Configure i v
    std::function<void()> onStep;         // what a step does to the registers
    std::function<void()> beforeStop;     // runs first in Stop, on the caller's thread
    std::vector<uint8_t> savedState;      // what SaveState writes
    bool refuseRestore = false, refusePush = false, refuseRom = false, refusePort = false;
    std::vector<uint8_t> pushed, restored;
    uint32_t annunciators = 0;
    bool keysWaiting = false;             // what KeysWaiting answers
    std::vector<uint32_t> log;

    // at() throws for an index outside 0 to 79, so a wrong register number fails the test instead
    // of reading stray memory.
    uint32_t GetRegister(int index) override { return regs.at(size_t(index)); }
    void SetRegister(int index, uint32_t value) override { regs.at(size_t(index)) = value; }
    void Run() override { calls << "Run"; }
    void Stop() override
    {
        // Runs before the call is logged, so a test can hold the caller here while "Stop" is not
        // yet in the list.
        if (beforeStop)
            beforeStop();
        calls << "Stop";
    }
    void Step() override
    {
        calls << "Step";
        if (onStep)
            onStep();
    }
    void Reset() override { calls << "Reset"; }
    bool Configure(int id, uint32_t value) override
    {
        calls << QStringLiteral("Configure %1 %2").arg(id).arg(value);
        return true;
    }
    // Addresses wrap at 20 bits, so 0x100005 reads entry 5, and just the low four bits count.
    uint32_t ReadNibble(uint32_t address) override { return memory.at(address & 0xFFFFF) & 15; }
    void WriteNibble(uint32_t address, uint32_t value) override { memory.at(address & 0xFFFFF) = uint8_t(value & 15); }
    void AddBreakpoint(int32_t address) override { marks.insert(address); }
    void RemoveBreakpoint(int32_t address) override { marks.erase(address); }
    const uint8_t* Rom(uint32_t& size) override
    {
        size = uint32_t(rom.size());
        return rom.empty() ? nullptr : rom.data();
    }
    uint8_t* Port0(uint32_t& size) override
    {
        size = uint32_t(port0.size());
        return port0.empty() ? nullptr : port0.data();
    }
    void LogConfigure(uint32_t count) override { calls << QStringLiteral("Log %1").arg(count); }
    uint32_t LogRead(uint32_t* buffer, uint32_t count) override
    {
        // Entries past the end of log read as 0, and the full count is still returned.
        for (uint32_t i = 0; i < count; ++i)
            buffer[i] = i < log.size() ? log[i] : 0;
        return count;
    }
    void SetBreakpointHandler(BreakpointHandler handler) override { breakpointHandler = handler; }
    void SetDebuggingHandler(DebuggingHandler handler) override
    {
        debuggingHandler = handler;
        // A new handler opens all codes again, so a caller that wants fewer must call
        // SetDebuggingCodes afterwards.
        debuggingCodes = ~0u;   // as the library does
    }
    void SetDebuggingCodes(uint32_t mask) override { debuggingCodes = mask; }
    uint32_t SaveState(uint8_t* buffer, uint32_t size) override
    {
        // A buffer smaller than the state gets just its beginning; n is what was really written.
        const uint32_t n = std::min<uint32_t>(size, uint32_t(savedState.size()));
        std::copy_n(savedState.begin(), n, buffer);
        return n;
    }
    bool RestoreState(const uint8_t* buffer, uint32_t size) override
    {
        // Logged before the refusal, so a refused attempt shows in calls while restored keeps its
        // old content.
        calls << "Restore";
        if (refuseRestore)
            return false;
        restored.assign(buffer, buffer + size);
        return true;
    }
    void PressKey(int32_t line, int32_t bit) override { calls << QStringLiteral("Press %1 %2").arg(line).arg(bit); }
    void ReleaseKey(int32_t line, int32_t bit) override { calls << QStringLiteral("Release %1 %2").arg(line).arg(bit); }
    bool KeysWaiting() override { return keysWaiting; }
    uint32_t Annunciators() override { return annunciators; }
    bool LoadRom(const QByteArray& fileName) override
    {
        calls << "Rom " + QString::fromLatin1(fileName);
        return !refuseRom;
    }
    bool CreatePort(int port, uint32_t size) override
    {
        // The size is written in hexadecimal: 0x20000 for port 0 logs "Port 0 20000".
        calls << QStringLiteral("Port %1 %2").arg(port).arg(size, 0, 16);
        if (refusePort)
            return false;
        if (port == 0)
            port0.assign(size, 0);
        return true;
    }
    bool PushObject(const uint8_t* nibbles, uint32_t count) override
    {
        calls << QStringLiteral("Push %1").arg(count);
        // Unlike RestoreState, this keeps the data even when the call is refused.
        pushed.assign(nibbles, nibbles + count);
        return !refusePush;
    }

    BreakpointHandler breakpointHandler = nullptr;
    DebuggingHandler debuggingHandler = nullptr;
    uint32_t debuggingCodes = ~0u;
};
