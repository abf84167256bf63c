/*
 * Translates the assembly embedded in KAL source into lines for casm. In free form a translator
 * pulls words from the shared source cursor, sorts them by their first characters and emits data
 * fields, labels or instructions until the terminator. In line form whole lines are copied and
 * just their first two words are examined, to find the closing one. Both leave the cursor after
 * the closing word, since KAL goes on reading the same source, and both throw when the text ends
 * first.
 */
#include "AssemblyBlocks.h"

#include "KalLiterals.h"

#include <cctype>

namespace kal {

namespace {

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::string upperCase(std::string s)
{
    // The cast is needed because toupper is undefined for negative char values.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool endsStatement(const std::string& word, const std::string& terminator)
{
    // "%" and "$" are matched as prefixes, so "%note" and "$(5)X" also stop an instruction. "!KAL"
    // stops it even inside CODEM, whose terminator is ENDCODE.
    return word == terminator || word == "!KAL" || startsWith(word, "%") || word == "(*" || startsWith(word, "$");
}

// "$(n)rest": n and rest; false when the word is not of that form.
bool splitSizedData(const std::string& word, int& nibbles, std::string& operand)
{
    if (!startsWith(word, "$("))
        return false;
    // For "$(5)DOBINT+1" the parenthesis is found at 3, the count is "5" and the operand
    // "DOBINT+1". A find at 2 means "$()", which has no count.
    const std::size_t close = word.find(')');
    if (close == std::string::npos || close == 2)
        return false;
    const std::string count = word.substr(2, close - 2);
    // The limit of two characters is checked before stoi, so the conversion can't overflow; 0 and
    // 17 to 99 are refused below.
    if (!isDecimalText(count) || count.size() > 2)
        return false;
    nibbles = std::stoi(count);
    operand = word.substr(close + 1);
    return nibbles > 0 && nibbles <= 16 && !operand.empty();
}

class FreeFormTranslator {
public:
    FreeFormTranslator(KalSource& source, AsmEmitter& out, const Word& opening, const std::string& terminator)
        : source_(source), out_(out), opening_(opening), terminator_(terminator)
    {
    }

    void run()
    {
        // Ends at the terminator or by the exception that nextWord() throws, so statement() never
        // sees the terminator as its first word.
        for (;;) {
            Word w = nextWord();
            if (w.text == terminator_)
                return;
            statement(w);
        }
    }

private:
    Word nextWord()
    {
        auto w = source_.nextRaw();
        // The error names the opening word's line, because the end of the text says little about
        // which block was left open.
        if (!w)
            throw SourceError{opening_.file, opening_.line, opening_.text + " without " + terminator_};
        return *w;
    }

    void statement(const Word& w)
    {
        const std::string& t = w.text;
        if (startsWith(t, "%")) {
            source_.restOfLine();
            return;
        }
        if (t == "(*") {
            // The first "*)" ends the comment, so comments don't nest. An unclosed one runs to the
            // end of the text and is reported as a missing terminator.
            while (nextWord().text != "*)") {
            }
            return;
        }
        int nibbles = 0;
        std::string operand;
        // Must come before the plain "$" case, which would take "$(5)X" for hex digits. A
        // malformed count such as "$(20)X" falls through to that case and is refused there as bad
        // data.
        if (splitSizedData(t, nibbles, operand)) {
            out_.at(w.file, w.line);
            out_.con(nibbles, freeFormOperand(operand));
            return;
        }
        if (startsWith(t, "$")) {
            const std::string digits = t.substr(1);
            if (!isHexText(digits))
                throw SourceError{w.file, w.line, "bad data " + t};
            out_.at(w.file, w.line);
            out_.nibhex(upperCase(digits));
            return;
        }
        if (t == "STRING") {
            stringBlock(w);
            return;
        }
        // The length test leaves a lone "*" or "=" to the instruction case below.
        if (t.size() > 1 && (t[0] == '*' || t[0] == '=')) {
            out_.raw(t);
            return;
        }
        if (t == "DC" || t == "DCCP") {
            const Word a = nextWord();
            const Word b = nextWord();
            out_.at(w.file, w.line);
            out_.raw("\t" + t + "\t" + a.text + " " + b.text);
            return;
        }
        if (startsWith(t, "CP=")) {
            out_.at(w.file, w.line);
            out_.raw("\t" + t);
            return;
        }
        // Instructions: the words up to the end of the line, handed to casm's
        // own free form, which reads any number of statements on a line.
        std::string text = t;
        std::string label;
        // Words are peeked first and consumed after the test, so a word that ends the instruction
        // stays in the source for the next statement.
        while (auto more = source_.peekRawOnLine()) {
            if (endsStatement(more->text, terminator_))
                break;
            source_.nextRaw();
            // EQU counts here just as the second word, while the text is still the first word
            // alone. "SIZE EQU 5" becomes label "SIZE" and text "EQU", then "EQU<tab>5", and goes
            // out in line form as "SIZE<tab>EQU<tab>5".
            if (more->text == "EQU" && label.empty() && text == t) {
                label = t;
                text = "EQU";
                continue;
            }
            text += (text == "EQU" && !label.empty() ? "\t" : " ") + more->text;
        }
        out_.at(w.file, w.line);
        if (label.empty())
            out_.raw("\tASSEMBLEM " + text + " !KAL");
        else
            out_.raw(label + "\t" + text);
    }

    void stringBlock(const Word& w)
    {
        const Word brace = nextWord();
        if (brace.text != "{")
            throw SourceError{brace.file, brace.line, "STRING without {"};
        struct Item {
            Word word;
            int nibbles;
            std::string operand; // CON operand, empty for NIBHEX data
            std::string digits;
        };
        // The items are held back because the length field precedes them and is known only after
        // the closing brace.
        std::vector<Item> items;
        long total = 0;
        for (;;) {
            const Word d = nextWord();
            if (d.text == "}")
                break;
            if (startsWith(d.text, "%")) {
                source_.restOfLine();
                continue;
            }
            int nibbles = 0;
            std::string operand;
            if (splitSizedData(d.text, nibbles, operand)) {
                items.push_back({d, nibbles, freeFormOperand(operand), {}});
            } else if (startsWith(d.text, "$") && isHexText(d.text.substr(1))) {
                const std::string digits = d.text.substr(1);
                items.push_back({d, static_cast<int>(digits.size()), {}, digits});
            } else {
                throw SourceError{d.file, d.line, "STRING holds data only ($(n)value or $hex): " + d.text};
            }
            total += items.back().nibbles;
            // Leaves room for the 5 added below: 0xFFFF0 + 5 still fits the five-nibble length
            // field.
            if (total > 0xFFFF0)
                throw SourceError{d.file, d.line, "STRING too long"};
        }
        out_.at(w.file, w.line);
        out_.conGlobal(5, "DOCSTR");
        // The length counts its own five nibbles: "$(5)X $1234" holds 5 + 4 nibbles and gets the
        // length 14.
        out_.conNumber(5, static_cast<unsigned long long>(total + 5));
        for (const Item& item : items) {
            out_.at(item.word.file, item.word.line);
            // An empty operand reliably marks hex data, since splitSizedData() refuses a sized
            // field without one.
            if (item.operand.empty())
                out_.nibhex(upperCase(item.digits));
            else
                out_.con(item.nibbles, item.operand);
        }
    }

    KalSource& source_;
    AsmEmitter& out_;
    // A reference, so the caller's word must outlive the translator.
    const Word& opening_;
    const std::string terminator_;
};

} // namespace

std::string freeFormOperand(const std::string& expression)
{
    // Copies operators and parentheses and looks at the terms between them: "DOBINT+#5*2" becomes
    // "=DOBINT+#5*2". Terms starting with "#" or "=" and decimal numbers stay unchanged.
    std::string out;
    std::size_t i = 0;
    while (i < expression.size()) {
        const char c = expression[i];
        if (c == '+' || c == '-' || c == '*' || c == '/' || c == '(' || c == ')') {
            out += c;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < expression.size() && std::string("+-*/()").find(expression[end]) == std::string::npos)
            ++end;
        const std::string term = expression.substr(i, end - i);
        if (term[0] == '#' || term[0] == '=' || isDecimalText(term))
            out += term;
        else
            out += "=" + term;
        i = end;
    }
    return out;
}

void translateFreeForm(KalSource& source, AsmEmitter& out, const Word& opening, const std::string& terminator)
{
    FreeFormTranslator(source, out, opening, terminator).run();
}

void passLineForm(KalSource& source, AsmEmitter& out, const Word& opening)
{
    // Text after the keyword on its own line is an opcode field.
    if (!source.atLineEnd()) {
        const Word rest = *source.restOfLine();
        out.at(rest.file, rest.line);
        out.raw("\t" + rest.text);
    }
    for (;;) {
        if (!source.skipToNextLine())
            throw SourceError{opening.file, opening.line, opening.text + " without ENDCODE"};
        const int lineNo = source.currentLine();
        // Look at the label and opcode words without consuming the line.
        const Word whole = *source.restOfLine();
        const std::string& text = whole.text;
        // The label is the word at the very start of the line; a line that begins with a blank has
        // an empty label, and its first word is the opcode.
        std::size_t p = 0;
        std::string label;
        while (p < text.size() && !isBlank(text[p]))
            label += text[p++];
        while (p < text.size() && isBlank(text[p]))
            ++p;
        std::string opcode;
        std::size_t q = p;
        while (q < text.size() && !isBlank(text[q]))
            opcode += text[q++];

        const bool labelEnds = label == "ENDCODE" || label == "KAL";
        // Checked only when the label doesn't close the block, so a label is kept just for lines
        // such as "DONE ENDCODE", which emit "DONE" alone.
        const bool opcodeEnds = !labelEnds && (opcode == "ENDCODE" || opcode == "KAL");
        if (labelEnds || opcodeEnds) {
            if (opcodeEnds && !label.empty())
                out.raw(label); // the label of the closing line marks the end of the code
            // Leave the cursor after the closing word, so that KAL resumes there.
            source.rewindLine();
            // The whole line was consumed to examine it, so it is read again word by word up to
            // the closing word. In "ENDCODE ;" the ";" is thus left for KAL.
            for (auto w = source.nextRaw(); w && w->text != "ENDCODE" && w->text != "KAL"; w = source.nextRaw()) {
            }
            return;
        }
        // Empty lines, "*" comments and blank lines yield no code and get no marker, but are still
        // passed on.
        const bool isComment = text.empty() || text[0] == '*' || (label.empty() && opcode.empty());
        if (!isComment)
            out.at(whole.file, lineNo);
        out.raw(text);
    }
}

} // namespace kal
