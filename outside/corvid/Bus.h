// The CPU's view of memory: 1 Mi nibbles, every address wrapping at 20 bits.
//   0x00000-0x3FFFF  ROM bank V1 (image offset V1 * 0x40000 + address)
//   0x40000-0x7FFFF  ROM bank V2 (image offset V2 * 0x40000 + address - 0x40000)
//   0x80000-0xFFFFF  RAM
// A bank beyond the image, and the part of a bank past its end, read as
// UnmappedNibble; writes to ROM are ignored. Reads go through a page table
// rebuilt whenever the banks or the image change.
//
// An emulator with memory of its own instead maps every page itself
// (mapPage): its bytes may carry flags above bit 3, which the CPU never sees
// and which a write keeps, atomically, so that other threads may change the
// flags while the CPU runs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvid {

class Bus {
public:
    static constexpr uint32_t BankSize = 0x40000;
    static constexpr uint32_t RamBase = 0x80000;
    static constexpr uint32_t RamSize = 0x80000;
    static constexpr uint8_t UnmappedNibble = 0;

    Bus();

    // Pages of the map (mapPage), each PageNibbles nibbles.
    static constexpr uint32_t PageNibbles = 1u << 12;
    static constexpr uint32_t PageCount = (1u << 20) / PageNibbles;
    // Serves CPU page `page` from `read` (nullptr: unmapped) and writes to
    // `write` (nullptr: ignored). The first call leaves the built-in map for
    // good: setRom and setBanks no longer change the pages.
    void mapPage(uint32_t page, const uint8_t* read, uint8_t* write);

    // The image holds one nibble per byte; values above 15 are masked.
    void setRom(std::vector<uint8_t> image);
    const uint8_t* romData() const { return rom_.data(); }
    uint32_t romSize() const { return romSize_; }
    // Changes one nibble of the image (loaders and tests); offsets beyond
    // the image are ignored.
    void patchRom(uint32_t offset, uint8_t nibble) {
        if (offset < romSize_)
            rom_[offset] = nibble & 0xF;
    }

    uint8_t* ram() { return ram_.data(); }
    const uint8_t* ram() const { return ram_.data(); }

    void setBanks(uint32_t v1, uint32_t v2);
    uint32_t v1() const { return v1_; }
    uint32_t v2() const { return v2_; }

    uint8_t read(uint32_t address) const {
        address &= 0xFFFFF;
        const uint8_t* page = pages_[address >> PageBits];
        return page ? load(page + (address & PageMask)) : UnmappedNibble;
    }
    void write(uint32_t address, uint8_t nibble) {
        address &= 0xFFFFF;
        uint8_t* page = writePages_[address >> PageBits];
        if (!page)
            return;
        uint8_t* cell = page + (address & PageMask);
        if (!external_) {
            *cell = nibble & 0xF;
            return;
        }
        // Only the CPU changes bits 0-3; flipping them with one atomic
        // operation leaves a flag that another thread sets meanwhile.
        uint8_t flip = (__atomic_load_n(cell, __ATOMIC_RELAXED) ^ nibble) & 0xF;
        if (flip)
            __atomic_fetch_xor(cell, flip, __ATOMIC_RELAXED);
    }
    // count (1..16) nibbles, least significant first.
    [[gnu::always_inline]] uint64_t readNibbles(uint32_t address, int count) const {
        address &= 0xFFFFF;
        const uint8_t* page = pages_[address >> PageBits];
        uint32_t offset = address & PageMask;
        if (!page || offset + uint32_t(count) > PageSize) [[unlikely]]
            return readNibblesSlowly(address, count);
        // The built-in map's bytes are bare nibbles that no other thread
        // touches: up to eight of them are packed from one load.
        if (count <= 8 && !external_ && offset + 8 <= PageSize) [[likely]] {
            uint64_t bytes;
            __builtin_memcpy(&bytes, page + offset, 8);
            bytes = (bytes | (bytes >> 4)) & 0x00FF00FF00FF00FFull;
            bytes = (bytes | (bytes >> 8)) & 0x0000FFFF0000FFFFull;
            const uint64_t packed = uint32_t(bytes | (bytes >> 16));
            return count == 8 ? packed : packed & ((uint64_t(1) << (4 * count)) - 1);
        }
        uint64_t value = 0;
#pragma GCC unroll 16
        for (int i = count - 1; i >= 0; --i)
            value = (value << 4) | load(page + offset + uint32_t(i));
        return value;
    }
    void writeNibbles(uint32_t address, uint64_t value, int count);

    // The mapped page that serves `address` for reading, or nullptr.
    const uint8_t* readPage(uint32_t address) const { return pages_[(address & 0xFFFFF) >> PageBits]; }

    // The longest instruction (LA with sixteen digits) has 21 nibbles.
    static constexpr uint32_t InstructionWindow = 24;
    // The InstructionWindow nibbles from `address` on, to read an instruction
    // from: in place when they lie in one mapped page, else copied into
    // `spill` (which must hold InstructionWindow bytes).
    const uint8_t* instructionAt(uint32_t address, uint8_t* spill) const {
        address &= 0xFFFFF;
        const uint8_t* page = pages_[address >> PageBits];
        const uint32_t offset = address & PageMask;
        if (page && offset <= PageSize - InstructionWindow) [[likely]]
            return page + offset;
        return copyInstruction(address, spill);
    }

    // The ROM image offset that serves a CPU address, if the address is
    // inside a mapped part of the image.
    std::optional<uint32_t> romOffset(uint32_t address) const;

private:
    static constexpr int PageBits = 12;
    static constexpr uint32_t PageSize = 1u << PageBits;
    static constexpr uint32_t PageMask = PageSize - 1;

    // One nibble of a mapped byte; relaxed-atomic because other threads may
    // change the flags above bit 3 meanwhile (a plain load on common hosts).
    [[gnu::always_inline]] static uint8_t load(const uint8_t* cell) { return __atomic_load_n(cell, __ATOMIC_RELAXED) & 0xF; }
    uint64_t readNibblesSlowly(uint32_t address, int count) const;
    const uint8_t* copyInstruction(uint32_t address, uint8_t* spill) const;
    void remap();
    void mapBank(uint32_t cpuBase, uint32_t bank);

    std::vector<uint8_t> rom_;   // padded with UnmappedNibble to whole pages
    uint32_t romSize_ = 0;
    std::vector<uint8_t> ram_;
    uint32_t v1_ = 0;
    uint32_t v2_ = 1;
    std::array<const uint8_t*, (1u << 20) / PageSize> pages_{};
    std::array<uint8_t*, (1u << 20) / PageSize> writePages_{};
    bool external_ = false;   // pages mapped by mapPage
};

} // namespace corvid
