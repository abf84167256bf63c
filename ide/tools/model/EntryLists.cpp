/*
 * Builds two text reports from entry names and a symbol table, and reads the module records that
 * the second one needs. RecreateEntryList hands the names one by one to a Recreator, which tries a
 * fixed series of spellings in SymbolHash and adds a line to one of three texts, joined at the
 * end. SpreadReport uses the same hash, with fewer spellings, and counts the addresses found
 * against module ranges such as ReadModuleRanges returns.
 */
#include "EntryLists.h"

#include "SourceMap.h"
#include "Utils.h"
#include "kxUtils.h"
#include "lrworking.h"

#include <memory>
#include <string_view>
#include <unordered_map>

QList<QByteArray> EntryListNames(const QByteArray& text)
{
    QList<QByteArray> names;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.startsWith('='))
            continue;
        names.append(GetWord(line, 1).mid(1));
    }
    return names;
}

QByteArray PadRight(const QByteArray& text, int width)
{
    return text.size() >= width ? text : text + QByteArray(width - text.size(), ' ');
}

namespace {

// Every symbol under its name, for exact and prefix lookups by the reports.
// Exact lookups go through a standard hash (the first entry of a name wins, as
// in the word list); the word list, whose bucket order decides which entry a
// prefix finds first, is built only when a prefix is asked for.
class SymbolHash {
public:
    // The keys are views into the entries' own names and the table is kept by reference, so the
    // symbol table must outlive this object and stay unchanged meanwhile.
    explicit SymbolHash(const TSymbolList& symbols) : symbols_(symbols)
    {
        exact_.reserve(size_t(symbols.Count()));
        for (int i = 0; i < symbols.Count(); ++i) {
            const TEntry* entry = symbols.Get(i);
            // try_emplace leaves an existing key alone, which is what makes the first of several
            // equal names win.
            exact_.try_emplace(std::string_view(entry->Name.constData(), size_t(entry->Name.size())), entry);
        }
    }

    const TEntry* find(const QByteArray& name) const
    {
        const auto it = exact_.find(std::string_view(name.constData(), size_t(name.size())));
        return it == exact_.end() ? nullptr : it->second;
    }

    const TEntry* findPrefix(const QByteArray& name) const
    {
        // Built on the first prefix lookup and kept for the later ones; the member is mutable
        // because the lookup itself is const.
        if (!prefixes_) {
            prefixes_ = std::make_unique<TSpeedStringList>();
            for (int i = 0; i < symbols_.Count(); ++i)
                prefixes_->Add(new EntryItem(symbols_.Get(i)));
        }
        TSpeedListObject* item = prefixes_->FindPrefix(name.toStdString());
        return item ? static_cast<EntryItem*>(item)->entry : nullptr;
    }

private:
    struct EntryItem : TSpeedListObject {
        explicit EntryItem(const TEntry* e) : TSpeedListObject(e->Name.toStdString()), entry(e) {}
        const TEntry* entry;
    };

    const TSymbolList& symbols_;
    std::unordered_map<std::string_view, const TEntry*> exact_;
    mutable std::unique_ptr<TSpeedStringList> prefixes_;
};

// The minimum only pads and never cuts: 0x2D9D with 5 gives 02D9D, while 0x112345 with 5 keeps its
// six digits.
QByteArray hexDigits(qint64 value, int minimum)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(minimum, '0');
}

bool isFlashName(const QByteArray& name)
{
    return name.startsWith('^') || name.startsWith('~');
}

// One name of Recreate: which symbol places it, and how.
struct Placement {
    const TEntry* item = nullptr;
    QByteArray err;
    QByteArray marker;
    bool flag = false;
};

class Recreator {
public:
    Recreator(const TSymbolList& symbols, const RecreateOptions& options) : hash_(symbols), options_(options)
    {
        // With model18 the two bounds meet, so that every address passes the range test and the
        // port alone decides.
        lo_ = options.model18 ? 0x10000 : options.lineW;
        hi_ = options.model18 ? 0xFFFF : options.chipconfig;
    }

