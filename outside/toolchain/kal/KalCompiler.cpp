/*
 * Compiles KAL source to assembly text in one pass. Words come from a stack of sources, where an
 * include file or a DEFINE expansion is read to its end before the one below goes on. Directives
 * are carried out while the next object word is sought; objects are compiled by recursive descent,
 * each writing to one shared emitter in source order. Most faults are recorded and compilation
 * continues with a placeholder, while a thrown SourceError ends the pass. The label choice for
 * pointers waits until the end, when the local names are known.
 */
#include "KalCompiler.h"

#include "AsmEmitter.h"
#include "AssemblyBlocks.h"
#include "KalLiterals.h"

#include <filesystem>
#include <map>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace kal {

namespace {

constexpr std::size_t kMaxSourceNesting = 64; // includes and DEFINE expansions together
// Bounds the recursion of object() through composites and tags, so that deeply nested source gives
// an error instead of exhausting the stack.
constexpr int kMaxObjectNesting = 256;
// Two hex digits reach 0xFF, which is 255.
constexpr std::size_t kMaxName = 255; // characters a 2-nibble count holds

// The one refusal of every counted name (IDNT, LAM, TAG, :name:, xNAME),
// in the firmware's words.
std::string nameTooLong()
{
    return "bad name: a name holds at most " + std::to_string(kMaxName) + " characters";
}

// A literal's body after its prolog, as nibbles in address order.
struct Literal {
    // The name of the entry that starts the object, such as "DOREAL"; emitLiteral() turns it into
    // a five-nibble reference.
    std::string prolog;
    std::string body;
};

// Holds the state of a single compilation: labels, DEFINEs, errors and counters start empty and
// are not reset, so each source needs a new object.
class Compiler {
public:
    explicit Compiler(const CompileInput& input) : input_(input) {}

    CompileResult run()
    {
        CompileResult result;
        const std::optional<std::string> text = input_.readFile(input_.sourcePath);
        const std::string display = sourceDisplayName(input_.sourcePath, input_.outputDirectory);
        if (!text) {
            result.errors.push_back({display, 0, "cannot read the source file"});
            return result;
        }
        out_.comment("Compiled by vudodor from " + display);
        pushSource(std::make_unique<KalSource>(display, *text, 1, &errors_), fs::path(input_.sourcePath).parent_path().string());
        try {
            compileTopLevel();
        } catch (const SourceError& e) {
            // A thrown error joins the recorded ones, and the assembly written up to that point is
            // still returned, so callers must look at the errors before they use it.
            errors_.push_back(e);
        }
        // Copied after the pass, because the sources were given a pointer to errors_ and the
        // compiler adds to it as well.
        result.errors = errors_;
        result.assembly = out_.text(localNames_);
        result.entries = entriesText();
        return result;
    }

private:
    struct Frame {
        std::unique_ptr<KalSource> source;
        std::string directory; // where its INCLUDEs are looked for first
    };

    // ---- words ------------------------------------------------------------

    void pushSource(std::unique_ptr<KalSource> source, std::string directory)
    {
        frames_.push_back({std::move(source), std::move(directory)});
    }

    std::optional<Word> nextWord()
    {
        // A finished source stays on the stack until the next read. Since reading then simply
        // continues below, an object begun in an include file or a DEFINE may take its remaining
        // words from the source that used it. At the very end the stack is empty.
        while (!frames_.empty()) {
            if (auto w = frames_.back().source->next())
                return w;
            frames_.pop_back();
        }
        return std::nullopt;
    }

    Word operand(const Word& keyword)
    {
        // Reads the word plainly: directives are not carried out and DEFINE names are not
        // expanded, so after "NULLNAME" even a defined name is taken as written. The operand may
        // stand on a later line.
        auto w = nextWord();
        if (!w)
            throw SourceError{keyword.file, keyword.line, "missing operand after " + keyword.text};
        return *w;
    }

