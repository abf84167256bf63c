#include "ObjectPush.h"

#include "MemoryImages.h"
#include "QuillCalls.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qmh {
namespace {

constexpr uint32_t kRamStart = 0x80000;
constexpr uint32_t kAddressEnd = 0x100000;

uint32_t ReadValue(uint32_t address, int nibbles)
{
    uint32_t value = 0;
    for (int i = 0; i < nibbles; ++i)
        value |= (ReadNibble(address + i) & 0xF) << (4 * i);
    return value;
}

void WriteValue(uint32_t address, uint32_t value, int nibbles)
{
    for (int i = 0; i < nibbles; ++i)
        WriteNibble(address + i, (value >> (4 * i)) & 0xF);
}

// The port-1 image's nibbles, by offset, bounds-checked.
uint32_t PortValue(const ImageView &port, uint32_t offset, int nibbles)
{
    uint32_t value = 0;
    for (int i = 0; i < nibbles; ++i) {
        uint8_t byte = 0;
        ReadImageByte(ImageKind::Port1, offset + i, byte);
        value |= static_cast<uint32_t>(byte & kNibbleMask) << (4 * i);
    }
    (void)port;
    return value;
}

void PortWrite(uint32_t offset, uint32_t value, int nibbles)
{
    for (int i = 0; i < nibbles; ++i)
        UpdateImageByte(ImageKind::Port1, offset + i, kBreakpointMark,
                        static_cast<uint8_t>((value >> (4 * i)) & 0xF));
}

// The RAM images as they stand, for a refusal. The measuring run executes
// firmware code on whatever was handed in, and on data that is no object that
// code may write anywhere in RAM, not only where the object was put.
class RamImages {
public:
    RamImages()
    {
        for (size_t i = 0; i < 3; ++i)
            copies_[i] = CopyImage(kinds_[i]);
    }
    void restore() const
    {
        for (size_t i = 0; i < 3; ++i)
            RestoreImageNibbles(kinds_[i], copies_[i]);
    }

private:
    static constexpr ImageKind kinds_[3] = {ImageKind::Port0, ImageKind::Port1, ImageKind::Port2};
    std::vector<uint8_t> copies_[3];
};

// Whether a measured size describes an object made of the nibbles handed in:
// not shorter than any object, and not reaching past the data.
bool MeasuredObjectFits(uint32_t measured, uint32_t count)
{
    return measured >= kSmallestObject && measured <= count;
}

} // namespace

uint16_t PortObjectCrc(const uint8_t *nibbles, uint32_t count)
{
    uint32_t crc = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = nibbles[i] & 0xF;
        crc = (crc >> 4) ^ (((n ^ crc) & 15) * 0x1081);
    }
    return static_cast<uint16_t>(crc);
}

uint32_t MeasureObjectSize(uint32_t address)
{
    uint8_t state[1024];
    if (Quill().saveState(state, sizeof state) == 0)
        return 0;
    Quill().setRegister(QM_REG_D0, address);
    const bool returned = Quill().executeRoutine(kSkipObjectRoutine) != 0;
    const uint32_t end = Quill().getRegister(QM_REG_D0);
    Quill().restoreState(state, sizeof state);
    return returned ? ((end - address) & 0xFFFFF) : 0;
}

