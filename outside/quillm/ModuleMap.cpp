/*
 * Decides which memory module answers each bus address and gives the core direct pointers to its
 * nibbles. A change of image, configuration or bank ends in remap, which asks translate about each
 * page and refills the bus's page table and marks_ together. Both hold raw pointers into the
 * images, so a change without a remap would leave the core on the old memory.
 */
#include "ModuleMap.h"

namespace quillm {

ModuleMap::ModuleMap(corvid::Bus& bus) : bus_(bus) { powerOn(); }

int ModuleMap::chainModule(int position) {
    static constexpr int ids[ChainLength] = {QM_MODULE_IO, QM_MODULE_PORT0, QM_MODULE_BANKSWITCH,
                                             QM_MODULE_PORT1, QM_MODULE_PORT2};
    return ids[position];
}

bool ModuleMap::attach(int id, uint8_t* image, uint32_t mask) {
    if (id != QM_MODULE_PORT0 && id != QM_MODULE_PORT1 && id != QM_MODULE_PORT2 && id != QM_MODULE_ROM)
        return false;
    // A mask such as 0x3FFFF has only low bits set, so adding one clears them and the AND is 0;
    // 0x30000 is refused. A null image skips the test, as it detaches the module.
    if (image && (mask < PageMask || (mask & (mask + 1)) != 0))
        return false;
    images_[size_t(id)] = image ? Image{image, mask} : Image{};
    remap();
    return true;
}

void ModuleMap::powerOn() {
    Config c;
    c.chain[ChainPort0] = Slot{2, 0x80000, 0x80000};
    c.chain[ChainPort1] = Slot{2, 0x40000, 0x40000};
    setConfig(c);
}

void ModuleMap::unconfigure() {
    for (Slot& slot : config_.chain)
        slot = Slot{};
    remap();
}

void ModuleMap::configure(uint32_t value) {
    value &= 0xFFFFF;
    for (int position = 0; position < ChainLength; ++position) {
        Slot& slot = config_.chain[size_t(position)];
        // A configured module lets the value pass to the next one. After unconfigure, the I/O
        // registers take one value and the other four modules take two each, size then base.
        if (slot.state == 2)
            continue;
        if (position == ChainIo) {
            // The I/O registers have a fixed size: one value, the base.
            slot = Slot{2, IoSize, value & ~PageMask};
        } else if (slot.state == 0) {
            // The size arrives as its two's complement in 20 bits: 0xC0000 gives 0x40000. A value
            // of 0 means the whole 0x100000, which 20 bits cannot hold.
            uint32_t size = (0x100000 - value) & 0xFFFFF;
            slot.size = size == 0 ? 0x100000 : (size + PageMask) & ~PageMask;
            slot.state = 1;
        } else {
            slot.base = value & ~PageMask;
            slot.state = 2;
        }
        remap();
        return;
    }
}

void ModuleMap::setBanks(uint32_t v1, uint32_t v2) {
    config_.v1 = v1 & 0xFFFFF;
    config_.v2 = v2 & 0xFFFFF;
    remap();
}

void ModuleMap::setConfig(const Config& config) {
    config_ = config;
    for (Slot& slot : config_.chain) {
        slot.state = slot.state > 2 ? 0 : slot.state;
        slot.size = slot.size & 0x1FFFFF;
        slot.base &= 0xFFFFF & ~PageMask;
    }
    config_.v1 &= 0xFFFFF;
    config_.v2 &= 0xFFFFF;
    remap();
}

ModuleMap::Where ModuleMap::translate(uint32_t address) const {
    address &= 0xFFFFF;
    for (int position = 0; position < ChainLength; ++position) {
        if (!inWindow(position, address))
            continue;
        const Slot& slot = config_.chain[size_t(position)];
        int id = chainModule(position);
        uint32_t offset = address - slot.base;
        const Image& image = images_[size_t(id)];
        if (id == QM_MODULE_PORT0 || id == QM_MODULE_PORT1 || id == QM_MODULE_PORT2) {
            if (!image.data)
                continue;   // an empty port is not on the bus
            // An image smaller than its window repeats in it: with mask 0x3FFFF, offset 0x41234
            // reads nibble 0x1234.
            offset &= image.mask;
            return Where{id, offset, image.data + offset};
        }
        return Where{id, offset, nullptr};
    }
    if (address >= 0x80000)
        return Where{};
    // 64 bits, because a 20-bit bank number times 0x40000 can overflow 32 and wrap back into the
    // image. With V2 = 3, address 0x41234 gives 0xC1234.
    uint64_t bank = address < BankSize ? config_.v1 : config_.v2;
    uint64_t offset = bank * BankSize + (address & (BankSize - 1));
    const Image& rom = images_[QM_MODULE_ROM];
    if (!rom.data || offset > rom.mask)
        return Where{QM_MODULE_ROM_GAP, uint32_t(offset), nullptr};
    return Where{QM_MODULE_ROM, uint32_t(offset), rom.data + offset};
}

void ModuleMap::remap() {
    // Windows are whole pages, so the first nibble of a page tells its module.
    for (uint32_t page = 0; page < corvid::Bus::PageCount; ++page) {
        Where w = translate(page << PageShift);
        const uint8_t* read = nullptr;
        uint8_t* write = nullptr;
        switch (w.id) {
        case QM_MODULE_IO:
            read = write = io_.data();
            break;
        case QM_MODULE_BANKSWITCH:
            read = zeros_.data();
            break;
        case QM_MODULE_ROM:
            read = w.byte;
            break;
        case QM_MODULE_PORT0:
        case QM_MODULE_PORT1:
        case QM_MODULE_PORT2:
            read = write = w.byte;
            break;
        default: break;
        }
        bus_.mapPage(page, read, write);
        // Null for I/O, the bank switcher and gaps, so imageByte finds no mark there.
        marks_[page] = w.byte;
    }
}

} // namespace quillm