    // The next word that is not a directive, with DEFINE names expanded.
    std::optional<Word> nextObjectWord()
    {
        if (pending_) {
            // Moving from an optional leaves it engaged, so the reset is needed to keep the same
            // word from being returned again.
            std::optional<Word> w = std::move(pending_);
            pending_.reset();
            return w;
        }
        for (;;) {
            std::optional<Word> w = nextWord();
            // Quoted text is returned before the directive tests, so a string "INCLUDE" remains a
            // string. The directives are tested before the DEFINE table, so they can't be
            // redefined.
            if (!w || w->isString)
                return w;
            const std::string& t = w->text;
            if (t == "KAL") {
                // New sources start with it to put the tools in KAL mode, which they always are.
            } else if (t == "INCLUDE") {
                include(*w);
            } else if (t == "DEFINE") {
                define(*w);
            } else if (t == "EXTERNAL") {
                // Takes effect from here on: reference() looks the name up when it is used, so an
                // earlier use compiles as an ordinary pointer.
                externals_.insert(operand(*w).text);
            } else if (t == "xROMID") {
                // The library number is kept as hex text, as written; when several are given, the
                // last good one counts.
                const Word id = operand(*w);
                if (!isHexText(id.text) || id.text.size() > 3)
                    error(id, "bad library number " + id.text);
                else
                    romid_ = id.text;
            } else if (auto d = defines_.find(t); d != defines_.end()) {
                // Stops a DEFINE that mentions itself: each expansion adds a source before the
                // previous one is popped, so the stack would otherwise grow without end.
                if (frames_.size() >= kMaxSourceNesting)
                    throw SourceError{w->file, w->line, "DEFINE " + t + " expands too deeply"};
                // The expansion gets the line of its use, so errors in it point there, and the
                // current directory, so an INCLUDE inside it searches as its user would.
                pushSource(std::make_unique<KalSource>(w->file, d->second, w->line, &errors_), frames_.back().directory);
            } else {
                return w;
            }
        }
    }

    void include(const Word& keyword)
    {
        const Word name = operand(keyword);
        const std::string& from = frames_.empty() ? std::string() : frames_.back().directory;
        // The search starts in the directory of the source that is being read now, not that of the
        // main file.
        const std::optional<std::string> path = input_.includePath.find(name.text, from);
        if (!path) {
            // A file that can't be found or read is recorded and skipped, so further missing
            // includes show up in the same run; nesting that is too deep stops the pass.
            error(name, "include file not found: " + name.text);
            return;
        }
        if (frames_.size() >= kMaxSourceNesting)
            throw SourceError{name.file, name.line, "includes nested too deeply: " + name.text};
        const std::optional<std::string> text = input_.readFile(*path);
        if (!text) {
            error(name, "cannot read include file " + *path);
            return;
        }
        pushSource(std::make_unique<KalSource>(sourceDisplayName(*path, input_.outputDirectory), *text, 1, &errors_),
                   fs::path(*path).parent_path().string());
    }

    void define(const Word& keyword)
    {
        const Word name = operand(keyword);
        KalSource& source = *frames_.back().source;
        // The replacement is the rest of the line, stored unexpanded and read anew at each use, so
        // DEFINEs made in between affect it. Without text after the name it is empty and the name
        // vanishes. A later DEFINE of the same name replaces the earlier one.
        std::string replacement;
        if (!source.atLineEnd())
            replacement = source.restOfLine()->text;
        defines_[name.text] = replacement;
    }

    // Records the fault and returns, so callers must still emit or return something sensible;
    // throwing SourceError is for faults after which reading can't go on.
    void error(const Word& at, const std::string& text) { errors_.push_back({at.file, at.line, text}); }

    // casm takes a name in an operand only as far as its expression reader
    // reads it as that one name: "a*b" is a product, "=+=" in parentheses a
    // sum. Such a name would only fail at the assembler, far from its line.
    void requireReferable(const Word& at, const std::string& name, bool local = false)
    {
        // Uses the same functions that the emitter uses for spelling, so a name accepted here is
        // written in a form that casm reads as that name.
        if (local ? localOperand(name) : globalOperand(name))
            return;
        if (holdsBlank(name)) {
            error(at, "the assembler cannot refer to \"" + name + "\": a name holds no blank or control character");
            return;
        }
        error(at, "the assembler cannot refer to " + name + " (it reads it as an expression): rename it, for "
                  "instance without + - * / & ! ( )");
    }

    // Every label of the file once: a second definition would only show as
    // an assembler or linker fault far from its line.
    void claimLabel(const Word& at, const std::string& label)
    {
        // emplace() leaves an existing entry alone, so a third definition is also reported against
        // the first one.
        const auto [it, added] = labels_.emplace(label, std::make_pair(at.file, at.line));
        if (!added)
            error(at, label + " defined twice (first at " + it->second.first + " line "
                          + std::to_string(it->second.second) + ")");
    }

    // ---- definitions ------------------------------------------------------

    static bool isDefinitionWord(const std::string& t)
    {
        return t == "NULLNAME" || t == "xNAME" || t == "LOCALNAME" || t == "NAMELESS";
    }

