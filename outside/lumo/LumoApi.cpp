// The nineteen Emu functions and the test hooks: one emulator at a time,
// reached through a shared pointer so that a call racing with EmuDestroy
// never touches a freed emulator.
//
// Everything else in the library stays hidden; these are its interface.
#pragma GCC visibility push(default)
#include "lumo.h"
#include "lumo_debug.h"
#include "lumo_status.h"
#include "lumo_testing.h"
#pragma GCC visibility pop

#include "Emulator.h"
#include "ImageFiles.h"
#include "LumoIni.h"
#include "LumoWindow.h"
#include "ObjectFile.h"


#include <filesystem>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What the caller set up, kept from one emulator to the next.
struct Settings {
    LumoCloseProc closeProc = nullptr;
    LumoNotifyProc notifyProc = nullptr;
    uint32_t historyCount = 0;
    uint32_t* historyBuffer = nullptr;
    bool kal = false;
    bool headless = false;
    bool startHalted = false;
    std::vector<uint8_t> testRom;
    void (*beforeCurrent)() = nullptr;
};

struct Library {
    std::mutex mutex;
    std::shared_ptr<lumo::Emulator> current;
    // Emulators destroyed from their own thread (inside a callback): their
    // thread is joined at the next create or destroy from another thread.
    std::vector<std::shared_ptr<lumo::Emulator>> retired;
    Settings settings;
    std::string startError;   // why the last EmuCreate failed
};

Library& library() {
    static Library lib;
    return lib;
}

void setCurrent(std::shared_ptr<lumo::Emulator> emulator) {   // with lib.mutex held
    library().current = std::move(emulator);
}

// The emulator a call acts on. A call from an emulator's own thread (inside
// one of its callbacks) acts on that emulator, current or not: a callback
// that reached another emulator would wait for its lock while holding its
// own, and that one's callback may be waiting the other way round (a new
// emulator notifies before EmuCreate makes it current). Its thread never
// outlives it, so it is reached directly. Any other thread holds the current
// emulator through the shared pointer for the call.
class Current {
public:
    Current() {
        if (lumo::Emulator* self = lumo::Emulator::ofThisThread()) {
            emulator_ = self;
            return;
        }
        Library& lib = library();
        std::lock_guard<std::mutex> lock(lib.mutex);
        held_ = lib.current;
        emulator_ = held_.get();
    }
    explicit operator bool() const { return emulator_ != nullptr; }
    lumo::Emulator* operator->() const { return emulator_; }

private:
    lumo::Emulator* emulator_ = nullptr;
    std::shared_ptr<lumo::Emulator> held_;
};

Current current() { return Current(); }

// The reason goes to the program (LumoStartError) and to stderr.
void fail(const std::string& message) {
    std::fprintf(stderr, "lumo: %s\n", message.c_str());
    std::lock_guard<std::mutex> lock(library().mutex);
    library().startError = message;
}

std::string programDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&EmuCreate), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        size_t slash = path.rfind('/');
        if (slash != std::string::npos)
            return path.substr(0, slash);
    }
    return ".";
}

bool allNibbles(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes)
        if (b > 0xF)
            return false;
    return true;
}

bool loadRom(std::vector<uint8_t>& rom) {
    Library& lib = library();
    std::string path;
    {
        std::lock_guard<std::mutex> lock(lib.mutex);
        if (!lib.settings.testRom.empty()) {
            rom = lib.settings.testRom;
            path = "the test image";
        }
    }
    constexpr size_t MaxRom = 16 * corvid::Bus::BankSize;
    if (path.empty()) {
        path = lumo::romImagePath(programDirectory());
        std::string why;
        switch (lumo::readImageFile(path, MaxRom, rom, why)) {
        case lumo::ImageRead::Ok: break;
        case lumo::ImageRead::Missing:
            fail("the ROM image " + path + " is missing (lumo2.ini names it)");
            return false;
        case lumo::ImageRead::TooLarge:
            fail(path + " is not a ROM image: " + why);
            return false;
        case lumo::ImageRead::Unreadable:
            fail("cannot read the ROM image " + why);
            return false;
        }
    }
    if (rom.empty() || rom.size() > MaxRom || !allNibbles(rom)) {
        fail(path + " is not a ROM image (one nibble 0-15 per byte, at most 4 Mi nibbles)");
        return false;
    }
    return true;
}

