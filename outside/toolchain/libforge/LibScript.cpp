/*
 * Turns the text of a library script into a LibScript. The text is split into lines, and each line
 * into an upper-cased command word and a trimmed operand, which is then filed by its command.
 * Accepted lines also stay in order in `lines`, while a faulty one leaves only an entry in
 * `errors`. ROMPHEAD, TABLE and FINISH must each be given exactly once.
 */
#include "LibScript.h"

#include "../kal/KalSource.h"

#include <cctype>

namespace libforge {

namespace {

std::string trimmed(const std::string& s)
{
    std::size_t a = 0, b = s.size();
    while (a < b && kal::isBlank(s[a]))
        ++a;
    while (b > a && kal::isBlank(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

// A file operand in double quotes (a name that holds blanks) without them.
std::string unquoted(const std::string& operand)
{
    // The size test leaves a lone quote as it stands, since that one character is both front and
    // back.
    if (operand.size() >= 2 && operand.front() == '"' && operand.back() == '"')
        return operand.substr(1, operand.size() - 2);
    return operand;
}

} // namespace

std::string withExtension(const std::string& path, const std::string& extension)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "lib.d/x" becomes "lib.d/x.o", not
    // "lib.o".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + extension;
    return path.substr(0, dot) + extension;
}

LibScript parseLibScript(const std::string& text, std::vector<ScriptError>& errors)
{
    LibScript script;
    int lineNo = 0;
    for (const std::string& rawLine : kal::splitLines(text)) {
        const std::string line = trimmed(rawLine);
        ++lineNo;
        if (line.empty() || line[0] == '*')
            continue;

        std::size_t split = 0;
        while (split < line.size() && !kal::isBlank(line[split]))
            ++split;
        // "rel  f.o" gives the command REL and the operand f.o; a command word alone gives an
        // empty operand.
        ScriptLine entry{lineNo, line.substr(0, split), trimmed(line.substr(split))};
        for (char& c : entry.command)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string& c = entry.command;

        if (c == "END")
            break;
        const bool needsOperand = c != "END";
        if (needsOperand && entry.operand.empty()) {
            errors.push_back({lineNo, c + " without an operand"});
            continue;
        }
        if (c == "NAME") {
            script.title = entry.operand;
        } else if (c == "CONFIGURE") {
            script.configure = entry.operand;
        } else if (c == "MESSAGE") {
            script.message = entry.operand;
        } else if (c == "ROMPHEAD" || c == "TABLE" || c == "FINISH") {
            std::string& file = c == "ROMPHEAD" ? script.headFile : c == "TABLE" ? script.tableFile : script.finishFile;
            // The first file name stands: the repeated line is dropped and does not reach `lines`.
            if (!file.empty()) {
                errors.push_back({lineNo, c + " given twice"});
                continue;
            }
            file = entry.operand;
        } else if (c == "REL") {
            script.modules.push_back(unquoted(entry.operand));
        } else if (c != "OUTPUT" && c != "LLIST" && c != "SU") {
            errors.push_back({lineNo, "unknown command " + entry.command});
            continue;
        }
        script.lines.push_back(entry);
    }
    // lineNo still holds the last line looked at, so a missing command is reported there.
    if (script.headFile.empty())
        errors.push_back({lineNo, "no ROMPHEAD in the script"});
    if (script.tableFile.empty())
        errors.push_back({lineNo, "no TABLE in the script"});
    if (script.finishFile.empty())
        errors.push_back({lineNo, "no FINISH in the script"});
    return script;
}

} // namespace libforge