    void compileTopLevel()
    {
        // The quoted-string test comes first, so a string that reads "NULLNAME" is an object.
        // Objects without a definition before them are allowed here.
        while (std::optional<Word> w = nextObjectWord()) {
            if (!w->isString && isDefinitionWord(w->text))
                definition(*w);
            else
                object(*w, 0);
        }
    }

    void definition(Word keyword)
    {
        // Repeats only when another definition word stands where the object should be. In
        // "NULLNAME A NULLNAME B 5" the fault is recorded for A, and B becomes the current
        // definition and gets the object.
        for (;;) {
            const Word name = operand(keyword);
            out_.at(keyword.file, keyword.line);
            const std::string kind = keyword.text;
            // The library's table counts a command's name in two nibbles.
            if (kind == "xNAME" && name.text.size() > kMaxName)
                error(name, nameTooLong());
            // An xNAME is labelled with an "x" in front: "xNAME FOO" claims and emits "xFOO", so
            // it collides with "NULLNAME xFOO". Its entry line holds both forms, "xNAME xFOO FOO".
            claimLabel(name, kind == "xNAME" ? "x" + name.text : name.text);
            requireReferable(name, kind == "xNAME" ? "x" + name.text : name.text, kind == "LOCALNAME");
            if (kind == "xNAME") {
                out_.globalLabel("x" + name.text);
                entries_.push_back("xNAME x" + name.text + " " + name.text);
            } else if (kind == "LOCALNAME") {
                out_.localLabel(name.text);
                // Tells text() to write pointers to this name as "*" references, including those
                // emitted before this definition.
                localNames_.insert(name.text);
                entries_.push_back("LOCALNAME " + name.text);
            } else {
                out_.globalLabel(name.text);
                entries_.push_back(kind + " " + name.text);
            }
            const std::optional<Word> body = nextObjectWord();
            if (!body)
                throw SourceError{keyword.file, keyword.line, kind + " " + name.text + " without an object"};
            if (body->isString || !isDefinitionWord(body->text)) {
                object(*body, 0);
                return;
            }
            error(*body, kind + " " + name.text + " without an object");
            keyword = *body;
        }
    }

    // ---- objects ----------------------------------------------------------

    void object(const Word& w, int depth)
    {
        // composite() and tagged() pass a depth one higher than their own; top-level objects start
        // at 0.
        if (depth > kMaxObjectNesting)
            throw SourceError{w.file, w.line, "objects nested too deeply"};
        if (w.isString) {
            // Strings leave here, so the comparisons below see unquoted words only and a quoted
            // "{" opens no list.
            emitLiteral(w, {"DOCSTR", stringBody(w, w.text)});
            return;
        }
        const std::string& t = w.text;
        // The order matters at the end of the chain: simpleLiteral() reads operands for the words
        // it knows and returns nothing for others, so what reaches reference() has consumed no
        // further word. A new keyword must be tested before that.
        if (t == "::")
            composite(w, "DOCOL", depth);
        else if (t == "{")
            composite(w, "DOLIST", depth);
        else if (t == "SYMBOL" || t == "DOSYMB")
            composite(w, "DOSYMB", depth);
        else if (t == "UNIT")
            composite(w, "DOEXT", depth);
        else if (t == "MATRIX" || t == "DOMATRIX")
            composite(w, "DOMATRIX", depth);
        else if (t == ";" || t == "[;]" || t == "}")
            error(w, t + " without an open composite");
        else if (t == ")")
            strayCommentEnd(w);
        else if (isDefinitionWord(t))
            error(w, t + " inside a composite");
        else if (t == "LABEL" || t == "LOCALLABEL")
            label(w);
        else if (t == "ASSEMBLEM")
            translateFreeForm(*frames_.back().source, out_, w, "!KAL");
        else if (t == "ASSEMBLE")
            passLineForm(*frames_.back().source, out_, w);
        else if (t == "CODE" || t == "CODEM")
            codeObject(w);
        else if (t == "TAG")
            tagged(w, operand(w).text, std::nullopt, depth);
        else if (t.size() > 2 && t[0] == ':' && t.find(':', 1) != std::string::npos)
            taggedWord(w, depth);
        else if (t == "ARRY")
            array(w);
        else if (t == "Ext")
            externalPointer(w);
        else if (t == "PTR")
            pointerLiteral(w);
        else if (t == "ROMPTR")
            romPointer(w);
        else if (t == "FLASHPTR")
            flashPointer(w);
        else if (std::optional<Literal> literal = simpleLiteral(w))
            emitLiteral(w, *literal);
        else
            reference(w);
    }