// Config names the RAM file: none or a missing file gives fresh RAM. The
// emulator saves RAM there when it ends, so a file that is there but cannot be
// read refuses the start: fresh RAM would overwrite it.
bool loadRam(const char* config, std::vector<uint8_t>& ram) {
    ram.clear();
    if (!config || !*config)
        return true;
    std::vector<uint8_t> bytes;
    std::string why;
    switch (lumo::readImageFile(config, corvid::Bus::RamSize, bytes, why)) {
    case lumo::ImageRead::Ok: break;
    case lumo::ImageRead::Missing: return true;
    case lumo::ImageRead::TooLarge:
        fail(std::string(config) + " is not a RAM file: " + why);
        return false;
    case lumo::ImageRead::Unreadable:
        fail("cannot read the RAM file " + why);
        return false;
    }
    if (bytes.size() != corvid::Bus::RamSize || !allNibbles(bytes)) {
        fail(std::string(config) + " is not a RAM file (512 Ki nibbles, one per byte)");
        return false;
    }
    ram = std::move(bytes);
    return true;
}

void finish(std::shared_ptr<lumo::Emulator> emulator) {
    if (!emulator)
        return;
    if (emulator->onEmulatorThread()) {
        emulator->requestQuit();
        Library& lib = library();
        std::lock_guard<std::mutex> lock(lib.mutex);
        lib.retired.push_back(std::move(emulator));
        return;
    }
    emulator->shutdown();
}

void joinRetired() {
    std::vector<std::shared_ptr<lumo::Emulator>> retired;
    {
        Library& lib = library();
        std::lock_guard<std::mutex> lock(lib.mutex);
        retired.swap(lib.retired);
    }
    for (auto& e : retired) {
        if (e->onEmulatorThread()) {
            std::lock_guard<std::mutex> lock(library().mutex);
            library().retired.push_back(e);
        } else {
            e->shutdown();
        }
    }
}

} // namespace

