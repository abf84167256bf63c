// Decompilation speed of a long composite against a walk that only finds
// element ends and reads memory the same way (in blocks, as a window can hand
// it, or through the word and 64-bit readers), and the runstream scan of one.

#include "KalDesasm.h"
#include "../../tests/engine/fixtures/decoders/KalMemoryFixture.h"

#include <benchmark/benchmark.h>

#include "AnchoredMain.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <vector>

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

quint32 EndOfLongComposite(FakeMemory& memory)
{
    // Where LayLongComposite stopped writing.
    Writer w(memory, Start);
    w.Prolog(piDOCOL);
    quint32 end = Start + 5;
    for (int i = 0; i < Groups; ++i)
        end += 10 + 21 + 5 + (10 + 2 * 5) + (5 + 10 + 5 + 5);
    return end + 5 + 5;
}

// The anchors: a walk that only finds where each element ends (prolog looked
// up in a small hash, lengths and fixed sizes followed, composites entered),
// producing no text. Words come from Read, which the two anchors supply: the
// word reader one call a word, or the blocks of the bulk reader.
template <class Read>
class EndFinder {
public:
    EndFinder(const TPrologTable& prologs, Read read) : prologs_(prologs), read_(std::move(read))
    {
        slots_.fill(-1);
        for (int i = PrologCount - 1; i >= 0; --i)
            slots_[Slot(static_cast<quint32>(prologs[i]))] = i;
    }
    // End of the object at a; counts the elements of a composite there.
    quint32 End(quint32 a, int64_t& elements)
    {
        const quint32 word = read_(a) & 0xFFFFF;
        int i = slots_[Slot(word)];
        if (i >= 0 && static_cast<quint32>(prologs_[i]) != word)
            i = -1;
        switch (i) {
        case piDOBINT: return a + 10;
        case piDOCHAR: return a + 7;
        case piDOREAL: return a + 21;
        case piDOCSTR: case piDOHXS: return a + 5 + (read_(a + 5) & 0xFFFFF);
        case piDOCOL: case piDOLIST: {
            quint32 at = a + 5;
            const quint32 semi = static_cast<quint32>(prologs_[piSEMI]);
            int64_t inner = 0;
            while ((read_(at) & 0xFFFFF) != semi) {
                at = End(at, inner);
                ++elements;
            }
            return at + 5;
        }
        default: return a + 5;   // a pointer word
        }
    }
    Read& reader() { return read_; }

private:
    // Enough slots that this fixture's prologs do not collide.
    static size_t Slot(quint32 word) { return (word * 2654435761u >> 20) & 1023; }
    TPrologTable prologs_;
    Read read_;
    std::array<int, 1024> slots_{};
};

// Words out of memory read through the bulk reader in blocks of 128 nibbles
// (and the 16 after each), each block once per walk, as the decompiler reads
// what a window hands it.
class BlockWords {
public:
    explicit BlockWords(TReadNibblesFn read) : read_(std::move(read)), nibbles_(0x100000 + 16), stamps_(Blocks) {}
    // A new walk: every block is read again.
    void NewWalk() { ++stamp_; }
    quint32 operator()(quint32 address)
    {
        address &= 0xFFFFF;
        const quint32 block = address >> 7;
        if (stamps_[block] != stamp_) [[unlikely]] {
            const quint32 first = block << 7;
            read_(nibbles_.data() + first, first, std::min<int>(128 + 16, static_cast<int>(0x100000 - first)));
            stamps_[block] = stamp_;
        }
        const quint8* n = nibbles_.data() + address;
        return n[0] | (n[1] << 4) | (n[2] << 8) | (n[3] << 12) | (static_cast<quint32>(n[4]) << 16);
    }

private:
    static constexpr size_t Blocks = 0x100000 >> 7;
    TReadNibblesFn read_;
    std::vector<quint8> nibbles_;
    std::vector<quint32> stamps_;
    quint32 stamp_ = 1;
};

template <class Read>
void FindElementEnds(benchmark::State& state, EndFinder<Read>& finder, FakeMemory& memory)
{
    int64_t elements = 0;
    quint32 end = 0;
    for (auto _ : state) {
        if constexpr (std::is_same_v<Read, BlockWords>)
            finder.reader().NewWalk();
        elements = 0;
        end = finder.End(Start, elements);
        benchmark::DoNotOptimize(end);
    }
    if (elements != Groups * 5 + 1 || end != EndOfLongComposite(memory))
        state.SkipWithError("the walk did not pass every element");
    state.SetItemsProcessed(state.iterations() * (Groups * 5 + 1));
    state.SetLabel("elements");
}

// Through the word reader, one call a word: the anchor of the decompiler
// given the word and 64-bit readers.
void BM_AnchorFindElementEnds(benchmark::State& state)
{
    FakeMemory memory;
    LayLongComposite(memory);
    EndFinder<TReadAddrFn> finder(FakePrologs(), memory.AddrReader());
    FindElementEnds(state, finder, memory);
}
BENCHMARK(BM_AnchorFindElementEnds)->Unit(benchmark::kMillisecond);

// Through the same blocks of the bulk reader that the decompiler reads: the
// anchor of the decompiler handed memory in blocks.
void BM_AnchorFindElementEndsInBlocks(benchmark::State& state)
{
    FakeMemory memory;
    LayLongComposite(memory);
    EndFinder<BlockWords> finder(FakePrologs(), BlockWords(memory.NibbleReader()));
    FindElementEnds(state, finder, memory);
}
BENCHMARK(BM_AnchorFindElementEndsInBlocks)->Unit(benchmark::kMillisecond);

// The decompiler as a window hands it memory (read in blocks), then through
// the word and 64-bit readers the anchor uses.
void DecompileLongComposite(benchmark::State& state, bool inBlocks)
{
    FakeMemory memory;
    LayLongComposite(memory);
    FakeSymbols symbols;
    TKalDecompiler decompiler = inBlocks
        ? TKalDecompiler(FakePrologs(), memory.NibbleReader(), symbols)
        : TKalDecompiler(FakePrologs(), memory.AddrReader(), memory.Reader64(), symbols);
    QByteArray text;
    quint32 address = Start;
    for (auto _ : state) {
        address = Start;
        text = decompiler.Decompile(address);
        benchmark::DoNotOptimize(text);
    }
    // The whole secondary, every element printed: it ends with its last two.
    if (address != EndOfLongComposite(memory) || !text.endsWith("{ # 00001 SWAP  } TOTEMPOB  ;")
        || text.count("\"Hello\"") != Groups)
        state.SkipWithError("the decompilation did not print the whole secondary");
    state.SetItemsProcessed(state.iterations() * (Groups * 5 + 1));
    state.SetLabel("elements");
}

void BM_DecompileLongComposite(benchmark::State& state) { DecompileLongComposite(state, true); }
BENCHMARK(BM_DecompileLongComposite)->Unit(benchmark::kMillisecond);

void BM_DecompileLongCompositeFieldReaders(benchmark::State& state) { DecompileLongComposite(state, false); }
BENCHMARK(BM_DecompileLongCompositeFieldReaders)->Unit(benchmark::kMillisecond);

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

STEPWELL_ANCHOR(BM_DecompileLongComposite, BM_AnchorFindElementEndsInBlocks);
STEPWELL_ANCHOR(BM_DecompileLongCompositeFieldReaders, BM_AnchorFindElementEnds);