    // A ")" where an object stands: often the real end of a comment that a
    // ")" inside it had closed already, the words between them read as
    // code. Said at its line, with the line where the comment did end, when
    // that is plausible: the comment held a "(" of its own and the ")" that
    // closed it was glued to a word, as in "(3+4)".
    void strayCommentEnd(const Word& w)
    {
        // Looks at the current source alone, so a comment that ended in an including file is not
        // blamed.
        const std::optional<CommentEnd>& end = frames_.back().source->lastCommentEnd();
        if (!end || !end->closedEarly()) {
            error(w, ") outside a comment");
            return;
        }
        error(w, ") outside a comment: the comment opened at line " + std::to_string(end->openLine)
                     + " was closed at line " + std::to_string(end->closeLine) + " by the ) in \"" + end->word + "\"");
    }

    // A label at this place of the code, inside a composite too; no object.
    void label(const Word& w)
    {
        const Word name = operand(w);
        // Shares the table with the definitions, so a LABEL can't repeat a NULLNAME. Unlike those
        // it adds no line to the entries.
        claimLabel(name, name.text);
        requireReferable(name, name.text, w.text == "LOCALLABEL");
        out_.at(w.file, w.line);
        if (w.text == "LABEL") {
            out_.globalLabel(name.text);
        } else {
            out_.localLabel(name.text);
            localNames_.insert(name.text);
        }
    }

    void composite(const Word& open, const std::string& prolog, int depth)
    {
        out_.at(open.file, open.line);
        out_.conGlobal(5, prolog);
        // The list prolog alone decides that "}" closes; the other composites close with ";" or
        // "[;]".
        const bool isList = prolog == "DOLIST";
        for (;;) {
            const std::optional<Word> w = nextObjectWord();
            if (!w)
                throw SourceError{open.file, open.line, isList ? "list without }" : "composite without ;"};
            // A string is given an empty text here, so a quoted ";" can't close the composite.
            const std::string& t = w->isString ? std::string() : w->text;
            if (t == "}" || t == ";" || t == "[;]") {
                // The wrong closing word is an error but still closes the object. Reading on would
                // swallow the following definitions and bury this fault under others.
                if (isList != (t == "}"))
                    error(*w, t + (isList ? " closes a list (} expected)" : " closes a composite (; expected)"));
                out_.at(w->file, w->line);
                out_.conGlobal(5, "SEMI");
                return;
            }
            if (!w->isString && isDefinitionWord(t)) {
                error(*w, t + " inside a composite");
                // Skips the definition word alone; the name after it is then compiled as an
                // ordinary object.
                continue;
            }
            object(*w, depth + 1);
        }
    }

    void emitLiteral(const Word& at, const Literal& literal)
    {
        out_.at(at.file, at.line);
        out_.conGlobal(5, literal.prolog);
        // A binary integer is written as a number, not as nibbles. CON takes its digits from the
        // highest, so the body has to be turned round: "# 12" has the body "21000" and becomes
        // CON(5) #00012.
        if (literal.prolog == "DOBINT")
            out_.con(5, "#" + reversedDigits(literal.body));
        else
            out_.nibhex(literal.body);
    }

    void reference(const Word& w)
    {
        out_.at(w.file, w.line);
        // An external is written in place as a ROM pointer of 5 + 6 nibbles, any other name as a
        // single five-nibble pointer. Only externals that are used get into usedExternals_ and so
        // into the entries text.
        if (externals_.count(w.text)) {
            requireReferable(w, romName(w.text));
            out_.conGlobal(5, "DOROMP");
            out_.conGlobal(6, romName(w.text));
            usedExternals_.insert(w.text);
        } else {
            requireReferable(w, w.text);
            out_.pointerTo(w.text);
        }
    }

    // Adds the "~" only when it is absent, so "FOO" and "~FOO" refer to the same entry.
    static std::string romName(const std::string& name) { return name[0] == '~' ? name : "~" + name; }

