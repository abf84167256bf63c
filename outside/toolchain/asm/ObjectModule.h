#pragma once
// The relocatable object (.o) that casm writes and cload reads and writes:
// one module of code nibbles, its global entries and the fixups that the
// linker still has to apply. The text format is described in README.md.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace toolchain {

// A value that may still depend on where the module lands and on one
// symbol of another module: constant + baseFactor * moduleBase + external.
struct LinkValue {
    int64_t constant = 0;
    int baseFactor = 0;    // -1, 0 or 1
    std::string external;  // empty: none

    bool isConstant() const { return baseFactor == 0 && external.empty(); }
};

struct ObjEntry {
    std::string name;
    LinkValue value;  // baseFactor 1: offset in the module; 0: absolute
};

enum class FixKind : char { Mask = 'M', Signed = 'S' };

struct ObjFixup {
    uint32_t offset = 0;  // nibble offset of the field in the module's code
    int width = 5;        // nibbles
    FixKind kind = FixKind::Mask;
    LinkValue value;
};

// In a linked object: where the code of one module it was linked from
// lies, so that a later link can still name that module (and its listing).
struct ObjPart {
    uint32_t start = 0;
    uint32_t size = 0;
    std::string file;  // the module's file as its link script named it
};

struct ObjModule {
    std::string name;
    bool absolute = false;
    uint32_t origin = 0;           // absolute modules only
    std::vector<uint8_t> code;     // one nibble per byte
    std::vector<ObjEntry> entries;
    std::vector<ObjFixup> fixups;
    std::vector<ObjPart> parts;    // linked objects only
};

std::string writeObjectText(const ObjModule& module);
// Throws std::runtime_error with a readable message on a malformed object.
ObjModule readObjectText(const std::string& text);

// Stores `value` into `width` nibbles at `at`, least significant first.
// Returns false when a Signed field cannot hold it.
bool storeField(std::vector<uint8_t>& code, uint32_t at, int width, FixKind kind, int64_t value);

} // namespace toolchain
