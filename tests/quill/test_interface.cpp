// The program on a second-emulator library that has only the functions of
// the emulator's interface, none of our library's extensions: it is chosen,
// an object loads, typed keys run it, and a stop reads the registers, each
// through the interface's own calls. Its own program: a library once loaded
// stays loaded, and the others load ours.

#include "../common/StopCounter.h"
#include "QtTestApp.h"

#include "FirmwareFiles.h"
#include "FQuillWindow.h"
#include "LazyLibraries.h"
#include "Prompt.h"
#include "QuillBackend.h"
#include "QuillMDeb.h"
#include "UDebugger.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include "../common/WaitFor.h"

STEPWELL_QT_TEST_APP;

namespace {

using testwait::waitFor;

uint32_t word(uint32_t address)
{
    uint32_t v = 0;
    for (int i = 4; i >= 0; --i)
        v = v * 16 + RealQuillMachine()->ReadNibble(address + uint32_t(i));
    return v;
}

// The data stack as the idle loop saved it, level 1 first.
std::vector<uint32_t> stack()
{
    std::vector<uint32_t> levels;
    for (uint32_t cell = word(0x806F8); word(cell) != 0 && levels.size() < 10; cell += 5)
        levels.push_back(word(cell));
    return levels;
}

TEST(QuillInterfaceOnly, TheEmulatorRunsOnTheInterfacesOwnCalls)
{
    SetLazyLibraryDir(QUILLM_INTERFACE_ONLY_DIR);
    // The library really has the interface alone.
    void* library = dlopen(QUILLM_INTERFACE_ONLY_DIR "/libquillm.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* extension : {"QMGetRegisters", "QMKeysWaiting", "QMSetDebuggingCodes"})
        EXPECT_EQ(dlsym(library, extension), nullptr) << extension;
    ASSERT_NE(dlsym(library, "QMGetRegister"), nullptr);

    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
    TDebugger debugger;
    RegisterQuillMBackend(debugger);
    debugger.SetEmulator(2);
    ASSERT_EQ(debugger.EmulatorKind(), 2) << (prompt.shown.empty() ? std::string() : prompt.shown.front().text.toStdString());
    auto* backend = dynamic_cast<TQuillMDeb*>(debugger.Backend());
    ASSERT_NE(backend, nullptr);
    auto* window = dynamic_cast<TQuillEmuWindow*>(backend->FrontEnd());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->StartProblems().isEmpty()) << window->StartProblems().join('\n').toStdString();
    const auto idle = [&] {
        return waitFor([&] { return !window->Typing() && RealQuillMachine()->GetRegister(0) == TQuillSession::IdlePc; });
    };
    ASSERT_TRUE(idle());

    // A program downloaded, then left shift and P typed: its done handler
    // runs without the library telling whether keys wait.
    std::string log;
    firmware_test::ProgramBuilder builder;
    const QString object = builder.build("add", ":: # 5 # 7 #+ ;\n", log);
    ASSERT_FALSE(object.isEmpty()) << log;
    debugger.LoadObject(object);
    ASSERT_TRUE(idle());
    ASSERT_EQ(stack().size(), 1u);
    bool done = false;
    debugger.TypeKeys("\x13P", [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(waitFor([] { return stack().size() == 1 && word(stack()[0]) == 0x02911 && word(stack()[0] + 5) == 12; }));

    // A stop reads the registers one at a time.
    StopReceiver cpu;
    debugger.FollowStops(TDebugger::StopKind::Machine, &cpu);
    debugger.AsmStop();
    ASSERT_TRUE(waitFor([&] { return cpu.stops > 0; }));
    EXPECT_TRUE(backend->Stopped());
    EXPECT_EQ(debugger.Registers().PC, RealQuillMachine()->GetRegister(0));
    EXPECT_EQ(debugger.Registers().D1, RealQuillMachine()->GetRegister(2));
    debugger.AsmRun();
    EXPECT_TRUE(idle());
    debugger.UnfollowStops(TDebugger::StopKind::Machine, &cpu);
    debugger.SetEmulator(0);
    dlclose(library);
}

} // namespace
