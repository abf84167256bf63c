// The built library exports exactly the functions of quillm.h, read from its
// dynamic symbol table.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Runs nm on the shared library, collects the names it defines dynamically and compares them with
// a fixed list. The comparison is by whole set, so a missing function fails just as an extra one
// does. A pipe that cannot be opened gives an empty set, which the test reports on its own before
// it compares.
std::set<std::string> definedDynamicSymbols(const std::string& library) {
    std::set<std::string> names;
    std::string command = "nm -D --defined-only '" + library + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return names;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::istringstream in(line);
        std::string address, type, name;
        // Lines with fewer than three fields are skipped. A version suffix is cut, so "QMRun@@V1"
        // would count as "QMRun"; without an '@' the whole name stays.
        if (in >> address >> type >> name)
            names.insert(name.substr(0, name.find('@')));
    }
    pclose(pipe);
    return names;
}

TEST(QuillmExports, ExactlyTheTwentyNineFunctionsOfTheHeader) {
    const std::set<std::string> expected = {
        "QMRun", "QMStop", "QMStep", "QMReset", "QMConfigure",
        "QMGetRegister", "QMGetRegisters", "QMSetRegister", "QMSaveState", "QMRestoreState",
        "QMPressKey", "QMReleaseKey", "QMKeysWaiting", "QMGetAnnunciators",
        "QMSetBreakpointHandler", "QMSetDebuggingHackHandler", "QMSetDebuggingCodes",
        "QMLogConfigure", "QMLogRead",
        "QMSetMemoryModule", "QMTranslateAddress", "QMMemoryReset", "QMMemoryConfig",
        "QMExecuteRoutine",
        "QMSetDisplaySize", "QMSetDisplayHandler", "QMDiscardFrame",
        "QMSetSerialHandler", "QMSerialSendByte"};
    // A name listed twice would collapse in the set and show up here.
    ASSERT_EQ(expected.size(), 29u);
    std::set<std::string> found = definedDynamicSymbols(STEPWELL_BIN_DIR "/libquillm.so");
    ASSERT_FALSE(found.empty()) << "nm found no symbols";
    EXPECT_EQ(found, expected);
}

} // namespace
