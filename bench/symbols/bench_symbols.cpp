// Loading a generated link listing of 100 000 entries with references, and
// 1 000 000 lookups each of NameOfAddress, AddressOf and PosOfAddress.
//
// The generated listing is left at $TMPDIR/stepwell-bench-symbols/big.lr so
// that its size can be compared with `LC_ALL=C sort` on the same file.

#include "FileUtils.h"
#include "Prompt.h"
#include "Utils.h"
#include "lrworking.h"

#include <QDir>

#include <benchmark/benchmark.h>

#include "AnchoredMain.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <random>
#include <vector>

namespace {

constexpr int EntryCount = 100000;
constexpr int PositionCount = 20000;
constexpr int LookupCount = 1000000;
constexpr qint32 ModuleSize = 0x40000;

struct Fixture {
    QString directory;
    QString listing;
    std::vector<QByteArray> names;
    std::vector<qint32> addresses;
};

QByteArray hex5(qint32 value)
{
    return IntToHexN(5, value);
}

// A listing as the linker writes it: module records, the marker, entries in
// name order with up to eight references (some on continuation lines), a few
// unresolved ones, and the end line. The module's assembler listing has one
// "* File" position every few nibbles.
Fixture& fixture()
{
    static Fixture f = [] {
        Fixture made;
        made.directory = QDir::tempPath() + QStringLiteral("/stepwell-bench-symbols");
        QDir().mkpath(made.directory);
        made.listing = made.directory + QStringLiteral("/big.lr");
        std::mt19937 random(7);

        QByteArray text = "Link of big\nModule=big.o\nStart=00000 End=3FFFF\n"
                          "Module=objs/code.o\nStart=00000 End=3FFFF\n\n"
                          "Corvid Cross Reference Listing\n\n";
        text.reserve(EntryCount * 80);
        for (int i = 0; i < EntryCount; ++i) {
            char name[24];
            std::snprintf(name, sizeof name, "ENTRY_%06d", i);
            QByteArray line = QByteArray(name).leftJustified(32, ' ');
            const bool unresolved = i % 1000 == 999;
            const qint32 address = static_cast<qint32>(random() % ModuleSize);
            line += unresolved ? QByteArray("*        ") : "= " + hex5(address) + "  ";
            line += "- ";
            const int refs = static_cast<int>(random() % 9);
            for (int r = 0; r < refs; ++r) {
                if (r == 5)
                    line += "\n                                          ";
                line += ' ' + hex5(static_cast<qint32>(random() % ModuleSize));
            }
            text += line + '\n';
            if (!unresolved) {
                made.names.emplace_back(name);
                made.addresses.push_back(address);
            }
        }
        text += "\fUnresolved references\n";
        SaveStringToFile(text, made.listing);

        QByteArray positions;
        for (int i = 0; i < PositionCount; ++i) {
            positions += "* File code.s " + QByteArray::number(i + 1) + '\n';
            positions += "  " + QByteArray::number(i + 1) + ' ' +
                         hex5(i * (ModuleSize / PositionCount)) + " 8F00000\n";
        }
        SaveStringToFile(positions, made.directory + QStringLiteral("/code.l"));
        SaveStringToFile("; source\n", made.directory + QStringLiteral("/code.s"));
        return made;
    }();
    return f;
}

void loadBigListing()
{
    QStringList options = {QStringLiteral("-ER"), QStringLiteral("-A"), fixture().listing};
    LoadSymbolTables(Symbols, options);
}

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Processor time of the whole process, every thread.
double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The anchor: `LC_ALL=C sort` of the same listing, output thrown away.
void BM_AnchorSortListing(benchmark::State& state)
{
    const QByteArray path = fixture().listing.toLocal8Bit();
    char sortName[] = "sort";
    char outputOption[] = "-o";
    char devNull[] = "/dev/null";
    char* argv[] = {sortName, outputOption, devNull, const_cast<char*>(path.constData()), nullptr};
    char locale[] = "LC_ALL=C";
    char* envp[] = {locale, nullptr};
    double cpuSeconds = 0;
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        rusage usage{};
        if (posix_spawnp(&pid, "sort", nullptr, nullptr, argv, envp) != 0 || wait4(pid, &status, 0, &usage) != pid
            || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("sort did not run");
            break;
        }
        cpuSeconds += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    // The processor time of sort itself, to set against the load's on a busy machine.
    state.counters["cpu_ms"] = benchmark::Counter(cpuSeconds * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AnchorSortListing)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole load as the user waits for it: the listing read and merged, then
// the first lookups by name and by address (which need the indexes).
// Arg 0: loads back to back (each also waits for the tables before the last
// to be freed, and competes with that for the allocator). Arg 1: loads a
// quarter of a second apart, as a user loads: the previous tables are freed
// meanwhile, outside the measured time.
void BM_LoadSymbolTables(benchmark::State& state)
{
    fixture();
    const bool spaced = state.range(0) != 0;
    qint32 found = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        if (spaced) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            state.ResumeTiming();
        }
        const double start = processSeconds();
        loadBigListing();
        found = Symbols.AddressOf(fixture().names.back());
        benchmark::DoNotOptimize(Symbols.NameOfAddress(found).size());
        cpuSeconds += processSeconds() - start;
    }
    // Processor time of every thread (the freeing of the tables replaced included).
    state.counters["cpu_ms"] = benchmark::Counter(cpuSeconds * 1000, benchmark::Counter::kAvgIterations);
    if (Symbols.Count() != static_cast<int>(fixture().names.size()) || found != 0x100000 + fixture().addresses.back())
        state.SkipWithError("the load did not give every resolved entry");
    state.counters["entries"] = Symbols.Count();
    state.SetLabel(spaced ? "a quarter of a second apart" : "back to back");
}
BENCHMARK(BM_LoadSymbolTables)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<qint32> randomAddresses()
{
    std::mt19937 random(11);
    std::vector<qint32> wanted(LookupCount);
    for (qint32& address : wanted) {
        // Half hit an entry, half miss.
        const size_t pick = random() % fixture().addresses.size();
        address = (random() & 1) ? (0x100000 + fixture().addresses[pick]) : static_cast<qint32>(random());
    }
    return wanted;
}