    // Tries the spellings in order of preference: n_sup, n_asup, for a "~" name its ~_fp_ form,
    // then n itself and its substitutes through checkEntry, and last a prefix match. FOO is thus
    // placed by FOO_sup even when FOO exists too. Names found under the first three forms skip
    // checkEntry and go straight to the main list.
    void add(const QByteArray& n)
    {
        Placement p;
        p.marker = "     sup";
        p.item = hash_.find(n + "_sup");
        if (!p.item) {
            p.marker = "     asup";
            p.item = hash_.find(n + "_asup");
        }
        if (!p.item) {
            const TEntry* fp = n.startsWith('~') ? hash_.find("~_fp_" + n.mid(1)) : nullptr;
            if (fp) {
                p.item = fp;
                p.marker = " ~_fp_";
            } else {
                p.item = hash_.find(n);
                p.marker.clear();
                checkEntry(n, p);
            }
        }
        if (!p.item) {
            p.item = hash_.findPrefix(n);
            if (!p.item && n.startsWith('~'))
                p.item = hash_.findPrefix("~_fp_" + n.mid(1));
            if (p.item) {
                p.marker = " partial match";
                // The failed exact search left its error text here; kept, it would send the
                // partial match to the errors.
                p.err.clear();
                if (!n.startsWith('~'))
                    checkEntry(n, p);
            }
        }
        if (!p.item) {
            problems_ += "* UNEXISTING ENTRY! " + n + "\r\n";
            return;
        }
        const qint32 a = p.item->GetAddress();
        if (!p.err.isEmpty()) {
            errors_ += p.err + "=" + n + "\tEQU\t#" + hexDigits(a, 5) + "\r\n";
            return;
        }
        QByteArray& target = p.flag ? problems_ : main_;
        if (p.flag)
            p.err = "* problem\t";
        // Keeps EQU in one column with tab stops of eight: "=" and six characters fill 7 columns
        // and need two tabs to reach 16, "=" and seven fill 8 and need one.
        const QByteArray tabs = n.size() < 7 ? "\t\t" : "\t";
        // A flash name on either side keeps the bank in seven digits, a plain one shows only the
        // low 20 bits: 0x112345 is written as 0112345 or as 12345.
        const QByteArray address = isFlashName(n) || isFlashName(p.item->Name) ? hexDigits(a, 7)
                                                                               : hexDigits(a & 0xFFFFF, 5);
        target += p.err + "=" + n + tabs + "EQU\t#" + address + p.marker + "\r\n";
    }

    QByteArray text() const { return main_ + errors_ + "\r\n" + problems_ + "\r\n"; }

private:
    // Accepts the item as it is, or replaces it. An item on the expected port that passes the
    // range test stays, and so does one found for a flash name. Otherwise "27" + n and then "^" +
    // n are tried, and a hit is flagged as a problem. Failing both, the item falls back to n with
    // err set, or to null when n does not exist.
    void checkEntry(const QByteArray& n, Placement& p) const
    {
        if (p.item) {
            const int rangePort = options_.model18 ? 0 : 1;
            if (p.item->Port == rangePort) {
                const qint32 a = p.item->GetAddress();
                if (a >= lo_ || a <= hi_)
                    return;
            }
            if (isFlashName(n))
                return;
        }
        p.flag = true;
        p.marker = "     Use old 27 entry";
        p.item = hash_.find("27" + n);
        if (p.item)
            return;
        p.marker = "   Use flashpointer";
        p.item = hash_.find("^" + n);
        if (p.item)
            return;
        // No substitute was found, so the flag is withdrawn: the name belongs to the errors, not
        // to the problems.
        p.flag = false;
        p.item = hash_.find(n);
        p.err = "* ENTRY not in Nebra1! or NON SUPPORTED!  ";
        p.marker.clear();
    }

