#include "Io.h"

namespace corvid {

uint16_t Io::in(bool inInterrupt) {
    uint16_t bits = onKey_ ? OnKeyBit : 0;
    for (int line = 0; line < OutLines; ++line)
        if (out_ & (1u << line))
            bits |= keys_[size_t(line)];
    if (!hold_)
        return bits;
    // Inside the interrupt handler the firmware looks for ON only; the read
    // that its key scan tests stays the one before.
    if (!inInterrupt) {
        lastRead_ = {true, out_, bits, 0};
        bool unreadShown = false;
        for (int line = 0; line < OutLines; ++line)
            if (out_ & (1u << line))
                unreadShown |= (unread_[size_t(line)] & bits) != 0;
        if (!unreadShown)
            untestedReads_ = 0;
        else if (++untestedReads_ >= UntestedReads)
            markRead(out_, bits & 0x7FFF);
    }
    onUnread_ = false;
    if (onReleaseWaits_) {
        onReleaseWaits_ = false;
        onKey_ = false;
    }
    return bits;
}

void Io::noteTested(uint16_t value, int bit) {
    if (bit < 0 || bit >= 15 || value != lastRead_.value)
        return;
    const uint16_t mask = uint16_t(1u << bit);
    // Only a key the read showed down, and only once: a key pressed again
    // meanwhile was not in that read.
    if (!(lastRead_.value & mask) || (lastRead_.tested & mask))
        return;
    lastRead_.tested |= mask;
    markRead(lastRead_.lines, mask);
}

bool Io::readKey(uint32_t outLine, int bit) {
    if (outLine >= OutLines || bit < 0 || bit >= 15)
        return false;
    const uint16_t mask = uint16_t(1u << bit);
    const bool down = keys_[outLine] & mask;
    if (down && hold_)
        markRead(uint16_t(1u << outLine), mask);
    return down;
}

void Io::markRead(uint16_t lines, uint16_t mask) {
    untestedReads_ = 0;
    for (int line = 0; line < OutLines; ++line)
        if (lines & (1u << line))
            unread_[size_t(line)] &= uint16_t(~mask);
    applyQueued();
}

bool Io::setKey(uint32_t outLine, uint32_t inMask, bool press) {
    if (outLine >= OutLines)
        return false;
    const KeyEvent event{outLine, uint16_t(inMask & 0x7FFF), press};
    if (!hold_)
        return applyKey(event);
    queued_.push_back(event);
    return applyQueued();
}

bool Io::applyKey(const KeyEvent& event) {
    uint16_t& line = keys_[event.line];
    if (!event.press) {
        line &= uint16_t(~event.mask);
        unread_[event.line] &= uint16_t(~event.mask);
        return false;
    }
    const uint16_t wentDown = event.mask & uint16_t(~line);
    line |= event.mask;
    if (!wentDown)
        return false;
    interruptRequest_ = true;
    if (hold_) {
        unread_[event.line] |= wentDown;
        sleepDeclined_ = false;
    }
    return true;
}

bool Io::applyQueued() {
    bool wentDown = false;
    while (!queued_.empty()) {
        const KeyEvent& event = queued_.front();
        if (!event.press && (unread_[event.line] & event.mask))
            break;
        wentDown |= applyKey(event);
        queued_.pop_front();
    }
    return wentDown;
}

bool Io::setOnKey(bool press) {
    // ON is never queued behind the matrix keys: it is what ends a program
    // that reads no keys. Any IN read shows it.
    if (!press && hold_ && onUnread_) {
        onReleaseWaits_ = true;
        return false;
    }
    onReleaseWaits_ = false;
    bool wentDown = press && !onKey_;
    onKey_ = press;
    if (wentDown) {
        interruptRequest_ = true;
        onUnread_ = hold_;
    }
    return wentDown;
}

bool Io::anyUnread() const {
    if (onUnread_)
        return true;
    for (uint16_t line : unread_)
        if (line)
            return true;
    return false;
}

bool Io::maySleep() {
    if (!hold_ || !anyUnread())
        return true;
    if (!sleepDeclined_) {
        sleepDeclined_ = true;
        return false;
    }
    // Looked at twice and left unread: the firmware has no use for these keys.
    return !letGo();
}

bool Io::letGo() {
    unread_.fill(0);
    onUnread_ = false;
    if (onReleaseWaits_) {
        onReleaseWaits_ = false;
        onKey_ = false;
    }
    return applyQueued();
}

void Io::endHolds() {
    lastRead_ = {};
    untestedReads_ = 0;
    // A press let go meanwhile is unread again: until none waits.
    while (!queued_.empty() || anyUnread())
        letGo();
}

bool Io::anyKeyDown() const {
    if (onKey_)
        return true;
    for (uint16_t line : keys_)
        if (line)
            return true;
    return false;
}

} // namespace corvid
