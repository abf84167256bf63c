#pragma once
// The first emulator (liblumo) running our firmware, driven as the debugger
// drives it: object load, keys, KAL notifications and machine breakpoints.
// One instance at a time (the library runs one emulator).

#include "FirmwareFiles.h"

#include <lumo.h>
#include <lumo_testing.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace firmware_test {

// Firmware RAM cells and places the tests look at.
constexpr uint32_t TEMPOB = 0x806E9, TEMPTOP = 0x806EE, DSKTOP = 0x806F8, TEMPENV = 0x80702,
                   USEROB = 0x80711;

class LumoCalculator {
public:
    LumoCalculator()
    {
        rom_ = romImage();
        current_ = this;
        LumoTestSetHeadless(1);
        LumoTestUseRomImage(rom_.data(), uint32_t(rom_.size()));
        EmuCallBackDebugNotify(&LumoCalculator::onNotify);
        created_ = EmuCreate("") != 0;
    }
    ~LumoCalculator()
    {
        EmuDestroy();
        LumoTestUseRomImage(nullptr, 0);
        current_ = nullptr;
    }
    LumoCalculator(const LumoCalculator&) = delete;
    LumoCalculator& operator=(const LumoCalculator&) = delete;

    bool created() const { return created_ && rom_.size() == 0x100000; }

    // Waits (bounded) until the CPU sleeps in the idle loop.
    bool waitAsleep()
    {
        for (int i = 0; i < 10000; ++i) {
            if (LumoTestIsAsleep())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Presses and releases a key, as the key thread of the back-end does, and
    // lets the firmware handle it.
    bool key(uint32_t outLine, uint32_t inBit)
    {
        EmuSimulateKey(1, outLine, 1u << inBit);
        const bool handled = waitAsleep();
        EmuSimulateKey(0, outLine, 1u << inBit);
        return handled;
    }
    void press(uint32_t outLine, uint32_t inBit) { EmuSimulateKey(1, outLine, 1u << inBit); }
    void release(uint32_t outLine, uint32_t inBit) { EmuSimulateKey(0, outLine, 1u << inBit); }
    // Left shift (character 19), then P: the firmware evaluates level 1.
    bool shiftKey() { return key(7, 1); }
    bool pKey() { return key(1, 6); }

    uint8_t nibble(uint32_t address) const
    {
        uint8_t n = 0;
        EmuGetMem(address, &n);
        return n;
    }
    uint64_t value(uint32_t address, int count) const
    {
        uint64_t v = 0;
        for (int i = count - 1; i >= 0; --i)
            v = v * 16 + nibble(address + uint32_t(i));
        return v;
    }
    uint32_t word(uint32_t address) const { return uint32_t(value(address, 5)); }

    // Data stack from level 1 up to the 0 word at its base: from the pointer
    // the idle loop saved, or (at a stop inside a program) from D1.
    std::vector<uint32_t> stack(bool fromD1 = false) const
    {
        std::vector<uint32_t> levels;
        const uint32_t top = fromD1 ? EmuGetRegister(LUMO_REG_D1) : word(DSKTOP);
        for (uint32_t cell = top; word(cell) != 0 && levels.size() < 1000; cell += 5)
            levels.push_back(word(cell));
        return levels;
    }

    // --- the notification callback -----------------------------------------
    // KAL notifications are recorded (the instruction pointer D0 - 5) and the
    // emulator resumes, except at haltAtKal, where it stays halted. Machine
    // stops are recorded and stay halted.
    void traceKal(bool on)
    {
        EmuEnableKalBreakpoint(on ? 1 : 0);
    }
    std::vector<uint32_t> kalTrace()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return trace_;
    }
    void haltAtKal(uint32_t ip)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        haltAtKal_ = ip;
        halted_ = false;
    }
    // Waits (bounded) for a halt; the PC (machine stop) or the KAL IP.
    std::optional<uint32_t> waitHalt()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!halt_.wait_for(lock, std::chrono::seconds(10), [this] { return halted_; }))
            return std::nullopt;
        halted_ = false;
        return haltAddress_;
    }

private:
    static void onNotify(LUMO_BOOL kal)
    {
        LumoCalculator* self = current_;
        if (!self)
            return;
        if (kal) {
            const uint32_t ip = EmuGetRegister(LUMO_REG_D0) - 5;
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->trace_.push_back(ip);
            if (ip == self->haltAtKal_) {
                self->haltAtKal_ = 0xFFFFFFFF;
                self->haltAddress_ = ip;
                self->halted_ = true;
                self->halt_.notify_all();
                return;
            }
            EmuRun();
            return;
        }
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->haltAddress_ = EmuGetRegister(LUMO_REG_PC);
        self->halted_ = true;
        self->halt_.notify_all();
    }

    static inline LumoCalculator* current_ = nullptr;
    std::vector<uint8_t> rom_;
    bool created_ = false;
    std::mutex mutex_;
    std::condition_variable halt_;
    std::vector<uint32_t> trace_;
    uint32_t haltAtKal_ = 0xFFFFFFFF;
    bool halted_ = false;
    uint32_t haltAddress_ = 0;
};

} // namespace firmware_test
