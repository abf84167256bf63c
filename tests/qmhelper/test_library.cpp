// The built library as a host sees it: exactly the 39 QH exports, and a load
// and unload that start and end its threads cleanly and give back their memory,
// again and again.
#include "QMHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <malloc.h>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

// Bytes handed out by operator new and not yet given back, across the whole
// process: the loaded libraries import operator new, so this program's
// replacement below serves them too.
std::atomic<long> liveNewBytes{0};

void *CountedNew(size_t size)
{
    void *block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    liveNewBytes += static_cast<long>(malloc_usable_size(block));
    return block;
}

void CountedDelete(void *block) noexcept
{
    if (!block)
        return;
    liveNewBytes -= static_cast<long>(malloc_usable_size(block));
    std::free(block);
}

} // namespace

void *operator new(size_t size) { return CountedNew(size); }
void *operator new[](size_t size) { return CountedNew(size); }
void operator delete(void *block) noexcept { CountedDelete(block); }
void operator delete[](void *block) noexcept { CountedDelete(block); }
void operator delete(void *block, size_t) noexcept { CountedDelete(block); }
void operator delete[](void *block, size_t) noexcept { CountedDelete(block); }
// The libraries' images come from new (std::nothrow): counted alike, and a
// sanitizer's own nothrow forms would not pair with the deletes above.
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    try {
        return CountedNew(size);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void operator delete(void *block, const std::nothrow_t &) noexcept { CountedDelete(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { CountedDelete(block); }

namespace {

const std::string kLibrary = std::string(STEPWELL_BIN_DIR) + "/libQMHelper.so";

// The defined global symbols of a shared library's dynamic symbol table.
std::set<std::string> ExportedSymbols(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
    std::set<std::string> names;
    if (file.size() < sizeof(Elf64_Ehdr))
        return names;
    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(file.data());
    const auto *sections = reinterpret_cast<const Elf64_Shdr *>(file.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM)
            continue;
        const Elf64_Shdr &strings = sections[sections[i].sh_link];
        const auto *symbols = reinterpret_cast<const Elf64_Sym *>(file.data() + sections[i].sh_offset);
        const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (size_t k = 0; k < count; ++k) {
            const Elf64_Sym &s = symbols[k];
            const int binding = ELF64_ST_BIND(s.st_info);
            if (s.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            names.insert(file.data() + strings.sh_offset + s.st_name);
        }
    }
    return names;
}

// The library's display thread, found by its name among the process's threads.
int DisplayThreads()
{
    int count = 0;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            count += name == "qmh-display";
        }
        closedir(dir);
    }
    return count;
}

} // namespace

TEST(Library, ExportsExactlyTheThirtyNineQHFunctions)
{
    const std::set<std::string> expected = {
        "QHAddBreakpoint",     "QHAddRomBreakpoint",     "QHAddSymbol",         "QHCreatePort0",
        "QHCreatePort1",       "QHCreatePort2",          "QHCreateRom",         "QHDestroyPort0",
        "QHDestroyPort1",      "QHDestroyPort2",         "QHDestroyRom",        "QHDisassemble",
        "QHGetDisplayedFPS",   "QHGetPort0",             "QHGetPort1",          "QHGetPort2",
        "QHGetRenderedFPS",    "QHGetRom",               "QHGetSymbol",         "QHKermitOnByteReceived",
        "QHKermitSendFile",    "QHLoadInPort1",          "QHLoadRom",           "QHPushObject",
        "QHReadNibble",        "QHReadNibbles",          "QHRefreshDisplay",    "QHRemoveBreakpoint",
        "QHRemoveRomBreakpoint", "QHSerialGetHandle",    "QHSerialSendByte",    "QHSetBreakpointAction",
        "QHSetDisplay",        "QHSetSymbolBase",        "QHShutdownServer",    "QHStartServer",
        "QHWriteNibble",       "QHXModemOnByteReceived", "QHXModemSendFile"};
    ASSERT_EQ(expected.size(), 39u);
    EXPECT_EQ(ExportedSymbols(kLibrary), expected);
}

TEST(Library, LoadsAndUnloadsCleanlyAgainAndAgain)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        void *library = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        EXPECT_EQ(DisplayThreads(), 1); // the display thread runs from the load on

        auto serialHandle = reinterpret_cast<decltype(&QHSerialGetHandle)>(dlsym(library, "QHSerialGetHandle"));
        auto createPort0 = reinterpret_cast<decltype(&QHCreatePort0)>(dlsym(library, "QHCreatePort0"));
        auto startServer = reinterpret_cast<decltype(&QHStartServer)>(dlsym(library, "QHStartServer"));
        ASSERT_TRUE(serialHandle && createPort0 && startServer);
        EXPECT_GE(serialHandle(), 0);
        EXPECT_EQ(createPort0(4096), 1);
        EXPECT_EQ(createPort0(4097), 0);
        EXPECT_EQ(startServer(42), 0);

        ASSERT_EQ(dlclose(library), 0);
        EXPECT_EQ(DisplayThreads(), 0); // joined, not left behind
    }
}

// Everything the library and the emulator beneath it make at load (the state,
// the emulator, the images the host created, the symbols) goes again at
// unload: a host that loads and unloads them keeps its heap. Both libraries
// take their memory through the C++ runtime's operator new, which this test
// program replaces, so what they still hold is counted to the byte. The C
// library's own heap is only bounded coarsely: glibc keeps a little
// bookkeeping for each thread stack it caches, which grows for a few rounds
// whatever the library does.
TEST(Library, UnloadGivesBackWhatTheLoadTook)
{
    const auto loadAndUnload = [] {
        void *library = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto createPort0 = reinterpret_cast<decltype(&QHCreatePort0)>(dlsym(library, "QHCreatePort0"));
        auto addSymbol = reinterpret_cast<decltype(&QHAddSymbol)>(dlsym(library, "QHAddSymbol"));
        ASSERT_TRUE(createPort0 && addSymbol);
        EXPECT_EQ(createPort0(1 << 16), 1);
        addSymbol(0x80000, "LEFTBEHIND");
        ASSERT_EQ(dlclose(library), 0);
    };
    loadAndUnload(); // the loader's own first-time tables
    const long newBefore = liveNewBytes.load();
    const size_t heapBefore = mallinfo2().uordblks;
    for (int round = 0; round < 4; ++round)
        loadAndUnload();
    const long newAfter = liveNewBytes.load();
    const size_t heapAfter = mallinfo2().uordblks;
    EXPECT_EQ(newAfter, newBefore) << "the libraries still hold " << (newAfter - newBefore) << " bytes";
    EXPECT_LT(heapAfter, heapBefore + 16 * 1024) << "heap grown by " << (heapAfter - heapBefore) << " bytes";
}