    // Literals of fixed form; nothing when the word starts none.
    std::optional<Literal> simpleLiteral(const Word& w)
    {
        // Bad operands are recorded and replaced, mostly by zeros, so the caller still gets a
        // literal and the words after it are read in step.
        const std::string& t = w.text;
        // "#" takes hex and a bare number is decimal: "# 10" is 16, "10" is 10.
        if (t == "#")
            return binaryInteger(operand(w), true);
        if (isDecimalText(t))
            return binaryInteger(w, false);
        if (t == "%") {
            const Word n = operand(w);
            if (auto body = realNibbles(n.text))
                return Literal{"DOREAL", *body};
            error(n, "bad real number " + n.text);
            return Literal{"DOREAL", std::string(16, '0')};
        }
        if (t == "%%") {
            const Word e = operand(w);
            const Word m = operand(w);
            requireHex(e, 5);
            requireHex(m, 16);
            // The two numbers are padded and reversed separately, so the five digits of the first
            // come before the sixteen of the second in memory: "12" is padded to "00012" and
            // stored as "21000".
            return Literal{"DOEREL", reversedDigits(fit(e.text, 5)) + reversedDigits(fit(m.text, 16))};
        }
        if (t == "Cmp") {
            const Word v = operand(w);
            requireHex(v, 32);
            const std::string d = fit(v.text, 32);
            // Each half is reversed by itself; reversing all 32 digits at once would also swap the
            // halves.
            return Literal{"DOCMP", reversedDigits(d.substr(0, 16)) + reversedDigits(d.substr(16))};
        }
        if (t == "ECmp") {
            const Word a = operand(w), b = operand(w), c = operand(w);
            requireHex(a, 5);
            requireHex(b, 21);
            requireHex(c, 16);
            // The middle word holds 21 digits that belong to two fields, the first 16 and the last
            // 5. With the outer words this makes 5 + 16 + 5 + 16 = 42 nibbles.
            const std::string mid = fit(b.text, 21);
            return Literal{"DOECMP", reversedDigits(fit(a.text, 5)) + reversedDigits(mid.substr(0, 16))
                                         + reversedDigits(mid.substr(16)) + reversedDigits(fit(c.text, 16))};
        }
        if (t == "CHR") {
            const Word c = operand(w);
            // A single character stands for itself, even a digit or hex letter: "CHR A" is the
            // letter A, while "CHR 41" is the character with hex code 41.
            if (c.text.size() == 1)
                return Literal{"DOCHAR", characterNibbles(c.text)};
            if (c.text.size() == 2 && isHexText(c.text))
                return Literal{"DOCHAR", reversedDigits(c.text)};
            error(c, "bad character " + c.text);
            return Literal{"DOCHAR", "00"};
        }
        if (t == "ZINT")
            return Literal{"DOINT", integerBody(operand(w))};
        if (t == "LNReal") {
            const Word next = operand(w);
            if (next.text == "LNReal")
                return Literal{"DOLNGCMP", longRealBody(next) + longRealBody(operand(next))};
            return Literal{"DOLNGREAL", longRealBody(next)};
        }
        if (t == "HXS") {
            const Word len = operand(w);
            requireHex(len, 5);
            // The length is in hex. Bad or overlong text has been reported by then and counts as
            // 0, in which case no digits are read.
            const unsigned long n = isHexText(len.text) ? std::stoul(fit(len.text, 5), nullptr, 16) : 0;
            std::string digits;
            if (n > 0) {
                const Word d = operand(w);
                if (!isHexText(d.text) || d.text.size() > n)
                    error(d, "bad HXS digits " + d.text);
                else
                    digits = std::string(n - d.text.size(), '0') + d.text;
            }
            // Supplies the zeros when the digits were refused, so the body still agrees with its
            // length field.
            digits.resize(n, '0');
            return Literal{"DOHXS", nibblesOf(5 + n, 5) + reversedDigits(digits)};
        }
        if (t == "IDNT" || t == "LAM") {
            const Word name = operand(w);
            return Literal{t == "IDNT" ? "DOIDNT" : "DOLAM", namedBody(name, name.text)};
        }
        return std::nullopt;
    }

    Literal binaryInteger(const Word& n, bool hex)
    {
        // The size tests come before stoul, which keeps the conversion in range. Five hex digits
        // reach 0xFFFFF, the same limit that the decimal form checks by value, 1048575.
        const bool ok = hex ? isHexText(n.text) && n.text.size() <= 5
                            : isDecimalText(n.text) && n.text.size() <= 7 && std::stoul(n.text) <= 0xFFFFF;
        if (!ok) {
            error(n, "bad binary integer " + n.text);
            return Literal{"DOBINT", "00000"};
        }
        return Literal{"DOBINT", nibblesOf(std::stoul(n.text, nullptr, hex ? 16 : 10), 5)};
    }

    std::string stringBody(const Word& at, const std::string& text)
    {
        // The limit keeps the length in five nibbles: 5 + 2 * 0x7FFF0 is 0xFFFE5. A longer text is
        // replaced by the body of an empty string, a length of 5 alone.
        if (text.size() > 0x7FFF0) {
            error(at, "string too long");
            return nibblesOf(5, 5);
        }
        // The length counts its own five nibbles and two for each character, so "AB" has the
        // length 9.
        return nibblesOf(5 + 2 * text.size(), 5) + characterNibbles(text);
    }

