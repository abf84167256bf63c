// Decompilation speed of a long composite, and the runstream scan of one.

#include "KalDesasm.h"
#include "../../tests/engine/fixtures/decoders/KalMemoryFixture.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kalfixture;

constexpr quint32 Start = 0x40000;
constexpr int Groups = 2000;   // five elements each

// A secondary of 10000 elements: binaries, reals, named and unnamed pointers,
// strings and small lists.
void LayLongComposite(FakeMemory& memory)
{
    Writer w(memory, Start);
    w.Prolog(piDOCOL);
    for (int i = 0; i < Groups; ++i) {
        w.Bint(static_cast<quint32>(i));
        w.Real(0x0150000000000000ULL);
        w.Word(i % 2 ? DupAddress : 0x12345);
        w.String("Hello");
        w.Prolog(piDOLIST).Bint(1).Word(SwapAddress).Semi();
    }
    w.Word(TotempobAddress);   // keeps the scanner from stopping at the last string
    w.Semi();
}

void BM_DecompileLongComposite(benchmark::State& state)
{
    FakeMemory memory;
    LayLongComposite(memory);
    FakeSymbols symbols;
    TKalDecompiler decompiler(FakePrologs(), memory.AddrReader(), memory.Reader64(), symbols);
    for (auto _ : state) {
        quint32 address = Start;
        const QByteArray text = decompiler.Decompile(address);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * (Groups * 5 + 1));
    state.SetLabel("elements");
}
BENCHMARK(BM_DecompileLongComposite)->Unit(benchmark::kMillisecond);

// A secondary the scanner reads to its end: binaries, reals, pointers,
// strings followed by TOTEMPOB and nested secondaries.
void LayScannedComposite(FakeMemory& memory)
{
    Writer w(memory, Start);
    w.Prolog(piDOCOL);
    for (int i = 0; i < Groups; ++i) {
        w.Bint(static_cast<quint32>(i)).Real(0x0150000000000000ULL).Word(DupAddress);
        w.String("Hello").Word(TotempobAddress);
        w.Prolog(piDOCOL).Bint(1).Word(SwapAddress).Semi();
    }
    w.Semi();
}

void BM_ScanLongComposite(benchmark::State& state)
{
    FakeMemory memory;
    LayScannedComposite(memory);
    FakeSymbols symbols;
    TRunStreamTable entries;
    InitRunStreamTable(entries, symbols);
    const auto reader = memory.AddrReader();
    for (auto _ : state) {
        const bool uses = ProgramUsesEntries(Start, FakePrologs(), entries, reader, symbols);
        if (uses)
            state.SkipWithError("the scan should read the whole secondary");
        benchmark::DoNotOptimize(uses);
    }
    state.SetItemsProcessed(state.iterations() * (Groups * 8 + 1));
    state.SetLabel("items");
}
BENCHMARK(BM_ScanLongComposite)->Unit(benchmark::kMillisecond);

} // namespace
