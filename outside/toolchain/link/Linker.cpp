/*
 * Links object modules into a code image or a linked object, as a script asks, and writes a
 * listing. parseScript turns the script text into a LinkScript, and link hands that to LinkRun,
 * whose run() loads the modules, places them, defines their entries, patches the image and
 * reports. The steps share the members of LinkRun, above all modules_, definitions_ and image_,
 * and each builds on what earlier ones left there, so their order matters. Code is held as one
 * nibble per element and packed into bytes only when a code image is written. Errors are mostly
 * counted rather than thrown, so that one run can report many.
 */
#include "Linker.h"

#include "../asm/Files.h"
#include "../asm/ObjectModule.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace toolchain::link {

namespace {

// Splits at white space alone; quotes have no meaning here, unlike in scriptWords.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream ss(line);
    std::string w;
    while (ss >> w)
        out.push_back(w);
    return out;
}

// A script line's words: a word that begins with a double quote runs to the
// next one and loses both, so that a file name may hold blanks.
std::vector<std::string> scriptWords(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    // Control characters count as blanks, so the CR that std::getline leaves on a CR LF line does
    // not stick to the last word. The cast keeps characters above 127 from comparing as negative.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (i < line.size()) {
        while (i < line.size() && blank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            // Without a closing quote the word runs to the line end. i then lands one past the
            // size, which the loop condition takes as the end.
            const size_t end = close == std::string::npos ? line.size() : close;
            out.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        const size_t start = i;
        while (i < line.size() && !blank(line[i]))
            ++i;
        out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Keeps the low 32 bits and prints at least five digits: 0x1234 gives 01234 and -1 gives FFFFFFFF.
std::string hexAddress(int64_t v)
{
    char buf[32];
    const uint64_t u = static_cast<uint64_t>(v) & 0xFFFFFFFFull;
    std::snprintf(buf, sizeof buf, "%05llX", static_cast<unsigned long long>(u));
    return buf;
}

// Always five digits, as higher bits are cut off: -1 gives FFFFF, and 0x100000 gives 00000.
std::string hex5(int64_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%05X", static_cast<unsigned>(v) & 0xFFFFF);
    return buf;
}

// Values from object files wrap around at 64 bits instead of overflowing.
int64_t sum(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }

// A loaded module and its place in the link. One from a SEARCH line starts with `included` false
// and gets no address, definitions or code in the image until pullSearchedModules sets it.
struct PlacedModule {
    std::string fileName;  // as the script names it
    ObjModule object;
    bool searched = false;
    bool included = true;
    uint32_t base = 0;     // address of its first nibble
};

struct Definition {
    LinkValue value;       // baseFactor 1: relative to the output's start
    // An index into modules_, so that vector must keep its order once entries are defined.
    size_t module = 0;
    bool listed = true;    // entries of searched modules are listed only when referenced
};

struct Reference {
    // Filled as fixups are applied, also for names that turn out to be unresolved.
    std::vector<uint32_t> at;  // addresses of the fields that use the name
};

// The state of a single link, good for one call of run(), since modules, definitions and errors
// pile up in the members. The script and the context are held by reference and must outlive it.
class LinkRun {
public:
    LinkRun(const LinkScript& script, const ToolContext& context) : script_(script), context_(context) {}

    int run()
    {
        // REL modules go first into modules_, so among relocatable modules they get the lower
        // addresses, and their definition of a name is entered before that of a searched module.
        for (const std::string& f : script_.rels)
            loadModule(f, false);
        for (const std::string& f : script_.searches)
            loadModule(f, true);
        pullSearchedModules();
        place();
        defineEntries();
        resolveAliases();
        buildImage();
        // The checksums cover patched code, so this must follow buildImage; changing a covered
        // nibble later would make them wrong.
        applyChecks();
        reportUnresolved();
        // A link with errors (a name defined twice, an unresolved name that is
        // reported) writes no output and removes an old one, so that nothing
        // stale or broken is loaded; the listing still shows what went wrong.
        if (errors_ == 0) {
            writeOutput();
            reportProgramStart();
        }
        else if (!script_.output.empty())
            std::remove(script_.output.c_str());
        // Done before errors_ is returned, so that a listing that cannot be written still counts.
        writeListing();
        return errors_;
    }

private:
    void error(const std::string& text)
    {
        context_.out("cload: " + text);
        ++errors_;
    }

    // A file that cannot be opened or parsed counts as one error and adds no module; the link goes
    // on with the others.
    void loadModule(const std::string& name, bool searched)
    {
        const std::string path = findFileNoCase(name);
        const auto text = path.empty() ? std::nullopt : readWholeFile(path);
        if (!text) {
            error("can not open " + name);
            return;
        }
        PlacedModule m;
        m.fileName = name;
        m.searched = searched;
        m.included = !searched;
        try {
            m.object = readObjectText(*text);
        } catch (const std::exception& e) {
            error(name + ": " + e.what());
            return;
        }
        modules_.push_back(std::move(m));
    }

    std::set<std::string> definedNames() const
    {
        std::set<std::string> names;
        for (const PlacedModule& m : modules_)
            if (m.included)
                for (const ObjEntry& e : m.object.entries)
                    names.insert(e.name);
        return names;
    }

    // Names come from fixups and also from entries defined through another entry: resolveAliases
    // can settle those only when the module with the target has joined.
    std::set<std::string> wantedNames() const
    {
        std::set<std::string> names;
        for (const PlacedModule& m : modules_) {
            if (!m.included)
                continue;
            for (const ObjFixup& f : m.object.fixups)
                if (!f.value.external.empty())
                    names.insert(f.value.external);
            for (const ObjEntry& e : m.object.entries)
                if (!e.value.external.empty())
                    names.insert(e.value.external);
        }
        return names;
    }

    // A searched module joins when it defines a name that is still missing.
    void pullSearchedModules()
    {
        // A module that joins may want names of its own, so rounds go on until one adds nothing.
        // If a REL module wants x, and a searched module defines x but wants y, the first round
        // adds that module and the second the one that defines y. The loop ends because `included`
        // is not cleared again.
        bool changed = true;
        while (changed) {
            changed = false;
            const std::set<std::string> defined = definedNames();
            std::set<std::string> missing;
            for (const std::string& n : wantedNames())
                if (!defined.count(n))
                    missing.insert(n);
            for (PlacedModule& m : modules_) {
                if (m.included)
                    continue;
                for (const ObjEntry& e : m.object.entries)
                    if (missing.count(e.name)) {
                        m.included = true;
                        changed = true;
                        break;
                    }
            }
        }
    }

    void place()
    {
        bool anyRelocatable = false;
        uint32_t absoluteEnd = 0;
        bool anyAbsoluteCode = false;
        for (const PlacedModule& m : modules_) {
            if (!m.included)
                continue;
            // Only absolute modules with code count here; one that merely defines constants does
            // not make the output absolute.
            if (m.object.absolute) {
                if (!m.object.code.empty()) {
                    anyAbsoluteCode = true;
                    absoluteEnd = std::max<uint32_t>(absoluteEnd, m.object.origin + static_cast<uint32_t>(m.object.code.size()));
                }
            } else if (!m.object.code.empty()) {
                anyRelocatable = true;
            }
        }
        // A code image of relocatable modules only is placed where the target
        // keeps a loaded program: the value of LINKBASE when one of the link's
        // modules (the searched entry-point list) defines it, else 0.
        uint32_t next = anyAbsoluteCode ? absoluteEnd : 0;
        loadBase_ = 0;
        if (script_.codeImage && !anyAbsoluteCode)
            next = loadBase_ = linkBase();
        // Relocatable modules are laid end to end in the order of modules_: with next at 0x1200
        // and sizes of 0x30 and 0x20 nibbles, their bases are 0x1200 and 0x1230. An absolute
        // module keeps its origin and leaves next alone.
        for (PlacedModule& m : modules_) {
            if (!m.included)
                continue;
            if (m.object.absolute) {
                m.base = m.object.origin;
            } else {
                m.base = next;
                next += static_cast<uint32_t>(m.object.code.size());
            }
        }
        // moduleRelative depends on this flag, so entries and fixups can be evaluated only after
        // placing.
        relocatableOutput_ = !anyAbsoluteCode;
        if (!script_.codeImage && anyAbsoluteCode && anyRelocatable)
            error("a linked object can not hold both absolute and relocatable code");
        // Image bounds, and overlapping modules.
        std::vector<std::pair<uint32_t, uint32_t>> spans;
        // Starting from the two extremes lets the first span set both bounds.
        imageStart_ = UINT32_MAX;
        imageEnd_ = 0;
        for (const PlacedModule& m : modules_) {
            if (!m.included || m.object.code.empty())
                continue;
            const uint32_t end = m.base + static_cast<uint32_t>(m.object.code.size());
            spans.push_back({m.base, end});
            imageStart_ = std::min(imageStart_, m.base);
            imageEnd_ = std::max(imageEnd_, end);
        }
        if (spans.empty())
            imageStart_ = imageEnd_ = 0;
        // Holds even without any code. imageEnd_ may then lie below imageStart_, which buildImage
        // takes as an empty image.
        if (relocatableOutput_)
            imageStart_ = loadBase_;
        std::sort(spans.begin(), spans.end());
        // Spans are half-open, so a module may begin exactly where the one before it ends. With
        // the spans sorted by start, any overlap shows up between at least one pair of neighbours.
        for (size_t k = 1; k < spans.size(); ++k)
            if (spans[k].first < spans[k - 1].second)
                error("modules overlap at " + hex5(spans[k].first));
        // 0x100000 is the first address that needs more than five hex digits; the image may end
        // there, since imageEnd_ is one past its last nibble.
        if (imageEnd_ > 0x100000)
            error("the link does not fit in the address space");
    }

    // Looks through all loaded modules, even searched ones that did not join, so nothing has to
    // refer to LINKBASE. The first constant from 1 to 0xFFFFF is taken, and 0 means that there is
    // none.
    uint32_t linkBase() const
    {
        for (const PlacedModule& m : modules_)
            for (const ObjEntry& e : m.object.entries)
                if (e.name == "LINKBASE" && e.value.isConstant() && e.value.constant > 0
                    && e.value.constant < 0x100000)
                    return static_cast<uint32_t>(e.value.constant);
        return 0;
    }

    // The modules a linked object is made of, for a later link to name.
    std::vector<ObjPart> linkedParts() const
    {
        std::vector<ObjPart> parts;
        for (const PlacedModule& m : modules_) {
            if (!m.included || m.searched || m.object.absolute || m.object.code.empty())
                continue;
            // A module without parts becomes one part under its own file name. A module that is
            // itself a linked object passes on its parts instead, so the names of the files it was
            // made of survive another link.
            if (m.object.parts.empty()) {
                parts.push_back({m.base - imageStart_, static_cast<uint32_t>(m.object.code.size()), m.fileName});
                continue;
            }
            // p is a copy, so the module's own parts stay as read. A part at 0x10 of a module that
            // lies 0x200 into the output is passed on with start 0x210.
            for (ObjPart p : m.object.parts) {
                p.start += m.base - imageStart_;
                parts.push_back(p);
            }
        }
        return parts;
    }

    struct Place {
        std::string file;   // the module (or the part of a linked one) holding the address
        uint32_t offset = 0;
        // Stays false for an address that no included module holds; there is then no file to name.
        bool known = false;
    };

    static Place partAt(const PlacedModule& m, uint32_t offset)
    {
        // Testing the difference instead of start + size keeps the sum from wrapping at 32 bits,
        // and the first comparison keeps the difference from going below zero. An offset that no
        // part covers is credited to the module itself.
        for (const ObjPart& p : m.object.parts)
            if (offset >= p.start && offset - p.start < p.size)
                return {p.file, offset - p.start, true};
        return {m.fileName, offset, true};
    }

    // The reverse of placing: finds the included module whose code holds the address. A module
    // without code has size 0 and so matches nothing.
    Place placeOf(uint32_t address) const
    {
        for (const PlacedModule& m : modules_) {
            if (!m.included || address < m.base || address - m.base >= m.object.code.size())
                continue;
            const uint32_t offset = address - m.base;
            for (const ObjPart& p : m.object.parts)
                if (offset >= p.start && offset - p.start < p.size)
                    return {p.file, offset - p.start, true};
            return {m.fileName, offset, true};
        }
        return {};
    }

    // A known place reads like "m.o+0001A"; otherwise the bare address is given.
    static std::string placeText(const Place& p, uint32_t address)
    {
        return p.known ? p.file + "+" + hex5(p.offset) : hex5(address);
    }

    // "source: line" of a module's code offset, from the assembler listing
    // beside the module (its "* File" markers); empty when there is none.
    std::string sourceLineOf(const Place& place)
    {
        if (!place.known)
            return {};
        // A listing that is absent or unreadable is stored as empty text, so each file is looked
        // for once; a search in empty text finds no line.
        auto cached = listings_.find(place.file);
        if (cached == listings_.end()) {
            const std::string path = findFileNoCase(withExtension(place.file, ".l"));
            const auto text = path.empty() ? std::nullopt : readWholeFile(path);
            cached = listings_.emplace(place.file, text ? *text : std::string()).first;
        }
        return sourceLineInListing(cached->second, directoryOf(place.file), place.offset);
    }

    // A length of 0 accepts any length except an empty word. Lower-case letters are refused.
    static bool isHexWord(const std::string& w, size_t length)
    {
        if (w.empty() || (length && w.size() != length))
            return false;
        for (char c : w)
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
                return false;
        return true;
    }

    // Keeps the latest marker while reading and returns it at the first code row that covers the
    // offset: a row at 00010 with five nibbles covers 0x10 to 0x14. A row that comes before any
    // marker gives an empty result.
    static std::string sourceLineInListing(const std::string& listing, const std::string& dir, uint32_t offset)
    {
        std::istringstream in(listing);
        std::string line, marker;
        while (std::getline(in, line)) {
            const auto at = line.find("* File ");
            if (at != std::string::npos) {
                std::vector<std::string> w = words(line.substr(at + 7));
                if (w.size() >= 2) {
                    // The last word is the line number and the words before it form the name, so
                    // "* File my prog.s 12" gives "my prog.s" and 12.
                    const std::string number = w.back();
                    w.pop_back();
                    std::string name = w[0];
                    for (size_t k = 1; k < w.size(); ++k)
                        name += " " + w[k];
                    // A name that does not begin with a slash is taken as relative to the module's
                    // directory.
                    if (!name.empty() && name[0] != '/')
                        name = dir + name;
                    marker = name + ": " + number;
                }
                continue;
            }
            // A code row: "line address nibbles ..." or a continuation "address nibbles".
            const std::vector<std::string> w = words(line);
            // When the first word has exactly five hex digits it is taken as the address;
            // otherwise the address is expected in the second word, after a line number.
            size_t k = isHexWord(w.empty() ? "" : w[0], 5) ? 0 : 1;
            if (w.size() < k + 2 || !isHexWord(w[k], 5) || !isHexWord(w[k + 1], 0) || w[k + 1].size() > 16)
                continue;
            const uint32_t address = static_cast<uint32_t>(std::stoul(w[k], nullptr, 16));
            if (offset >= address && offset < address + w[k + 1].size())
                return marker;
        }
        return {};
    }

    // For a module at base 0x200, constant 5 with factor 1 becomes 0x205. The factor survives only
    // when both the module and the output are relocatable; otherwise the constant is already
    // final.
    LinkValue moduleRelative(const PlacedModule& m, LinkValue v) const
    {
        // baseFactor 1 in a module means "plus the module's base"; in the
        // output it means "plus the output's start" (always 0 here).
        v.constant += static_cast<int64_t>(v.baseFactor) * m.base;
        if (!relocatableOutput_ || m.object.absolute)
            v.baseFactor = 0;
        return v;
    }

    static bool sameConstant(const LinkValue& a, const LinkValue& b)
    {
        return a.isConstant() && b.isConstant() && a.constant == b.constant;
    }

    void defineEntries()
    {
        for (size_t i = 0; i < modules_.size(); ++i) {
            const PlacedModule& m = modules_[i];
            if (!m.included)
                continue;
            for (const ObjEntry& e : m.object.entries) {
                // The first definition of a name stays in the map. A later one is either the same
                // constant, which is passed over, or an error.
                auto it = definitions_.find(e.name);
                if (it != definitions_.end() && sameConstant(it->second.value, moduleRelative(m, e.value)))
                    continue;  // the same constant defined twice (a shared header) is no conflict
                if (it != definitions_.end()) {
                    // Led by the second definition's source line when its listing tells it.
                    std::string source;
                    // Only a plain position in the module's code can be looked up in its listing;
                    // constants and aliases have none.
                    if (e.value.baseFactor == 1 && e.value.external.empty() && e.value.constant >= 0)
                        source = sourceLineOf(partAt(m, static_cast<uint32_t>(e.value.constant)));
                    const std::string text = "entry " + e.name + " defined in " + modules_[it->second.module].fileName
                        + " and in " + m.fileName;
                    if (source.empty()) {
                        error(text);
                    } else {
                        context_.out(source + ": cload: " + text);
                        ++errors_;
                    }
                    continue;
                }
                Definition d;
                d.value = moduleRelative(m, e.value);
                d.module = i;
                d.listed = !m.searched;
                definitions_.emplace(e.name, d);
            }
        }
    }

    // An entry defined as another module's entry plus a number.
    void resolveAliases()
    {
        // A round settles only aliases whose target is settled, so a chain may need several. With
        // a = b + 2, b = c + 3 and c = 10, the first round skips a and makes b 13, and the second
        // makes a 15. An alias of a missing name, or one in a circle, keeps its external name, and
        // later steps treat it as unresolved.
        for (int round = 0; round < 64; ++round) {
            bool changed = false;
            for (auto& [name, d] : definitions_) {
                if (d.value.external.empty())
                    continue;
                const auto target = definitions_.find(d.value.external);
                if (target == definitions_.end() || !target->second.value.external.empty())
                    continue;
                d.value.constant = sum(d.value.constant, target->second.value.constant);
                // The alias takes over the target's base factor, so that it moves with the code
                // whenever the target does.
                d.value.baseFactor += target->second.value.baseFactor;
                d.value.external.clear();
                changed = true;
            }
            if (!changed)
                break;
        }
    }

    void buildImage()
    {
        // Nibbles that no module covers, such as a gap between absolute modules, stay 0.
        image_.assign(imageEnd_ > imageStart_ ? imageEnd_ - imageStart_ : 0, 0);
        for (const PlacedModule& m : modules_) {
            if (!m.included || m.object.code.empty())
                continue;
            std::copy(m.object.code.begin(), m.object.code.end(), image_.begin() + (m.base - imageStart_));
        }
        // Patching waits until all code has been copied, so that no copy can overwrite a patched
        // field.
        for (const PlacedModule& m : modules_) {
            if (!m.included)
                continue;
            for (const ObjFixup& f : m.object.fixups)
                applyFixup(m, f);
        }
    }

    // The value is the fixup's own constant plus the definition's: "foo + 4" with foo at 0x310
    // stores 0x314. A fixup that cannot be settled yet is kept when the output is a linked object.
    void applyFixup(const PlacedModule& m, const ObjFixup& f)
    {
        const uint32_t address = m.base + f.offset;
        LinkValue v = moduleRelative(m, f.value);
        if (!v.external.empty()) {
            // Recorded before the lookup, because the listing and reportUnresolved need the places
            // of unresolved names too.
            references_[v.external].at.push_back(address);
            const auto d = definitions_.find(v.external);
            if (d == definitions_.end() || !d->second.value.external.empty()) {
                unresolved_.insert(v.external);
                // A later link can still fill the field of a linked object. In a code image the
                // field keeps the nibbles that the module had there.
                if (!script_.codeImage)
                    keepFixup(address, f, v);
                return;
            }
            v.constant = sum(v.constant, d->second.value.constant);
            v.baseFactor += d->second.value.baseFactor;
            v.external.clear();
        }
        if (v.baseFactor != 0) {
            // The position is known only relative to the output's start, so the field of a linked
            // object has to wait for a later link. The kept fixup no longer names the external
            // entry, since its value has been added in.
            if (!script_.codeImage) {
                keepFixup(address, f, v);
                return;
            }
            v.baseFactor = 0;  // a relocatable image counts from its start
        }
        if (!storeField(image_, address - imageStart_, f.width, f.kind, v.constant))
            error("value out of range for a " + std::to_string(f.width) + "-nibble field at " + hex5(address) + " in "
                  + m.fileName);
    }

    void keepFixup(uint32_t address, const ObjFixup& f, const LinkValue& v)
    {
        ObjFixup kept = f;
        // Counted from the output's start, since this fixup now belongs to the whole output and
        // not to the module it came from.
        kept.offset = address - imageStart_;
        kept.value = v;
        keptFixups_.push_back(kept);
    }

    void applyChecks()
    {
        // Checks run in the script's order, so a range that covers an earlier checksum field
        // includes the value just stored there.
        for (const LinkScript::Check& c : script_.checks) {
            const auto from = definitions_.find(c.from);
            const auto to = definitions_.find(c.to);
            if (from == definitions_.end() || to == definitions_.end() || !from->second.value.external.empty()
                || !to->second.value.external.empty()) {
                error("CK: unknown entry " + (from == definitions_.end() ? c.from : c.to));
                continue;
            }
            const int64_t a = from->second.value.constant - imageStart_;
            const int64_t b = to->second.value.constant - imageStart_;
            // The range runs from a up to but not including b, and the four nibbles at b take the
            // checksum, so they too must lie inside the image. An empty range is allowed and
            // stores 0.
            if (a < 0 || b < a || b + 4 > static_cast<int64_t>(image_.size())) {
                error("CK: " + c.from + " to " + c.to + " is not a range of the image with room for the checksum");
                continue;
            }
            unsigned crc = 0;
            // Takes one nibble at a time, starting from 0. Nibble 1 gives 0x1081; nibble 2 then
            // gives 0x108 ^ (3 * 0x1081) = 0x308B. The product is at most 0xF78F, so the result
            // always fits the four nibbles.
            for (int64_t k = a; k < b; ++k)
                crc = (crc >> 4) ^ (((crc ^ image_[static_cast<size_t>(k)]) & 15u) * 0x1081u);
            storeField(image_, static_cast<uint32_t>(b), 4, FixKind::Mask, crc);
        }
    }

    void writeOutput()
    {
        if (script_.output.empty())
            return;
        std::string bytes;
        if (script_.codeImage) {
            bytes.reserve((image_.size() + 1) / 2);
            // The first nibble of a pair goes into the low half of the byte, and an odd last one
            // gets a high half of 0: nibbles 1, 2, 3 become the bytes 21 and 03.
            for (size_t k = 0; k < image_.size(); k += 2) {
                const unsigned lo = image_[k];
                const unsigned hi = k + 1 < image_.size() ? image_[k + 1] : 0;
                bytes.push_back(static_cast<char>(lo | (hi << 4)));
            }
        } else {
            ObjModule out;
            std::string base = fileNameOf(script_.output);
            const auto dot = base.find_last_of('.');
            if (dot != std::string::npos)
                base.erase(dot);
            out.name = base;
            out.absolute = !relocatableOutput_;
            out.origin = imageStart_;
            out.code = image_;
            out.fixups = keptFixups_;
            out.parts = linkedParts();
            for (const auto& [name, d] : definitions_) {
                if (modules_[d.module].searched)
                    continue;  // a searched library stays where it came from
                ObjEntry e;
                e.name = name;
                // An alias that is still open goes out with its external name, so that a later
                // link can settle it.
                e.value = d.value;
                if (!relocatableOutput_)
                    e.value.baseFactor = 0;
                out.entries.push_back(e);
            }
            bytes = writeObjectText(out);
        }
        std::string reason;
        // This error comes after the test in run() that allowed the output, but it still reaches
        // the returned count.
        if (!writeWholeFile(script_.output, bytes, &reason))
            error("can not write " + script_.output + ": " + reason);
    }

    // A program runs from its first object, the first one of the first
    // module linked, whatever the sources are called: the link says which
    // one it is, at its source line when the listing tells it, so that a
    // helper listed first is seen at once.
    void reportProgramStart()
    {
        // loadBase_ is nonzero only for a code image placed at LINKBASE; the five nibbles are
        // needed for the comparison with DOCOL below.
        if (!script_.codeImage || loadBase_ == 0 || image_.size() < 5)
            return;
        const auto docol = definitions_.find("DOCOL");
        if (docol == definitions_.end() || !docol->second.value.isConstant())
            return;
        // The lowest nibble is stored first, so reading goes backwards: 1 2 3 4 5 in the image
        // gives 0x54321.
        uint32_t prolog = 0;
        for (int k = 4; k >= 0; --k)
            prolog = prolog * 16 + image_[static_cast<size_t>(k)];
        if (prolog != static_cast<uint32_t>(docol->second.value.constant))
            return;  // no secondary: a library or data, not a program
        std::string named;
        // When several listed entries lie at the start, the first in the map's sorted order is
        // named.
        for (const auto& [name, d] : definitions_)
            if (d.listed && d.value.external.empty() && d.value.baseFactor != 0
                && d.value.constant == static_cast<int64_t>(imageStart_)) {
                named = ", with " + name;
                break;
            }
        const Place place = placeOf(imageStart_);
        const std::string module = place.known ? place.file : hex5(imageStart_);
        const std::string source = sourceLineOf(place);
        const std::string text = "the program starts" + std::string(source.empty() ? " in " + module : " here") + named
            + " (" + (source.empty() ? "" : module + ", ") + "the first module linked)";
        context_.out(source.empty() ? "cload: " + text : source + ": cload: " + text);
    }

    void moduleRecord(std::string& out, const std::string& name, bool hasCode, uint32_t start, uint32_t end) const
    {
        out += "Module=" + name + "\r\n";
        if (hasCode)
            out += "Start=" + hex5(start) + " End=" + hex5(end) + "\r\n";
        else
            out += "Module Contains No Code\r\n";
    }

    void writeListing()
    {
        if (script_.listing.empty())
            return;
        std::string out = "Corvid linker listing\r\n\r\n";
        const std::string whole = script_.output.empty() ? fileNameOf(script_.listing) : script_.output;
        // A program placed at LINKBASE is listed from its own start, as any
        // relocatable link: the debugger adds the place where it finds the
        // program (the relocation base), so positions hold wherever it runs.
        const uint32_t start = imageStart_ - loadBase_;
        // The end is the address of the last nibble, hence the - 1. With no code it would wrap
        // around, but moduleRecord does not print it then. In links without a LINKBASE placement
        // loadBase_ is 0 and the addresses stay as they are.
        moduleRecord(out, whole, !image_.empty(), start, start + static_cast<uint32_t>(image_.size()) - 1);
        for (const PlacedModule& m : modules_) {
            if (!m.included)
                continue;
            const auto size = static_cast<uint32_t>(m.object.code.size());
            moduleRecord(out, m.fileName, size != 0, m.base - loadBase_, m.base - loadBase_ + size - 1);
        }
        out += "\r\nCorvid Cross Reference Listing\r\n\r\n";
        // Joins the listed definitions with every name that a fixup used. That is how an entry of
        // a searched module appears once it is referenced, and how an unresolved name gets a line
        // at all.
        std::set<std::string> names;
        for (const auto& [name, d] : definitions_)
            if (d.listed)
                names.insert(name);
        for (const auto& [name, r] : references_)
            names.insert(name);
        for (const std::string& name : names) {
            std::string line = name;
            // Short names are padded to 24 columns; a longer one still gets one blank before the
            // "=".
            line.resize(std::max<size_t>(name.size() + 1, 24), ' ');
            line += "= ";
            const auto d = definitions_.find(name);
            if (d == definitions_.end() || !d->second.value.external.empty())
                line += "UNRESOLVED";
            else
                line += hexAddress(d->second.value.baseFactor != 0
                                       ? d->second.value.constant - int64_t(loadBase_) * d->second.value.baseFactor
                                       : d->second.value.constant);
            line += " -";
            const auto r = references_.find(name);
            if (r != references_.end()) {
                std::vector<uint32_t> at = r->second.at;
                std::sort(at.begin(), at.end());
                for (size_t k = 0; k < at.size(); ++k) {
                    // A full line is written out before the ninth use is added, so ten uses give
                    // lines of 8 and 2. The test of k keeps the first line from being cut before
                    // its first use.
                    if (k && k % 8 == 0) {
                        out += line + "\r\n";
                        line = std::string(26, ' ');
                    }
                    line += ' ';
                    line += hex5(at[k] - loadBase_);
                }
            }
            out += line + "\r\n";
        }
        if (!unresolved_.empty()) {
            out += "\fUnresolved entries\r\n";
            for (const std::string& n : unresolved_)
                out += "  " + n + "\r\n";
        }
        out += "/CLOAD " + std::to_string(names.size()) + " entries, " + std::to_string(unresolved_.size())
            + " unresolved\r\n";
        std::string reason;
        if (!writeWholeFile(script_.listing, out, &reason))
            error("can not write " + script_.listing + ": " + reason);
    }

    void reportUnresolved()
    {
        if (!script_.reportUnresolved)
            return;
        // Every name counts as an error; the first ones are named, so that a
        // link against a missing library does not flood the message pane.
        constexpr size_t MaxNamed = 100;
        size_t named = 0;
        for (const std::string& n : unresolved_) {
            if (named++ == MaxNamed) {
                error(std::to_string(unresolved_.size() - MaxNamed) + " more unresolved entries (see the listing)");
                // error() above has counted one of the remaining names, so only the others are
                // added. With 130 unresolved names, 100 are named, this line counts 1 and then 29
                // more, which makes 130.
                errors_ += static_cast<int>(unresolved_.size() - MaxNamed) - 1;
                break;
            }
            std::string where, source;
            const auto r = references_.find(n);
            if (r != references_.end())
                for (size_t k = 0; k < r->second.at.size() && k < 4; ++k) {
                    const Place place = placeOf(r->second.at[k]);
                    where += ' ' + placeText(place, r->second.at[k]);
                    if (k == 0)
                        source = sourceLineOf(place);
                }
            // Led by the source line of the first use, when its listing
            // tells it, so that a click on the message opens that line.
            if (!source.empty()) {
                context_.out(source + ": cload: unresolved entry " + n + " referenced at" + where);
                ++errors_;
            } else {
                error("unresolved entry " + n + " referenced at" + where);
            }
        }
    }

    const LinkScript& script_;
    const ToolContext& context_;
    std::vector<PlacedModule> modules_;
    std::map<std::string, Definition> definitions_;
    std::map<std::string, Reference> references_;
    // Filled by applyFixup alone, so an open alias that no fixup refers to is not counted here.
    std::set<std::string> unresolved_;
    std::map<std::string, std::string> listings_;  // module file -> its listing text
    // One nibble per element; index 0 is the address imageStart_.
    std::vector<uint8_t> image_;
    std::vector<ObjFixup> keptFixups_;
    uint32_t imageStart_ = 0;
    // One past the last nibble of code.
    uint32_t imageEnd_ = 0;
    bool relocatableOutput_ = true;
    uint32_t loadBase_ = 0;
    int errors_ = 0;
};

} // namespace

// A faulty line is noted with its number and reading goes on, so the returned script holds
// whatever could be used. The caller decides whether errors stop the link.
LinkScript parseScript(const std::string& text, const std::string& scriptName, std::vector<std::string>& errors)
{
    LinkScript s;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    auto fail = [&](const std::string& what) {
        errors.push_back(scriptName + ": " + std::to_string(lineNo) + ": " + what);
    };
    while (std::getline(in, line)) {
        ++lineNo;
        const std::vector<std::string> w = scriptWords(line);
        // A first word can be empty when the line begins with a pair of quotes; such a line is
        // skipped like a comment.
        if (w.empty() || w[0].empty() || w[0][0] == '*')
            continue;
        const std::string cmd = upperCased(w[0]);
        // A missing argument is reported here and given back as an empty string, so callers only
        // have to avoid acting on an empty value. OUTPUT without a name thus leaves the output
        // empty, and none is written.
        auto arg = [&](size_t k) -> std::string {
            if (k < w.size())
                return w[k];
            fail(cmd + " expects an argument");
            return {};
        };
        if (cmd == "END")
            break;
        if (cmd == "OUTPUT") {
            s.output = arg(1);
        } else if (cmd == "LLIST") {
            s.listing = arg(1);
        } else if (cmd == "REL") {
            // File names add up over several REL lines, whereas a second OUTPUT or LLIST replaces
            // the first.
            for (size_t k = 1; k < w.size(); ++k)
                s.rels.push_back(w[k]);
            if (w.size() < 2)
                fail("REL expects an argument");
        } else if (cmd == "SEARCH") {
            for (size_t k = 1; k < w.size(); ++k)
                s.searches.push_back(w[k]);
            if (w.size() < 2)
                fail("SEARCH expects an argument");
        } else if (cmd == "OPTION") {
            const std::string o = upperCased(arg(1));
            if (o == "CODE")
                s.codeImage = true;
            else if (!o.empty())
                fail("unknown option " + w[1]);
        } else if (cmd == "SU" || cmd == "LI") {
            // SU turns the report of unresolved names off and LI turns it on; the last such line
            // decides. Other words after them are accepted without effect.
            const std::string what = upperCased(arg(1));
            if (what == "UN" || what == "AL")
                s.reportUnresolved = cmd == "LI";
        } else if (cmd == "CK") {
            const std::string from = arg(1), to = arg(2);
            // Only a complete pair is kept, so applyChecks does not see an empty name.
            if (!from.empty() && !to.empty())
                s.checks.push_back({from, to});
        } else {
            fail("unknown command " + w[0]);
        }
    }
    return s;
}

// Returns the number of errors, which is 0 when the link succeeded. A fresh LinkRun for each call
// keeps one link's state out of the next.
int link(const LinkScript& script, const ToolContext& context)
{
    LinkRun run(script, context);
    return run.run();
}

} // namespace toolchain::link
