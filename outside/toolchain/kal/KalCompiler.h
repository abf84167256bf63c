#pragma once
// The KAL compiler: turns one KAL source file (with its includes) into
// Corvid assembly text for casm and into the entry file (.ext) that the
// library builder reads.
//
// Entry file: one line per fact, CR LF after each:
//   "ROMID <hex>"                 the library number given by xROMID
//   "xNAME <label> <command>"     a visible library command (label "x" + command)
//   "NULLNAME <label>"            a hidden library entry
//   "NAMELESS <label>"            a global object outside the library table
//   "LOCALNAME <label>"           an object known only inside the file
//   "EXTERNAL <name>"             a name declared EXTERNAL (referred to as ROMPTR)

#include "IncludePath.h"
#include "KalSource.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kal {

struct CompileResult {
    std::string assembly;
    std::string entries;
    std::vector<SourceError> errors;
};

// Reads a whole file; nothing when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

struct CompileInput {
    std::string sourcePath;      // the file to open
    std::string outputDirectory; // where the .a lies: names of sources there are written bare
    IncludePath includePath;
    FileReader readFile;
};

CompileResult compileKal(const CompileInput& input);

// The name under which a source appears in markers and messages: bare when
// it lies in the output directory, else its absolute path.
std::string sourceDisplayName(const std::string& path, const std::string& outputDirectory);

} // namespace kal
