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
#include <deque>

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
    // The IN bits of the driven lines. A read alone does not count a key as
    // read (a scan reads a line to look at one bit of it); see noteBitTested.
    uint16_t in(bool inInterrupt = false);
    // The CPU tested bit `bit` of a register holding `value`: when its low
    // 16 bits are what the last IN read outside the interrupt handler gave,
    // the firmware has looked at that key, and a key that read showed down
    // at that bit counts as read (once per read).
    void noteBitTested(uint64_t value, int bit) {
        if (lastRead_.open)
            noteTested(uint16_t(value), bit);
    }
    // A native service looks at one key: whether the key at (outLine, bit)
    // is down; a key it finds down counts as read.
    bool readKey(uint32_t outLine, int bit);

    // Presses (or releases) the keys at `outLine` whose IN bits are in
    // `inMask`; answers true when a key went down. Lines beyond the matrix
    // are ignored.
    bool setKey(uint32_t outLine, uint32_t inMask, bool press);
    bool setOnKey(bool press);
    bool anyKeyDown() const;

    // Hold (off by default): every key that goes down is held until the
    // firmware has read it, however soon its release comes, so that a key
    // pressed and released while the CPU got no time (a stopped or starved
    // emulator thread) still arrives. Key events then take effect in order:
    // a release waits until its key was read, and the events after it wait
    // behind it. A key is read when the firmware looks at its own bit: a bit
    // test of a value an IN read (outside the interrupt handler) gave with
    // the key down, or readKey; reading its line to test another bit is no
    // read of it. A program that never tests the bit (it waits for every key
    // to be up, testing IN as a whole) reads a key once UntestedReads reads
    // in a row have shown it. ON is read by any IN read. SHUTDN does not put
    // the CPU asleep while a key is unread, so that a key that went down
    // after the firmware's last look is looked at; the firmware that looked
    // again and still left a key unread does not read that key at all, and
    // it is let go.
    void setHold(bool on) { hold_ = on; }
    static constexpr int UntestedReads = 64;
    // SHUTDN asks whether the CPU may sleep now (always, without the hold).
    bool maySleep();
    // Every waiting event takes effect now, as if the firmware had read each
    // key (a restored state never saw them).
    void endHolds();
    // With the hold on: whether a key event still waits for the firmware (a
    // key that went down and was not read yet, or an event queued behind it).
    bool keysWaiting() const { return !queued_.empty() || anyUnread(); }

    bool interruptRequested() const { return interruptRequest_; }
    void requestInterrupt() { interruptRequest_ = true; }
    void clearInterruptRequest() { interruptRequest_ = false; }

private:
    struct KeyEvent {
        uint32_t line;
        uint16_t mask;
        bool press;
    };
    bool applyKey(const KeyEvent& event);
    // Applies the queued events up to the first release of an unread key;
    // answers true when a key went down.
    bool applyQueued();
    bool anyUnread() const;
    // Counts every key as read and applies the queue; true when a key went down.
    bool letGo();
    void noteTested(uint16_t value, int bit);
    // Counts the key(s) at `bit` of the lines in `lines` as read and lets
    // the events queued behind them take effect.
    void markRead(uint16_t lines, uint16_t mask);

    uint16_t out_ = 0;
    std::array<uint16_t, OutLines> keys_{};
    bool onKey_ = false;
    bool interruptRequest_ = false;

    bool hold_ = false;
    std::deque<KeyEvent> queued_;
    std::array<uint16_t, OutLines> unread_{};
    bool onUnread_ = false, onReleaseWaits_ = false;
    bool sleepDeclined_ = false;   // SHUTDN already let the firmware look again for the unread keys
    // The last IN read outside the interrupt handler, while the hold is on:
    // the lines it drove, the bits it gave, and the bits tested since.
    struct LastRead {
        bool open = false;
        uint16_t lines = 0, value = 0, tested = 0;
    } lastRead_;
    int untestedReads_ = 0;   // reads in a row that showed an unread key, none read meanwhile
};

} // namespace corvid
