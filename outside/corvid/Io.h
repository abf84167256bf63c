// Keyboard matrix and the display area.
//
// The CPU drives up to 12 OUT lines (OUT=C, OUT=CS) and reads 16 IN bits
// (A=IN, C=IN). A key sits at one OUT line and one IN bit; IN shows the keys
// of every OUT line that is driven high. The ON key is wired to IN bit 15 on
// no OUT line, so it always shows. Every key that goes down raises a key
// interrupt request.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvid {

// The display is a RAM area that the firmware draws into and the emulator's
// window shows: DisplayHeight rows of DisplayWidth pixels, one bit per pixel,
// rows DisplayRowNibbles apart; pixel x of row y is bit (x % 4) of the nibble
// at DisplayBase + y * DisplayRowNibbles + x / 4 (bit 0 is the leftmost).
constexpr uint32_t DisplayBase = 0xFF000;
constexpr int DisplayWidth = 128;
constexpr int DisplayHeight = 64;
constexpr int DisplayRowNibbles = DisplayWidth / 4;
constexpr uint32_t DisplayNibbles = DisplayRowNibbles * DisplayHeight;
// Six annunciators: bits 0-5 of the two nibbles at DisplayAnnunciators.
constexpr uint32_t DisplayAnnunciators = DisplayBase + DisplayNibbles;

class Io {
public:
    static constexpr int OutLines = 12;
    static constexpr uint16_t OnKeyBit = 0x8000;

    uint16_t out() const { return out_; }
    void setOut(uint16_t value) { out_ = value & 0xFFF; }
    uint16_t in() const;

    // Presses (or releases) the keys at `outLine` whose IN bits are in
    // `inMask`; answers true when a key went down. Lines beyond the matrix
    // are ignored.
    bool setKey(uint32_t outLine, uint32_t inMask, bool press);
    bool setOnKey(bool press);
    bool anyKeyDown() const;

    bool interruptRequested() const { return interruptRequest_; }
    void requestInterrupt() { interruptRequest_ = true; }
    void clearInterruptRequest() { interruptRequest_ = false; }

private:
    uint16_t out_ = 0;
    std::array<uint16_t, OutLines> keys_{};
    bool onKey_ = false;
    bool interruptRequest_ = false;
};

} // namespace corvid
