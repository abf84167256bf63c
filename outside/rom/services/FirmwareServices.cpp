#include "FirmwareServices.h"

#include "FormServices.h"
#include "LibraryServices.h"

#include <KalLiterals.h>

#include <Cpu.h>
#include <Io.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <map>
#include <memory>
#include <optional>

namespace firmware {

uint32_t FirmwareMemory::word(uint32_t address) const
{
    uint32_t v = 0;
    for (int i = 4; i >= 0; --i)
        v = v * 16 + nibble((address + uint32_t(i)) & 0xFFFFF);
    return v;
}

namespace {

constexpr int MaxWords = 1000;       // entries read from the word table
constexpr size_t MaxLine = 4096;     // characters of one line the parser reads
// Objects one text may hold: as many as a line of MaxLine characters can
// write (each takes a character and a blank at least), so that whatever a
// line within the line bound makes prints whole. The parser itself counts
// none: a line's length bounds its objects, and a bound of its own would
// refuse the print of its largest objects (one more, the secondary around them).
constexpr int MaxElements = int(MaxLine / 2);
constexpr int MaxDepth = 32;         // nesting of composites
// A text longer than this is printed only so far, then the cut mark: far
// above the print of anything the parser makes from a line, it bounds the
// work on garbage (the debugger reads arbitrary memory).
constexpr size_t MaxPrint = 65536;
constexpr size_t MaxName = 255;      // characters a 2-nibble count can hold
// Prologs and kernel code only: any word in it is read as a prolog.
constexpr uint32_t PrologAreaStart = 0x02000, PrologAreaEnd = 0x03000;

// The firmware's word table, both ways.
struct WordTable {
    std::map<std::string, uint32_t> byName;
    std::map<uint32_t, std::string> byAddress;

    explicit WordTable(const FirmwareMemory& m)
    {
        uint32_t p = m.word(SystemVector);
        for (int i = 0; i < MaxWords; ++i) {
            const uint32_t address = m.word(p);
            if (address == 0)
                break;
            const int n = m.nibble(p + 5) + 16 * m.nibble(p + 6);
            std::string name;
            for (int k = 0; k < n; ++k)
                name += char(m.nibble(p + 7 + 2 * k) + 16 * m.nibble(p + 8 + 2 * k));
            byName.emplace(name, address);
            byAddress.emplace(address, name);
            p += 7 + 2 * uint32_t(n);
        }
    }
    uint32_t address(const std::string& name) const
    {
        const auto it = byName.find(name);
        return it == byName.end() ? 0 : it->second;
    }
    std::string name(uint32_t address) const
    {
        const auto it = byAddress.find(address);
        return it == byAddress.end() ? std::string() : it->second;
    }
};

std::string hex(uint32_t v, int digits)
{
    static const char* d = "0123456789ABCDEF";
    std::string s(size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        s[size_t(i)] = d[v & 15];
    return s;
}

std::string chars(const FirmwareMemory& m, uint32_t at, uint32_t count)
{
    std::string s;
    s.reserve(count);
    for (uint32_t k = 0; k < count; ++k)
        s += char(m.nibble(at + 2 * k) + 16 * m.nibble(at + 2 * k + 1));
    return s;
}

// The characters of the string object at `object` (none when its length
// field is too small to hold even itself).
std::string stringChars(const FirmwareMemory& m, uint32_t object)
{
    const uint32_t length = m.word(object + 5);
    return chars(m, object + 10, length >= 5 ? (length - 5) / 2 : 0);
}

// What ends a text printed only in part: a word no whole print ends with,
// so that the parser refuses the line with the reason instead of reading
// the part as an object.
const std::string CutWord = "...(cut)";
const std::string CutMark = " " + CutWord;

bool endsWithCutMark(const std::string& line)
{
    return line == CutWord
        || (line.size() > CutMark.size() && line.compare(line.size() - CutMark.size(), CutMark.size(), CutMark) == 0);
}

// The flash entries' names: a table of 7-nibble pointer values, name
// lengths and names (a length 0 ends it), at the word after SystemVector.
struct FlashNames {
    std::map<std::string, uint32_t> byName;
    std::map<uint32_t, std::string> byValue;
    explicit FlashNames(const FirmwareMemory& m)
    {
        uint32_t p = m.word(SystemVector + 5);
        for (int i = 0; p != 0 && i < MaxWords; ++i) {
            uint32_t value = 0;
            for (int k = 6; k >= 0; --k)
                value = value * 16 + m.nibble(p + uint32_t(k));
            const uint32_t n = m.nibble(p + 7) + 16u * m.nibble(p + 8);
            if (n == 0)
                break;
            const std::string name = chars(m, p + 9, n);
            byName.emplace(name, value);
            byValue.emplace(value, name);
            p += 9 + 2 * n;
        }
    }
};

// The words of a line and where each starts: runs of characters above
// blank, or from a double quote to the next one. Every word of the line,
// however many: the line's length bounds them.
struct Words {
    std::vector<std::string> text;
    std::vector<size_t> start;
};

Words tokens(const std::string& line)
{
    Words words;
    size_t i = 0;
    while (i < line.size()) {
        if (static_cast<unsigned char>(line[i]) <= 32) {
            ++i;
            continue;
        }
        size_t end = i;
        if (line[i] == '"') {
            end = line.find('"', i + 1);
            end = end == std::string::npos ? line.size() : end + 1;
        } else {
            while (end < line.size() && static_cast<unsigned char>(line[end]) > 32)
                ++end;
        }
        words.text.push_back(line.substr(i, end - i));
        words.start.push_back(i);
        i = end;
    }
    return words;
}

// Whether a name printed as a bare word reads back as that name when more
// text follows it on the line (an open quote would swallow the rest).
bool readsBackAsOneWord(const std::string& name)
{
    return tokens(name + " x").text == std::vector<std::string>{name, "x"};
}

bool isControl(unsigned char c) { return c < 32 || c == 127; }

bool holdsControl(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); });
}

