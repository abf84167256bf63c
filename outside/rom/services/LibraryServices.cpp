#include "LibraryServices.h"

#include <Cpu.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace firmware {

namespace {

constexpr uint32_t Mask = 0xFFFFF;

uint32_t nibbles(const FirmwareMemory& m, uint32_t address, int count)
{
    uint32_t v = 0;
    for (int i = count - 1; i >= 0; --i)
        v = v * 16 + m.nibble((address + uint32_t(i)) & Mask);
    return v;
}

// Where a self-relative offset field points.
uint32_t offsetTarget(const FirmwareMemory& m, uint32_t field) { return (field + m.word(field)) & Mask; }

// The library's fields after its title: number (3 nibbles), then the
// offsets of the name table, the message array, the link table and the
// configuration entry.
uint32_t afterTitle(const FirmwareMemory& m, uint32_t library)
{
    const uint32_t count = nibbles(m, library + 10, 2);
    return library + 12 + (count ? 2 * count + 2 : 0);
}

class CpuMemory : public FirmwareMemory {
public:
    explicit CpuMemory(const corvid::Bus& bus) : bus_(bus) {}
    uint8_t nibble(uint32_t address) const override { return bus_.read(address & Mask); }

private:
    const corvid::Bus& bus_;
};

void writeNibbles(corvid::Bus& bus, uint32_t address, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i, value >>= 4)
        bus.write((address + uint32_t(i)) & Mask, uint8_t(value & 15));
}

void setA(uint64_t& reg, uint32_t v) { reg = (reg & ~uint64_t(Mask)) | (v & Mask); }

// Port 0's entries: [size][number][object]; a 0 size ends them.
struct PortEntry {
    uint32_t at = 0, size = 0, number = 0;
    uint32_t object() const { return at + 10; }
};

std::vector<PortEntry> portEntries(const FirmwareMemory& m, uint32_t* end = nullptr)
{
    std::vector<PortEntry> entries;
    uint32_t at = Port0Base;
    while (at + 10 <= Port0End) {
        const uint32_t size = m.word(at);
        if (size < 10 || at + size + 5 > Port0End)
            break;   // the end (0), or damage: what follows is not trusted
        entries.push_back({at, size, m.word(at + 5)});
        at += size;
    }
    if (end)
        *end = at;
    return entries;
}

std::optional<PortEntry> storedLibrary(const FirmwareMemory& m, uint32_t number)
{
    for (const PortEntry& e : portEntries(m))
        if (e.number == number)
            return e;
    return std::nullopt;
}

class Run {
public:
    explicit Run(corvid::Cpu& cpu) : cpu_(cpu), m_(cpu.bus) {}

    LibraryAnswer operator()(LibraryOp op)
    {
        switch (op) {
        case LibraryOp::IfErr: return ifErr();
        case LibraryOp::Then: popTrap(); return LibraryAnswer::Next;
        case LibraryOp::Purge: return purge();
        case LibraryOp::Store: return store();
        case LibraryOp::Attach: return attach();
        case LibraryOp::Menu: return menu();
        case LibraryOp::RomPointer: return romPointer(uint32_t(cpu_.state.a & Mask));
        }
        return LibraryAnswer::Next;
    }

private:
    uint32_t level(int n) const { return m_.word(cpu_.state.d1 + 5 * uint32_t(n - 1)); }
    void pop(int n) { cpu_.state.d1 = (cpu_.state.d1 + 5 * uint32_t(n)) & Mask; }
    bool is(uint32_t object, const char* prolog) const
    {
        const uint32_t p = wordAddress(m_, prolog);
        return p != 0 && m_.word(object) == p;
    }
    std::optional<uint32_t> realArgument(uint32_t object) const
    {
        return is(object, "DOREAL") ? smallRealValue(m_, object) : std::nullopt;
    }

