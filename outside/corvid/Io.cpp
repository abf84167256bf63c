#include "Io.h"

namespace corvid {

uint16_t Io::in(bool inInterrupt) {
    uint16_t bits = onKey_ ? OnKeyBit : 0;
    for (int line = 0; line < OutLines; ++line)
        if (out_ & (1u << line))
            bits |= keys_[size_t(line)];
    if (!hold_)
        return bits;
    if (!inInterrupt)
        for (int line = 0; line < OutLines; ++line)
            if (out_ & (1u << line))
                unread_[size_t(line)] = 0;
    onUnread_ = false;
    if (onReleaseWaits_) {
        onReleaseWaits_ = false;
        onKey_ = false;
    }
    applyQueued();
    return bits;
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
