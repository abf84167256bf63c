// Calls into a library loaded at the first use, as the program calls the
// emulators: asks for the library first, and says what it got.
#include "Errors.h"
#include "LazyLibraries.h"

#include <cstdio>

extern "C" int lazy_probe_answer(int question);

int main()
{
    try {
        RequireLibrary("liblazyprobe.so");
    } catch (const EStepwell& failure) {
        std::printf("refused: %s\n", failure.what());
        return 2;
    }
    std::printf("answer %d\n", lazy_probe_answer(1));
    return 0;
}