    // A trap keeps the return stack's height above [TEMPTOP], not B itself:
    // every temporary object made before the error moves the return stack
    // (and B) up by its slot.
    LibraryAnswer ifErr()
    {
        const uint32_t depth = m_.word(TrapDepth);
        if (depth < uint32_t(MaxTraps)) {
            const uint32_t height = uint32_t(cpu_.state.b & Mask) - m_.word(TempTopCell);
            writeNibbles(cpu_.bus, TrapFrames + 10 * depth, height & Mask, 5);
            writeNibbles(cpu_.bus, TrapFrames + 10 * depth + 5, cpu_.state.d0, 5);
            writeNibbles(cpu_.bus, TrapDepth, depth + 1, 5);
        }
        return LibraryAnswer::Next;
    }
    bool popTrap(uint32_t* height = nullptr, uint32_t* d0 = nullptr)
    {
        const uint32_t depth = m_.word(TrapDepth);
        if (depth == 0 || depth > uint32_t(MaxTraps))
            return false;
        if (height)
            *height = m_.word(TrapFrames + 10 * (depth - 1));
        if (d0)
            *d0 = m_.word(TrapFrames + 10 * (depth - 1) + 5);
        writeNibbles(cpu_.bus, TrapDepth, depth - 1, 5);
        return true;
    }
    // A failing word leaves its arguments; the innermost trap takes over.
    LibraryAnswer fail()
    {
        uint32_t height = 0, d0 = 0;
        if (!popTrap(&height, &d0))
            return LibraryAnswer::Abandon;
        setA(cpu_.state.b, m_.word(TempTopCell) + height);
        cpu_.state.d0 = d0;
        return LibraryAnswer::Trapped;
    }

    void detach(uint32_t number)
    {
        for (int k = 0; k < LibAttachSlots; ++k)
            if (m_.word(LibAttach + 5 * uint32_t(k)) == number + 1)
                writeNibbles(cpu_.bus, LibAttach + 5 * uint32_t(k), 0, 5);
        if (m_.word(LibMenu) == number + 1)
            writeNibbles(cpu_.bus, LibMenu, 0, 5);
    }

    // The cells that may point at objects: the data stack's levels and the
    // names and values of the local environments.
    std::vector<uint32_t> objectCells() const
    {
        std::vector<uint32_t> cells;
        for (uint32_t cell = cpu_.state.d1; cell < DataStackBase && m_.word(cell) != 0; cell += 5)
            cells.push_back(cell);
        uint32_t block = m_.word(TempEnvCell);
        for (int n = 0; n < 10000 && block < Port0Base; ++n) {
            const uint32_t size = m_.word(block);
            if (size < 10 || size % 10 != 0 || block + size >= Port0Base)
                break;   // the end (0), or damage
            for (uint32_t pair = block + 10; pair < block + size; pair += 10) {
                cells.push_back(pair);
                cells.push_back(pair + 5);
            }
            block += size;
        }
        return cells;
    }
    // The running program's places: D0, the return stack's entries and the
    // runstreams the error traps go back to.
    std::vector<uint32_t> runstreamCells() const
    {
        std::vector<uint32_t> cells;
        const uint32_t b = uint32_t(cpu_.state.b & Mask);
        for (uint32_t cell = m_.word(TempTopCell) + 5; cell + 5 <= b && cells.size() < 100000; cell += 5)
            cells.push_back(cell);
        const uint32_t depth = std::min(m_.word(TrapDepth), uint32_t(MaxTraps));
        for (uint32_t k = 0; k < depth; ++k)
            cells.push_back(TrapFrames + 10 * k + 5);
        return cells;
    }

