/*
 * Lets a test drive a TDebugger without a real emulator. TestDebugger registers a factory for kind
 * 3; once a test selects that emulator, the factory builds a RecordingBackend, hands its ownership
 * to the debugger and keeps a plain pointer to it, through which the test reads what arrived.
 * Symbols come from a fixture listing and go into the shared Symbols table, so a later load
 * affects whoever reads that table.
 */
#pragma once
// Shared by the start-up tests: fixture paths, a symbol load from a fixture
// listing, and a first-emulator back-end that only records what it is asked.

#include "UDebugger.h"
#include "lrworking.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

inline QString startupFixture(const char* name)
{
    return QStringLiteral(STEPWELL_SOURCE_DIR "/tests/frontend/fixtures/startup/") + QString::fromLatin1(name);
}

// Loads Symbols from one fixture listing, as port 1.
inline bool loadFixtureSymbols(const char* name = "small.lr")
{
    QStringList options{"-V", "1", startupFixture(name)};
    return LoadSymbolTables(Symbols, options);
}

// Handling one event can post another, so a single pass may not be enough; four passes let short
// chains run out.
inline void pumpEvents()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// Run control calls are logged by name and the latest breakpoint list is kept. Memory and
// registers read as zero, and writes are dropped.
class RecordingBackend : public TLDeb {
public:
    explicit RecordingBackend(TLDebHooks hooks) : TLDeb(std::move(hooks)) {}

    std::vector<std::string> calls;
    std::vector<int32_t> breakpoints;
    bool stopped = true;

    // The comparison adds 1 for a match and 0 otherwise.
    int count(const std::string& call) const
    {
        int n = 0;
        for (const auto& c : calls)
            n += c == call;
        return n;
    }

    void ReadMemory(uint8_t* buffer, uint32_t, int count) override
    {
        for (int i = 0; i < count; ++i)
            buffer[i] = 0;
    }
    void WriteMemory(const uint8_t*, uint32_t, int) override {}
    int32_t ReadRomAddress(int32_t) override { return 0; }
    void SetBanks(int32_t) override {}
    void Run() override { calls.push_back("Run"); }
    void Stop() override { calls.push_back("Stop"); }
    void Step() override { calls.push_back("Step"); }
    void RunTo(uint32_t) override { calls.push_back("RunTo"); }
    bool Stopped() const override { return stopped; }
    void GetRegisters(TCpuRegisterBlock& block) override { block = TCpuRegisterBlock{}; }
    void SetRegisters(const TCpuRegisterBlock&) override {}
    void SetBreakpoints(const std::vector<int32_t>& addresses) override { breakpoints = addresses; }
    // The same number under which TestDebugger registers its factory.
    uint8_t Kind() const override { return 3; }
    void GetInstructionHistory(TInstructionHistory& history) override { history.fill(0); }
    void LoadObject(const QString&) override {}
    void TypeKeys(const QByteArray&, std::function<void()>) override {}
};

// A debugger whose first emulator is a RecordingBackend.
class TestDebugger {
public:
    TestDebugger()
    {
        // The factory captures this, so a TestDebugger must stay where it was built. The raw
        // pointer is taken before ownership moves away.
        debugger.SetBackendFactory(3, [this](const QString& config, TLDebHooks hooks) {
            configs.push_back(config);
            auto made = std::make_unique<RecordingBackend>(std::move(hooks));
            backend = made.get();
            return std::unique_ptr<TLDeb>(std::move(made));
        });
    }
    TDebugger debugger;
    RecordingBackend* backend = nullptr; // the current one, while it lives
    QStringList configs;
};
