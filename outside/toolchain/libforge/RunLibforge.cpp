// libforge: "LibForge.exe P.MN P.M". Reads the library script, gathers the
// library's entries from the entry files (.ext) that vudodor wrote beside
// the modules, and writes the phase-1 linker script and the generated head,
// entry table and end. Reports on the output channel.

#include "../ToolContext.h"
#include "../kal/FileText.h"
#include "../kal/IncludePath.h"
#include "LibScript.h"
#include "LibraryLayout.h"

#include <exception>

namespace toolchain {

namespace {

int forge(const std::string& scriptPath, const std::string& linkerScriptPath, const ToolContext& context)
{
    const std::optional<std::string> text = kal::readWholeFile(scriptPath);
    if (!text) {
        context.out("libforge: cannot read " + scriptPath);
        return 1;
    }
    std::vector<libforge::ScriptError> errors;
    const libforge::LibScript script = libforge::parseLibScript(*text, errors);

    std::string romid;
    std::vector<libforge::LibraryEntry> entries;
    for (const std::string& module : script.modules) {
        const std::optional<std::string> extPath =
            kal::IncludePath::findIgnoringCase(libforge::withExtension(module, ".ext"));
        if (!extPath)
            continue; // a module that vudodor did not write (message table, stub)
        const std::optional<std::string> extText = kal::readWholeFile(*extPath);
        if (!extText) {
            context.out("libforge: cannot read " + *extPath);
            return 1;
        }
        const libforge::ModuleEntries found = libforge::parseEntryFile(*extText);
        if (!found.romid.empty() && found.romid.size() <= 3) {
            if (romid.empty())
                romid = found.romid;
            else if (std::stoul(romid, nullptr, 16) != std::stoul(found.romid, nullptr, 16))
                errors.push_back({0, *extPath + " names library " + found.romid + ", not " + romid});
        }
        entries.insert(entries.end(), found.entries.begin(), found.entries.end());
    }
    if (romid.empty())
        errors.push_back({0, "no module names the library number (xROMID)"});
    if (entries.size() > 0xFFF)
        errors.push_back({0, "more than 4095 library entries"});

    for (const libforge::ScriptError& e : errors)
        context.out("libforge: " + scriptPath + (e.line > 0 ? ": " + std::to_string(e.line) : std::string()) + ": "
                    + e.text);
    if (!errors.empty())
        return static_cast<int>(errors.size());

    const libforge::LibraryFiles files = libforge::layoutLibrary(script, romid, entries);
    std::string failure;
    if (!kal::writeWholeFile(linkerScriptPath, files.linkerScript, failure)
        || !kal::writeWholeFile(script.headFile, files.head, failure)
        || !kal::writeWholeFile(script.tableFile, files.table, failure)
        || !kal::writeWholeFile(script.finishFile, files.end, failure)) {
        context.out("libforge: " + failure);
        return 1;
    }
    std::size_t visible = 0;
    for (const libforge::LibraryEntry& e : entries)
        visible += e.command.empty() ? 0 : 1;
    context.out("libforge: library " + romid + (script.title.empty() ? "" : " " + script.title) + ": "
                + std::to_string(visible) + " commands, " + std::to_string(entries.size() - visible)
                + " hidden entries; wrote " + linkerScriptPath + ", " + script.headFile + ", " + script.tableFile
                + ", " + script.finishFile);
    return 0;
}

} // namespace

int runLibforge(int argc, char** argv, const ToolContext& context)
{
    try {
        if (argc != 3 || !argv) {
            context.out("libforge: usage: libforge script.MN linker.M");
            return 1;
        }
        return forge(argv[1], argv[2], context);
    } catch (const std::exception& e) {
        context.out(std::string("libforge: internal error: ") + e.what());
    } catch (...) {
        context.out("libforge: internal error");
    }
    return 1;
}

} // namespace toolchain
