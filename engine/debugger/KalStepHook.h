#pragma once
// The plain parts of the KAL step hook: the memory-watch test, the KAL
// profiler, the flash-pointer tally and the ring of KAL instruction addresses,
// with their reports. TDebugger keeps one of each behind its state mutex and
// feeds them from the hook; none of them touches an emulator or a symbol table.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// Symbol name of an address; empty when there is none.
using TNameOfAddress = std::function<QByteArray(int32_t address)>;

// Does the watch fire on these memory nibbles? Every nibble is masked, the
// value is not; a mask shorter than the value counts its missing nibbles as F.
// onEqual: fire when the masked memory equals the value, else when it differs.
bool WatchFires(const QByteArray& memory, const QByteArray& value, const QByteArray& mask,
                bool onEqual);

struct ProfileEntry {
    int32_t Address = 0;   // logical address recorded for a called KAL secondary
    uint64_t Cycles = 0;   // cycles spent in it, its callees excluded
    uint32_t Calls = 0;
};

struct ProfileFrame {
    uint32_t StartCycles = 0;  // low half of the cycle count at entry, moved on by callees
    int32_t Address = 0;       // -1: a filler level
};

// Charges the cycles of every called secondary to it, by return-stack depth.
class TKalProfiler {
public:
    static constexpr int MaxDepth = 99;

    // A new profile from this cycle count.
    void Start(uint64_t cycles);
    // From now on Cycles() is the number of cycles profiled.
    void Stop(uint64_t cycles);
    // One KAL instruction at this return-stack depth; logicalD0 names the
    // secondary entered when the depth grows. The caller checks that the
    // return-stack pointer lies below the data-stack pointer.
    void Step(int64_t depth, uint64_t cycles, int32_t logicalD0);

    // Cycles at the start, or once stopped the cycles profiled.
    uint64_t Cycles() const { return cycles_; }
    int Depth() const { return depth_; }
    const std::vector<ProfileEntry>& Table() const { return table_; }
    const std::vector<ProfileFrame>& Stack() const { return stack_; }

    // Entries by cycles, largest first (stable), named at Address - 10.
    QString Report(const TNameOfAddress& nameOf);

private:
    void leaveLevel(uint32_t now);

    std::vector<ProfileEntry> table_;
    std::vector<ProfileFrame> stack_;
    int depth_ = 0;
    uint64_t cycles_ = 0;
};

struct flashptr {
    uint32_t Id = 0;     // the 7 nibbles of a flash pointer's body, first nibble lowest
    uint32_t Count = 0;  // executions seen
};

// Counts executions of flash pointers.
class TFlashTally {
public:
    static constexpr int MaxRecords = 2001;

    void Clear() { records_.clear(); }
    // One more execution; a new pointer is not recorded once the table is full.
    void Count(uint32_t id);
    const std::vector<flashptr>& Records() const { return records_; }

    // Records by count, largest first (stable). baseOf gives the address of
    // "FlashList<k>" (-1 when unknown).
    QString Report(const TNameOfAddress& nameOf, const std::function<int32_t(int k)>& baseOf);

private:
    std::vector<flashptr> records_;
};

// The last 256 KAL instruction addresses.
class TKalHistory {
public:
    static constexpr int Size = 256;
    void Add(int32_t address)
    {
        ring_[static_cast<size_t>(index_)] = address;
        index_ = (index_ + 1) & (Size - 1);
    }
    // Oldest first, the newest in the last slot; unwritten slots read 0.
    std::array<int32_t, Size> Ordered() const;
    int Index() const { return index_; }

private:
    std::array<int32_t, Size> ring_{};
    int index_ = 0;
};

// The cycle count in calculator milliseconds, as the reports print it.
QString CyclesAsMs(double cycles);
