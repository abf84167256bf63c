/*
 * Collects the listing body in memory, row by row, and puts the title in front when text() is
 * called. Rows share fixed columns, six for the number, six for the address and seventeen for the
 * code, so source text starts at the same place with or without an address.
 */
#include "Listing.h"

#include <algorithm>
#include <cstdio>

namespace toolchain::casm {

namespace {

constexpr size_t NibblesPerRow = 16;

std::string hex5(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%05X", v & 0xFFFFF);
    return buf;
}

std::string nibbleText(const std::vector<uint8_t>& code, size_t from, size_t to)
{
    std::string s;
    for (size_t k = from; k < to; ++k)
        s += "0123456789ABCDEF"[code[k] & 15];
    s.resize(NibblesPerRow + 1, ' ');
    return s;
}

std::string number(int n)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%5d ", n);
    return buf;
}

} // namespace

void ListingWriter::clear()
{
    body_.clear();
    number_ = 0;
    lastMarker_.clear();
}

void ListingWriter::marker(const std::string& text)
{
    // The last marker may be one generated here or one noted from the source, so a position that
    // the source already states is not written again.
    if (text == lastMarker_)
        return;
    lastMarker_ = text;
    body_ += "      " + text + "\r\n";
}

void ListingWriter::error(const std::string& file, int line, const std::string& text)
{
    // The continuation starts with blanks and "in", which no reader takes for an address.
    body_ += "ERROR: " + text + "\r\n";
    body_ += "       in " + file + " line " + std::to_string(line) + "\r\n";
}

void ListingWriter::row(const std::string& text)
{
    body_ += number(++number_) + std::string(6 + NibblesPerRow + 1, ' ') + text + "\r\n";
}

void ListingWriter::row(const std::string& text, uint32_t address, const std::vector<uint8_t>& code, size_t from,
                        size_t to)
{
    body_ += number(++number_) + hex5(address) + " " + nibbleText(code, from, std::min(to, from + NibblesPerRow)) + text
        + "\r\n";
    // Code beyond 16 nibbles goes on in rows without number or source text: 40 nibbles give 16 at
    // address, 16 at address + 16 and 8 at address + 32.
    for (size_t k = from + NibblesPerRow; k < to; k += NibblesPerRow)
        body_ += "      " + hex5(address + static_cast<uint32_t>(k - from)) + " "
            + nibbleText(code, k, std::min(to, k + NibblesPerRow)) + "\r\n";
}

std::string ListingWriter::text(const std::string& sourceName) const
{
    return "Corvid assembler listing of " + sourceName + "\r\n\r\n" + body_;
}

} // namespace toolchain::casm
