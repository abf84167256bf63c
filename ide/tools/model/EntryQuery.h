#pragma once
// The entry-point browser's queries over a symbol table: the filters of its
// four edits, the result and reference lines, and the "fptr?" test of an
// entry's object in the ROM image. Plain code: the window only shows it.

#include "KalDesasm.h"

#include <QByteArray>
#include <QList>
#include <functional>

class TEntry;
class TLabelList;
class TSymbolList;

// The two bounds of an edit: the text up to its first blank, then the next
// word, each an address expression over Symbols; -1 for a missing or
// unreadable bound ("no bound").
void ParsePair(const QByteArray& text, qint32& lo, qint32& hi);

struct QueryFilters {
    QByteArray contains;      // empty: no name filter
    bool negated = false;     // "/text": the name must not contain text
    qint32 addrMin = -1, addrMax = -1;
    qint32 refMin = -1, refMax = -1;
    qint32 callsMin = -1, callsMax = -1;
    bool low3 = false;        // "Flash/rom": only the low three nibbles count
    const TLabelList* supported = nullptr; // non-empty list: names must be in it

    // The filters of the browser's edits ("Contain", "Addr min, max", "Ref min, max", "Nb Cals max").
    static QueryFilters FromEdits(const QByteArray& contain, const QByteArray& addresses,
                                  const QByteArray& references, const QByteArray& calls);
};

bool EntryPasses(const TEntry& entry, const QueryFilters& filters);

// "NAME (002D9D)", or "NAME (Undef)" for an entry without an address.
QByteArray ResultLine(const TEntry& entry);
// A reference address as at least six upper-case hex digits.
QByteArray ReferenceLine(qint32 address);

struct QueryResult {
    QList<QByteArray> lines;
    qint64 references = 0;
    // "12, 40": the number of lines and the total of their references.
    QByteArray summary() const;
};

// Every entry of table that passes, in table order. progress(index, last)
// is told every 256 entries.
QueryResult RunQuery(const TSymbolList& table, const QueryFilters& filters,
                     const std::function<void(int index, int last)>& progress = {});

// What "fptr?" needs of the calculator and the symbols.
struct FlashPointerCheck {
    std::function<qint32(const QByteArray& name)> evaluate; // address expression; -1 when unknown
    TReadAddrFn readRom;                                    // 5 nibbles of the ROM image
    qint32 docol = -1;
    TPrologTable prologs{};
    TRunStreamTable runStream{};
    const TKalSymbolLookup* symbols = nullptr;

    // Does the entry named by a result line's first word stay in the list?
    bool keeps(const QByteArray& resultLine) const;
};
