// Calls into a library loaded from its own directory at the first use, as the
// program calls the emulators, and says what it got.
#include "Errors.h"
#include "LazyLibraries.h"

#include <cstdio>

int main()
{
    int (*answer)(int) = nullptr;
    try {
        TLazyLibrary library("liblazyprobe.so");
        library.Open();
        library.Bind(answer, "lazy_probe_answer");
    } catch (const EStepwell& failure) {
        std::printf("refused: %s\n", failure.what());
        return 2;
    }
    std::printf("answer %d\n", answer(1));
    return 0;
}
