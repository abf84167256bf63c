// libforge: "LibForge.exe P.MN P.M". Reads the library script, gathers the
// library's entries from the entry files (.ext) that vudodor wrote beside
// the modules, and writes the phase-1 linker script and the generated head,
// entry table and end. Reports on the output channel.

#include "../ToolContext.h"
#include "../kal/FileText.h"
#include "../kal/IncludePath.h"
#include "LibScript.h"
#include "LibraryLayout.h"

#include "../kal/KalSource.h"

#include <cstdio>
#include <exception>
#include <map>

namespace toolchain {

namespace {

// Where a module's source defines an entry: "file: line" of the first line
// holding the definition word followed by the name, looked for in the
// module's KAL source (.s beside its .o); the entry file when there is none.
std::string definitionPlace(const std::string& module, const std::string& extPath, const std::string& word,
                            const std::string& name)
{
    const std::optional<std::string> sourcePath =
        kal::IncludePath::findIgnoringCase(libforge::withExtension(module, ".s"));
    const std::optional<std::string> source = sourcePath ? kal::readWholeFile(*sourcePath) : std::nullopt;
    if (source) {
        int lineNo = 0;
        for (const std::string& line : kal::splitLines(*source)) {
            ++lineNo;
            const std::vector<std::string> w = kal::blankSeparatedWords(line);
            for (std::size_t k = 0; k + 1 < w.size(); ++k)
                if (w[k] == word && w[k + 1] == name)
                    return *sourcePath + ": " + std::to_string(lineNo);
        }
    }
    return extPath + ": 0";
}

void removeOutputs(const libforge::LibScript& script, const std::string& linkerScriptPath)
{
    for (const std::string& f : {linkerScriptPath, script.headFile, script.tableFile, script.finishFile})
        if (!f.empty())
            std::remove(f.c_str());
}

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
    std::map<std::string, std::string> labelPlaces, commandPlaces;
    std::vector<std::string> duplicates;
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
        for (const libforge::LibraryEntry& e : found.entries) {
            // A label or a command name twice would give the linker a name
            // defined twice, or a library with two commands of one name.
            const std::string word = e.command.empty() ? "NULLNAME" : "xNAME";
            const std::string name = e.command.empty() ? e.label : e.command;
            const std::string place = definitionPlace(module, *extPath, word, name);
            const auto [label, newLabel] = labelPlaces.emplace(e.label, place);
            if (!newLabel)
                duplicates.push_back(place + ": " + e.label + " defined twice (first at " + label->second + ")");
            else if (!e.command.empty()) {
                const auto [command, newCommand] = commandPlaces.emplace(e.command, place);
                if (!newCommand)
                    duplicates.push_back(place + ": command " + e.command + " defined twice (first at "
                                         + command->second + ")");
            }
        }
        entries.insert(entries.end(), found.entries.begin(), found.entries.end());
    }
    for (const std::string& d : duplicates)
        context.out(d);
    if (romid.empty())
        errors.push_back({0, "no module names the library number (xROMID)"});
    if (entries.size() > 0xFFF)
        errors.push_back({0, "more than 4095 library entries"});

    for (const libforge::ScriptError& e : errors)
        context.out("libforge: " + scriptPath + (e.line > 0 ? ": " + std::to_string(e.line) : std::string()) + ": "
                    + e.text);
    if (!errors.empty() || !duplicates.empty()) {
        removeOutputs(script, linkerScriptPath);
        return static_cast<int>(errors.size() + duplicates.size());
    }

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
