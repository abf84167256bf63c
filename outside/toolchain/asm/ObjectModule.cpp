/*
 * Turns a module into line-based text and back, and stores values into nibble code. The writer
 * emits records in an order that the reader depends on: SIZE precedes CODE, FIX and PART, whose
 * extents are checked against the declared size. The reader throws at the first bad record, so a
 * caller does not receive a half-read module. Numbers are upper-case hex with an optional minus
 * sign, apart from field widths and base factors, which are decimal.
 */
#include "ObjectModule.h"

#include <sstream>
#include <stdexcept>

namespace toolchain {

namespace {

const char* const Magic = "CORVID-OBJ 1";

std::string hex(uint64_t v)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    // Runs at least once, so that zero is written as 0 and not as an empty field.
    do {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v);
    return s;
}

std::string signedHex(int64_t v)
{
    std::string s = hex(v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v));
    if (v < 0)
        s.insert(s.begin(), '-');
    return s;
}

int64_t parseHex(const std::string& s, int lineNo)
{
    if (s.empty())
        throw std::runtime_error("bad number in object line " + std::to_string(lineNo));
    size_t i = 0;
    bool negative = false;
    if (s[0] == '-') {
        negative = true;
        i = 1;
    }
    // A lone minus sign is refused. At most 15 digits are taken, which is 60 bits, so neither the
    // sum below nor its negation can overflow.
    if (i >= s.size() || s.size() - i > 15)
        throw std::runtime_error("bad number in object line " + std::to_string(lineNo));
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            throw std::runtime_error("bad number in object line " + std::to_string(lineNo));
        v = v * 16 + d;
    }
    return negative ? -v : v;
}

// The external name comes last because it may be absent; the reader takes a missing third word as
// no external. Factor 1, constant 31 and FOO give "1 1F FOO".
std::string valueFields(const LinkValue& v)
{
    return std::to_string(v.baseFactor) + " " + signedHex(v.constant) + (v.external.empty() ? "" : " " + v.external);
}

} // namespace

std::string writeObjectText(const ObjModule& m)
{
    std::string out;
    auto line = [&out](const std::string& s) { out += s + "\r\n"; };
    line(Magic);
    line("MODULE " + m.name);
    line(m.absolute ? "ABS " + hex(m.origin) : "REL");
    line("SIZE " + hex(m.code.size()));
    static const char digits[] = "0123456789ABCDEF";
    // 150 nibbles give CODE lines of 64, 64 and 22; an empty module gives none.
    for (size_t i = 0; i < m.code.size(); i += 64) {
        std::string s = "CODE ";
        for (size_t j = i; j < m.code.size() && j < i + 64; ++j)
            s += digits[m.code[j] & 15];
        line(s);
    }
    for (const ObjEntry& e : m.entries)
        line("ENTRY " + e.name + " " + valueFields(e.value));
    for (const ObjFixup& f : m.fixups)
        line("FIX " + hex(f.offset) + " " + std::to_string(f.width) + " " + static_cast<char>(f.kind) + " "
             + valueFields(f.value));
    for (const ObjPart& p : m.parts)
        line("PART " + hex(p.start) + " " + hex(p.size) + " " + p.file);
    line("END");
    return out;
}

