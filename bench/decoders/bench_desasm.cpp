// Disassembly speed over a large code region, in instructions per second,
// against an anchor that only copies the same texts into a reused buffer: the
// decoder's own interfaces, and the rows of the CPU window's instruction list.

#include "Desasm.h"
#include "emuDebugForm.h"

#include <benchmark/benchmark.h>

#include "AnchoredMain.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t RegionEnd = 0x40000;

// A 256K-nibble region of pseudo-random code, fixed from run to run.
const std::vector<uint8_t>& CodeRegion()
{
    static const std::vector<uint8_t> region = [] {
        std::vector<uint8_t> r(RegionEnd + 32);
        std::mt19937 random(27);
        for (auto& n : r)
            n = static_cast<uint8_t>(random() & 0xF);
        return r;
    }();
    return region;
}

// What one pass over the region must produce: its instruction count and the
// total length of their texts.
struct Pass {
    int64_t instructions = 0;
    int64_t characters = 0;
    bool operator==(const Pass&) const = default;
};

// The anchor's table: the text and length of the instruction at every
// address the walk visits, decoded once beforehand.
struct TextTable {
    std::vector<uint32_t> offset;   // into pool, by address
    std::vector<uint8_t> size;
    std::vector<uint8_t> length;
    std::string pool;
    Pass expected;
};

const TextTable& Table()
{
    static const TextTable table = [] {
        TextTable t;
        t.offset.resize(RegionEnd);
        t.size.resize(RegionEnd);
        t.length.resize(RegionEnd);
        const auto& region = CodeRegion();
        uint32_t address = 0;
        while (address < RegionEnd) {
            const uint32_t at = address;
            const QByteArray text = DesasmInstr(std::span(region.data() + at, 22), address);
            t.offset[at] = static_cast<uint32_t>(t.pool.size());
            t.size[at] = static_cast<uint8_t>(text.size());
            t.length[at] = static_cast<uint8_t>(address - at);
            t.pool.append(text.constData(), static_cast<size_t>(text.size()));
            ++t.expected.instructions;
            t.expected.characters += text.size();
        }
        return t;
    }();
    return table;
}

void Check(benchmark::State& state, const Pass& pass)
{
    if (!(pass == Table().expected))
        state.SkipWithError("the pass did not decode the whole region");
}

// The anchor: walk the region by the known lengths and copy each known text
// into one reused buffer.
void BM_AnchorTableCopy(benchmark::State& state)
{
    const TextTable& t = Table();
    char buffer[64];
    Pass pass;
    for (auto _ : state) {
        pass = {};
        uint32_t address = 0;
        while (address < RegionEnd) {
            const int size = t.size[address];
            std::memcpy(buffer, t.pool.data() + t.offset[address], static_cast<size_t>(size));
            benchmark::DoNotOptimize(buffer);
            pass.characters += size;
            ++pass.instructions;
            address += t.length[address];
        }
    }
    Check(state, pass);
    state.SetItemsProcessed(state.iterations() * t.expected.instructions);
}
BENCHMARK(BM_AnchorTableCopy)->Unit(benchmark::kMillisecond);

// The decoder into one reused line: no allocation per instruction.
void BM_DesasmInto(benchmark::State& state)
{
    const auto& region = CodeRegion();
    TDesasmLine line;
    Pass pass;
    for (auto _ : state) {
        pass = {};
        uint32_t address = 0;
        while (address < RegionEnd) {
            DesasmInstrInto(std::span(region.data() + address, 22), address, line);
            benchmark::DoNotOptimize(line);
            pass.characters += line.size;
            ++pass.instructions;
        }
    }
    Check(state, pass);
    state.SetItemsProcessed(state.iterations() * Table().expected.instructions);
}
BENCHMARK(BM_DesasmInto)->Unit(benchmark::kMillisecond);

// The QByteArray interface, with and without the jump-target list.
void BM_DesasmRegion(benchmark::State& state)
{
    const auto& region = CodeRegion();
    const bool withLabels = state.range(0) != 0;
    Pass pass;
    for (auto _ : state) {
        pass = {};
        QByteArrayList labels;
        uint32_t address = 0;
        while (address < RegionEnd) {
            const QByteArray text = DesasmInstr(std::span(region.data() + address, 22), address,
                                                withLabels ? &labels : nullptr);
            benchmark::DoNotOptimize(text);
            pass.characters += text.size();
            ++pass.instructions;
        }
    }
    Check(state, pass);
    state.SetItemsProcessed(state.iterations() * Table().expected.instructions);
    state.SetLabel(withLabels ? "with jump-target list" : "text only");
}
BENCHMARK(BM_DesasmRegion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The CPU window's instruction list as the window builds it at a stop: the
// region walked as histories of 256 instructions with PC on the next one, each
// row read from memory and decoded into its string.
void BM_WindowRows(benchmark::State& state)
{
    const auto& region = CodeRegion();
    const TextTable& t = Table();
    std::vector<TInstructionHistory> histories;
    std::vector<uint32_t> pcs;
    std::vector<uint32_t> walk;
    for (uint32_t address = 0; address < RegionEnd; address += t.length[address])
        walk.push_back(address);
    constexpr size_t Rows = InstructionHistorySize + 1;
    Pass expected;
    for (size_t first = 0; first + Rows <= walk.size(); first += Rows) {
        TInstructionHistory history{};
        for (size_t i = 0; i < InstructionHistorySize; ++i)
            history[i] = static_cast<int32_t>(walk[first + i]);
        histories.push_back(history);
        pcs.push_back(walk[first + InstructionHistorySize]);
        for (size_t i = 0; i < Rows; ++i)
            expected.characters += 6 + t.size[walk[first + i]];
        expected.instructions += Rows;
    }
    const CpuWindow::NibbleReader read = [&region](uint8_t* buffer, uint32_t address, int count) {
        std::memcpy(buffer, region.data() + address, static_cast<size_t>(count));
    };
    Pass pass;
    for (auto _ : state) {
        pass = {};
        for (size_t h = 0; h < histories.size(); ++h) {
            const QStringList lines = CpuWindow::InstructionLines(histories[h], pcs[h], read);
            benchmark::DoNotOptimize(lines);
            for (const QString& line : lines)
                pass.characters += line.size();
            pass.instructions += lines.size();
        }
    }
    if (!(pass == expected))
        state.SkipWithError("the rows did not cover the region's instructions");
    state.SetItemsProcessed(state.iterations() * expected.instructions);
}
BENCHMARK(BM_WindowRows)->Unit(benchmark::kMillisecond);

} // namespace

STEPWELL_ANCHOR(BM_WindowRows, BM_AnchorTableCopy, "the CPU window's rows / the table copy");
STEPWELL_ANCHOR(BM_DesasmInto, BM_AnchorTableCopy);
STEPWELL_ANCHOR(BM_DesasmRegion, BM_AnchorTableCopy);
