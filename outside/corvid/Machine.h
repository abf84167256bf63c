// A whole Corvid machine for an emulator to drive: CPU, bus, I/O, native
// services, machine breakpoints and the history of executed instructions,
// with the run loop that ties them together. Not thread-safe: the emulator
// that owns it serialises access.
#pragma once

#include "Bus.h"
#include "Cpu.h"
#include "Io.h"
#include "Services.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace corvid {

// The addresses of the last executed instructions, in a ring.
class History {
public:
    explicit History(size_t capacity = 256) { resize(capacity); }
    // A new capacity keeps the newest entries.
    void resize(size_t capacity);
    size_t capacity() const { return capacity_; }
    void push(uint32_t address) {
        ring_[next_] = address;
        if (++next_ == capacity_)
            next_ = 0;
    }
    // The capacity() entries, oldest first (0 before anything ran).
    void copyOldestFirst(uint32_t* out) const;
    // Entry i (< capacity()) of that copy alone.
    uint32_t entryOldestFirst(size_t i) const { return ring_[(next_ + i) % capacity_]; }

    // The ring taken out for a run loop, and put back when it ends; nothing
    // else may touch the history in between.
    struct Cursor {
        uint32_t* ring;
        size_t capacity;
        size_t next;
        void push(uint32_t address) {
            ring[next] = address;
            if (++next == capacity)
                next = 0;
        }
    };
    Cursor cursor() { return {ring_.data(), capacity_, next_}; }
    void putBack(const Cursor& cursor) { next_ = cursor.next; }

private:
    std::vector<uint32_t> ring_;
    size_t capacity_ = 0;   // ring_.size(), kept at hand for push
    size_t next_ = 0;
};

// Breakpoints at CPU addresses, and at ROM image offsets (which follow the
// bank through V1 and V2).
class Breakpoints {
public:
    Breakpoints() : cpu_((1u << 20) / 64, 0) {}
    void setCpu(uint32_t address, bool on);
    void setRom(uint32_t offset, bool on);
    bool any() const { return count_ != 0; }
    bool hit(uint32_t pc, const Bus& bus) const { return hitCpu(cpu_.data(), pc) || (anyRom() && hitRom(pc, bus)); }
    // The pieces of hit(), for a run loop that keeps them at hand.
    const uint64_t* cpuBitmap() const { return cpu_.data(); }
    static bool hitCpu(const uint64_t* bitmap, uint32_t pc) { return (bitmap[pc >> 6] >> (pc & 63)) & 1; }
    bool anyRom() const { return !rom_.empty(); }
    bool hitRom(uint32_t pc, const Bus& bus) const {
        auto offset = bus.romOffset(pc);
        return offset && rom_.count(*offset);
    }

private:
    std::vector<uint64_t> cpu_;
    std::unordered_set<uint32_t> rom_;
    size_t count_ = 0;
};

enum class StopReason {
    Budget,       // ran the number of instructions asked for
    Breakpoint,   // PC reached a breakpoint (not executed)
    HardBreak,    // a break instruction or a service halted
    Kal,          // the inner loop moved to the next object (see Machine::run)
    Asleep,       // SHUTDN: waiting for a key
    Attention,    // the caller's attention flag went up
    Hook          // a debugging hook ended the run (RunHooks)
};

struct RunResult {
    StopReason reason;
    uint64_t executed;
};

class Machine {
public:
    Machine() : cpu(bus, io, services) {}
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Bus bus;
    Io io;
    ServiceTable services;
    Cpu cpu;
    History history;
    Breakpoints breakpoints;
    bool kalNotifications = false;

    // Runs up to `budget` instructions. With skipBreakpoint the first
    // instruction runs even when a breakpoint sits on it (resuming there).
    // When kalNotifications is on, D0=D0+5 stops the run two instructions
    // later, so that it is the third-newest history entry when the run
    // returns StopReason::Kal.
    RunResult run(uint64_t budget, bool skipBreakpoint, const std::atomic<bool>* attention = nullptr);

    // One instruction, whatever breakpoint sits on it (interrupts are taken
    // first); returns the StepEvent bits. It cancels a pending KAL stop.
    uint32_t stepOne();
    // Drops a KAL stop still waiting for its two instructions (the machine
    // was halted for another reason).
    void cancelPendingKal();

    // Back to the power-on state: CPU reset, banks V1 = 0 and V2 = 1.
    void reset();

    // Key events also wake a sleeping CPU.
    void setKey(uint32_t outLine, uint32_t inMask, bool press);
    void setOnKey(bool press);
    void raiseKeyInterrupt();

private:
    int kalCountdown_ = 0;
};

} // namespace corvid