// Escaped text: $" then the characters, a double quote written \", a
// backslash \\ and a control character \xHH, then ". It stands only where
// the parser never took a word that starts with $", so no line read before
// it existed changes its meaning.
std::string escapedText(const std::string& text)
{
    static const char* d = "0123456789ABCDEF";
    std::string out = "$\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (isControl(c)) {
            out += "\\x";
            out += d[c >> 4];
            out += d[c & 15];
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The escaped text that starts at `from` in the line: its characters and the
// place after its closing quote; nothing when it is not closed, is followed
// by more than a blank, or a backslash starts no \", \\ or \xHH.
std::optional<std::pair<std::string, size_t>> readEscapedText(const std::string& line, size_t from)
{
    if (line.compare(from, 2, "$\"") != 0)
        return std::nullopt;
    std::string text;
    for (size_t i = from + 2; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            if (i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) > 32)
                return std::nullopt;
            return std::make_pair(text, i + 1);
        }
        if (c != '\\') {
            text += c;
            continue;
        }
        if (i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
            text += line[++i];
        } else if (i + 3 < line.size() && line[i + 1] == 'x' && kal::isHexText(line.substr(i + 2, 2))) {
            text += char(std::stoi(line.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// A string's text as the parser reads it back: between double quotes, or as
// escaped text when it holds a double quote or a control character.
std::string quotedText(const std::string& text)
{
    if (text.find('"') == std::string::npos && !holdsControl(text))
        return "\"" + text + "\"";
    return escapedText(text);
}

// A name after its word (IDNT, LAM): bare when it reads back so, else the
// word with $ and the name as escaped text.
std::string nameText(const std::string& word, const std::string& name)
{
    if (!name.empty() && !holdsControl(name) && readsBackAsOneWord(name) && name != CutWord)
        return word + " " + name;
    return word + "$ " + escapedText(name);
}

// Decompiles an object into one text, item by item. The text passing
// MaxPrint stops it (Cut), and every read of characters or digits takes no
// more than the room left, so garbage memory costs no more than that.
class Printer {
public:
    struct Cut {};

    Printer(const FirmwareMemory& m, const WordTable& words) : m_(m), w_(words) {}

    const std::string& text() const { return out_; }

    // Appends the item (object or pointer word) at `at`, moving `at` past it.
    void item(uint32_t& at, int depth)
    {
        // One more level and object than the parser makes: the secondary it wraps them in.
        if (++count_ > MaxElements + 1 || depth > MaxDepth + 1)
            throw std::runtime_error("too large");
        const uint32_t first = m_.word(at);
        const std::string prolog = w_.name(first);
        if (prolog.rfind("DO", 0) != 0) {   // a pointer word
            at += 5;
            put(prolog.empty() ? "PTR " + hex(first, 5) : prolog);
            return;
        }
        const uint32_t a = at;
        uint32_t next = a + 5;
        if (std::optional<std::string> text = literal(prolog, a + 5, next)) {
            at = next;
            put(*text);
            return;
        }
        if (prolog == "DOLNGREAL") {
            const uint32_t mantissa = m_.word(a + 5);
            const uint32_t exponentAt = a + 5 + mantissa;
            const uint32_t exponent = m_.word(exponentAt);
            at = exponentAt + exponent;
            if (mantissa < 6 || exponent < 6)
                put("LNReal");
            else
                put("LNReal ZINT " + integerText(a + 5) + ".ZINT " + integerText(exponentAt));
            return;
        }
        if (prolog == "DOARRY" && m_.word(a + 15) == 1) {
            array(a, at);
            return;
        }
        if (prolog == "DOACPTR") {
            at += 15;
            put("Ext pointer " + digits(a + 5, 5) + " " + digits(a + 10, 5));
            return;
        }
        if (prolog == "DOTAG") {
            const uint32_t n = m_.word(a + 5) & 0xFF;
            at += 7 + 2 * n;
            put(tagHead(chars(m_, a + 7, n)) + " ");
            item(at, depth + 1);
            return;
        }
        if (prolog == "DOROMP") {
            at += 11;
            put("ROMPTR " + std::to_string(nibbleValue(a + 5, 3)) + " " + std::to_string(nibbleValue(a + 8, 3)));
            return;
        }
        if (prolog == "DOFLASHP") {
            at += 12;
            const uint32_t value = nibbleValue(a + 5, 7);
            const FlashNames names(m_);
            const auto it = names.byValue.find(value);
            put(it != names.byValue.end() ? "FLASHPTR " + it->second
                                          : "FLASHPTR " + std::to_string(value & 0xFFF) + " " + std::to_string(value >> 12));
            return;
        }
        if (prolog == "DOIDNT" || prolog == "DOLAM") {
            const uint32_t n = m_.word(a + 5) & 0xFF;
            at += 7 + 2 * n;
            put(nameText(prolog == "DOIDNT" ? "IDNT" : "LAM", chars(m_, a + 7, n)));
            return;
        }
        // Composites: their objects up to SEMI, between the words the parser reads.
        static const std::map<std::string, std::pair<const char*, const char*>> composites = {
            {"DOCOL", {"::", ";"}},     {"DOLIST", {"{", "}"}}, {"DOSYMB", {"SYMBOL", ";"}},
            {"DOEXT", {"UNIT", ";"}}, {"DOMATRIX", {"MATRIX", ";"}},
        };
        if (const auto composite = composites.find(prolog); composite != composites.end()) {
            put(std::string(composite->second.first) + " ");
            at += 5;
            const uint32_t semi = w_.address("SEMI");
            while (m_.word(at) != semi) {
                item(at, depth + 1);
                put(" ");
            }
            at += 5;
            put(std::string(" ") + composite->second.second);
            return;
        }
        // Any other object: its type, and its length field steps over it.
        at += 5 + m_.word(a + 5);
        put(prolog);
    }

private:
    void put(const std::string& piece)
    {
        out_ += piece;
        if (out_.size() > MaxPrint)
            throw Cut{};
    }
    // Characters the text may still take before it passes MaxPrint and is cut.
    uint32_t room() const { return uint32_t(MaxPrint + 1 - std::min(out_.size(), MaxPrint)); }

    // One dimension of literals: each element is its type's body. An array
    // of another type prints as its type.
    void array(uint32_t a, uint32_t& at)
    {
        const uint32_t type = m_.word(a + 10), count = m_.word(a + 20);
        const std::string typeName = w_.name(type);
        at += 5 + m_.word(a + 5);
        const size_t start = out_.size();
        if (count <= uint32_t(MaxElements)) {
            put("ARRY [ ");
            uint32_t e = a + 25;
            uint32_t i = 0;
            for (; i < count; ++i) {
                const std::optional<std::string> element = literal(typeName, e, e);
                if (!element)
                    break;
                if (++count_ > MaxElements + 1)
                    throw std::runtime_error("too large");
                put(*element + " ");
            }
            if (i == count) {
                put("]");
                return;
            }
        }
        out_.resize(start);
        put("DOARRY");
    }

    // The text of a literal of type `prolog` whose body starts at `body`, or
    // nothing for another type; `next` := the address after the body.
    std::optional<std::string> literal(const std::string& prolog, uint32_t body, uint32_t& next) const
    {
        if (prolog == "DOBINT") {
            next = body + 5;
            return "# " + hex(m_.word(body), 5);
        }
        if (prolog == "DOREAL") {
            next = body + 16;
            return "% " + realText(body);
        }
        if (prolog == "DOEREL") {
            next = body + 21;
            return "%% " + digits(body, 5) + " " + digits(body + 5, 16);
        }
        if (prolog == "DOCMP") {
            next = body + 32;
            return "Cmp " + digits(body, 16) + digits(body + 16, 16);
        }
        if (prolog == "DOECMP") {
            next = body + 42;
            return "ECmp " + digits(body, 5) + " " + digits(body + 5, 16) + digits(body + 21, 5) + " "
                + digits(body + 26, 16);
        }
        if (prolog == "DOCHAR") {
            next = body + 2;
            return "CHR " + hex(m_.word(body) & 0xFF, 2);
        }
        if (prolog == "DOINT") {
            next = body + m_.word(body);
            return "ZINT " + integerText(body);
        }
        if (prolog == "DOHXS") {
            const uint32_t length = m_.word(body);
            next = body + length;
            const uint32_t n = length >= 5 ? length - 5 : 0;
            return "HXS " + hex(n, 5) + (n ? " " + digits(body + 5, n) : "");
        }
        if (prolog == "DOCSTR") {
            const uint32_t length = m_.word(body);
            next = body + length;
            const uint32_t count = length >= 5 ? (length - 5) / 2 : 0;
            return quotedText(chars(m_, body + 5, std::min(count, room())));
        }
        return std::nullopt;
    }
    // A tag's head as the parser reads it back: TAG and the name when it is
    // one word; a name with blanks (or none) between double quotes; one that
    // starts with a quote (only ":name:" makes it) in that form; any other
    // (a control character, a quote with blanks) as escaped text after TAG$.
    static std::string tagHead(const std::string& name)
    {
        if (holdsControl(name))
            return "TAG$ " + escapedText(name);
        const bool blanks = name.empty()
            || std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
        if (blanks)
            return name.find('"') == std::string::npos ? "TAG \"" + name + "\"" : "TAG$ " + escapedText(name);
        if (name[0] == '"')
            return name.find(':') == std::string::npos ? ":" + name + ":" : "TAG$ " + escapedText(name);
        return readsBackAsOneWord(name) ? "TAG " + name : "TAG$ " + escapedText(name);
    }
    uint32_t nibbleValue(uint32_t at, int count) const
    {
        uint32_t v = 0;
        for (int k = count - 1; k >= 0; --k)
            v = v * 16 + m_.nibble(at + uint32_t(k));
        return v;
    }
    // An integer body (length, digits from the lowest, sign) as text.
    std::string integerText(uint32_t body) const
    {
        const uint32_t length = m_.word(body);
        if (length < 7)
            return "0";
        const uint32_t n = length - 6;
        return (m_.nibble(body + 5 + n) == 9 ? "-" : "") + digits(body + 5, n);
    }
    // `count` nibbles from `at` as hex digits, the last nibble first; no
    // more of them than the text has room for.
    std::string digits(uint32_t at, uint32_t count) const
    {
        static const char* d = "0123456789ABCDEF";
        const uint32_t shown = std::min(count, room());
        std::string s;
        s.reserve(shown);
        for (uint32_t k = count; k-- > count - shown;)
            s += d[m_.nibble(at + k) & 15];
        return s;
    }
    // A real's body as decimal text the parser reads back.
    std::string realText(uint32_t body) const
    {
        std::string digits;
        for (int k = 14; k >= 3; --k)
            digits += char('0' + std::min<int>(m_.nibble(body + uint32_t(k)), 9));
        const int bcd = m_.nibble(body) + 10 * m_.nibble(body + 1) + 100 * m_.nibble(body + 2);
        const int e = bcd >= 500 ? bcd - 1000 : bcd;
        const std::string sign = m_.nibble(body + 15) == 9 ? "-" : "";
        while (digits.size() > 1 && digits.back() == '0')
            digits.pop_back();
        if (digits == "0")
            return "0";
        if (e >= 0 && e < 12) {
            std::string whole = digits.substr(0, std::min<size_t>(digits.size(), size_t(e) + 1));
            whole.resize(size_t(e) + 1, '0');
            const std::string fraction = digits.size() > size_t(e) + 1 ? digits.substr(size_t(e) + 1) : "";
            return sign + whole + (fraction.empty() ? "" : "." + fraction);
        }
        if (e < 0 && e > -5)
            return sign + "0." + std::string(size_t(-e - 1), '0') + digits;
        return sign + digits.substr(0, 1) + "." + digits.substr(1) + "E" + std::to_string(e);
    }

    const FirmwareMemory& m_;
    const WordTable& w_;
    int count_ = 0;
    std::string out_;
};

void putValue(std::vector<uint8_t>& out, uint32_t v, int nibbles)
{
    for (int i = 0; i < nibbles; ++i, v >>= 4)
        out.push_back(uint8_t(v & 15));
}

void putChars(std::vector<uint8_t>& out, const std::string& s)
{
    for (unsigned char c : s) {
        out.push_back(c & 15);
        out.push_back(c >> 4);
    }
}

// --- the display ---------------------------------------------------------------

// A 3 x 5 font: five rows of three pixels (bit 2 the leftmost) per character.
const std::map<char, std::array<uint8_t, 5>>& font()
{
    static const std::map<char, std::array<uint8_t, 5>> glyphs = {
        {' ', {0, 0, 0, 0, 0}}, {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}},
        {'3', {7, 1, 3, 1, 7}}, {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}},
        {'7', {7, 1, 1, 2, 2}}, {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'A', {2, 5, 7, 5, 5}},
        {'B', {6, 5, 6, 5, 6}}, {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}},
        {'F', {7, 4, 6, 4, 4}}, {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}}, {'I', {7, 2, 2, 2, 7}},
        {'J', {1, 1, 1, 5, 2}}, {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}}, {'M', {5, 7, 7, 5, 5}},
        {'N', {6, 5, 5, 5, 5}}, {'O', {2, 5, 5, 5, 2}}, {'P', {6, 5, 6, 4, 4}}, {'Q', {2, 5, 5, 6, 3}},
        {'R', {6, 5, 6, 5, 5}}, {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}}, {'U', {5, 5, 5, 5, 7}},
        {'V', {5, 5, 5, 5, 2}}, {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}}, {'Y', {5, 5, 2, 2, 2}},
        {'Z', {7, 1, 2, 4, 7}}, {'#', {5, 7, 5, 7, 5}}, {':', {0, 2, 0, 2, 0}}, {';', {0, 2, 0, 2, 4}},
        {'"', {5, 5, 0, 0, 0}}, {'{', {3, 2, 6, 2, 3}}, {'}', {6, 2, 3, 2, 6}}, {'.', {0, 0, 0, 0, 2}},
        {'-', {0, 0, 7, 0, 0}}, {'+', {0, 2, 7, 2, 0}}, {'*', {5, 2, 7, 2, 5}}, {'=', {0, 7, 0, 7, 0}},
        {'<', {1, 2, 4, 2, 1}}, {'>', {4, 2, 1, 2, 4}}, {'\'', {2, 2, 0, 0, 0}}, {'?', {7, 1, 2, 0, 2}},
        {'_', {0, 0, 0, 0, 7}}, {',', {0, 0, 0, 2, 4}}, {'(', {1, 2, 2, 2, 1}}, {')', {4, 2, 2, 2, 4}},
        {'/', {1, 1, 2, 4, 4}}, {'%', {5, 1, 2, 4, 5}}, {'!', {2, 2, 2, 0, 2}}, {'[', {3, 2, 2, 2, 3}},
        {']', {6, 2, 2, 2, 6}},
    };
    return glyphs;
}

