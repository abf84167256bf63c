/*
 * Filters a symbol table by the texts of the browser's edits and formats what passes.
 * QueryFilters::FromEdits turns the texts into bounds, where -1 means no bound; RunQuery puts each
 * entry through EntryPasses and collects lines and reference totals. FlashPointerCheck works
 * afterwards on a finished result line, whose first word it evaluates again.
 */
#include "EntryQuery.h"

#include "Utils.h"
#include "lrworking.h"

void ParsePair(const QByteArray& text, qint32& lo, qint32& hi)
{
    qsizetype end = 0;
    while (end < text.size() && !isBlank(text[end]))
        ++end;
    const QByteArray first = text.left(end);
    // A text that starts with a blank has an empty first part, which leaves the lower bound open.
    lo = first.isEmpty() ? -1 : Symbols.EvalAddress(QByteArrayView(first));
    const int p = NextWordStart(text, 1);
    // Positions from the word helpers count from 1, hence p - 1 as the index.
    const QByteArray second = text.mid(p - 1, SkipNonBlanks(text, p) - p);
    hi = second.isEmpty() ? -1 : Symbols.EvalAddress(QByteArrayView(second));
}

QueryFilters QueryFilters::FromEdits(const QByteArray& contain, const QByteArray& addresses,
                                     const QByteArray& references, const QByteArray& calls)
{
    QueryFilters f;
    f.contains = contain;
    // A lone "/" leaves an empty text, and EntryPasses then applies no name filter at all.
    if (f.contains.startsWith('/')) {
        f.negated = true;
        f.contains.remove(0, 1);
    }
    ParsePair(addresses, f.addrMin, f.addrMax);
    ParsePair(references, f.refMin, f.refMax);
    ParsePair(calls, f.callsMin, f.callsMax);
    return f;
}

namespace {

bool within(qint64 value, qint32 lo, qint32 hi)
{
    return (lo == -1 || value >= lo) && (hi == -1 || value <= hi);
}

} // namespace

bool EntryPasses(const TEntry& entry, const QueryFilters& f)
{
    const qint32 a = entry.GetAddress();
    const qint32 n = qint32(entry.Refs.size());
    if (!f.contains.isEmpty() && entry.Name.contains(f.contains) == f.negated)
        return false;
    // An address range matches the whole address or its low three nibbles: 0x02D9D passes D00 to
    // DFF through D9D. With low3 the whole address is not considered.
    const bool full = within(a, f.addrMin, f.addrMax);
    const bool low = within(a & 0xFFF, f.addrMin, f.addrMax);
    if (f.low3 ? !low : !(full || low))
        return false;
    if (f.supported && f.supported->Count() > 0 && !f.supported->Contains(entry.Name))
        return false;
    if (f.callsMin != -1 && (n < f.callsMin || (f.callsMax != -1 && n > f.callsMax)))
        return false;
    if ((f.refMin != -1 || f.refMax != -1) && !entry.RefersInto(f.refMin, f.refMax))
        return false;
    return true;
}

QByteArray ResultLine(const TEntry& entry)
{
    const qint32 a = entry.GetAddress();
    if (a == -1)
        return entry.Name + " (Undef)";
    return entry.Name + " (" + QByteArray::number(a, 16).toUpper().rightJustified(6, '0') + ")";
}

QByteArray ReferenceLine(qint32 address)
{
    // The cast prints an address with its top bit set as an unsigned number.
    return QByteArray::number(quint32(address), 16).toUpper().rightJustified(6, '0');
}

QByteArray QueryResult::summary() const
{
    return QByteArray::number(lines.size()) + ", " + QByteArray::number(references);
}

QueryResult RunQuery(const TSymbolList& table, const QueryFilters& filters,
                     const std::function<void(int, int)>& progress)
{
    QueryResult result;
    const int count = table.Count();
    for (int i = 0; i < count; ++i) {
        if (progress && i % 256 == 0)
            progress(i, count - 1);
        const TEntry& entry = *table.Get(i);
        if (!EntryPasses(entry, filters))
            continue;
        result.lines.append(ResultLine(entry));
        result.references += qint64(entry.Refs.size());
    }
    return result;
}

// An entry is dropped in two cases only: its ROM value lies above 0x40000, or the value equals
// docol and ProgramUsesEntries says no. Unknown names, a value of 0 and other values up to 0x40000
// stay.
bool FlashPointerCheck::keeps(const QByteArray& resultLine) const
{
    const qint32 a = evaluate(GetWord(resultLine, 1));
    if (a == -1)
        return true;
    const qint32 v = readRom(quint32(a));
    if (v == 0)
        return true;
    if (v > 0x40000)
        return false;
    if (v != docol)
        return true;
    return ProgramUsesEntries(quint32(a), prologs, runStream, readRom,
                              symbols ? *symbols : GlobalSymbolLookup());
}
