// Leaves the process while the calculator runs, its display attached and a
// frame on its way: the libraries' ends must not crash or hang the exit.
//
//   qmhelper_exit_probe ROM
#include "QMHelper.h"

#include <quillm.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<int> gFrames{0};
}

int main(int argc, char **argv)
{
    if (argc < 2 || !QHLoadRom(argv[1]) || !QHCreatePort0(0x80000) || !QHCreatePort1(0x40000))
        return 2;
    QHSetDisplay([](void *, const uint16_t *, int32_t, int32_t, int32_t, int32_t, int32_t) { ++gFrames; },
                 nullptr, 0, 0, 0, 0, 2);
    QMReset();
    QMRun();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (gFrames.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return gFrames.load() > 0 ? 0 : 3; // and the process ends with everything running
}
