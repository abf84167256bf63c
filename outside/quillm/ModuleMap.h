// The memory modules of the second emulator and the bus configuration chain
// that places them, mapped into the core's bus page by page.
//
// Images belong to the host (one byte per nibble, bit 4 a breakpoint mark)
// and are read and written in place. Chain order, which also decides who
// answers where modules overlap: I/O registers, port 0, bank switcher,
// port 1, port 2; the ROM answers every address below 0x80000 left over,
// through the banks V1 (0x00000-0x3FFFF) and V2 (0x40000-0x7FFFF). Module
// windows are whole pages of the core's bus (4 Ki nibbles).
#pragma once

#include "Bus.h"
#include "quillm.h"

#include <array>
#include <cstdint>

namespace quillm {

class ModuleMap {
public:
    static constexpr uint32_t BankSize = 0x40000;
    static constexpr uint32_t IoSize = corvid::Bus::PageNibbles;
    static constexpr int ChainLength = 5;

    // One module of the configuration chain.
    struct Slot {
        uint8_t state = 0;   // 0 waiting for its size, 1 for its base, 2 configured
        uint32_t size = 0;
        uint32_t base = 0;
        bool operator==(const Slot&) const = default;
    };
    // Everything QMSaveState keeps of the bus.
    struct Config {
        std::array<Slot, ChainLength> chain{};
        uint32_t v1 = 0, v2 = 1;
        bool operator==(const Config&) const = default;
    };

    struct Where {
        int id = QM_MODULE_NONE;
        uint32_t offset = 0;
        uint8_t* byte = nullptr;   // the image byte, when an image serves it
    };

    explicit ModuleMap(corvid::Bus& bus);

    // ids 1, 3, 4, 5; mask + 1 bytes, mask a power of two minus one, at least
    // a page. Answers false (and changes nothing) for anything else.
    bool attach(int id, uint8_t* image, uint32_t mask);

    void powerOn();          // the default configuration, V1 = 0, V2 = 1
    void unconfigure();      // every chain module waits for its values
    void configure(uint32_t value);
    void setBanks(uint32_t v1, uint32_t v2);
    uint32_t v1() const { return config_.v1; }
    uint32_t v2() const { return config_.v2; }
    const Config& config() const { return config_; }
    void setConfig(const Config& config);

    Where translate(uint32_t address) const;
    // The image byte that holds the nibble at address (for the breakpoint
    // mark), or nullptr.
    uint8_t* imageByte(uint32_t address) const { return marks_[(address & 0xFFFFF) >> PageShift] ? marks_[(address & 0xFFFFF) >> PageShift] + (address & PageMask) : nullptr; }
    // The page table of image bytes, for the run loop's mark test.
    const std::array<uint8_t*, corvid::Bus::PageCount>& markPages() const { return marks_; }

private:
    static constexpr int PageShift = 12;
    static constexpr uint32_t PageMask = corvid::Bus::PageNibbles - 1;
    struct Image {
        uint8_t* data = nullptr;
        uint32_t mask = 0;
    };
    // Chain positions.
    enum { ChainIo, ChainPort0, ChainBankSwitch, ChainPort1, ChainPort2 };

    static int chainModule(int position);
    // Inline: translating an address asks it for every module of the chain.
    bool inWindow(int position, uint32_t address) const {
        const Slot& slot = config_.chain[size_t(position)];
        return slot.state == 2 && address - slot.base < slot.size;   // unsigned: below base is out
    }
    void remap();

    corvid::Bus& bus_;
    Config config_;
    std::array<Image, 8> images_{};   // by module id
    std::array<uint8_t, IoSize> io_{};
    std::array<uint8_t, corvid::Bus::PageNibbles> zeros_{};
    std::array<uint8_t*, corvid::Bus::PageCount> marks_{};
};

} // namespace quillm