constexpr int CharWidth = 4, LineHeight = 6;
constexpr int Columns = corvid::DisplayWidth / CharWidth;
constexpr int Lines = corvid::DisplayHeight / LineHeight;

void drawText(corvid::Bus& bus, int line, const std::string& text)
{
    const auto& glyphs = font();
    for (int col = 0; col < Columns && col < int(text.size()); ++col) {
        char c = text[size_t(col)];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        const auto g = glyphs.find(c);
        const std::array<uint8_t, 5> rows = g == glyphs.end() ? std::array<uint8_t, 5>{7, 5, 5, 5, 7} : g->second;
        for (int r = 0; r < 5; ++r) {
            const int y = line * LineHeight + r;
            // A character cell is one nibble wide: pixels x..x+3 are bits 0..3.
            const uint32_t address = corvid::DisplayBase + uint32_t(y * corvid::DisplayRowNibbles + col);
            uint8_t bits = 0;
            for (int px = 0; px < 3; ++px)
                if (rows[size_t(r)] & (4 >> px))
                    bits |= uint8_t(1 << px);
            bus.write(address, bits);
        }
    }
}

class CpuMemory : public FirmwareMemory {
public:
    explicit CpuMemory(const corvid::Bus& bus) : bus_(bus) {}
    uint8_t nibble(uint32_t address) const override { return bus_.read(address & 0xFFFFF); }

private:
    const corvid::Bus& bus_;
};