extern "C" {

LUMO_BOOL EmuCreate(const char* config) {
    Library& lib = library();
    std::shared_ptr<lumo::Emulator> previous;
    {
        std::lock_guard<std::mutex> lock(lib.mutex);
        previous = std::move(lib.current);
        setCurrent(nullptr);
        lib.startError.clear();
    }
    finish(std::move(previous));
    joinRetired();

    std::vector<uint8_t> rom, ram;
    if (!loadRom(rom) || !loadRam(config, ram))
        return 0;
    Settings settings;
    {
        std::lock_guard<std::mutex> lock(lib.mutex);
        settings = lib.settings;
    }
    auto emulator = std::make_shared<lumo::Emulator>(std::move(rom), ram, settings.startHalted, config ? config : "");
    emulator->setCloseCallback(settings.closeProc);
    emulator->setNotifyCallback(settings.notifyProc);
    emulator->setHistoryBuffer(settings.historyCount, settings.historyBuffer);
    emulator->enableKal(settings.kal);
    // When its own window closes, the caller whose history buffer it was
    // may go: the next emulator must not be handed that buffer.
    // (Compared by address only: no reference may end on the emulator thread.)
    emulator->setClosedHook([closing = emulator.get()] {
        Library& lib = library();
        std::lock_guard<std::mutex> lock(lib.mutex);
        if (lib.current.get() == closing) {
            lib.settings.historyCount = 0;
            lib.settings.historyBuffer = nullptr;
        }
    });
    if (settings.beforeCurrent)
        settings.beforeCurrent();
    // A create on another thread may have put its emulator in meanwhile: it
    // is ended here, outside the lock, since its thread's callbacks take it.
    std::shared_ptr<lumo::Emulator> replaced;
    {
        std::lock_guard<std::mutex> lock(lib.mutex);
        replaced = std::move(lib.current);
        setCurrent(emulator);
    }
    finish(std::move(replaced));
    if (!settings.headless)
        lumo::openWindow(emulator);
    return 1;
}

void EmuDestroy(void) {
    std::shared_ptr<lumo::Emulator> emulator;
    {
        Library& lib = library();
        std::lock_guard<std::mutex> lock(lib.mutex);
        emulator = std::move(lib.current);
        setCurrent(nullptr);
        // The history buffer belongs to the caller that is ending this
        // emulator; the next one is given its own.
        lib.settings.historyCount = 0;
        lib.settings.historyBuffer = nullptr;
    }
    finish(std::move(emulator));
    joinRetired();
}

void EmuCallBackClose(LumoCloseProc proc) {
    {
        std::lock_guard<std::mutex> lock(library().mutex);
        library().settings.closeProc = proc;
    }
    if (auto e = current())
        e->setCloseCallback(proc);
}

void EmuCallBackDebugNotify(LumoNotifyProc proc) {
    {
        std::lock_guard<std::mutex> lock(library().mutex);
        library().settings.notifyProc = proc;
    }
    if (auto e = current())
        e->setNotifyCallback(proc);
}

void EmuInitLastInstr(uint32_t count, uint32_t* buffer) {
    {
        std::lock_guard<std::mutex> lock(library().mutex);
        library().settings.historyCount = count;
        library().settings.historyBuffer = buffer;
    }
    if (auto e = current())
        e->setHistoryBuffer(count, buffer);
}

void EmuGetLastInstr(uint32_t* n) {
    (void)n;   // the count was given to EmuInitLastInstr
    if (auto e = current())
        e->fillHistoryBuffer();
}

void EmuEnableKalBreakpoint(LUMO_BOOL enable) {
    {
        std::lock_guard<std::mutex> lock(library().mutex);
        library().settings.kal = enable != 0;
    }
    if (auto e = current())
        e->enableKal(enable != 0);
}

void EmuRun(void) {
    if (auto e = current())
        e->run();
}

void EmuStop(void) {
    if (auto e = current())
        e->stop();
}

void EmuStep(void) {
    if (auto e = current())
        e->step();
}

uint32_t EmuGetRegister(int32_t id) {
    auto e = current();
    return e ? e->getRegister(id) : 0;
}

void EmuSetRegister(int32_t id, uint32_t value) {
    if (auto e = current())
        e->setRegister(id, value);
}

void EmuGetMem(uint32_t address, uint8_t* nibble) {
    if (!nibble)
        return;
    auto e = current();
    *nibble = e ? e->getMem(address) : 0;
}

void EmuSetMem(uint32_t address, uint8_t nibble) {
    if (auto e = current())
        e->setMem(address, nibble);
}

const uint8_t* EmuGetRom(uint32_t* size) {
    uint32_t n = 0;
    const uint8_t* data = nullptr;
    if (auto e = current())
        data = e->rom(n);
    if (size)
        *size = n;
    return data;
}

void EmuSetBreakpoint(uint32_t address, uint32_t kind) {
    if (auto e = current())
        e->setBreakpoint(address, kind, true);
}

void EmuClearBreakpoint(uint32_t address, uint32_t kind) {
    if (auto e = current())
        e->setBreakpoint(address, kind, false);
}

LUMO_BOOL EmuLoadObject(const char* fileName) {
    auto e = current();
    if (!e || !fileName)
        return 0;
    // Refused before it is read: a file larger than the inbox can hold (its
    // nibbles two to a byte, after an 8-byte header) would only cost time.
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(fileName, sizeError);
    if (!sizeError && size > 8 + (lumo::ObjectInboxEnd - lumo::ObjectInbox - 5 + 1) / 2) {
        fail(std::string(fileName) + " is too large for calculator memory");
        return 0;
    }
    std::vector<uint8_t> bytes;
    if (!lumo::readFileBytes(fileName, bytes)) {
        fail(std::string("cannot read the object file ") + fileName);
        return 0;
    }
    if (!e->loadObject(lumo::objectNibbles(bytes))) {
        fail(std::string(fileName) + " is too large for calculator memory, or too many objects wait");
        return 0;
    }
    return 1;
}

void EmuSimulateKey(LUMO_BOOL press, uint32_t outLine, uint32_t inMask) {
    if (auto e = current())
        e->simulateKey(press != 0, outLine, inMask);
}

void LumoGetRegisters(const int32_t* ids, uint32_t* values, uint32_t count) {
    if (!ids || !values)
        return;
    auto e = current();
    if (e) {
        e->getRegisters(ids, values, count);
        return;
    }
    std::fill(values, values + count, 0u);
}

uint32_t LumoGetLastInstrEntry(uint32_t index) {
    auto e = current();
    return e ? e->historyEntry(index) : 0;
}

LUMO_BOOL LumoRunWaiting(void) {
    auto e = current();
    return e && e->runWaiting();
}

LUMO_BOOL LumoKeysWaiting(void) {
    auto e = current();
    return e && e->keysWaiting();
}

LUMO_BOOL LumoObjectWaiting(void) {
    auto e = current();
    return e && e->objectWaiting();
}

void LumoGetMemBlock(uint32_t address, uint8_t* nibbles, uint32_t count) {
    if (!nibbles)
        return;
    auto e = current();
    if (e) {
        e->readMem(address, nibbles, count);
        return;
    }
    std::fill(nibbles, nibbles + count, uint8_t(0));
}

uint32_t LumoStartError(char* buffer, uint32_t size) {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(library().mutex);
        text = library().startError;
    }
    if (buffer && size > 0) {
        const size_t n = std::min<size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return static_cast<uint32_t>(text.size());
}

// --- Test hooks ---------------------------------------------------------------

void LumoTestSetHeadless(LUMO_BOOL headless) {
    std::lock_guard<std::mutex> lock(library().mutex);
    library().settings.headless = headless != 0;
}

void LumoTestUseRomImage(const uint8_t* nibbles, uint32_t count) {
    std::lock_guard<std::mutex> lock(library().mutex);
    library().settings.testRom.assign(nibbles, nibbles + (nibbles ? count : 0));
}

void LumoTestSetStartHalted(LUMO_BOOL halted) {
    std::lock_guard<std::mutex> lock(library().mutex);
    library().settings.startHalted = halted != 0;
}

void LumoTestBeforeCurrent(void (*hook)(void)) {
    std::lock_guard<std::mutex> lock(library().mutex);
    library().settings.beforeCurrent = hook;
}

void LumoTestPressOn(void) {
    if (auto e = current()) {
        e->pressOn(true);
        e->pressOn(false);
    }
}

void LumoTestSetOnKey(LUMO_BOOL down) {
    if (auto e = current())
        e->pressOn(down != 0);
}

void LumoTestCloseWindow(void) {
    if (auto e = current())
        e->requestClose();
}

void LumoTestRaiseKeyInterrupt(void) {
    if (auto e = current())
        e->raiseKeyInterrupt();
}

LUMO_BOOL LumoTestIsRunning(void) {
    auto e = current();
    return e && e->isRunning();
}

LUMO_BOOL LumoTestIsAsleep(void) {
    auto e = current();
    return e && e->isAsleep();
}

uint64_t LumoTestInstructionCount(void) {
    auto e = current();
    return e ? e->instructionCount() : 0;
}

} // extern "C"
