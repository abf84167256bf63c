/*
 * Reads source text as a stream of words, each stamped with its file name and line. The reading
 * methods share one position, line_ and column_, so a caller can switch between them and each goes
 * on where the last stopped. next() drops comments and recognises strings, while the raw readers
 * take the text as it stands. An unterminated comment is thrown as an error; an unterminated
 * string is thrown only when there is no error list to add it to.
 */
#include "KalSource.h"

#include <algorithm>

namespace kal {

// The error list is held by pointer, so it must outlive this object; null is allowed.
KalSource::KalSource(std::string displayName, const std::string& text, int firstLine,
                     std::vector<SourceError>* errors)
    : name_(std::move(displayName)), lines_(splitLines(text)), firstLine_(firstLine), errors_(errors)
{
}

namespace {

// The blank-separated word of `line` that holds column `at`.
std::string wordAround(const std::string& line, std::size_t at)
{
    // Grows in both directions, so for the ")" in "a)b" the result is all of "a)b".
    std::size_t start = at, end = at;
    while (start > 0 && !isBlank(line[start - 1]))
        --start;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    return line.substr(start, end - start);
}

} // namespace

Word KalSource::makeWord(std::string text, int line) const
{
    Word w;
    w.text = std::move(text);
    w.file = name_;
    w.line = line;
    return w;
}

// Stops on a non-blank character, or past the last line with column_ at 0.
void KalSource::skipBlanksAcrossLines()
{
    while (line_ < lines_.size()) {
        const std::string& l = lines_[line_];
        while (column_ < l.size() && isBlank(l[column_]))
            ++column_;
        if (column_ < l.size())
            return;
        ++line_;
        column_ = 0;
    }
}

std::optional<Word> KalSource::next()
{
    for (;;) {
        skipBlanksAcrossLines();
        if (atEnd())
            return std::nullopt;
        const std::string& l = lines_[line_];
        const int lineNo = currentLine();
        const char c = l[column_];

        // Only a "*" in the first column starts a comment line; elsewhere it is part of an
        // ordinary word.
        if (c == '*' && column_ == 0) { // a comment line
            column_ = l.size();
            continue;
        }
        // The "(" must stand alone at the start of a word: "(x" is read as a word.
        if (c == '(' && (column_ + 1 >= l.size() || isBlank(l[column_ + 1]))) {
            // A comment runs to the next ")" anywhere, over any number of lines.
            ++column_;
            bool heldOpening = false;
            for (;;) {
                if (atEnd())
                    throw SourceError{name_, lineNo, "unterminated comment"};
                const std::string& cl = lines_[line_];
                const std::size_t close = cl.find(')', column_);
                const std::size_t open = cl.find('(', column_);
                // find gives npos, the largest value, when nothing is found, so a "(" on a line
                // without ")" also counts. Comments do not nest: "( a ( b ) c )" ends after b, and
                // "c" and ")" are read as words.
                heldOpening = heldOpening || open < close;
                if (close != std::string::npos) {
                    lastCommentEnd_ = CommentEnd{lineNo, currentLine(), wordAround(cl, close), heldOpening};
                    // Reading resumes right behind the ")", even when no blank follows it.
                    column_ = close + 1;
                    break;
                }
                ++line_;
                column_ = 0;
            }
            continue;
        }
        if (c == '"') {
            std::size_t close = l.find('"', column_ + 1);
            if (close == std::string::npos) {
                if (!errors_)
                    throw SourceError{name_, lineNo, "unterminated string"};
                errors_->push_back({name_, lineNo, "unterminated string"});
                // With an error list, the string is taken to reach the end of its line and reading
                // continues from there.
                close = l.size();
            }
            Word w = makeWord(l.substr(column_ + 1, close - column_ - 1), lineNo);
            w.isString = true;
            // close may already be the line's length, so one past it must be capped.
            column_ = std::min(close + 1, l.size());
            return w;
        }
        std::size_t end = column_;
        while (end < l.size() && !isBlank(l[end]))
            ++end;
        Word w = makeWord(l.substr(column_, end - column_), lineNo);
        column_ = end;
        return w;
    }
}

// Comment and string marks have no meaning here: a quoted "a b" comes out as two words, each with
// its quote mark.
std::optional<Word> KalSource::nextRaw()
{
    skipBlanksAcrossLines();
    if (atEnd())
        return std::nullopt;
    const std::string& l = lines_[line_];
    std::size_t end = column_;
    while (end < l.size() && !isBlank(l[end]))
        ++end;
    Word w = makeWord(l.substr(column_, end - column_), currentLine());
    column_ = end;
    return w;
}

std::optional<Word> KalSource::peekRawOnLine()
{
    if (atLineEnd())
        return std::nullopt;
    // Saving the column is enough, since atLineEnd() has just shown that a word remains on this
    // line and nextRaw() will not leave it. The blanks before that word stay skipped.
    const std::size_t savedColumn = column_;
    std::optional<Word> w = nextRaw();
    column_ = savedColumn;
    return w;
}

// At the end of a line this gives an empty word; nothing is returned only at the end of the
// source. The position stays on the same line, so skipToNextLine() is needed to move on.
std::optional<Word> KalSource::restOfLine()
{
    if (atEnd())
        return std::nullopt;
    const std::string& l = lines_[line_];
    Word w = makeWord(column_ < l.size() ? l.substr(column_) : std::string(), currentLine());
    column_ = l.size();
    return w;
}

bool KalSource::skipToNextLine()
{
    if (atEnd())
        return false;
    ++line_;
    column_ = 0;
    return !atEnd();
}

// Moves column_ past blanks as it looks, so a later restOfLine() starts without them.
bool KalSource::atLineEnd()
{
    if (atEnd())
        return true;
    const std::string& l = lines_[line_];
    while (column_ < l.size() && isBlank(l[column_]))
        ++column_;
    return column_ >= l.size();
}

std::vector<std::string> blankSeparatedWords(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        std::size_t j = i;
        while (j < line.size() && !isBlank(line[j]))
            ++j;
        // Trailing blanks leave j equal to i, and this test keeps them from adding an empty word.
        if (j > i)
            out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

} // namespace kal