    SymbolHash hash_;
    RecreateOptions options_;
    qint32 lo_ = -1, hi_ = -1;
    QByteArray main_, errors_, problems_;
};

} // namespace

QByteArray RecreateEntryList(const QList<QByteArray>& names, const TSymbolList& symbols,
                             const RecreateOptions& options, const std::function<void(int, int)>& progress)
{
    Recreator recreator(symbols, options);
    for (int i = 0; i < names.size(); ++i) {
        if (progress && i % 64 == 0)
            progress(i, int(names.size()) - 1);
        recreator.add(names[i]);
    }
    return recreator.text();
}

bool ReadModuleRecord(const QList<QByteArray>& lines, int& index, QByteArray& name, qint32& start, qint32& end)
{
    if (!NextModuleRecord(lines, index, name, start, end))
        return false;
    // A start of -1 marks a module without code and must stay recognisable; masked, it would turn
    // into the address 3FFFF. Real bounds lose their bank: 0x7A123 becomes 0x3A123.
    if (start != -1) {
        start &= 0x3FFFF;
        end &= 0x3FFFF;
    }
    return true;
}

QList<ModuleRange> ReadModuleRanges(const QByteArray& listingHead)
{
    QList<QByteArray> lines = listingHead.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    QList<ModuleRange> ranges;
    int index = 0;
    QByteArray name;
    qint32 start = 0, end = 0;
    bool first = true;
    while (ReadModuleRecord(lines, index, name, start, end)) {
        // The first record is dropped before its start is looked at, so the link as a whole is
        // left out whether or not it has code.
        if (first) {
            first = false;
            continue;
        }
        if (start != -1)
            ranges.append({name, start, end, 0});
    }
    return ranges;
}

namespace {

// The module bounds are read as offsets in a bank (18 bits); a bank-tagged
// entry (bank << 20 | offset, a ROM or library name) is compared by its
// offset, so that the firmware's names loaded with -V fall in its modules.
// RAM addresses and untagged ones stay as they are.
qint32 moduleOffset(qint32 address)
{
    // For example 0x312345 becomes 0x12345. An undefined address of -1 stays negative and so falls
    // in no module whose start was masked.
    return address > 0xFFFFF ? address & 0x3FFFF : address;
}

} // namespace

// The ranges come by value: the counts are raised in this copy, on top of whatever Count the
// caller passed in, and the caller's list stays as it was.
QByteArray SpreadReport(const QList<QByteArray>& names, const TSymbolList& symbols, QList<ModuleRange> ranges,
                        const std::function<void(int, int)>& progress)
{
    const SymbolHash hash(symbols);
    for (int i = 0; i < names.size(); ++i) {
        if (progress && i % 64 == 0)
            progress(i, int(names.size()) - 1);
        const QByteArray& n = names[i];
        const TEntry* item = hash.find(n + "_sup");
        if (!item)
            item = hash.find(n + "_asup");
        if (!item)
            item = hash.find(n);
        // Names with "~" are left out even when a symbol was found for them.
        if (!item || n.startsWith('~'))
            continue;
        const qint32 a = moduleOffset(item->GetAddress());
        for (ModuleRange& range : ranges)
            // A module counts its own first nibble; an address may count in several modules.
            if (range.Start <= a && range.End > a)
                ++range.Count;
    }
    QByteArray out;
    for (const ModuleRange& range : ranges) {
        const qint32 size = range.End - range.Start;
        // Three names in a module from 0x1000 to 0x1400 give 3 / 1024 * 2048 = 6. An empty or
        // reversed range gets 0 instead of a division by zero.
        const double density = size > 0 ? double(range.Count) / double(size) * 2048.0 : 0.0;
        out += PadRight(range.Name, 20) + "  " + PadRight(QByteArray::number(range.Count), 5) + "  "
            + QByteArray::number(density, 'g', 15) + "\r\n";
    }
    return out;
}
