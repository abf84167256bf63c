#pragma once
// The entry-point browser's two reports: Recreate writes an entry-point list
// anew with the addresses the loaded symbols give each name (and how each was
// found), Spread counts how many names fall inside each module of a link.

#include <QByteArray>
#include <QList>
#include <functional>

class TSymbolList;

// The names of an entry-point list's text: every line that starts with "=",
// its first word without the "=", in file order.
QList<QByteArray> EntryListNames(const QByteArray& text);

// Blanks appended up to width characters (a longer text is not cut).
QByteArray PadRight(const QByteArray& text, int width);

struct RecreateOptions {
    // The box "18": the model of the bounds and of the port that takes the range test.
    bool model18 = false;
    // The addresses of "LineW" and "Chipconfig" (-1 when unknown); unused with model18.
    qint32 lineW = -1, chipconfig = -1;
};

// The recreated list: main lines, then the errors, an empty line, the
// problems and an empty line; every line ends with CR LF.
// progress(position, last) is told every 64 names.
QByteArray RecreateEntryList(const QList<QByteArray>& names, const TSymbolList& symbols,
                             const RecreateOptions& options,
                             const std::function<void(int, int)>& progress = {});

struct ModuleRange {
    QByteArray Name;
    qint32 Start = 0;
    qint32 End = 0;
    int Count = 0;
};

// The module records of a link listing's head, the first one (the link as a
// whole) and those without code left out; addresses in their low 18 bits.
QList<ModuleRange> ReadModuleRanges(const QByteArray& listingHead);

// One line per module: name, count and the density per 2048 nibbles. A
// bank-tagged entry counts by its offset in the bank, as the bounds are read.
QByteArray SpreadReport(const QList<QByteArray>& names, const TSymbolList& symbols, QList<ModuleRange> ranges,
                        const std::function<void(int, int)>& progress = {});

// The module record reader of the map and the spread: the source map's reader
// with the start and end of a module with code kept to their low 18 bits.
bool ReadModuleRecord(const QList<QByteArray>& lines, int& index, QByteArray& name, qint32& start, qint32& end);
