#pragma once
// Native service 9 of our firmware: the input-form runtime (outside/rom/src/
// form.a holds the words that call it). The operation is in C.B:
//
//   1 uncompress  level 1 = a packed form string; the unpacked string goes
//                 to the shared buffer (fetched with service 6); C.A := its
//                 size, 0 when level 1 is no packed form
//   2 labels, 3 help texts   ( $ #first #count -> $ ) message numbers
//   4 title       ( $ #msg -> $ )
//   5 start       ( $ handler {fields} ) reads the form and draws it; C.A :=
//                 0, or 1 when the stack holds no form (then 7 pushes FALSE)
//   6 key         the key down on the keyboard; C.A := 0 while the form
//                 goes on, else 1 + the room its new objects need
//   7 finish      A.A = that room: ( $ handler {fields} -> ob1..obn TRUE )
//   8 list size   ( ob1..obn #n ): C.A := the size of the list, 0 when bad
//   9 list        A.A = that room: ( ob1..obn #n -> { ob1..obn } ), the
//                 objects in RAM copied in, ROM objects by pointer

#include "FirmwareServices.h"

#include <Io.h>
#include <Services.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace firmware {

constexpr int FormService = 9;
// RAM cells of ram.a the form runtime reads.
constexpr uint32_t LinkBase = 0xC0000;   // the program loaded last
constexpr uint32_t ProgramRoom = 0x10000;
constexpr uint32_t RamStart = 0x80000;   // below: the ROM

void installFormServices(corvid::ServiceTable& table, std::shared_ptr<std::vector<uint8_t>> buffer);

// The key the form takes from the keyboard: a digit, a letter, '.', ' ',
// '-', '+', '*', '\t' (Tab), '\r' (Enter), or 0 when none is down; the first
// down in the keyboard's order. The key found counts as read.
char formKeyDown(corvid::Io& io);

// Pure parts.
// The unpacked body of a packed form string at `address` (a DOCSTR): its
// header copied, a run "0 k" expanded to k + 1 zeros, the title bar's room
// inserted; nothing when the object is no packed form.
std::optional<std::vector<uint8_t>> unpackForm(const FirmwareMemory& memory, uint32_t address);
// The text of message `number` (library number x 100h + index from 1):
// from the message table of that library in port 0, else from the message
// table of the program at LinkBase; nothing when neither has it.
std::optional<std::string> messageText(const FirmwareMemory& memory, uint32_t number);
// The text of the message the object at `object` stands for, when it is one
// of a form's message references: the generated code writes each text of its
// message table as a binary in the form's own code (never in ROM) whose value
// is the form's library number x 100h + the text's index in that table; the
// form's library is that of its title, label and help numbers. Any other
// object, a binary of the ROM or of another library included, is no message.
std::optional<std::string> messageReference(const FirmwareMemory& memory, uint32_t object, uint32_t library);
// The text a field of `type` (0 choose, 1 check, 2 text, 3 choose or edit)
// shows for its value: a check "X" when TRUE; a message reference its text; a
// binary its value in decimal, a real or an integer its digits, a string its
// characters; any other object its source text.
std::string shownValue(const FirmwareMemory& memory, uint32_t value, int type, std::optional<uint32_t> library);
// The size of the object at `at` (5 for a pointer word), through the
// descriptor before its prolog; nothing when it cannot be told.
std::optional<uint32_t> objectSize(const FirmwareMemory& memory, uint32_t at);
// The nibbles of a real holding the decimal number `text` ("12", "-2.5",
// "1E3"); nothing when it is no number.
std::optional<std::vector<uint8_t>> realObjectBody(const std::string& text);

} // namespace firmware
