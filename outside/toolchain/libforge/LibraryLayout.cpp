/*
 * Reads the entry files of modules and writes, as assembly text, the head, entry table and end of
 * a library, plus the linker script that joins them with the modules. parseEntryFile yields the
 * entries of one module; layoutLibrary takes those of the whole library and puts them in
 * commandOrder. An entry's index in that order is its command number, and the name table, the link
 * table and the ~label constants all rely on it, so they must be built from the same ordered list.
 */
#include "LibraryLayout.h"

#include "../kal/AsmEmitter.h"
#include "../kal/KalLiterals.h"
#include "../kal/KalSource.h"

#include <cctype>
#include <cstdint>

namespace libforge {

namespace {

using kal::characterNibbles;
using kal::hexDigits;

// Collects assembly source text in which each line ends with CR LF. The methods only append, so
// the order of the calls is the order in the object.
class Text {
public:
    void line(const std::string& s) { text_ += s + "\r\n"; }
    void con(int n, const std::string& operand) { line("\tCON(" + std::to_string(n) + ")\t" + operand); }
    void number(int n, std::uint64_t value) { con(n, "#" + hexDigits(value, n)); }
    void nibhex(const std::string& digits)
    {
        // At most 32 digits go on a line: 70 digits give lines of 32, 32 and 6, and an empty
        // string gives none.
        for (std::size_t i = 0; i < digits.size(); i += 32)
            line("\tNIBHEX\t" + digits.substr(i, 32));
    }
    const std::string& str() const { return text_; }

private:
    std::string text_;
};

// A self-relative offset: the distance from the field to `label` (+ `extra`,
// given only for the builder's own labels). The compiler has refused names
// that casm cannot refer to.
void offsetTo(Text& text, const std::string& label, int extra = 0)
{
    const std::string name = kal::globalOperand(label).value_or("=" + label);
    text.line("\tREL(5)\t" + name + (extra ? "+" + std::to_string(extra) : std::string()));
}

} // namespace

ModuleEntries parseEntryFile(const std::string& text)
{
    ModuleEntries result;
    for (const std::string& line : kal::splitLines(text)) {
        const std::vector<std::string> w = kal::blankSeparatedWords(line);
        // One to three hex digits keep the number within FFF, so that it fits the 3-nibble field
        // of the head and the low 12 bits of a ROM pointer.
        const auto isLibraryNumber = [](const std::string& s) {
            if (s.empty() || s.size() > 3)
                return false;
            for (unsigned char c : s)
                if (!std::isxdigit(c))
                    return false;
            return true;
        };
        // The first valid ROMID is kept; a later one matches none of the branches and is ignored.
        if (w.size() >= 2 && w[0] == "ROMID" && result.romid.empty() && isLibraryNumber(w[1]))
            result.romid = w[1];
        else if (w.size() >= 3 && w[0] == "xNAME")
            result.entries.push_back({w[1], w[2]});
        else if (w.size() >= 2 && w[0] == "NULLNAME")
            result.entries.push_back({w[1], {}});
    }
    return result;
}

// Two passes keep the order within each group. Hidden A, visible B, hidden C become B, A, C, with
// the numbers 0, 1, 2.
std::vector<LibraryEntry> commandOrder(const std::vector<LibraryEntry>& entries)
{
    std::vector<LibraryEntry> ordered;
    for (const LibraryEntry& e : entries)
        if (!e.command.empty())
            ordered.push_back(e);
    for (const LibraryEntry& e : entries)
        if (e.command.empty())
            ordered.push_back(e);
    return ordered;
}

LibraryFiles layoutLibrary(const LibScript& script, const std::string& romid, const std::vector<LibraryEntry>& entries)
{
    std::string id = romid;
    // The digits become part of the labels below, so 3a1 and 3A1 must give the same names.
    for (char& c : id)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // std::stoull throws on an empty id; forge stops before this call when no module gave a
    // number.
    const std::uint64_t number = std::stoull(id, nullptr, 16);
    const std::string lib = "LIB" + id;
    const std::string names = "LIBNAMES" + id;
    const std::string links = "LIBLINKS" + id;
    const std::string sysend = "SYSEND" + id;
    const std::vector<LibraryEntry> commands = commandOrder(entries);

    LibraryFiles files;

    Text m;
    // The title and the two entry names go into the head instead. The three generated parts are
    // named as assembly files, but the linker reads objects, so head.a becomes "REL head.o".
    for (const ScriptLine& l : script.lines) {
        if (l.command == "NAME" || l.command == "CONFIGURE" || l.command == "MESSAGE")
            continue;
        if (l.command == "ROMPHEAD" || l.command == "TABLE" || l.command == "FINISH")
            m.line("REL " + withExtension(l.operand, ".o"));
        else
            m.line(l.command + " " + l.operand);
    }
    m.line("END");
    files.linkerScript = m.str();

    Text head;
    head.line("* Library " + id + " head, written by libforge");
    head.line("=" + lib);
    head.con(5, "=DOLIB");
    // The extra 4 covers the four nibbles that the end part reserves at its label.
    offsetTo(head, sysend, 4); // the length runs to the end of the checksum
    // A 2-nibble count can hold no more than 255.
    const std::string title = script.title.substr(0, 255);
    head.number(2, title.size());
    if (!title.empty()) {
        head.nibhex(characterNibbles(title));
        head.number(2, title.size());
    }
    head.number(3, number);
    offsetTo(head, names);
    if (script.message.empty())
        head.number(5, 0);
    else
        offsetTo(head, script.message);
    offsetTo(head, links);
    if (script.configure.empty())
        head.number(5, 0);
    else
        offsetTo(head, script.configure);
    files.head = head.str();

    Text table;
    table.line("* Library " + id + " entry table, written by libforge");
    std::size_t visible = 0;
    for (const LibraryEntry& e : commands)
        visible += e.command.empty() ? 0 : 1;
    table.line("=" + names);
    table.number(5, visible);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const LibraryEntry& e = commands[i];
        // Hidden entries all follow the visible ones, so i still equals the row in the link table.
        if (e.command.empty())
            continue;
        const std::string name = e.command.substr(0, 255);
        table.number(2, name.size());
        table.nibhex(characterNibbles(name));
        table.number(3, i);
    }
    table.line("=" + links);
    table.number(5, commands.size());
    for (const LibraryEntry& e : commands)
        offsetTo(table, e.label);
    // Command 2 of library 3A1 gets (2 << 12) | 0x3A1 = 0x23A1. The caller's limit of 4095 entries
    // keeps the value within six digits.
    for (std::size_t i = 0; i < commands.size(); ++i)
        table.line("=~" + commands[i].label + "\tEQU\t#" + hexDigits((i << 12) | number, 6));
    files.table = table.str();

    Text end;
    end.line("* Library " + id + " end, written by libforge");
    end.line("=" + sysend);
    end.number(4, 0);
    files.end = end.str();
    return files;
}

} // namespace libforge
