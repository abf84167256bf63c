// Disassembly speed over a large code region, in instructions per second.

#include "Desasm.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// A 256K-nibble region of pseudo-random code, fixed from run to run.
std::vector<uint8_t> CodeRegion()
{
    std::vector<uint8_t> region(0x40000 + 32);
    std::mt19937 random(27);
    for (auto& n : region)
        n = static_cast<uint8_t>(random() & 0xF);
    return region;
}

void BM_DesasmRegion(benchmark::State& state)
{
    const std::vector<uint8_t> region = CodeRegion();
    const bool withLabels = state.range(0) != 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        QByteArrayList labels;
        uint32_t address = 0;
        while (address < 0x40000) {
            const QByteArray text = DesasmInstr(std::span(region.data() + address, 22), address,
                                                withLabels ? &labels : nullptr);
            benchmark::DoNotOptimize(text);
            ++instructions;
        }
    }
    state.SetItemsProcessed(instructions);
    state.SetLabel(withLabels ? "with jump-target list" : "text only");
}
BENCHMARK(BM_DesasmRegion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
