#pragma once
// One KAL source text read word by word, with the raw-line access that the
// assembly blocks need. Positions are 0-based columns into the current line;
// line numbers count from 1.

#include "../TextLines.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kal {

struct Word {
    std::string text;
    std::string file; // source name as written in markers and errors
    int line = 0;
    bool isString = false; // text holds the characters between the quotes
};

// A failure at one source position; the compiler reports it as "file: line: text".
struct SourceError {
    std::string file;
    int line = 0;
    std::string text;
};

// Where the last comment "( ... )" of a source ended: the line it opened at,
// the line of the ")" that closed it, the word that holds that ")", and
// whether the comment held a "(" before it.
struct CommentEnd {
    int openLine = 0;
    int closeLine = 0;
    std::string word;
    bool heldOpening = false;

    // Whether the ")" plausibly closed the comment too soon: one meant to
    // match a "(" inside it, glued to a word ("(3+4)"), not one standing alone.
    bool closedEarly() const { return heldOpening && word != ")"; }
};

class KalSource {
public:
    // Recoverable faults (an unterminated string) are appended to `errors`
    // when given, and reading goes on; without it they are thrown.
    KalSource(std::string displayName, const std::string& text, int firstLine = 1,
              std::vector<SourceError>* errors = nullptr);

    const std::string& name() const { return name_; }

    // The next KAL word: comments "( ... )" and "*" lines are skipped, a
    // double quote at a word start reads a string up to the next quote on the
    // same line (an unterminated one runs to the line end). Throws
    // SourceError for an unterminated comment.
    std::optional<Word> next();

    // Raw access for assembly blocks: the next blank-separated word of the
    // text with no KAL rules applied, or nothing at the end of the text.
    std::optional<Word> nextRaw();
    // The next raw word if it lies on the current line, without consuming it.
    std::optional<Word> peekRawOnLine();
    // The rest of the current line from the cursor (the cursor moves to the
    // line end); nothing when the cursor is already at the end of the text.
    std::optional<Word> restOfLine();
    // Moves the cursor back to the start of the current line.
    void rewindLine() { column_ = 0; }
    // Moves to the start of the next line; false at the end of the text.
    bool skipToNextLine();
    // True when only blanks are left on the current line.
    bool atLineEnd();
    bool atEnd() const { return line_ >= lines_.size(); }
    int currentLine() const { return static_cast<int>(line_) + firstLine_; }
    // A comment ends at its first ")", so one that holds parentheses ends
    // early; a stray ")" later is told where.
    const std::optional<CommentEnd>& lastCommentEnd() const { return lastCommentEnd_; }

private:
    void skipBlanksAcrossLines();
    Word makeWord(std::string text, int line) const;

    std::string name_;
    std::vector<std::string> lines_;
    std::size_t line_ = 0;
    std::size_t column_ = 0;
    int firstLine_ = 1;
    std::vector<SourceError>* errors_ = nullptr;
    std::optional<CommentEnd> lastCommentEnd_;
};

using toolchain::isBlank;
using toolchain::splitLines;

// The blank-separated words of one line.
std::vector<std::string> blankSeparatedWords(const std::string& line);

} // namespace kal
