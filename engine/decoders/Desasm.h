#pragma once
// Corvid disassembler: one instruction, given as a run of nibbles, becomes one
// line of mnemonic text. It reads no memory, names no symbols and never fails:
// every nibble pattern gives some text (possibly empty) and a length.

#include <QByteArray>
#include <QByteArrayList>

#include <cstdint>
#include <span>
#include <string_view>

// The longest instruction (LA with sixteen digits) takes 21 nibbles; callers
// hand at least this many. Nibbles past the end of a shorter run read as 0.
inline constexpr int DesasmMaxInstrLength = 21;

// One decoded instruction, in a fixed buffer: decoding a listing into one
// reused line allocates nothing.
struct TDesasmLine {
    // The longest text is 20 characters, a listing row 26; the rest is room
    // for whole-entry copies.
    static constexpr int Capacity = 48;
    char text[Capacity];
    int size = 0;          // characters in text
    int length = 0;        // the instruction's length in nibbles
    bool hasTarget = false;
    uint32_t target = 0;   // the jump target, when hasTarget

    std::string_view View() const { return {text, static_cast<size_t>(size)}; }
};

// Decodes the instruction at Address into line and advances Address by its
// length (modulo 2^20). Jump targets count from the address on entry.
void DesasmInstrInto(std::span<const uint8_t> nibbles, uint32_t& address, TDesasmLine& line);

// The longest text (a bit test with a two-digit bit number and a target) and
// the longest listing row: five digits, a blank and the text.
inline constexpr int DesasmTextMaxLength = 20;
inline constexpr int DesasmRowMaxLength = 6 + DesasmTextMaxLength;

// A listing row as the CPU window shows it, into line: the address as five hex
// digits, a blank, then the instruction's text ("1A2AD GOC .1A2B3"). Line
// holds the row's text, the instruction's length and its jump target.
void DesasmRowInto(std::span<const uint8_t> nibbles, uint32_t address, TDesasmLine& line);

// The same row as UTF-16, written to out, which has room for DesasmRowRoom
// characters (the row and whole-entry copies past its end); returns the row's
// size. For rows that end up as QStrings: no Latin-1 text to widen after.
inline constexpr int DesasmRowRoom = TDesasmLine::Capacity;
int DesasmRowUtf16(std::span<const uint8_t> nibbles, uint32_t address, char16_t* out);

// Nibbles: element 0 is the nibble at Address, one nibble (0-15) per byte.
// Address: the 20-bit address of the instruction; on return it is advanced
// by the instruction's length (modulo 2^20). Jump targets count from the
// address on entry.
// Labels: when given, the five-digit target of every instruction that has
// one (relative jumps and tests with a non-zero offset, GOTO, GOSUB, GOTOL,
// GOSUBL, GOVLNG, GOSBVL) is appended; the list is never cleared.
// The text is built in the buffer of the one before when its caller has let
// that go, so a loop that keeps each text only until the next call allocates
// nothing for it; texts that are kept are never touched again.
QByteArray DesasmInstr(std::span<const uint8_t> nibbles, uint32_t& address,
                       QByteArrayList* labels = nullptr);
