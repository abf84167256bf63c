// The library's own table-driven Corvid disassembler (one instruction per
// call, printed from templates with %-codes) and the symbol list that names
// jump targets in its text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <map>

namespace qmh {

class SymbolList {
public:
    // Adds Address + base; an address already present keeps its old name.
    void add(uint32_t address, const char *name);
    void setBase(uint32_t base) { base_ = base; }
    // The name at exactly Address (the base not added), or null.
    const std::string *find(uint32_t address) const;

private:
    std::map<uint32_t, std::string> names_;
    uint32_t base_ = 0;
};

// Writes the name at Address into Buf as the export does: the count written
// including the zero (1 for an unknown address or an empty buffer).
uint32_t CopySymbolName(const SymbolList &symbols, uint32_t address, uint32_t bufSize, char *buf);

class Disassembler {
public:
    using NibbleReader = std::function<uint32_t(uint32_t)>;
    Disassembler(NibbleReader reader, const SymbolList &symbols)
        : read_(std::move(reader)), symbols_(symbols) {}

    // Decodes the instruction at Address into Buf (at most BufSize - 1
    // characters and a zero); returns the address after it.
    uint32_t disassemble(uint32_t address, uint32_t bufSize, char *buf);

private:
    uint32_t next();
    uint32_t readSigned(int nibbles);
    void put(char c);
    void put(const char *text);
    void emit(const char *templ);
    void emitDigits(int count);
    void emitHexDigit(uint32_t value);
    void goyes();
    void decode();
    void decode0();
    void decode1();
    void decode8();
    void decode80();
    void decode81();
    void unknown(const char *pattern);

    NibbleReader read_;
    const SymbolList &symbols_;
    uint32_t address_ = 0;
    char *out_ = nullptr;
    int64_t limit_ = -1;
    int64_t pos_ = 0;
    uint32_t field_ = 0;
    uint32_t reg_ = 0;
    uint32_t regName_ = 0;
    uint32_t number_ = 0;
    uint32_t target_ = 0;
};

} // namespace qmh
