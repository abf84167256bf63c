/* Our firmware (rom.e28): where a program that an emulator hands to the
 * calculator goes, as the firmware's own import decides it (IMPORT and
 * PRGWALK in outside/rom/src/import.a). C++ only. */
#pragma once

#include "firmware_cells.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace fw {

// The program area: a program that needs it lies at LINKBASE, where the
// linker placed it; the next such program replaces it.
inline constexpr uint32_t ProgramArea = 0xC0000;
inline constexpr uint32_t ProgramAreaNibbles = 0x10000;

namespace detail {

inline constexpr uint32_t PrologsFrom = 0x02000, PrologsTo = 0x03000;
inline constexpr uint32_t ListProlog = 0x02314, SymbolicProlog = 0x023D1, Semi = 0x0312B;

// The size of an inline data object that holds no address, from its prolog
// (the firmware's skip handlers); nothing for any other prolog. at(i) reads
// the nibble i past the prolog's first, or nothing beyond the program.
template <class Nibble>
std::optional<size_t> dataObjectSize(uint32_t prolog, Nibble at)
{
    auto field = [&](size_t from, int digits) -> std::optional<size_t> {
        size_t v = 0;
        for (int i = digits - 1; i >= 0; --i) {
            const std::optional<uint8_t> n = at(from + size_t(i));
            if (!n)
                return std::nullopt;
            v = v * 16 + *n;
        }
        return v;
    };
    // Length fields one after another, each counting itself and what follows it up to the next.
    auto chain = [&](int fields) -> std::optional<size_t> {
        size_t size = 5;
        for (int i = 0; i < fields; ++i) {
            const std::optional<size_t> length = field(size, 5);
            if (!length || *length < 5)
                return std::nullopt;
            size += *length;
        }
        return size;
    };
    switch (prolog) {
    case 0x02911: return 10;  // DOBINT
    case 0x02392: return 21;  // DOREAL
    case 0x021EC: return 26;  // DOEREL
    case 0x021A9: return 37;  // DOCMP
    case 0x021D7: return 47;  // DOECMP
    case 0x02194: return 7;   // DOCHAR
    case 0x023A7: return 11;  // DOROMP
    case 0x0226A: return 12;  // DOFLASHP
    case StringProlog:        // DOCSTR
    case 0x022AA:             // DOHXS
    case 0x022D4:             // DOINT
    case 0x02295:             // DOGROB
        return chain(1);
    case 0x0233E: return chain(2);  // DOLNGREAL
    case 0x02329: return chain(4);  // DOLNGCMP
    case 0x022BF:                   // DOIDNT
    case 0x022E9: {                 // DOLAM
        const std::optional<size_t> length = field(5, 2);
        return length ? std::optional<size_t>(7 + 2 * *length) : std::nullopt;
    }
    default: return std::nullopt;
    }
}

} // namespace detail

// Whether a program (a secondary, count nibbles from nibbles[0], one nibble
// a byte) needs the program area. It does unless it runs anywhere: one
// object (the count is its size, or one more: the pad nibble of an object
// file's last byte) whose words are pointers outside the
// program area, composites (secondaries, lists, symbolics: walked into) and
// inline data objects that hold no address. Code, and objects that hold
// other objects, may hold addresses of the place they were linked for. A
// program that runs anywhere becomes a temporary object like any other, and
// the program in the area stays (the one-line evaluator's line is one).
inline bool NeedsProgramArea(const uint8_t* nibbles, size_t count)
{
    auto nibble = [&](size_t at) -> std::optional<uint8_t> {
        return at < count ? std::optional<uint8_t>(nibbles[at] & 15) : std::nullopt;
    };
    auto word = [&](size_t at) -> std::optional<uint32_t> {
        uint32_t v = 0;
        for (int i = 4; i >= 0; --i) {
            const std::optional<uint8_t> n = nibble(at + size_t(i));
            if (!n)
                return std::nullopt;
            v = v * 16 + *n;
        }
        return v;
    };
    if (word(0) != DocolProlog)
        return true;
    size_t at = 5;
    for (int depth = 1; depth > 0;) {
        const std::optional<uint32_t> w = word(at);
        if (!w)
            return true;
        if (*w == detail::Semi) {
            --depth;
            at += 5;
        } else if (*w >= detail::PrologsFrom && *w < detail::PrologsTo) {
            if (*w == DocolProlog || *w == detail::ListProlog || *w == detail::SymbolicProlog) {
                ++depth;
                at += 5;
            } else {
                const size_t object = at;
                const std::optional<size_t> size =
                    detail::dataObjectSize(*w, [&](size_t i) { return nibble(object + i); });
                if (!size || object + *size > count)
                    return true;
                at += *size;
            }
        } else if (*w >= ProgramArea && *w < ProgramArea + ProgramAreaNibbles) {
            return true;
        } else {
            at += 5;
        }
    }
    // The pad nibble of an object file's last byte may follow.
    return at != count && at + 1 != count;
}

} // namespace fw
