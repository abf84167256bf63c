// The runstream scanner of the KalDesasm unit: does a secondary use entries
// that take their arguments from the runstream (or objects that need them)?

#include "KalDesasm.h"

const std::array<const char*, RunStreamCount> RunStreamNames = {
    "2'RCOLARPITE", "COLACOLA", "COLAITE", "COLANOTcase", "COLARPITE", "COLASKIP",
    "COLA_EVAL", "COLAcase", "DROPCOLA", "ONECOLA", "RDROPCOLA", "SWAPCOLA",
    "SWAPCOLASTO", "XYZ>ZCOLA", "ticR", "'R", "RDROP", "RSWAP"};

namespace {

constexpr quint64 BankMask = ~static_cast<quint64>(0x3FFFF);

// An address found by name, masked like the words read from memory; -1 stays
// -1 so that a missing name never matches a word.
qint32 MaskedAddressOf(const TKalSymbolLookup& symbols, const char* name)
{
    const qint32 address = symbols.AddressOfName(name);
    return address == -1 ? -1 : address & 0x3FFFF;
}

// One scan: the current address, the string-seen flag and the bounds.
class RunStreamScan {
public:
    RunStreamScan(quint32 start, const TPrologTable& prologs, std::span<const qint32> entries,
                  const TReadAddrFn& readAddr, qint32 totempob)
        : a_(start), bank_(start & BankMask), prologs_(prologs), entries_(entries),
          readAddr_(readAddr), totempob_(totempob)
    {
    }

    // Scans the item at the current address; true when it uses what we look for
    // or a bound stopped the scan.
    bool Item(int depth);

private:
    quint32 R(quint64 address) const { return readAddr_(static_cast<quint32>(address)) & 0xFFFFF; }
    bool InBank() const { return (a_ & BankMask) == bank_; }
    int IndexOfProlog(quint32 word) const
    {
        for (int i = 0; i < PrologCount; ++i)
            if (static_cast<qint64>(prologs_[i]) == word)
                return i;
        return -1;
    }
    bool IsEntry(quint32 word) const
    {
        for (qint32 entry : entries_)
            if (static_cast<qint64>(entry) == word)
                return true;
        return false;
    }
    bool Secondary(int depth);

    quint64 a_;
    const quint64 bank_;
    const TPrologTable& prologs_;
    std::span<const qint32> entries_;
    const TReadAddrFn& readAddr_;
    const qint32 totempob_;
    bool stringSeen_ = false;
    int objects_ = 0;
};

bool RunStreamScan::Item(int depth)
{
    if (!InBank() || ++objects_ > RunStreamMaxObjects)
        return true;
    stringSeen_ = false;
    const quint32 word = R(a_);
    auto skipLengthPrefixed = [this] { a_ += 5 + R(a_ + 5); };
    auto skipNamed = [this] { a_ += 7 + 2 * (R(a_ + 5) & 0xFF); };
    switch (IndexOfProlog(word)) {
    case piDOCOL:
        return depth >= RunStreamMaxNesting || Secondary(depth + 1);
    case piDOEXT: case piDOEXT0: case piDOEXT2: case piDOEXT3: case piDOEXT4:
    case piDOLIST: case piDOMATRIX: case piDOSYMB:
        return true;
    case piDOCSTR:
        skipLengthPrefixed();
        stringSeen_ = true;
        return false;
    case piDOARRY: case piDOBAK: case piDOCODE: case piDOGROB: case piDOHXS: case piDOINT:
    case piDOLIB: case piDOLNGREAL: case piDOLNGCMP: case piDOLNKARRY:
        skipLengthPrefixed();
        return false;
    case piDOBINT: a_ += 10; return false;
    case piDOCHAR: a_ += 7; return false;
    case piDOREAL: a_ += 21; return false;
    case piDOCMP: a_ += 37; return false;
    case piDOEREL: a_ += 26; return false;
    case piDOECMP: a_ += 47; return false;
    case piDOROMP: a_ += 11; return false;
    case piDOFLASHP: a_ += 12; return false;
    case piDOACPTR: a_ += 15; return false;
    case piDOIDNT:
    case piDOLAM:
    case piDOTAG:   // past the tag only: the tagged object is the next item
        skipNamed();
        return false;
    default:
        a_ += 5;
        return IsEntry(word);
    }
}

bool RunStreamScan::Secondary(int depth)
{
    a_ += 5;
    const quint32 semi = static_cast<quint32>(prologs_[piSEMI]);
    for (;;) {
        if (!InBank())
            return true;
        if (R(a_) == semi) {
            a_ += 5;
            return false;
        }
        if (Item(depth))
            return true;
        if (stringSeen_ && static_cast<qint64>(R(a_)) != totempob_)
            return true;
    }
}

} // namespace

void InitRunStreamTable(TRunStreamTable& table, const TKalSymbolLookup& symbols)
{
    for (int i = 0; i < RunStreamCount; ++i)
        table[i] = MaskedAddressOf(symbols, RunStreamNames[i]);
}

bool ProgramUsesEntries(quint32 address, const TPrologTable& prologs, std::span<const qint32> entries,
                        const TReadAddrFn& readAddr, const TKalSymbolLookup& symbols)
{
    RunStreamScan scan(address, prologs, entries, readAddr, MaskedAddressOf(symbols, "TOTEMPOB"));
    return scan.Item(0);
}