void setA(uint64_t& reg, uint32_t v) { reg = (reg & ~uint64_t(0xFFFFF)) | (v & 0xFFFFF); }

} // namespace

void setPixel(corvid::Bus& bus, int x, int y, bool on)
{
    if (x < 0 || y < 0 || x >= corvid::DisplayWidth || y >= corvid::DisplayHeight)
        return;
    const uint32_t address = corvid::DisplayBase + uint32_t(y * corvid::DisplayRowNibbles + x / 4);
    const uint8_t bit = uint8_t(1 << (x % 4));
    const uint8_t n = bus.read(address);
    bus.write(address, on ? uint8_t(n | bit) : uint8_t(n & ~bit));
}

void drawTextAt(corvid::Bus& bus, int x, int y, const std::string& text, bool on)
{
    const auto& glyphs = font();
    for (size_t i = 0; i < text.size() && i < size_t(Columns); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        const auto g = glyphs.find(c);
        const std::array<uint8_t, 5> rows = g == glyphs.end() ? std::array<uint8_t, 5>{7, 5, 5, 5, 7} : g->second;
        for (int r = 0; r < 5; ++r)
            for (int px = 0; px < 3; ++px)
                if (rows[size_t(r)] & (4 >> px))
                    setPixel(bus, x + int(i) * CharWidth + px, y + r, on);
    }
}

