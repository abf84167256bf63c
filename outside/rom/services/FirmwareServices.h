#pragma once
// Native services of our firmware (outside/rom/src), reached through the
// emulator opcode 80811s. An emulator installs them in its machine's
// service table; without them the firmware still runs KAL, only the
// evaluator's parse and print and the stack display do nothing.
//
//   4  ObjectToText  A.A = an object; its text becomes a string object in
//                    the service's buffer; C.A := the string's size
//   5  TextToObject  A.A = a string object; its text, one line of KAL, is
//                    parsed into a secondary in the buffer (an error gives a
//                    string telling it); C.A := the object's size
//   6  FetchResult   copies the buffer to A.A (the firmware reserved it)
//   7  DrawStack     draws the data stack (D1) into the display area
//   8  libraries, port 0, ROM pointers and error traps (LibraryServices.h,
//      installed with these)
//
// Names come from the firmware's word table (its address is the word at
// SystemVector): entries of address, 2-nibble length and name, ended by a
// 0 address.

#include <Bus.h>
#include <Services.h>

#include <cstdint>
#include <string>
#include <vector>

namespace firmware {

enum ServiceNumber : int { ObjectToText = 4, TextToObject = 5, FetchResult = 6, DrawStack = 7 };

constexpr uint32_t SystemVector = 0x00040;

void installFirmwareServices(corvid::ServiceTable& table);

// The pure parts, for tests and for the services above. `read` gives the
// nibble at an address.
class FirmwareMemory {
public:
    virtual ~FirmwareMemory() = default;
    virtual uint8_t nibble(uint32_t address) const = 0;
    uint32_t word(uint32_t address) const;
};

// The address of a word or prolog of the firmware's word table (0 when it
// has none of that name).
uint32_t wordAddress(const FirmwareMemory& memory, const std::string& name);

// Text of the object at address: a named ROM object other than a system
// binary prints as its name; inside composites a pointer word prints the
// name of the entry it points at. A text over 65536 characters (garbage
// memory, or an object far larger than a line makes) stops there and ends
// with " ...(cut)", which parseLine refuses with that reason.
std::string objectText(const FirmwareMemory& memory, uint32_t address);
// Nibbles of a secondary holding the objects that line spells; false and an
// error text when a word is unknown or a composite is not closed.
bool parseLine(const FirmwareMemory& memory, const std::string& line, std::vector<uint8_t>& nibbles,
               std::string& error);
// Nibbles of a string object holding text.
std::vector<uint8_t> stringObject(const FirmwareMemory& memory, const std::string& text);

// Display drawing for the services: pixel (x, y) on or off (outside the
// display nothing happens), and text in the 3 x 5 font, 4 pixels a
// character, from pixel (x, y) (its top left).
void setPixel(corvid::Bus& bus, int x, int y, bool on);
void drawTextAt(corvid::Bus& bus, int x, int y, const std::string& text, bool on = true);

} // namespace firmware