    std::string namedBody(const Word& at, const std::string& text)
    {
        if (text.size() > kMaxName) {
            // Falls back to a count of zero with no characters, which is a complete empty name.
            error(at, nameTooLong());
            return "00";
        }
        // Unlike in a string, the count is in characters and leaves itself out: "AB" has the count
        // 2, followed by four nibbles.
        return nibblesOf(text.size(), 2) + characterNibbles(text);
    }

    // ZINT body: length, digits from the lowest, sign nibble.
    std::string integerBody(const Word& n)
    {
        std::string digits = n.text;
        const bool negative = !digits.empty() && digits[0] == '-';
        if (negative)
            digits.erase(0, 1);
        // Checked after the minus sign is removed, so "-" alone is refused too. The size limit
        // keeps the length, 6 more than the digits, within five nibbles.
        if (!isHexText(digits) || digits.size() > 0xFFF00) {
            error(n, "bad integer " + n.text);
            digits = "0";
        }
        // "-12" has the length 5 + 2 + 1 = 8, the digits "21" and the sign nibble 9; a number
        // without a minus ends in 0.
        return nibblesOf(5 + digits.size() + 1, 5) + reversedDigits(digits) + (negative ? "9" : "0");
    }

    // The decompiler's "ZINT a.ZINT b" after LNReal: two integer bodies.
    std::string longRealBody(const Word& zint)
    {
        if (zint.text != "ZINT") {
            error(zint, "ZINT expected after LNReal");
            return {};
        }
        const Word joined = operand(zint);
        const std::size_t dot = joined.text.find(".ZINT");
        // ".ZINT" must be the end of the word: in "123.ZINT 4" it is found at 3, and 3 + 5 is the
        // word's size of 8. The second integer is the next word.
        if (dot == std::string::npos || dot + 5 != joined.text.size()) {
            error(joined, "bad long real " + joined.text);
            return {};
        }
        Word mantissa = joined;
        mantissa.text = joined.text.substr(0, dot);
        return integerBody(mantissa) + integerBody(operand(joined));
    }

    void requireHex(const Word& w, std::size_t digits)
    {
        // Just reports. Callers still pass the text through fit(), which turns the same bad text
        // into zeros of the proper width.
        if (!isHexText(w.text) || w.text.size() > digits)
            error(w, "expected at most " + std::to_string(digits) + " hex digits: " + w.text);
    }

    // Hex text padded on the left to `digits` (bad text becomes zeros).
    static std::string fit(const std::string& text, std::size_t digits)
    {
        if (!isHexText(text) || text.size() > digits)
            return std::string(digits, '0');
        return std::string(digits - text.size(), '0') + text;
    }

    void tagged(const Word& at, const std::string& tag, std::optional<Word> inlineObject, int depth)
    {
        // The prolog and name go out before the object is read, because the object writes itself
        // to the emitter straight after them.
        out_.at(at.file, at.line);
        out_.conGlobal(5, "DOTAG");
        out_.nibhex(namedBody(at, tag));
        // An object glued to its tag is used as it stands, without directive or DEFINE handling;
        // otherwise the next object word is taken.
        std::optional<Word> obj = inlineObject ? inlineObject : nextObjectWord();
        if (!obj)
            throw SourceError{at.file, at.line, "tag " + tag + " without an object"};
        object(*obj, depth + 1);
    }

    // ":tag:object" as the decompiler prints it, the object glued to the tag.
    void taggedWord(const Word& w, int depth)
    {
        // object() has checked that a second colon exists. ":a:12" gives the tag "a" and the
        // object "12"; ":a:" alone takes the next object from the source.
        const std::size_t close = w.text.find(':', 1);
        const std::string tag = w.text.substr(1, close - 1);
        std::string rest = w.text.substr(close + 1);
        if (rest.empty()) {
            tagged(w, tag, std::nullopt, depth);
            return;
        }
        // Copying the word keeps its file and line for errors in the inner object.
        Word inner = w;
        inner.text = rest;
        // The size test keeps a lone quote from serving as both the opening and the closing one.
        // The quotes are removed and the word marked as a string, the form in which object()
        // expects one.
        if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
            inner.text = rest.substr(1, rest.size() - 2);
            inner.isString = true;
        }
        tagged(w, tag, inner, depth);
    }