std::string objectText(const FirmwareMemory& memory, uint32_t address)
{
    const WordTable words(memory);
    // A named ROM object (TRUE, a primitive) prints as its name, as the
    // debugger's stack panel does; system binaries print their value.
    const std::string name = words.name(address);
    if (!name.empty() && words.name(memory.word(address)) != "DOBINT")
        return name;
    Printer printer(memory, words);
    try {
        printer.item(address, 0);
        return printer.text();
    } catch (const Printer::Cut&) {
        return printer.text().substr(0, MaxPrint) + CutMark;
    } catch (const std::exception&) {
        return "Error: object too large";
    }
}

std::vector<uint8_t> stringObject(const FirmwareMemory& memory, const std::string& text)
{
    const WordTable words(memory);
    std::vector<uint8_t> out;
    putValue(out, words.address("DOCSTR"), 5);
    putValue(out, uint32_t(5 + 2 * text.size()), 5);
    putChars(out, text);
    return out;
}

namespace {

void putDigits(std::vector<uint8_t>& out, const std::string& digits)
{
    for (char c : digits)
        out.push_back(uint8_t(c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10));
}

// Hex text padded on the left to `digits`.
std::string fit(const std::string& text, size_t digits)
{
    return text.size() >= digits ? text.substr(text.size() - digits) : std::string(digits - text.size(), '0') + text;
}

bool isHexOf(const std::string& text, size_t most) { return kal::isHexText(text) && text.size() <= most; }

constexpr const char* escapedTextHint = " (write $\"text\" with \\\" for a quote, \\\\ for a backslash, \\xHH for "
                                        "any character)";

// One line of KAL, read the way our compiler reads its literals.
class LineParser {
public:
    LineParser(const FirmwareMemory& m, const WordTable& w, const std::string& line, std::vector<uint8_t>& out)
        : m_(m), w_(w), line_(line), out_(out)
    {
        Words words = tokens(line);
        words_ = std::move(words.text);
        starts_ = std::move(words.start);
    }

    bool run(std::string& error)
    {
        while (i_ < words_.size())
            if (!object(0)) {
                error = "Error: " + error_;
                return false;
            }
        return true;
    }

private:
    bool fail(const std::string& text)
    {
        error_ = text;
        return false;
    }
    std::optional<std::string> operand()
    {
        if (i_ >= words_.size())
            return std::nullopt;
        return words_[i_++];
    }
    void prolog(const char* name) { putValue(out_, w_.address(name), 5); }

    // The escaped text that starts at word k: its characters. The words of
    // the line after it are read anew, since the blanks and quotes inside it
    // split the line into other words.
    std::optional<std::string> escapedTextAt(size_t k)
    {
        if (k >= words_.size())
            return std::nullopt;
        const auto read = readEscapedText(line_, starts_[k]);
        if (!read)
            return std::nullopt;
        words_.resize(k);
        starts_.resize(k);
        const Words rest = tokens(line_.substr(read->second));
        for (size_t j = 0; j < rest.text.size(); ++j) {
            words_.push_back(rest.text[j]);
            starts_.push_back(read->second + rest.start[j]);
        }
        i_ = k;
        return read->first;
    }

    bool composite(const char* prologName, const std::string& open, int depth)
    {
        if (depth >= MaxDepth)
            return fail("too deeply nested");
        prolog(prologName);
        const bool list = open == "{";
        for (;;) {
            if (i_ >= words_.size())
                return fail(std::string("missing ") + (list ? "}" : ";"));
            const std::string& t = words_[i_];
            // SEMI is the end every composite has in memory, so the word
            // closes whichever composite it stands in.
            if (t == "}" || t == ";" || t == "[;]" || t == "SEMI") {
                if (t != "SEMI" && list != (t == "}"))
                    return fail("unexpected " + t);
                ++i_;
                prolog("SEMI");
                return true;
            }
            if (!object(depth + 1))
                return false;
        }
    }

