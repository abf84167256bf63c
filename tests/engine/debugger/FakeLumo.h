#pragma once
// A recording fake of liblumo's functions, one at a time (`fake`): the
// first back-end's tests and the back-end contract run TLumo2Deb on it.

#include "Lumo2Deb.h"

#include <QByteArray>

#include <array>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The recording fake of the library; one at a time.
struct FakeLumo {
    std::mutex mutex;
    std::vector<std::string> log;
    std::map<int32_t, uint32_t> regs;
    std::map<uint32_t, uint8_t> mem;
    std::vector<uint8_t> rom;
    std::set<uint32_t> marks;   // the breakpoints set, by the address the library was given
    uint32_t* history = nullptr;
    std::array<uint32_t, 256> historySource{};
    LumoCloseProc close = nullptr;
    LumoNotifyProc notify = nullptr;
    LUMO_BOOL createResult = 1;
    // As the library does: a halt (EmuStop, or one already under way while
    // EmuDestroy ends the emulator) calls the notify callback.
    bool notifyOnStop = false;
    bool notifyOnDestroy = false;
    LUMO_BOOL runWaiting = 0;   // what LumoRunWaiting answers
    int keysWaiting = 0;        // how many more times LumoKeysWaiting answers 1

    void record(std::string line)
    {
        std::lock_guard lock(mutex);
        log.push_back(std::move(line));
    }
    std::vector<std::string> takeLog()
    {
        std::lock_guard lock(mutex);
        return std::exchange(log, {});
    }
};
inline FakeLumo* fake = nullptr;

inline std::string hex(uint32_t v)
{
    return QByteArray::number(v, 16).toUpper().toStdString();
}

inline const TLumoFunctions fakeFunctions = {
    [](const char* config) { fake->record(std::string("EmuCreate ") + config); return fake->createResult; },
    [] {
        fake->record("EmuDestroy");
        if (fake->notifyOnDestroy && fake->notify)
            fake->notify(0);
    },
    [](LumoCloseProc p) { fake->close = p; fake->record("EmuCallBackClose"); },
    [](LumoNotifyProc p) { fake->notify = p; fake->record("EmuCallBackDebugNotify"); },
    [](uint32_t count, uint32_t* buffer) { fake->history = buffer; fake->record("EmuInitLastInstr " + std::to_string(count)); },
    [](uint32_t* n) { std::copy(fake->historySource.begin(), fake->historySource.end(), fake->history); *n = 256; },
    [](LUMO_BOOL enable) { fake->record("EmuEnableKalBreakpoint " + std::to_string(enable)); },
    [] { fake->record("EmuRun"); },
    [] {
        fake->record("EmuStop");
        if (fake->notifyOnStop && fake->notify)
            fake->notify(0);
    },
    [] { fake->record("EmuStep"); },
    [](int32_t id) { return fake->regs[id]; },
    [](int32_t id, uint32_t value) { fake->regs[id] = value; },
    [](uint32_t address, uint8_t* nibble) { *nibble = fake->mem[address]; },
    [](uint32_t address, uint8_t nibble) { fake->mem[address] = nibble; fake->record("EmuSetMem " + hex(address) + " " + std::to_string(nibble)); },
    [](uint32_t* size) { *size = static_cast<uint32_t>(fake->rom.size()); return static_cast<const uint8_t*>(fake->rom.data()); },
    [](uint32_t address, uint32_t kind) {
        fake->marks.insert(address);
        fake->record("EmuSetBreakpoint " + hex(address) + " " + hex(kind));
    },
    [](uint32_t address, uint32_t kind) {
        fake->marks.erase(address);
        fake->record("EmuClearBreakpoint " + hex(address) + " " + hex(kind));
    },
    [](const char* name) { fake->record(std::string("EmuLoadObject ") + name); return LUMO_BOOL(1); },
    [](LUMO_BOOL press, uint32_t out, uint32_t in) {
        fake->record("EmuSimulateKey " + std::to_string(press) + " " + std::to_string(out) + " " + std::to_string(in));
    },
};