    void array(const Word& w)
    {
        const Word open = operand(w);
        if (open.text != "[" || open.isString) {
            error(open, "ARRY without [");
            return;
        }
        // The elements are collected before anything is written, since the size, type and count
        // stand ahead of them. An array that is given up on thus leaves no partial output.
        std::vector<std::pair<Word, Literal>> elements;
        for (;;) {
            const std::optional<Word> e = nextObjectWord();
            if (!e)
                throw SourceError{w.file, w.line, "ARRY without ]"};
            if (!e->isString && e->text == "]")
                break;
            std::optional<Literal> literal;
            if (e->isString)
                literal = Literal{"DOCSTR", stringBody(*e, e->text)};
            else
                literal = simpleLiteral(*e);
            if (!literal) {
                error(*e, "an array holds literals only: " + e->text);
                continue;
            }
            // The first accepted element sets the type. It is written once in the header and the
            // elements are stored without prologs, so a mixed array could not be told apart.
            if (!elements.empty() && elements.front().second.prolog != literal->prolog) {
                error(*e, "array elements of different types");
                continue;
            }
            elements.emplace_back(*e, *literal);
        }
        // The 20 nibbles are the four five-nibble fields after DOARRY: this size, the type, the
        // constant 1 and the element count. Two binary integers give 20 + 2 * 5 = 30.
        std::size_t size = 20;
        for (const auto& [word, literal] : elements)
            size += literal.body.size();
        if (size > 0xFFFFF) {
            error(w, "array too long");
            return;
        }
        out_.at(w.file, w.line);
        out_.conGlobal(5, "DOARRY");
        out_.conNumber(5, size);
        // An empty array has no element to give the type, so it is marked as one of strings.
        out_.conGlobal(5, elements.empty() ? "DOCSTR" : elements.front().second.prolog);
        out_.conNumber(5, 1);
        out_.conNumber(5, elements.size());
        for (const auto& [word, literal] : elements) {
            out_.at(word.file, word.line);
            out_.nibhex(literal.body);
        }
    }

    // "Ext pointer a b"; "Ext" followed by anything else is an entry name.
    void externalPointer(const Word& w)
    {
        // Reads one word ahead to tell the two meanings of "Ext" apart. Directives met on the way
        // are carried out now, and the word comes back through pending_ already expanded.
        const std::optional<Word> p = nextObjectWord();
        if (!p || p->isString || p->text != "pointer") {
            reference(w);
            pending_ = p; // read again as the next object
            return;
        }
        const Word a = operand(w), b = operand(w);
        requireHex(a, 5);
        requireHex(b, 5);
        emitLiteral(w, {"DOACPTR", reversedDigits(fit(a.text, 5)) + reversedDigits(fit(b.text, 5))});
    }

    void pointerLiteral(const Word& w)
    {
        const Word a = operand(w);
        // A bad address is reported and written as zeros; the five nibbles go out as a bare field
        // with no prolog before them.
        requireHex(a, 5);
        out_.at(w.file, w.line);
        out_.con(5, "#" + fit(a.text, 5));
    }

    // ROMPTR lib cmd takes decimal numbers, ROMPTR name (or ~name) a name.
    // A number in hex (as a project's library number is written) would
    // otherwise become the name ~2B0 and fail only at the link.
    void romPointer(const Word& w)
    {
        const Word a = operand(w);
        out_.at(w.file, w.line);
        out_.conGlobal(5, "DOROMP");
        // Both forms fill six nibbles after DOROMP: two numbers of three nibbles each, or one
        // reference to the name. The refused form writes six zeros to keep that size.
        if (isDecimalText(a.text)) {
            const Word b = operand(w);
            out_.conNumber(3, smallNumber(a, 0xFFF));
            out_.conNumber(3, smallNumber(b, 0xFFF));
        } else if (refuseHexNumber(a, "ROMPTR", "library", "~name")) {
            out_.conNumber(6, 0);
        } else {
            requireReferable(a, romName(a.text));
            out_.conGlobal(6, romName(a.text));
        }
    }

    // A library or bank number in hex where the pointer takes decimal
    // numbers or a name: an error that names the decimal value (true), else
    // false. A number starts with a digit; a word of hex letters (ADD, DEC)
    // is a name, as it always was.
    bool refuseHexNumber(const Word& a, const std::string& keyword, const std::string& what, const std::string& named)
    {
        if (a.text.empty() || a.text[0] < '0' || a.text[0] > '9' || !isHexText(a.text))
            return false;
        // Eight hex digits fit any unsigned long, so stoul can't throw; longer text gets a general
        // phrase. For "2B0" the message gives 688. Callers test for decimal text first, so plain
        // decimal numbers don't get here.
        const std::string value =
            a.text.size() <= 8 ? std::to_string(std::stoul(a.text, nullptr, 16)) : "over 4095";
        error(a, keyword + " takes the " + what + " and command numbers in decimal (" + a.text + " in hex is " + value
                     + "), or " + named);
        return true;
    }