    bool object(int depth)
    {
        const std::string t = words_[i_++];
        if (t == "::")
            return composite("DOCOL", t, depth);
        if (t == "{")
            return composite("DOLIST", t, depth);
        if (t == "SYMBOL" || t == "DOSYMB")
            return composite("DOSYMB", t, depth);
        if (t == "UNIT")
            return composite("DOEXT", t, depth);
        if (t == "MATRIX" || t == "DOMATRIX")
            return composite("DOMATRIX", t, depth);
        if (t == ";" || t == "}" || t == "[;]" || t == "SEMI")
            return fail("unexpected " + t);
        if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
            return string(t.substr(1, t.size() - 2));
        if (t.compare(0, 2, "$\"") == 0) {
            const auto text = escapedTextAt(i_ - 1);
            if (!text)
                return fail("bad escaped text " + t + escapedTextHint);
            return string(*text);
        }
        if (t == "#") {
            const auto v = operand();
            if (!v || !isHexOf(*v, 5))
                return fail("bad number after #");
            prolog("DOBINT");
            putValue(out_, uint32_t(std::stoul(*v, nullptr, 16)), 5);
            return true;
        }
        if (t == "IDNT" || t == "LAM" || t == "IDNT$" || t == "LAM$") {
            const bool escaped = t.back() == '$';
            const auto name = escaped ? escapedTextAt(i_) : operand();
            if (!name)
                return fail("bad name after " + t);
            prolog(t.compare(0, 4, "IDNT") == 0 ? "DOIDNT" : "DOLAM");
            return countedName(*name);
        }
        if (t == "%") {
            const auto v = operand();
            const auto body = v ? kal::realNibbles(*v) : std::nullopt;
            if (!body)
                return fail("bad real number");
            prolog("DOREAL");
            putDigits(out_, *body);
            return true;
        }
        if (t == "%%") {
            const auto e = operand(), mantissa = operand();
            if (!e || !mantissa || !isHexOf(*e, 5) || !isHexOf(*mantissa, 16))
                return fail("bad extended real");
            prolog("DOEREL");
            putDigits(out_, kal::reversedDigits(fit(*e, 5)) + kal::reversedDigits(fit(*mantissa, 16)));
            return true;
        }
        if (t == "Cmp") {
            const auto v = operand();
            if (!v || !isHexOf(*v, 32))
                return fail("bad complex number");
            const std::string d = fit(*v, 32);
            prolog("DOCMP");
            putDigits(out_, kal::reversedDigits(d.substr(0, 16)) + kal::reversedDigits(d.substr(16)));
            return true;
        }
        if (t == "CHR") {
            const auto c = operand();
            if (!c || (c->size() != 1 && !(c->size() == 2 && kal::isHexText(*c))))
                return fail("bad character");
            prolog("DOCHAR");
            putDigits(out_, c->size() == 1 ? kal::characterNibbles(*c) : kal::reversedDigits(*c));
            return true;
        }
        if (t == "ZINT") {
            const auto v = operand();
            prolog("DOINT");
            return integerBody(v ? *v : std::string());
        }
        if (t == "HXS") {
            const auto length = operand();
            if (!length || !isHexOf(*length, 5))
                return fail("bad HXS length");
            const size_t n = std::stoul(*length, nullptr, 16);
            if (n > 4000)
                return fail("HXS too long");
            std::string digits;
            if (n > 0) {
                const auto d = operand();
                if (!d || !isHexOf(*d, n))
                    return fail("bad HXS digits");
                digits = fit(*d, n);
            }
            prolog("DOHXS");
            putValue(out_, uint32_t(5 + n), 5);
            putDigits(out_, kal::reversedDigits(digits));
            return true;
        }
        if (t == "TAG") {
            auto name = operand();
            // A name between double quotes may be empty or hold blanks.
            if (name && name->size() >= 2 && name->front() == '"' && name->back() == '"')
                name = name->substr(1, name->size() - 2);
            if (!name || i_ >= words_.size())
                return fail("TAG needs a name and an object");
            return tag(*name, depth);
        }
        if (t == "TAG$") {
            const auto name = escapedTextAt(i_);
            if (!name || i_ >= words_.size())
                return fail("TAG$ needs a name as escaped text and an object");
            return tag(*name, depth);
        }
        if (t.size() > 2 && t[0] == ':' && t.find(':', 1) != std::string::npos) {
            const size_t close = t.find(':', 1);
            const std::string rest = t.substr(close + 1);
            if (!rest.empty()) {
                words_.insert(words_.begin() + std::ptrdiff_t(i_), rest);
                starts_.insert(starts_.begin() + std::ptrdiff_t(i_), starts_[i_ - 1] + close + 1);
            }
            if (i_ >= words_.size())
                return fail("a tag without an object");
            return tag(t.substr(1, close - 1), depth);
        }
        if (t == "ROMPTR") {
            const auto a = operand(), b = operand();
            if (!a || !b || !kal::isDecimalText(*a) || !kal::isDecimalText(*b) || a->size() > 4 || b->size() > 4
                || std::stoul(*a) > 0xFFF || std::stoul(*b) > 0xFFF)
                return fail("ROMPTR takes a library and a command number");
            prolog("DOROMP");
            putValue(out_, uint32_t(std::stoul(*a)), 3);
            putValue(out_, uint32_t(std::stoul(*b)), 3);
            return true;
        }
        if (t == "FLASHPTR") {
            const auto a = operand();
            if (!a)
                return fail("FLASHPTR without a bank");
            uint32_t value = 0;
            if (kal::isDecimalText(*a)) {
                const auto b = operand();
                if (!b || !kal::isDecimalText(*b) || a->size() > 4 || b->size() > 5 || std::stoul(*a) > 0xFFF
                    || std::stoul(*b) > 0xFFFF)
                    return fail("FLASHPTR takes a bank and a command number");
                value = uint32_t(std::stoul(*a) + (std::stoul(*b) << 12));
            } else {
                const std::string name = (*a)[0] == '^' ? a->substr(1) : *a;
                if (name.size() > MaxName)
                    return fail(nameTooLong());
                const FlashNames names(m_);
                const auto it = names.byName.find(name);
                if (it == names.byName.end())
                    return fail("unknown flash entry " + name);
                value = it->second;
            }
            prolog("DOFLASHP");
            putValue(out_, value & 0xFFF, 3);
            putValue(out_, value >> 12, 4);
            return true;
        }
        if (t == "PTR") {
            const auto a = operand();
            if (!a || !isHexOf(*a, 5))
                return fail("PTR takes five hex digits");
            return pointer(uint32_t(std::stoul(*a, nullptr, 16)), "PTR " + *a);
        }
        if (t == "ECmp") {
            const auto a = operand(), b = operand(), c = operand();
            if (!a || !b || !c || !isHexOf(*a, 5) || !isHexOf(*b, 21) || !isHexOf(*c, 16))
                return fail("bad extended complex number");
            const std::string mid = fit(*b, 21);
            prolog("DOECMP");
            putDigits(out_, kal::reversedDigits(fit(*a, 5)) + kal::reversedDigits(mid.substr(0, 16))
                                + kal::reversedDigits(mid.substr(16)) + kal::reversedDigits(fit(*c, 16)));
            return true;
        }
        if (t == "LNReal") {
            // LNReal ZINT m.ZINT e: two integer bodies, the mantissa and the exponent.
            const auto z = operand(), joined = operand(), exponent = operand();
            const size_t dot = joined ? joined->find(".ZINT") : std::string::npos;
            if (!z || *z != "ZINT" || dot == std::string::npos || dot + 5 != joined->size() || !exponent)
                return fail("bad long real");
            prolog("DOLNGREAL");
            return integerBody(joined->substr(0, dot)) && integerBody(*exponent);
        }
        if (t == "ARRY")
            return array();
        if (t == "Ext" && i_ < words_.size() && words_[i_] == "pointer") {
            ++i_;
            const auto a = operand(), b = operand();
            if (!a || !b || !isHexOf(*a, 5) || !isHexOf(*b, 5))
                return fail("Ext pointer takes two addresses");
            prolog("DOACPTR");
            putDigits(out_, kal::reversedDigits(fit(*a, 5)) + kal::reversedDigits(fit(*b, 5)));
            return true;
        }
        if (kal::isDecimalText(t) && t.size() <= 7 && std::stoul(t) <= 0xFFFFF) {
            prolog("DOBINT");
            putValue(out_, uint32_t(std::stoul(t)), 5);
            return true;
        }
        if (const uint32_t a = w_.address(t); a != 0 && t.rfind("DO", 0) != 0)
            return pointer(a, t);
        return fail("unknown word " + t);
    }

