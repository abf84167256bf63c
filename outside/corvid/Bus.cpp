/*
 * Backs the CPU's addresses with page pointers into the ROM image and RAM. setRom and setBanks
 * store their values and then call remap, which points the pages at the current buffers; after the
 * first mapPage remap does nothing. The slow multi-nibble paths go through read and write, so page
 * crossings and the 20-bit wrap are resolved for each nibble.
 */
#include "Bus.h"

namespace corvid {

Bus::Bus() : ram_(RamSize, 0) { remap(); }

void Bus::setRom(std::vector<uint8_t> image) {
    // Taken before the padding, so bounds checks use the image's real length; 5000 nibbles are
    // stored as 8192.
    romSize_ = uint32_t(image.size());
    for (uint8_t& n : image)
        n &= 0xF;
    image.resize((image.size() + PageSize - 1) / PageSize * PageSize, UnmappedNibble);
    rom_ = std::move(image);
    // The page pointers still refer to the old buffer until this runs.
    remap();
}

void Bus::setBanks(uint32_t v1, uint32_t v2) {
    v1_ = v1;
    v2_ = v2;
    remap();
}

void Bus::mapBank(uint32_t cpuBase, uint32_t bank) {
    // 64 bits wide, since bank 0x4000 would wrap to offset 0 in 32.
    uint64_t imageBase = uint64_t(bank) * BankSize;
    for (uint32_t off = 0; off < BankSize; off += PageSize) {
        uint64_t imageOffset = imageBase + off;
        pages_[(cpuBase + off) >> PageBits] =
            imageOffset < romSize_ ? rom_.data() + imageOffset : nullptr;
    }
}

void Bus::remap() {
    if (external_)
        return;
    mapBank(0, v1_);
    mapBank(BankSize, v2_);
    for (uint32_t off = 0; off < RamSize; off += PageSize) {
        pages_[(RamBase + off) >> PageBits] = ram_.data() + off;
        writePages_[(RamBase + off) >> PageBits] = ram_.data() + off;
    }
}

void Bus::mapPage(uint32_t page, const uint8_t* read, uint8_t* write) {
    if (!external_) {
        external_ = true;
        pages_.fill(nullptr);
        writePages_.fill(nullptr);
    }
    if (page < PageCount) {
        pages_[page] = read;
        writePages_[page] = write;
    }
}

uint64_t Bus::readNibblesSlowly(uint32_t address, int count) const {
    uint64_t value = 0;
    // Runs from the highest address down, so nibbles 1, 2, 3 at rising addresses give 0x321.
    for (int i = count - 1; i >= 0; --i)
        value = (value << 4) | read(address + uint32_t(i));
    return value;
}

const uint8_t* Bus::copyInstruction(uint32_t address, uint8_t* spill) const {
    for (uint32_t i = 0; i < InstructionWindow; ++i)
        spill[i] = read(address + i);
    return spill;
}

void Bus::writeNibbles(uint32_t address, uint64_t value, int count) {
    for (int i = 0; i < count; ++i, value >>= 4)
        write(address + uint32_t(i), uint8_t(value & 0xF));
}

std::optional<uint32_t> Bus::romOffset(uint32_t address) const {
    address &= 0xFFFFF;
    if (address >= RamBase)
        return std::nullopt;
    // Follows the bank numbers, not the page table: with V2 = 3, address 0x40010 gives 0xC0010.
    uint32_t bank = address < BankSize ? v1_ : v2_;
    uint64_t offset = uint64_t(bank) * BankSize + (address % BankSize);
    if (offset >= romSize_)
        return std::nullopt;
    return uint32_t(offset);
}

} // namespace corvid