    // ( :0:% n -> ): library n leaves port 0 (and is detached). What a
    // stack level or local reads does not change: one pointing into the
    // library gets a copy first (CopyObject, one at a time), one pointing
    // into a later entry follows it down. While the program runs in the
    // library, or will return into it, the purge is refused.
    LibraryAnswer purge()
    {
        const uint32_t tagged = level(1);
        if (!is(tagged, "DOTAG"))
            return fail();
        const uint32_t tagLength = nibbles(m_, tagged + 5, 2);
        if (tagLength != 1 || nibbles(m_, tagged + 7, 2) != '0')
            return fail();
        const std::optional<uint32_t> number = realArgument(tagged + 9);
        if (!number)
            return fail();
        uint32_t end = 0;
        const std::vector<PortEntry> entries = portEntries(m_, &end);
        for (const PortEntry& e : entries) {
            if (e.number != *number)
                continue;
            const auto inside = [&](uint32_t a) { return a >= e.at && a < e.at + e.size; };
            const auto later = [&](uint32_t a) { return a >= e.at + e.size && a < end; };
            if (inside(cpu_.state.d0))
                return fail();
            const std::vector<uint32_t> runstreams = runstreamCells();
            for (uint32_t cell : runstreams)
                if (inside(m_.word(cell)))
                    return fail();
            const std::vector<uint32_t> objects = objectCells();
            for (uint32_t cell : objects)
                if (inside(m_.word(cell))) {
                    setA(cpu_.state.a, cell);
                    return LibraryAnswer::CopyObject;
                }
            for (uint32_t cell : objects)
                if (later(m_.word(cell)))
                    writeNibbles(cpu_.bus, cell, m_.word(cell) - e.size, 5);
            for (uint32_t cell : runstreams)
                if (later(m_.word(cell)))
                    writeNibbles(cpu_.bus, cell, m_.word(cell) - e.size, 5);
            if (later(cpu_.state.d0))
                cpu_.state.d0 -= e.size;
            // Later entries move down over it; the end mark follows them.
            for (uint32_t from = e.at + e.size, to = e.at; from < end; ++from, ++to)
                cpu_.bus.write(to, cpu_.bus.read(from));
            for (uint32_t k = end - e.size; k < end + 5 && k < Port0End; ++k)
                cpu_.bus.write(k, 0);
            detach(*number);
            pop(1);
            return LibraryAnswer::Next;
        }
        return fail();
    }

    // ( lib % 0 -> ): a library into port 0 under its own number; any
    // other level 1 is the home directory's.
    LibraryAnswer store()
    {
        if (!is(level(1), "DOREAL"))
            return LibraryAnswer::HomeStore;
        const std::optional<uint32_t> port = realArgument(level(1));
        const uint32_t library = level(2);
        if (!port || *port != 0 || !is(library, "DOLIB"))
            return fail();
        const uint32_t size = 5 + m_.word(library + 5);
        const uint32_t number = libraryNumber(m_, library);
        if (storedLibrary(m_, number))
            return fail();   // purge the old one first
        uint32_t end = 0;
        portEntries(m_, &end);
        if (size < 10 || end + 10 + size + 5 > Port0End)
            return fail();
        writeNibbles(cpu_.bus, end, 10 + size, 5);
        writeNibbles(cpu_.bus, end + 5, number, 5);
        for (uint32_t k = 0; k < size; ++k)
            cpu_.bus.write(end + 10 + k, cpu_.bus.read((library + k) & Mask));
        writeNibbles(cpu_.bus, end + 10 + size, 0, 5);
        pop(2);
        retireTemporaryCopy(library, size);
        return LibraryAnswer::Next;
    }

    // A library stored from the temporary objects (as the inbox delivers
    // it) would stay there as a second copy, the first one a search for it
    // meets (there is no garbage collector). When no stack level points at
    // it any more, its slot keeps its size but becomes a string of zeros.
    void retireTemporaryCopy(uint32_t object, uint32_t size)
    {
        const uint32_t first = m_.word(TempObCell) + 5;  // past the area's 0 word
        const uint32_t top = m_.word(TempTopCell);
        const uint32_t string = wordAddress(m_, "DOCSTR");
        if (object < first || object + size > top || string == 0 || size < 10)
            return;
        for (uint32_t cell = cpu_.state.d1, n = 0; n < 10000; cell += 5, ++n) {
            const uint32_t level = m_.word(cell);
            if (level == 0)
                break;
            if (level == object)
                return;
        }
        writeNibbles(cpu_.bus, object, string, 5);
        writeNibbles(cpu_.bus, object + 5, size - 5, 5);
        for (uint32_t k = 10; k < size; ++k)
            cpu_.bus.write(object + k, 0);
    }

    // ( % n -> ): library n, stored, joins the attached ones; its
    // configuration entry runs.
    LibraryAnswer attach()
    {
        const std::optional<uint32_t> number = realArgument(level(1));
        if (!number)
            return fail();
        const std::optional<PortEntry> stored = storedLibrary(m_, *number);
        if (!stored)
            return fail();
        int free = -1;
        bool attached = false;
        for (int k = LibAttachSlots - 1; k >= 0; --k) {
            const uint32_t slot = m_.word(LibAttach + 5 * uint32_t(k));
            attached = attached || slot == *number + 1;
            if (slot == 0)
                free = k;
        }
        if (!attached) {
            if (free < 0)
                return fail();
            writeNibbles(cpu_.bus, LibAttach + 5 * uint32_t(free), *number + 1, 5);
        }
        pop(1);
        if (const uint32_t config = libraryConfiguration(m_, stored->object())) {
            setA(cpu_.state.a, config);
            return LibraryAnswer::Evaluate;
        }
        return LibraryAnswer::Next;
    }