bool PushObject(const uint8_t *nibbles, uint32_t count)
{
    if (!nibbles || count == 0 || count >= kAddressEnd)
        return false;
    const uint32_t a = ReadValue(kTempTopCell, 5);
    const uint32_t b = ReadValue(kMovedEndCell, 5);
    const uint32_t c = ReadValue(kStackCell, 5);
    if (a < kRamStart || a > b || b > c)
        return false;
    // The room the largest outcome needs: the object with its 0 nibble and
    // link, the moved block behind it, and one stack word for the pointer.
    if (static_cast<uint64_t>(b) + count + 6 + 5 > c)
        return false;

    const RamImages before;
    std::vector<uint8_t> moved(b - a);
    for (uint32_t i = 0; i < moved.size(); ++i)
        moved[i] = static_cast<uint8_t>(ReadNibble(a + i));

    WriteNibble(a, 0);
    for (uint32_t i = 0; i < count; ++i)
        WriteNibble(a + 1 + i, nibbles[i] & 0xF);
    const uint32_t s = MeasureObjectSize(a + 1);
    if (!MeasuredObjectFits(s, count)) {
        before.restore();
        return false;
    }
    const uint32_t newEnd = b + s + 6;
    WriteValue(kTempTopCell, a + s + 6, 5);
    WriteValue(kMovedEndCell, newEnd, 5);
    for (uint32_t i = 0; i < moved.size(); ++i)
        WriteNibble(a + s + 6 + i, moved[i]);
    WriteValue(a + s + 1, s + 6, 5);
    // Push the pointer: the word below level 1 (its room was checked above).
    fw::PushOnDataStack(
        a + 1, [](uint32_t address) { return ReadValue(address, 5); },
        [](uint32_t address, uint32_t value) { WriteValue(address, value, 5); });
    return true;
}

bool LoadInPort1(const char *name, const uint8_t *nibbles, uint32_t count)
{
    const ImageView port = GetImage(ImageKind::Port1);
    if (!port.data || !nibbles || !name)
        return false;
    const uint64_t p = port.size;
    const uint32_t l = static_cast<uint32_t>(std::min<size_t>(std::strlen(name), 255));
    const uint32_t h = 2 * l + 14;

    uint64_t off = 0;
    if (static_cast<uint64_t>(count) + h + 10 >= p)
        return false;
    for (;;) {
        if (PortValue(port, static_cast<uint32_t>(off), 5) == 0)
            break;
        off += static_cast<uint64_t>(PortValue(port, static_cast<uint32_t>(off + 5), 5)) + 5;
        if (static_cast<uint64_t>(count) + h + 10 + off >= p)
            return false;
    }
    const uint32_t o = static_cast<uint32_t>(off);

    const RamImages before;
    PortWrite(o, kBackupPrologue, 5);
    PortWrite(o + 5, count + h + 5, 5);
    PortWrite(o + 10, l, 2);
    for (uint32_t i = 0; i < l; ++i)
        PortWrite(o + 12 + 2 * i, static_cast<uint8_t>(name[i]), 2);
    PortWrite(o + 12 + 2 * l, l, 2);
    for (uint32_t i = 0; i < count; ++i)
        PortWrite(o + h + i, nibbles[i] & 0xF, 1);

    // Measure with port 1 configured at 0x80000.
    uint8_t state[QM_STATE_MAX];
    uint32_t d = 0;
    bool measured = false;
    if (Quill().saveState(state, sizeof state) != 0) {
        Quill().memoryReset();
        for (uint32_t value : {0x100u, 0xF0000u, 0x70000u, 0xF0000u, 0x70000u, 0x80000u, 0x80000u})
            Quill().memoryConfig(value);
        const uint32_t start = kRamStart + o + h;
        Quill().setRegister(QM_REG_D0, start);
        Quill().setRegister(QM_REG_STATUS, 0x100);
        measured = Quill().executeRoutine(kSkipObjectRoutine) != 0;
        d = (Quill().getRegister(QM_REG_D0) - start) & 0xFFFFF;
        Quill().restoreState(state, sizeof state);
    }
    // The measured object must lie within the nibbles handed in.
    if (!measured || !MeasuredObjectFits(d, count)) {
        before.restore();
        return false;
    }
    PortWrite(o + 5, d + h + 5, 5);
    PortWrite(o + h + d, kBackupTrailer, 5);
    PortWrite(o + h + d + 5, PortObjectCrc(nibbles, d) & 0xFFFF, 5);
    return true;
}

} // namespace qmh
