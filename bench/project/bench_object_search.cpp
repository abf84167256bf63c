// Finding a built program in the calculator's RAM image (512 Ki nibbles, one
// a byte): a build searches twice now, once as the calculator takes the object
// and once after the keys. Against one plain pass over the same image, the
// least any search must do. A program of 106 nibbles keeps the 20 a sure
// search needs; one of 600 keeps 500; one of 12 is searched whole, and must
// also be looked for from the front, as it is taken only where it lies once.

#include "ObjectSearch.h"

#include <benchmark/benchmark.h>

#include "AnchoredMain.h"

#include <algorithm>
#include <random>

namespace {

// RAM as the calculator leaves it: mostly zero, some objects of random
// nibbles, the program at C0000.
struct Ram {
    QByteArray image;
    Ram()
    {
        image = QByteArray(objectsearch::RamNibbles, '\0');
        std::mt19937 random(7);
        for (qsizetype i = 0; i < 0x8000; ++i)
            image[i] = char(random() & 0xF);
    }
};

const Ram& ram()
{
    static const Ram r;
    return r;
}

QByteArray program(int nibbles)
{
    std::mt19937 random(nibbles);
    QByteArray object(nibbles, '\0');
    for (char& n : object)
        n = char(random() & 0xF);
    return object;
}

void BM_FindProgram(benchmark::State& state)
{
    const QByteArray object = program(int(state.range(0)));
    QByteArray image = ram().image;
    image.replace(0xC0000 - objectsearch::RamStart, object.size(), object);
    const QByteArray pattern = objectsearch::searchPattern(object);
    for (auto _ : state)
        benchmark::DoNotOptimize(objectsearch::objectPlace(image, pattern));
    state.SetItemsProcessed(state.iterations());
}

void BM_AnchorOnePass(benchmark::State& state)
{
    const QByteArray& image = ram().image;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::count(image.begin(), image.end(), '\x0F'));
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_FindProgram)->Arg(12)->Arg(106)->Arg(600)->Unit(benchmark::kMicrosecond)->Repetitions(9);
BENCHMARK(BM_AnchorOnePass)->Unit(benchmark::kMicrosecond)->Repetitions(9);

STEPWELL_ANCHOR(BM_FindProgram, BM_AnchorOnePass, "one search of RAM / one counting pass over it");