    bool string(const std::string& text)
    {
        prolog("DOCSTR");
        putValue(out_, uint32_t(5 + 2 * text.size()), 5);
        putChars(out_, text);
        return true;
    }

    // A pointer word. One into the prolog area would be read as an object's
    // prolog, and SEMI as the end of the composite around it.
    bool pointer(uint32_t address, const std::string& word)
    {
        if (address >= PrologAreaStart && address < PrologAreaEnd)
            return fail(word + " points into the prolog area: write the object itself");
        if (address == w_.address("SEMI"))
            return fail(word + " is the end of a composite: write ; or }");
        putValue(out_, address, 5);
        return true;
    }

    // ZINT body: length, digits from the lowest, sign nibble.
    bool integerBody(std::string digits)
    {
        const bool negative = !digits.empty() && digits[0] == '-';
        if (negative)
            digits.erase(0, 1);
        if (!isHexOf(digits, 4000))
            return fail("bad integer");
        putValue(out_, uint32_t(5 + digits.size() + 1), 5);
        putDigits(out_, kal::reversedDigits(digits) + (negative ? "9" : "0"));
        return true;
    }

    // ARRY [ literals of one type ]: the prolog of its elements once, then their bodies.
    bool array()
    {
        if (i_ >= words_.size() || words_[i_] != "[")
            return fail("ARRY without [");
        ++i_;
        std::vector<uint8_t> saved;
        saved.swap(out_);
        uint32_t type = 0, count = 0;
        std::vector<uint8_t> bodies;
        bool ok = true;
        while (ok) {
            if (i_ >= words_.size()) {
                ok = fail("ARRY without ]");
                break;
            }
            if (words_[i_] == "]") {
                ++i_;
                break;
            }
            out_.clear();
            const std::string& t = words_[i_];
            const bool literal = t == "#" || t == "%" || t == "%%" || t == "CHR" || t == "ZINT" || t == "HXS"
                || t == "Cmp" || (t.size() >= 2 && t.front() == '"') || t.compare(0, 2, "$\"") == 0
                || kal::isDecimalText(t);
            if (!literal) {
                ok = fail("an array holds literals only: " + t);
                break;
            }
            if (!object(MaxDepth - 1))
                return false;
            uint32_t prologWord = 0;
            for (int k = 4; k >= 0; --k)
                prologWord = prologWord * 16 + out_[size_t(k)];
            if (count > 0 && prologWord != type) {
                ok = fail("array elements of different types");
                break;
            }
            type = prologWord;
            bodies.insert(bodies.end(), out_.begin() + 5, out_.end());
            ++count;
        }
        out_.swap(saved);
        if (!ok)
            return false;
        prolog("DOARRY");
        putValue(out_, uint32_t(20 + bodies.size()), 5);
        putValue(out_, count ? type : w_.address("DOCSTR"), 5);
        putValue(out_, 1, 5);
        putValue(out_, count, 5);
        out_.insert(out_.end(), bodies.begin(), bodies.end());
        return true;
    }

