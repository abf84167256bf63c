// The entry-point browser over a table of 100 000 entries with references: a
// reference query (goal: under 50 ms) and Recreate of a list naming every
// entry. Each against a plain loop doing the least the same answer needs.

#include "EntryLists.h"
#include "EntryQuery.h"
#include "lrworking.h"

#include <benchmark/benchmark.h>

#include "AnchoredMain.h"

#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Counts the base names only: the _sup twins bring the symbol table to 110,000 entries.
constexpr int EntryCount = 100000;

struct Table {
    QList<QByteArray> names;
    Table()
    {
        // The fixed seed gives the same table in every run; adding, dropping or reordering a draw
        // changes every value after it.
        std::mt19937 random(11);
        // Symbols is global, so whatever it held is dropped first; otherwise the counts below
        // would include foreign entries.
        Symbols.FreeAll();
        for (int i = 0; i < EntryCount; ++i) {
            char name[24];
            std::snprintf(name, sizeof name, "ENTRY_%06d", i);
            auto* entry = new TEntry(name, qint32(random() % 0x40000) + 0x100000, 1);
            // From 0 to 8 references, 4 on average; the twins get none.
            const int refs = int(random() % 9);
            for (int r = 0; r < refs; ++r)
                entry->Refs.push_back(qint32(random() % 0x40000) + 0x100000);
            Symbols.Add(entry);
            // A tenth of the names are supported through a _sup twin.
            if (i % 10 == 0)
                Symbols.Add(new TEntry(QByteArray(name) + "_sup", qint32(random() % 0x40000) + 0x100000, 1));
            names.append(name);
        }
        // Entries went in by name with random addresses, so one sort at the end puts the whole
        // table in address order.
        Symbols.SortByAddress();
    }
};

Table& table()
{
    // Built on the first call only. Each benchmark calls this before its loop, which keeps the
    // building out of the measured time.
    static Table t;
    return t;
}

// Both bounds are inclusive and the first hit ends the walk, so an entry counts once however many
// of its references match: with 0x110000 to 0x118000, {0x10FFFF, 0x118000} matches by its second.
bool refersInto(const TRefList& refs, qint32 lo, qint32 hi)
{
    for (qint32 r : refs)
        if (r >= lo && r <= hi)
            return true;
    return false;
}

void BM_ReferenceQuery(benchmark::State& state)
{
    table();
    QueryFilters filters;
    // This range covers about an eighth of the reference addresses; with 0 to 8 references each,
    // some 38% of the base entries have one inside it.
    filters.refMin = 0x110000;
    filters.refMax = 0x118000;
    qsizetype lines = 0;
    for (auto _ : state) {
        const QueryResult result = RunQuery(Symbols, filters);
        lines = result.lines.size();
        benchmark::DoNotOptimize(result);
    }
    if (lines < 1000)
        state.SkipWithError("the query found too little: it did not walk the table");
    state.counters["lines"] = double(lines);
}

// Anchor: the same test over the same entries, counting only.
void BM_ReferenceQueryAnchor(benchmark::State& state)
{
    table();
    qsizetype count = 0;
    for (auto _ : state) {
        count = 0;
        for (int i = 0; i < Symbols.Count(); ++i)
            count += refersInto(Symbols.Get(i)->Refs, 0x110000, 0x118000);
        benchmark::DoNotOptimize(count);
    }
    state.counters["lines"] = double(count);
}

void BM_Recreate(benchmark::State& state)
{
    Table& t = table();
    RecreateOptions options;
    options.model18 = true;
    QByteArray text;
    for (auto _ : state) {
        text = RecreateEntryList(t.names, Symbols, options);
        benchmark::DoNotOptimize(text);
    }
    // Only the last text is checked, after the timing ends.
    if (text.count('\n') < EntryCount)
        state.SkipWithError("Recreate wrote fewer lines than names");
    state.counters["names"] = double(t.names.size());
}

// Anchor: a standard hash of every name built and asked once per name.
void BM_RecreateAnchor(benchmark::State& state)
{
    Table& t = table();
    for (auto _ : state) {
        // The keys are views into the entries' own names, with no copying, so the table must not
        // change while the hash lives. Building it is timed too.
        std::unordered_map<std::string_view, const TEntry*> hash;
        hash.reserve(size_t(Symbols.Count()));
        for (int i = 0; i < Symbols.Count(); ++i)
            hash.emplace(std::string_view(Symbols.Get(i)->Name.constData(), size_t(Symbols.Get(i)->Name.size())),
                         Symbols.Get(i));
        size_t found = 0;
        for (const QByteArray& name : t.names)
            found += hash.count(std::string_view(name.constData(), size_t(name.size())));
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(BM_ReferenceQuery)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReferenceQueryAnchor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Recreate)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RecreateAnchor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

STEPWELL_ANCHOR(BM_ReferenceQuery, BM_ReferenceQueryAnchor);
STEPWELL_ANCHOR(BM_Recreate, BM_RecreateAnchor);
