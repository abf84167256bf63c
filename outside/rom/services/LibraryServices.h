#pragma once
// Native service 8 of our firmware: libraries, port 0, ROM pointers and
// error traps (outside/rom/src/library.a holds the words that call it and
// the RAM cells below). The operation is in C.B; the answer in C.A tells
// the firmware how to go on (LibraryAnswer).

#include "FirmwareServices.h"

#include <Services.h>

#include <cstdint>
#include <optional>

namespace firmware {

constexpr int LibraryService = 8;

enum class LibraryOp : int { IfErr = 1, Then = 2, Purge = 3, Store = 4, Attach = 5, Menu = 6, RomPointer = 7 };
enum class LibraryAnswer : uint32_t {
    Next = 0,
    Evaluate = 1,
    HomeStore = 3,
    Push = 4,
    Trapped = 5,
    Abandon = 6,
    CopyObject = 7,  // copy the object of the cell at A.A into a temporary object, then run the operation again
};

// RAM cells, as ram.a and library.a define them.
constexpr uint32_t TempObCell = 0x806E9;   // TEMPOB
constexpr uint32_t TempTopCell = 0x806EE;  // TEMPTOP
constexpr uint32_t TempEnvCell = 0x80702;  // TEMPENV
constexpr uint32_t DataStackBase = 0xBFFFB;  // DSBASE: the data stack's 0 word
constexpr uint32_t Port0Base = 0xD8000;
constexpr uint32_t Port0End = 0xE0000;
constexpr uint32_t LibAttach = 0x80870;
constexpr int LibAttachSlots = 8;
constexpr uint32_t LibMenu = 0x80898;
constexpr uint32_t TrapDepth = 0x8089D;
constexpr uint32_t TrapFrames = 0x808A2;
constexpr int MaxTraps = 4;
constexpr uint32_t ExtProgramProlog = 0x0C5D0;

void installLibraryServices(corvid::ServiceTable& table);

// Pure parts, on memory read through FirmwareMemory.
// The integer value of a real object (DOREAL body at address + 5), when it
// is a whole number from 0 to 4095.
std::optional<uint32_t> smallRealValue(const FirmwareMemory& memory, uint32_t address);

// A library object at `library`: its number, and the address of command
// `command` (its link table, self-relative offsets); nullopt when out of range.
uint32_t libraryNumber(const FirmwareMemory& memory, uint32_t library);
std::optional<uint32_t> libraryCommand(const FirmwareMemory& memory, uint32_t library, uint32_t command);
// Its configuration entry (0 when none), and its external program: the object
// after the head when its prolog word is ExtProgramProlog (0 when none).
uint32_t libraryConfiguration(const FirmwareMemory& memory, uint32_t library);
uint32_t libraryExternalProgram(const FirmwareMemory& memory, uint32_t library);

} // namespace firmware