    // The one refusal of every name form (IDNT, LAM, TAG, :name:, FLASHPTR name).
    static std::string nameTooLong()
    {
        return "bad name: a name holds at most " + std::to_string(MaxName) + " characters";
    }

    bool tag(const std::string& name, int depth)
    {
        if (depth >= MaxDepth)
            return fail("too deeply nested");
        prolog("DOTAG");
        return countedName(name) && object(depth + 1);
    }

    // A name after its 2-nibble count. A longer one is refused: its count
    // would keep only the low 8 bits while every character was written.
    bool countedName(const std::string& name)
    {
        if (name.size() > MaxName)
            return fail(nameTooLong());
        putValue(out_, uint32_t(name.size()), 2);
        putChars(out_, name);
        return true;
    }

    const FirmwareMemory& m_;
    const WordTable& w_;
    const std::string& line_;
    std::vector<std::string> words_;
    std::vector<size_t> starts_; // where each word starts in the line
    std::vector<uint8_t>& out_;
    size_t i_ = 0;
    std::string error_;
};

} // namespace

bool parseLine(const FirmwareMemory& memory, const std::string& line, std::vector<uint8_t>& out,
               std::string& error)
{
    const WordTable w(memory);
    out.clear();
    if (endsWithCutMark(line)) {
        error = "Error: the text was cut after " + std::to_string(MaxPrint) + " characters (" + CutWord
            + "): it is not the whole object";
        return false;
    }
    putValue(out, w.address("DOCOL"), 5);
    LineParser parser(memory, w, line, out);
    if (!parser.run(error))
        return false;
    putValue(out, w.address("SEMI"), 5);
    return true;
}

uint32_t wordAddress(const FirmwareMemory& memory, const std::string& name)
{
    return WordTable(memory).address(name);
}

void installFirmwareServices(corvid::ServiceTable& table)
{
    installLibraryServices(table);
    auto buffer = std::make_shared<std::vector<uint8_t>>();
    installFormServices(table, buffer);
    table.set(ObjectToText, [buffer](corvid::Cpu& cpu) {
        const CpuMemory memory(cpu.bus);
        const uint32_t object = uint32_t(cpu.state.a & 0xFFFFF);
        const WordTable words(memory);
        // A string stays itself; any other object becomes its text.
        std::string text = words.name(memory.word(object)) == "DOCSTR" ? stringChars(memory, object)
                                                                         : objectText(memory, object);
        *buffer = stringObject(memory, text);
        setA(cpu.state.c, uint32_t(buffer->size()));
        return corvid::ServiceResult::Continue;
    });
    table.set(TextToObject, [buffer](corvid::Cpu& cpu) {
        const CpuMemory memory(cpu.bus);
        const uint32_t object = uint32_t(cpu.state.a & 0xFFFFF);
        const uint32_t length = memory.word(object + 5);
        const uint32_t count = length >= 5 ? (length - 5) / 2 : 0;
        std::string error;
        // A longer line is refused whole: a part of it could read as another object.
        if (count > MaxLine)
            *buffer = stringObject(memory, "Error: the line is over " + std::to_string(MaxLine) + " characters");
        else if (!parseLine(memory, chars(memory, object + 10, count), *buffer, error))
            *buffer = stringObject(memory, error);
        setA(cpu.state.c, uint32_t(buffer->size()));
        return corvid::ServiceResult::Continue;
    });
    table.set(FetchResult, [buffer](corvid::Cpu& cpu) {
        uint32_t at = uint32_t(cpu.state.a & 0xFFFFF);
        for (uint8_t n : *buffer)
            cpu.bus.write(at++, n);
        buffer->clear();
        return corvid::ServiceResult::Continue;
    });
    table.set(DrawStack, [](corvid::Cpu& cpu) {
        const CpuMemory memory(cpu.bus);
        for (uint32_t i = 0; i < corvid::DisplayNibbles; ++i)
            cpu.bus.write(corvid::DisplayBase + i, 0);
        std::vector<uint32_t> levels;
        for (uint32_t cell = cpu.state.d1; memory.word(cell) != 0 && levels.size() < size_t(Lines); cell += 5)
            levels.push_back(memory.word(cell));
        for (size_t k = 0; k < levels.size(); ++k)
            drawText(cpu.bus, Lines - 1 - int(k), std::to_string(k + 1) + ": " + objectText(memory, levels[k]));
        return corvid::ServiceResult::Continue;
    });
}

} // namespace firmware
