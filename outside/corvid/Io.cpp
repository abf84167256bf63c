#include "Io.h"

namespace corvid {

uint16_t Io::in() const {
    uint16_t bits = onKey_ ? OnKeyBit : 0;
    for (int line = 0; line < OutLines; ++line)
        if (out_ & (1u << line))
            bits |= keys_[size_t(line)];
    return bits;
}

bool Io::setKey(uint32_t outLine, uint32_t inMask, bool press) {
    if (outLine >= OutLines)
        return false;
    uint16_t& line = keys_[outLine];
    uint16_t mask = uint16_t(inMask & 0x7FFF);
    if (!press) {
        line &= uint16_t(~mask);
        return false;
    }
    bool wentDown = (line & mask) != mask;
    line |= mask;
    if (wentDown)
        interruptRequest_ = true;
    return wentDown;
}

bool Io::setOnKey(bool press) {
    bool wentDown = press && !onKey_;
    onKey_ = press;
    if (wentDown)
        interruptRequest_ = true;
    return wentDown;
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