    void flashPointer(const Word& w)
    {
        const Word a = operand(w);
        out_.at(w.file, w.line);
        out_.conGlobal(5, "DOFLASHP");
        // One nibble longer than a ROMPTR: three for the bank and four for the command, so the
        // name form and the refused form take seven.
        if (isDecimalText(a.text)) {
            const Word b = operand(w);
            out_.conNumber(3, smallNumber(a, 0xFFF));
            out_.conNumber(4, smallNumber(b, 0xFFFF));
        } else if (refuseHexNumber(a, "FLASHPTR", "bank", "^name")) {
            out_.conNumber(7, 0);
        } else {
            // The name is checked and written with one "^" in front, whether or not the source
            // gave it.
            requireReferable(a, a.text[0] == '^' ? a.text : "^" + a.text);
            out_.conGlobal(7, a.text[0] == '^' ? a.text : "^" + a.text);
        }
    }

    unsigned long smallNumber(const Word& n, unsigned long max)
    {
        // At most six digits are converted, so stoul stays in range. A refused number becomes 0
        // and its field keeps its width.
        if (!isDecimalText(n.text) || n.text.size() > 6 || std::stoul(n.text) > max) {
            error(n, "number out of range: " + n.text);
            return 0;
        }
        return std::stoul(n.text);
    }

    void codeObject(const Word& w)
    {
        // The counter gives each code object its own pair of labels: the first has KALCODE1 and
        // KALCODE1E.
        const std::string start = "KALCODE" + std::to_string(++codeBlocks_);
        const std::string end = start + "E";
        out_.at(w.file, w.line);
        out_.conGlobal(5, "DOCODE");
        out_.localLabel(start);
        // casm works out the length as the distance between the two labels. The start label stands
        // before this field, so the length includes the field's own five nibbles.
        out_.con(5, "(*" + end + ")-(*" + start + ")");
        if (w.text == "CODEM")
            translateFreeForm(*frames_.back().source, out_, w, "ENDCODE");
        else
            passLineForm(*frames_.back().source, out_, w);
        // Must follow the translated code directly, since its position sets the length above.
        out_.localLabel(end);
    }

    std::string entriesText() const
    {
        std::string out;
        // The order is fixed: the library number if one was given, the definitions in source
        // order, then the externals used, sorted and without repeats.
        if (!romid_.empty())
            out += "ROMID " + romid_ + "\r\n";
        for (const std::string& e : entries_)
            out += e + "\r\n";
        for (const std::string& e : usedExternals_)
            out += "EXTERNAL " + e + "\r\n";
        return out;
    }

    // A reference, so the input must outlive the compiler.
    const CompileInput& input_;
    AsmEmitter out_;
    std::vector<Frame> frames_;
    std::optional<Word> pending_; // a word read ahead and given back
    std::map<std::string, std::string> defines_;
    std::set<std::string> externals_;
    std::set<std::string> usedExternals_;
    // Filled by LOCALNAME and LOCALLABEL alike; handed to the emitter once the pass is over.
    std::set<std::string> localNames_;
    std::map<std::string, std::pair<std::string, int>> labels_;  // label -> where it was defined
    std::vector<std::string> entries_;
    std::vector<SourceError> errors_;
    // Empty means that no valid library number was given, and the ROMID line is left out.
    std::string romid_;
    int codeBlocks_ = 0;
};

} // namespace

std::string sourceDisplayName(const std::string& path, const std::string& outputDirectory)
{
    std::error_code ec;
    // Both paths are made absolute and normalised, so that "./a" and "a" compare alike.
    const fs::path source = fs::weakly_canonical(fs::absolute(path, ec), ec);
    const fs::path outDir = fs::weakly_canonical(fs::absolute(outputDirectory.empty() ? "." : outputDirectory, ec), ec);
    // A source lying directly in the output directory is shown by its file name alone: with output
    // in /w, /w/a.s is "a.s", while /w/sub/a.s keeps its full path.
    if (source.parent_path() == outDir)
        return source.filename().string();
    return source.string();
}

CompileResult compileKal(const CompileInput& input)
{
    return Compiler(input).run();
}

} // namespace kal
