/*
 * Plays the emulator for the helper library: plain functions with the emulator's signatures record
 * each call in one process-wide Emulator or answer from what a test has put there. Calls() gathers
 * their addresses into the table that the test environment hands to LibraryInit before the first
 * test. Tests then set the map, registers and hooks on The() and read the logs and counters back.
 * State is not reset between tests, so a count or log goes on from where the previous test left
 * it.
 */
#include "FakeQuill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace fakequill {

Emulator &The()
{
    static Emulator *emulator = new Emulator; // handlers may run during exit
    return *emulator;
}

// Replaces the whole map, so a test that changed it can come back here. Logs, modules and
// registers are left as they are.
void Emulator::defaultMap()
{
    std::lock_guard guard(lock);
    map = {{0x00000, 0x40000, QM_MODULE_ROM, 0},
           {0x40000, 0x80000, QM_MODULE_PORT1, 0},
           {0x80000, 0x100000, QM_MODULE_PORT0, 0}};
}

// Uses find, since operator[] would add an entry for a frame that was merely asked about.
int Emulator::handedBackCount(const uint8_t *frame)
{
    std::lock_guard guard(lock);
    auto it = handedBack.find(frame);
    return it == handedBack.end() ? 0 : it->second;
}

int Emulator::totalHandedBack()
{
    std::lock_guard guard(lock);
    int total = 0;
    // Counts calls, not frames: one frame handed back twice adds 2.
    for (auto &[frame, n] : handedBack)
        total += n;
    return total;
}

namespace {

// A null buffer detaches the module. Only the pointer is kept, so the caller's memory must outlive
// its use through modules.
void SetMemoryModule(int32_t id, uint8_t *buffer, uint32_t mask)
{
    std::lock_guard guard(The().lock);
    if (buffer)
        The().modules[id] = {buffer, mask};
    else
        The().modules.erase(id);
    The().attachLog.push_back(buffer ? id : -id);
}

// The first range that holds the address wins, with its end excluded: 0x40010 gives port 1 and
// offset 0x10. An unmapped address returns 0, which is also a valid offset, so the caller has to
// look at id.
uint32_t TranslateAddress(uint32_t address, int32_t *id)
{
    std::lock_guard guard(The().lock);
    for (const Range &r : The().map)
        if (address >= r.start && address < r.end) {
            *id = r.module;
            return r.base + (address - r.start);
        }
    *id = QM_MODULE_NONE;
    return 0;
}

void SetDisplaySize(int32_t w, int32_t h)
{
    std::lock_guard guard(The().lock);
    The().displayWidth = w;
    The().displayHeight = h;
}

void SetDisplayHandler(QMDisplayHandler handler)
{
    std::lock_guard guard(The().lock);
    The().displayHandler = handler;
}

void DiscardFrame(const uint8_t *frame)
{
    std::lock_guard guard(The().lock);
    ++The().handedBack[frame];
}

void SetSerialHandler(QMSerialHandler handler)
{
    {
        // The lock ends with this block. The handler may call back into functions that take the
        // same non-recursive mutex, which would deadlock if it were still held.
        std::lock_guard guard(The().lock);
        The().serialHandler = handler;
    }
    if (handler)
        handler(QM_SERIAL_PORT, 2); // reported at once, as the emulator does
}

QM_BOOL SerialSendByte(int32_t port, uint32_t byte)
{
    std::function<QM_BOOL(int32_t, uint32_t)> hook;
    {
        std::lock_guard guard(The().lock);
        // Copied under the lock and called outside it, so the hook can use the other calls and may
        // be replaced meanwhile.
        hook = The().onSerialByte;
    }
    return hook ? hook(port, byte) : 0;
}

// Copies at most the 320 bytes of the 80 registers and returns the number written: 100 for a size
// of 100, 320 for 4096.
uint32_t SaveState(void *buffer, uint32_t size)
{
    std::lock_guard guard(The().lock);
    ++The().saves;
    std::memcpy(buffer, The().registers, std::min<size_t>(size, sizeof The().registers));
    return std::min<uint32_t>(size, sizeof The().registers);
}

QM_BOOL RestoreState(const void *buffer, uint32_t size)
{
    std::lock_guard guard(The().lock);
    ++The().restores;
    // A short buffer changes only the registers it covers; the rest keep their values.
    std::memcpy(The().registers, buffer, std::min<size_t>(size, sizeof The().registers));
    return 1;
}

// An index outside 0 to 79 reads as 0, and SetRegister drops a write to one.
uint32_t GetRegister(int32_t index) { return index >= 0 && index < 80 ? The().registers[index] : 0; }
void SetRegister(int32_t index, uint32_t value)
{
    if (index >= 0 && index < 80)
        The().registers[index] = value;
}

QM_BOOL ExecuteRoutine(uint32_t address)
{
    // Runs the test's hook without the lock, so the hook may itself make calls that take it.
    return The().onExecute ? The().onExecute(address) : 0;
}

void MemoryReset()
{
    std::lock_guard guard(The().lock);
    // Goes into the same log as the config values, so a test can check their order.
    The().configLog.push_back(0xFFFFFFFF);
}

void MemoryConfig(uint32_t value)
{
    std::lock_guard guard(The().lock);
    The().configLog.push_back(value);
}

void Stop() { ++The().stops; }
void SetBreakpointHandler(QMBreakpointHandler h) { The().breakpointHandler = h; }
void SetDebuggingHackHandler(QMDebuggingHackHandler h) { The().hackHandler = h; }

// The library starts once per test program, as it does once per process.
class LibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The map comes first, so that an address translated during the start already finds its
        // range.
        The().defaultMap();
        qmh::LibraryInit(Calls());
    }
    void TearDown() override { qmh::LibraryTerm(); }
};

// The initialiser registers the environment before main runs the tests. GoogleTest owns the object
// and deletes it.
const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

} // namespace

qmh::QuillCalls Calls()
{
    qmh::QuillCalls c;
    c.setMemoryModule = &SetMemoryModule;
    c.translateAddress = &TranslateAddress;
    c.setDisplaySize = &SetDisplaySize;
    c.setDisplayHandler = &SetDisplayHandler;
    c.discardFrame = &DiscardFrame;
    c.setSerialHandler = &SetSerialHandler;
    c.serialSendByte = &SerialSendByte;
    c.saveState = &SaveState;
    c.restoreState = &RestoreState;
    c.getRegister = &GetRegister;
    c.setRegister = &SetRegister;
    c.executeRoutine = &ExecuteRoutine;
    c.memoryReset = &MemoryReset;
    c.memoryConfig = &MemoryConfig;
    c.stop = &Stop;
    c.setBreakpointHandler = &SetBreakpointHandler;
    c.setDebuggingHackHandler = &SetDebuggingHackHandler;
    return c;
}

} // namespace fakequill