void BM_NameOfAddress_1M(benchmark::State& state)
{
    loadBigListing();
    const std::vector<qint32> wanted = randomAddresses();
    for (auto _ : state) {
        size_t found = 0;
        for (qint32 address : wanted)
            found += Symbols.NameOfAddress(address).size();
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_NameOfAddress_1M)->Unit(benchmark::kMillisecond);

// The anchor of NameOfAddress: std::lower_bound over the same addresses,
// sorted, with the names beside them in the same order.
void BM_AnchorLowerBound_1M(benchmark::State& state)
{
    loadBigListing();
    std::vector<qint32> addresses;
    std::vector<QByteArray> names;
    for (const TEntry* entry : Symbols) {
        addresses.push_back(entry->GetAddress());
        names.push_back(entry->Name);
    }
    const std::vector<qint32> wanted = randomAddresses();
    for (auto _ : state) {
        size_t found = 0;
        for (qint32 address : wanted) {
            const auto at = std::lower_bound(addresses.begin(), addresses.end(), address);
            if (at != addresses.end() && *at == address)
                found += names[static_cast<size_t>(at - addresses.begin())].size();
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_AnchorLowerBound_1M)->Unit(benchmark::kMillisecond);

void BM_AddressOf_1M(benchmark::State& state)
{
    loadBigListing();
    std::mt19937 random(13);
    std::vector<QByteArray> wanted(LookupCount);
    for (QByteArray& name : wanted) {
        name = fixture().names[random() % fixture().names.size()];
        if (random() % 4 == 0)
            name = name.toLower(); // found without regard to case
    }
    for (auto _ : state) {
        qint64 sum = 0;
        for (const QByteArray& name : wanted)
            sum += Symbols.AddressOf(name);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_AddressOf_1M)->Unit(benchmark::kMillisecond);

void BM_PosOfAddress_1M(benchmark::State& state)
{
    loadBigListing();
    TLFile* code = LFiles.Get(0);
    code->LoadListing();
    std::mt19937 random(17);
    std::vector<qint32> wanted(LookupCount);
    for (qint32& address : wanted)
        address = code->StartAddress() + static_cast<qint32>(random() % ModuleSize);
    for (auto _ : state) {
        qint64 lines = 0;
        for (qint32 address : wanted)
            if (const TPos* pos = code->PosOfAddress(address))
                lines += pos->Line;
        benchmark::DoNotOptimize(lines);
    }
    state.counters["positions"] = static_cast<double>(code->Positions.size());
}
BENCHMARK(BM_PosOfAddress_1M)->Unit(benchmark::kMillisecond);

} // namespace

STEPWELL_ANCHOR(BM_LoadSymbolTables, BM_AnchorSortListing);
STEPWELL_ANCHOR(BM_NameOfAddress_1M, BM_AnchorLowerBound_1M);