    // ( % n -> ): library n's menu; its external program runs.
    LibraryAnswer menu()
    {
        const std::optional<uint32_t> number = realArgument(level(1));
        if (!number)
            return fail();
        writeNibbles(cpu_.bus, LibMenu, *number + 1, 5);
        pop(1);
        const std::optional<PortEntry> stored = storedLibrary(m_, *number);
        if (const uint32_t ext = stored ? libraryExternalProgram(m_, stored->object()) : 0) {
            setA(cpu_.state.a, ext);
            return LibraryAnswer::Evaluate;
        }
        return LibraryAnswer::Next;
    }

    LibraryAnswer romPointer(uint32_t pointer)
    {
        const uint32_t number = nibbles(m_, pointer + 5, 3);
        const uint32_t command = nibbles(m_, pointer + 8, 3);
        const std::optional<PortEntry> stored = storedLibrary(m_, number);
        const std::optional<uint32_t> object = stored ? libraryCommand(m_, stored->object(), command) : std::nullopt;
        if (!object)
            return LibraryAnswer::Push;
        setA(cpu_.state.a, *object);
        return LibraryAnswer::Evaluate;
    }

    corvid::Cpu& cpu_;
    CpuMemory m_;
};

} // namespace

std::optional<uint32_t> smallRealValue(const FirmwareMemory& m, uint32_t address)
{
    const uint32_t body = address + 5;
    std::array<uint8_t, 16> n{};
    for (uint32_t i = 0; i < 16; ++i)
        n[i] = m.nibble((body + i) & Mask);
    if (n[15] != 0)
        return std::nullopt;   // negative
    for (uint8_t d : n)
        if (d > 9)
            return std::nullopt;
    const int exponent = n[2] * 100 + n[1] * 10 + n[0];
    uint32_t value = 0;
    bool nonZero = false;
    for (int i = 3; i <= 14; ++i)
        nonZero = nonZero || n[size_t(i)] != 0;
    if (!nonZero)
        return 0u;
    if (exponent > 3)
        return std::nullopt;   // 10000 or more, or a fraction below 1
    for (int i = 14; i >= 14 - exponent; --i)
        value = value * 10 + n[size_t(i)];
    for (int i = 13 - exponent; i >= 3; --i)
        if (n[size_t(i)] != 0)
            return std::nullopt;   // not a whole number
    return value;
}

uint32_t libraryNumber(const FirmwareMemory& m, uint32_t library) { return nibbles(m, afterTitle(m, library), 3); }

std::optional<uint32_t> libraryCommand(const FirmwareMemory& m, uint32_t library, uint32_t command)
{
    const uint32_t links = offsetTarget(m, afterTitle(m, library) + 13);
    const uint32_t size = 5 + m.word(library + 5);
    if (links < library || links + 5 > library + size || command >= m.word(links))
        return std::nullopt;
    const uint32_t field = links + 5 + 5 * command;
    const uint32_t object = offsetTarget(m, field);
    if (field + 5 > library + size || object < library || object >= library + size)
        return std::nullopt;
    return object;
}

uint32_t libraryConfiguration(const FirmwareMemory& m, uint32_t library)
{
    const uint32_t field = afterTitle(m, library) + 18;
    return m.word(field) == 0 ? 0 : offsetTarget(m, field);
}

uint32_t libraryExternalProgram(const FirmwareMemory& m, uint32_t library)
{
    const uint32_t after = afterTitle(m, library) + 23;
    return m.word(after) == ExtProgramProlog ? after : 0;
}

void installLibraryServices(corvid::ServiceTable& table)
{
    table.set(LibraryService, [](corvid::Cpu& cpu) {
        const auto op = LibraryOp(int(cpu.state.c & 0xFF));
        const LibraryAnswer answer = Run(cpu)(op);
        setA(cpu.state.c, uint32_t(answer));
        return corvid::ServiceResult::Continue;
    });
}

} // namespace firmware
