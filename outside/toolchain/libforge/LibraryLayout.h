#pragma once
// The generated parts of a library object and the phase-1 linker script.
//
// Library object (every offset is self-relative: the target is the
// offset field's address plus its value, so the object may lie anywhere):
//   LIB<romid>:  DOLIB prolog, 5-nibble length (the object is 5 + length
//                nibbles), title (2-nibble count, characters, count again;
//                a lone 00 when untitled), 3-nibble library number, then
//                four 5-nibble offsets: name table, message array, link
//                table, configuration entry (0 when absent)
//   modules in the order of the script
//   LIBNAMES<romid>: count, then per visible command: 2-nibble name length,
//                characters, 3-nibble command number
//   LIBLINKS<romid>: count, then per command number the offset of its object
//   SYSEND<romid>: 4-nibble checksum field for the linker's CK command
// Commands are numbered visible (xNAME) first, then hidden (NULLNAME), each
// in module order; every one gets the ROM pointer entry "~label" = romid +
// command * 0x1000, which ROMPTR references resolve to.

#include "LibScript.h"

#include <string>
#include <vector>

namespace libforge {

struct LibraryEntry {
    std::string label;   // the object's global label
    std::string command; // the visible name; empty for a hidden entry
};

// What a module's entry file (.ext, written by vudodor) tells the builder.
struct ModuleEntries {
    std::string romid; // empty when the module gave none
    std::vector<LibraryEntry> entries;
};
ModuleEntries parseEntryFile(const std::string& text);

struct LibraryFiles {
    std::string linkerScript, head, table, end;
};

// All texts end every line with CR LF. `entries` in module order.
LibraryFiles layoutLibrary(const LibScript& script, const std::string& romid, const std::vector<LibraryEntry>& entries);

// Visible commands first, then hidden ones, each group in the given order.
std::vector<LibraryEntry> commandOrder(const std::vector<LibraryEntry>& entries);

} // namespace libforge
