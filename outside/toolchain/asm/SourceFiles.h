#pragma once
// The source text of one assembly: lines, words, comment and marker lines,
// and the files themselves (the main source and its includes), each read once.

#include "../TextLines.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace toolchain::casm {

struct Word {
    std::string text;
    size_t column = 0;  // 0-based position in the line
};

// Blank-separated words (a blank is any byte of code 32 or below); a word
// that starts with a quote runs to the matching quote, blanks included, and
// then to the next blank.
std::vector<Word> splitWords(const std::string& line);

// Lines ended by LF or CR LF.
using toolchain::splitLines;

// '*' in column 1 followed by a blank, another '*' or nothing.
bool isCommentLine(const std::string& line);
// A line that carries a "* File <source> <line>" position.
bool isMarkerLine(const std::string& line);

struct Source {
    std::string path;        // as opened
    std::string markerName;  // the name written in generated "* File" lines
    std::vector<std::string> lines;
    bool hasMarkers = false; // the file carries "* File" lines of its own
};

class SourceFiles {
public:
    // Marker names are bare for files in listingDir, absolute otherwise.
    explicit SourceFiles(const std::string& listingPath);

    // The file (found without regard to case), read once; nullptr when it cannot be read.
    const Source* load(const std::string& path);

    // An include: beside the including file, in the current directory, then
    // in `dirs`; empty when not found.
    static std::string findInclude(const std::string& name, const Source& from, const std::vector<std::string>& dirs);

private:
    std::string listingDir_;
    std::map<std::string, std::unique_ptr<Source>> sources_;
};

} // namespace toolchain::casm
