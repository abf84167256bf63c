/*
 * Keeps the records around the CPU: a ring of executed addresses, two breakpoint sets sharing one
 * count, and the KAL countdown. stepOne takes a due interrupt first, and logs PC before executing
 * because the step moves it. setKey and setOnKey wake the CPU only when Io reports that a key went
 * down.
 */
#include "Machine.h"

#include <algorithm>

namespace corvid {

void History::resize(size_t capacity) {
    // The CPU may have run before the history gets its size (the emulator
    // starts at once): the newest entries stay, oldest first, zeros before.
    std::vector<uint32_t> kept(ring_.size());
    copyOldestFirst(kept.data());
    capacity = std::max<size_t>(capacity, 1);
    ring_.assign(capacity, 0);
    capacity_ = capacity;
    const size_t n = std::min(capacity, kept.size());
    std::copy(kept.end() - std::ptrdiff_t(n), kept.end(), ring_.end() - std::ptrdiff_t(n));
    // Slot 0 now holds the oldest entry: growing from 256 to 1000 puts 744 zeros first, and the
    // next pushes overwrite those.
    next_ = 0;
}

void History::copyOldestFirst(uint32_t* out) const {
    size_t n = ring_.size();
    for (size_t i = 0; i < n; ++i)
        out[i] = ring_[(next_ + i) % n];
}

void Breakpoints::setCpu(uint32_t address, bool on) {
    address &= AddressMask;
    uint64_t bit = uint64_t(1) << (address & 63);
    uint64_t& word = cpu_[address >> 6];
    bool was = (word & bit) != 0;
    if (on == was)
        return;
    word ^= bit;
    // Adding size_t(-1) wraps around to subtract one; the early return above keeps a repeated set
    // or clear from being counted.
    count_ += on ? 1 : size_t(-1);
}

void Breakpoints::setRom(uint32_t offset, bool on) {
    if (on ? rom_.insert(offset).second : rom_.erase(offset) != 0)
        count_ += on ? 1 : size_t(-1);
}

uint32_t Machine::stepOne() {
    kalCountdown_ = 0;
    if (cpu.interruptPending())
        cpu.takeInterrupt();
    if (cpu.asleep)
        return EventSleep;
    history.push(cpu.state.pc);
    return cpu.step();
}

void Machine::cancelPendingKal() { kalCountdown_ = 0; }

void Machine::reset() {
    cpu.reset();
    bus.setBanks(0, 1);
    // This also drops held keys and queued events and turns the hold off.
    io = Io{};
    kalCountdown_ = 0;
}

void Machine::setKey(uint32_t outLine, uint32_t inMask, bool press) {
    if (io.setKey(outLine, inMask, press))
        cpu.wake();
}

void Machine::setOnKey(bool press) {
    if (io.setOnKey(press))
        cpu.wake();
}

void Machine::raiseKeyInterrupt() {
    io.requestInterrupt();
    cpu.wake();
}

} // namespace corvid
