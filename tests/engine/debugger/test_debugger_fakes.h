#pragma once
// Shared by the debugger tests: a fake back-end with a nibble memory map, a
// fake symbol service and an event pump (the stop receiver is in tests/common).

#include "../../common/StopCounter.h"
#include "UDebugger.h"
#include "lrworking.h"

#include <QCoreApplication>
#include <QThread>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

inline QCoreApplication& testApp()
{
    static int argc = 1;
    static char name[] = "test_debugger";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance()
                                       ? QCoreApplication::instance()
                                       : new QCoreApplication(argc, argv);
    return *app;
}

// Delivers what hooks and workers queued to the UI thread.
inline void pumpEvents()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

class FakeBackend : public TLDeb {
public:
    FakeBackend(TLDebHooks hooks, uint8_t kind = 3) : TLDeb(std::move(hooks)), kind_(kind) {}

    std::map<uint32_t, uint8_t> memory;       // absent nibbles read 0
    std::map<int32_t, int32_t> romWords;      // bank-tagged address -> 5-nibble word
    TCpuRegisterBlock regs;
    bool stopped = false;
    std::vector<std::string> calls;
    std::vector<std::vector<int32_t>> breakpointSets;
    std::vector<uint32_t> runTos;
    std::vector<bool> stackChecks;            // what SetStackCheck was told

    void putWord(uint32_t address, uint32_t value, int nibbles = 5)
    {
        for (int i = 0; i < nibbles; ++i)
            memory[(address + static_cast<uint32_t>(i)) & 0xFFFFF] = (value >> (4 * i)) & 15;
    }
    int count(const std::string& call) const
    {
        int n = 0;
        for (const auto& c : calls)
            n += c == call;
        return n;
    }

    void ReadMemory(uint8_t* buffer, uint32_t address, int count) override
    {
        for (int i = 0; i < count; ++i) {
            auto it = memory.find((address + static_cast<uint32_t>(i)) & 0xFFFFF);
            buffer[i] = it == memory.end() ? 0 : it->second;
        }
    }
    void WriteMemory(const uint8_t* buffer, uint32_t address, int count) override
    {
        for (int i = 0; i < count; ++i)
            memory[address + static_cast<uint32_t>(i)] = buffer[i];
    }
    int32_t ReadRomAddress(int32_t bankAddress) override
    {
        auto it = romWords.find(bankAddress);
        return it == romWords.end() ? 0 : it->second;
    }
    void SetBanks(int32_t) override {}
    void Run() override { stopped = false; calls.push_back("Run"); }
    void Stop() override { stopped = true; calls.push_back("Stop"); }
    void Step() override { calls.push_back("Step"); }
    void RunTo(uint32_t address) override { runTos.push_back(address); calls.push_back("RunTo"); }
    bool Stopped() const override { return stopped; }
    void SetStackCheck(bool on) override { stackChecks.push_back(on); }
    void GetRegisters(TCpuRegisterBlock& block) override { block = regs; }
    // Only the fields a KAL step may count on, as a library's short read gives them.
    void GetKalStepRegisters(TCpuRegisterBlock& block, bool stackAndCycles) override
    {
        block.V1 = regs.V1;
        block.V2 = regs.V2;
        if (stackAndCycles) {
            block.B = regs.B;
            block.D0 = regs.D0;
            block.D1 = regs.D1;
            block.Cycles = regs.Cycles;
        }
    }
    void SetRegisters(const TCpuRegisterBlock& block) override { regs = block; calls.push_back("SetRegisters"); }
    void SetBreakpoints(const std::vector<int32_t>& addresses) override { breakpointSets.push_back(addresses); }
    uint8_t Kind() const override { return kind_; }
    void GetInstructionHistory(TInstructionHistory& history) override { history.fill(7); }
    void LoadObject(const QString&) override { calls.push_back("LoadObject"); }
    bool objectWaiting = false;  // an object loaded that the calculator has not taken
    // Runs once, right after the next look at objectWaiting: what the
    // calculator does between that look and the caller's next step.
    std::function<void()> afterWaitingAsked;
    bool ObjectWaiting() override
    {
        const bool waiting = objectWaiting;
        if (const auto after = std::exchange(afterWaitingAsked, {}))
            after();
        return waiting;
    }
    // Typing ends at once, unless held: then its done handler waits here.
    bool holdTyping = false;
    std::vector<std::function<void()>> heldDone;
    void TypeKeys(const QByteArray&, std::function<void()> onDone) override
    {
        calls.push_back("TypeKeys");
        if (holdTyping)
            heldDone.push_back(std::move(onDone));
        else if (onDone)
            onDone();
    }

private:
    uint8_t kind_;
};

class FakeSymbols : public TDebuggerSymbols {
public:
    std::map<QByteArray, int32_t> addresses;
    std::map<int32_t, QByteArray> names;
    std::vector<QByteArray> asked;
    int32_t EvalAddress(const QByteArray& text) override
    {
        asked.push_back(text);
        auto it = addresses.find(text);
        return it == addresses.end() ? -1 : it->second;
    }
    QByteArray NameOfAddress(int32_t address) override
    {
        auto it = names.find(address);
        return it == names.end() ? QByteArray() : it->second;
    }
    // Where each line's code is, by file: its offset in a relocatable module,
    // which the relocation base moves, as the source map's. A file not listed
    // is in no loaded module, a line not listed has no code.
    std::map<QString, std::map<int32_t, int32_t>> lines;
    std::optional<TLinePlace> PlaceOfLine(const TSourceLine& line) override
    {
        auto file = lines.find(line.File);
        if (file == lines.end())
            return std::nullopt;
        auto at = file->second.find(line.Line);
        if (at == file->second.end())
            return TLinePlace{};
        return TLinePlace{at->second + RelocationBase, true};
    }
};

// A debugger whose kind-3 back-end is a FakeBackend.
struct DebuggerWithFake {
    TDebugger debugger;
    FakeBackend* backend = nullptr;
    FakeSymbols symbols;
    StopReceiver asmWindow;
    StopReceiver kalWindow;

    explicit DebuggerWithFake(bool choose = true)
    {
        testApp();
        debugger.SetSymbols(&symbols);
        debugger.FollowStops(TDebugger::StopKind::Machine, &asmWindow);
        debugger.FollowStops(TDebugger::StopKind::Kal, &kalWindow);
        debugger.SetBackendFactory(3, [this](const QString&, TLDebHooks hooks) {
            auto fake = std::make_unique<FakeBackend>(std::move(hooks));
            backend = fake.get();
            return std::unique_ptr<TLDeb>(std::move(fake));
        });
        if (choose)
            debugger.SetEmulator(3);
    }
};