ObjModule readObjectText(const std::string& text)
{
    ObjModule m;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    bool sawMagic = false, sawEnd = false;
    size_t declaredSize = 0;
    auto fail = [&lineNo](const std::string& what) {
        throw std::runtime_error(what + " in object line " + std::to_string(lineNo));
    };
    // Goes on in the stream from which the caller has already read the leading fields. The factor
    // is compared as text first, so stoi sees nothing but -1, 0 or 1.
    auto readValue = [&](std::istringstream& ls, LinkValue& v) {
        std::string k, c, ext;
        if (!(ls >> k >> c))
            fail("missing value");
        if (k != "-1" && k != "0" && k != "1")
            fail("bad base factor");
        v.baseFactor = std::stoi(k);
        v.constant = parseHex(c, lineNo);
        if (ls >> ext)
            v.external = ext;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        if (!sawMagic) {
            if (raw != Magic)
                throw std::runtime_error("not a Corvid object file");
            sawMagic = true;
            continue;
        }
        // Lines after END are ignored.
        if (sawEnd)
            break;
        std::istringstream ls(raw);
        std::string key;
        ls >> key;
        if (key.empty())
            continue;
        if (key == "MODULE") {
            ls >> m.name;
        } else if (key == "ABS") {
            std::string a;
            ls >> a;
            m.absolute = true;
            m.origin = static_cast<uint32_t>(parseHex(a, lineNo)) & 0xFFFFF;
        } else if (key == "REL") {
            m.absolute = false;
        } else if (key == "SIZE") {
            std::string a;
            ls >> a;
            const int64_t n = parseHex(a, lineNo);
            // The limit of 0x100000 nibbles is the span of a 20-bit address, the same range to
            // which an ABS origin is masked.
            if (n < 0 || n > 0x100000)
                fail("bad size");
            declaredSize = static_cast<size_t>(n);
            m.code.reserve(declaredSize);
        } else if (key == "CODE") {
            std::string digits;
            ls >> digits;
            for (char c : digits) {
                if (c >= '0' && c <= '9')
                    m.code.push_back(static_cast<uint8_t>(c - '0'));
                else if (c >= 'A' && c <= 'F')
                    m.code.push_back(static_cast<uint8_t>(c - 'A' + 10));
                else
                    fail("bad code digit");
            }
            // Until a SIZE record is read the limit is 0, so code digits ahead of it are refused.
            if (m.code.size() > declaredSize)
                fail("more code than declared");
        } else if (key == "ENTRY") {
            ObjEntry e;
            if (!(ls >> e.name))
                fail("missing entry name");
            readValue(ls, e.value);
            m.entries.push_back(std::move(e));
        } else if (key == "FIX") {
            ObjFixup f;
            std::string off, kind;
            int width = 0;
            if (!(ls >> off >> width >> kind))
                fail("bad fixup");
            const int64_t o = parseHex(off, lineNo);
            // The whole field must lie within the declared code: with 16 nibbles, a width of 5
            // allows offsets up to 11. parseHex keeps the offset below 2^60, so the unsigned sum
            // cannot wrap.
            if (width < 1 || width > 16 || (kind != "M" && kind != "S") || o < 0
                || static_cast<uint64_t>(o) + static_cast<uint64_t>(width) > declaredSize)
                fail("bad fixup");
            f.offset = static_cast<uint32_t>(o);
            f.width = width;
            f.kind = kind == "S" ? FixKind::Signed : FixKind::Mask;
            readValue(ls, f.value);
            m.fixups.push_back(std::move(f));
        } else if (key == "PART") {
            ObjPart part;
            std::string start, size;
            if (!(ls >> start >> size >> part.file))
                fail("bad part");
            const int64_t a = parseHex(start, lineNo), n = parseHex(size, lineNo);
            if (a < 0 || n < 0 || static_cast<uint64_t>(a) + static_cast<uint64_t>(n) > declaredSize)
                fail("bad part");
            part.start = static_cast<uint32_t>(a);
            part.size = static_cast<uint32_t>(n);
            m.parts.push_back(std::move(part));
        } else if (key == "END") {
            sawEnd = true;
        } else {
            fail("unknown record " + key);
        }
    }
    if (!sawMagic)
        throw std::runtime_error("not a Corvid object file");
    if (!sawEnd)
        throw std::runtime_error("object file is cut short");
    // Catches code that falls short of SIZE, which the check at the CODE lines lets pass.
    if (m.code.size() != declaredSize)
        throw std::runtime_error("object code size does not match");
    return m;
}

bool storeField(std::vector<uint8_t>& code, uint32_t at, int width, FixKind kind, int64_t value)
{
    bool fits = true;
    // Two nibbles hold -128 to 127, as 1 << 7 is 128. Width 16 is left out because a 64-bit value
    // fits it and the shift would reach the sign bit. Mask fields drop their high digits without a
    // report.
    if (kind == FixKind::Signed && width < 16) {
        const int64_t limit = int64_t(1) << (4 * width - 1);
        fits = value >= -limit && value < limit;
    }
    // As unsigned, a negative value goes in as two's complement: -2 in two nibbles is stored as E,
    // F. The low digits are written even when the value does not fit.
    uint64_t v = static_cast<uint64_t>(value);
    for (int i = 0; i < width && at + i < code.size(); ++i) {
        code[at + i] = static_cast<uint8_t>(v & 15);
        v >>= 4;
    }
    return fits;
}

} // namespace toolchain
