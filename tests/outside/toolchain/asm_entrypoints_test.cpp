// librozuvuzedi.so through its C entry points, as the build loads it, and the
// command-line driver.

#include "asm_test_support.h"

#include <rozuvuzedi.h>

#include <cstdlib>

#include <dlfcn.h>
#include <link.h>

namespace {

// Runs the tools through the shared library's C entry points and through the command-line driver,
// checking return codes, messages and the files left behind. The callbacks are plain functions
// that take only a text, so what they receive is kept in these namespace-level vectors, which
// SetUp empties before each test. A run in the library goes in a fixed order: load, initdll to
// hand over the callbacks, the tools by argc and argv, then dlclose.
std::vector<std::string> firstOutput, firstMessages, secondMessages;
void firstOut(const char* t) { firstOutput.push_back(t); }
void firstMsg(const char* t) { firstMessages.push_back(t); }
void secondMsg(const char* t) { secondMessages.push_back(t); }

class EntryPoints : public asmtest::ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        firstOutput.clear();
        firstMessages.clear();
        secondMessages.clear();
    }
    struct Library {
        void* handle = nullptr;
        int (*initdll)(RozuTextCallback, RozuTextCallback) = nullptr;
        int (*casm)(int, char**) = nullptr;
        int (*cload)(int, char**) = nullptr;
        int (*vudodor)(int, char**) = nullptr;
    };
    // On a failed dlopen the pointers stay null, so callers check handle before anything else and
    // can still read dlerror. RTLD_NOW makes an undefined function show up here instead of in the
    // middle of a tool run.
    static Library load()
    {
        Library lib;
        lib.handle = dlopen(STEPWELL_BIN_DIR "/librozuvuzedi.so", RTLD_NOW | RTLD_LOCAL);
        if (!lib.handle)
            return lib;
        lib.initdll = reinterpret_cast<decltype(lib.initdll)>(dlsym(lib.handle, "initdll"));
        lib.casm = reinterpret_cast<decltype(lib.casm)>(dlsym(lib.handle, "casm"));
        lib.cload = reinterpret_cast<decltype(lib.cload)>(dlsym(lib.handle, "cload"));
        lib.vudodor = reinterpret_cast<decltype(lib.vudodor)>(dlsym(lib.handle, "vudodor"));
        return lib;
    }
    // The by-value strings give the tool writable arguments, valid only until this call returns.
    static int call(int (*tool)(int, char**), std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        return tool(static_cast<int>(argv.size()), argv.data());
    }
};

TEST_F(EntryPoints, TwoRunsInARowEachWithItsOwnCallbacks)
{
    write("bad.a", "\tRTN\n\tFOO\n");
    write("good.a", "=GO\tRTN\n");
    for (int round = 0; round < 2; ++round) {
        Library lib = load();
        ASSERT_NE(lib.handle, nullptr) << dlerror();
        ASSERT_TRUE(lib.initdll && lib.casm && lib.cload && lib.vudodor);
        if (round == 0) {
            lib.initdll(firstOut, firstMsg);
            EXPECT_EQ(call(lib.casm, {"casm.exe", "-c", "500", "-B", "-W", "-e", "-N", "-a", "bad.l", "-o", "bad.o", "bad.a"}), 1);
        } else {
            // The output callback is null this time, so the second round also checks that a run
            // can do without one.
            lib.initdll(nullptr, secondMsg);
            EXPECT_EQ(call(lib.casm, {"casm.exe", "-c", "500", "-B", "-W", "-e", "-N", "-o", "good.o", "good.a"}), 0);
            write("p.m", "OUTPUT p.vx\r\nOPTION CODE\r\nLLIST p.lr\r\nREL good.o\r\n");
            EXPECT_EQ(call(lib.cload, {"cload.exe", "p.m"}), 0);
            // A tool run with nothing to work on reports and returns.
            EXPECT_NE(lib.casm(0, nullptr), 0);
            EXPECT_NE(call(lib.vudodor, {"vudodor.exe"}), -1);
        }
        dlclose(lib.handle);
    }
    // Exactly one message after both rounds shows that the second load did not call the first
    // round's callback.
    EXPECT_EQ(firstMessages, std::vector<std::string>{"bad.a: 2: Unknown instruction FOO"});
    EXPECT_FALSE(exists("bad.o"));
    EXPECT_TRUE(exists("bad.l"));
    EXPECT_TRUE(exists("good.o"));
    // good.o holds RTN, nibbles 0 and 1; the first goes into the low half of the byte, which gives
    // 0x10.
    EXPECT_EQ(read("p.vx"), std::string(1, '\x10'));
    EXPECT_TRUE(std::find(secondMessages.begin(), secondMessages.end(), "bad.a: 2: Unknown instruction FOO")
                == secondMessages.end());
}

// The build loads and unloads the library for every tool run: thread-local
// storage would give each load a dynamic TLS block that outlives it in every
// thread's vector, which LeakSanitizer's scan at exit trips over.
TEST_F(EntryPoints, LibraryHoldsNoThreadLocalStorage)
{
    Library lib = load();
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    struct Found {
        bool seen = false;
        size_t tlsModule = 0;
    } found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            // 17 is the length of the file name with its slash, so only a whole name matches.
            // Shorter names have to leave first, or size() - 17 would wrap around.
            if (name.size() < 17 || name.compare(name.size() - 17, 17, "/librozuvuzedi.so") != 0)
                return 0;
            auto* f = static_cast<Found*>(data);
            f->seen = true;
            f->tlsModule = info->dlpi_tls_modid;
            return 1;
        },
        &found);
    dlclose(lib.handle);
    // An object that was not found would otherwise pass, since tlsModule starts at 0, the same
    // value the loader gives a module without a TLS segment.
    EXPECT_TRUE(found.seen);
    EXPECT_EQ(found.tlsModule, 0u);
}

TEST_F(EntryPoints, DriverRunsOneToolFromItsOwnDirectory)
{
    write("d.a", "=D\tA=0.A\n");
    const std::string tool = STEPWELL_BIN_DIR "/rozutool";
    // The shell splits the two streams into files, so the result line and the error text can be
    // compared separately.
    EXPECT_EQ(std::system((tool + " casm -o d.o d.a > out.txt 2> err.txt").c_str()), 0);
    EXPECT_TRUE(exists("d.o"));
    EXPECT_EQ(read("out.txt"), "casm: d.a: 0 error(s)\n");
    write("e.a", "\tNOPE\n");
    EXPECT_NE(std::system((tool + " casm e.a > out.txt 2> err.txt").c_str()), 0);
    EXPECT_EQ(read("err.txt"), "e.a: 1: Unknown instruction NOPE\n");
    EXPECT_NE(std::system((tool + " frob > out.txt 2> err.txt").c_str()), 0);
}

} // namespace
