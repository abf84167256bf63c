#pragma once
// The library script (.MN) that the build writes for libforge: one command
// per line, the command word in any letter case, its operand after blanks.
//   OUTPUT f, LLIST f, SU x      passed to the linker script unchanged
//   NAME t                       the library's title
//   CONFIGURE e                  the entry run when the library is attached
//   MESSAGE e                    the entry of the message array
//   ROMPHEAD f.a / TABLE f.a / FINISH f.a
//                                generated head, entry table and end; linked
//                                in the script's order as f.o
//   REL f.o                      a module of the library ("f g.o" in double
//                                quotes when the name holds blanks; passed on
//                                to the linker script as written)
//   END                          end of the script (also the end of the text)
// Empty lines and lines that start with "*" are ignored.

#include <string>
#include <vector>

namespace libforge {

struct ScriptLine {
    int line = 0;
    std::string command; // upper case
    std::string operand; // the rest of the line, blanks trimmed
};

struct LibScript {
    std::vector<ScriptLine> lines; // in order, up to END
    std::string title, configure, message;
    std::string headFile, tableFile, finishFile;
    std::vector<std::string> modules; // REL operands in order, without their quotes
};

struct ScriptError {
    int line = 0;
    std::string text;
};

// Parses the text; problems are appended to `errors` and the line skipped.
LibScript parseLibScript(const std::string& text, std::vector<ScriptError>& errors);

// "x.a" -> "x.o"; the extension replaced, or appended when there is none.
std::string withExtension(const std::string& path, const std::string& extension);

} // namespace libforge
