/*
 * Translates assembler source into a module of 4-bit code nibbles, fixups for the linker, exported
 * symbols, a listing and error texts. The source is read twice through the same path, from file to
 * line to label field to statements: the first pass settles sizes and symbol values, the second
 * stores operand values, reports errors and writes the listing. Both passes must therefore emit
 * the same number of nibbles for a statement, even when its operand fails. Between them, equates
 * that waited for later labels are resolved, and the module is put together after the second. The
 * position, the code buffer, the symbol table and the mode flags are shared by all steps and carry
 * over into included files.
 */
#include "Assembler.h"

#include "Expression.h"
#include "Files.h"
#include "InstructionSet.h"
#include "Listing.h"
#include "SourceFiles.h"

#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace toolchain::casm {

namespace {

// The main file has depth 0, so includes at depths 1 to 16 are accepted and the next one is
// refused. This also ends a file that includes itself.
constexpr int MaxIncludeDepth = 16;

// A backward search limited to position 0 compares the start of the string and nothing else.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A field or a count written as a word of its own: A=0 W, A=DAT0 5, ST=0 3.
bool isFieldWord(const std::string& w)
{
    // A number of one or two digits also passes, so a comment word may look like a field. That is
    // harmless because statement() takes the word only if mnemonic, dot and word together name an
    // instruction.
    static const std::set<std::string> fields = {"P", "WP", "XS", "X", "S", "M", "B", "W", "A"};
    return fields.count(w) != 0 || (w.size() <= 2 && isDecimalDigits(w));
}

int parseCount(const std::string& text, int lo, int hi, const std::string& what)
{
    // The length limit comes before the conversion, so std::stoi cannot overflow.
    if (!isDecimalDigits(text) || text.size() > 3)
        throw AsmError("Bad nibble count in " + what);
    const int n = std::stoi(text);
    if (n < lo || n > hi)
        throw AsmError("Nibble count out of range in " + what);
    return n;
}

// "NAME(n)rest": n and rest, for CON(5)x, LC(5), D0=(5)x, $(5)x.
bool splitCount(const std::string& word, size_t prefixLength, std::string& count, std::string& rest)
{
    // The bracket must stand exactly at prefixLength. On false, count and rest keep their old
    // contents. "CON(5)x" with prefix length 3 gives "5" and "x"; "LC(5)" with 2 gives "5" and an
    // empty rest, which tells the caller to take the next word.
    if (word.size() <= prefixLength || word[prefixLength] != '(')
        return false;
    const auto close = word.find(')', prefixLength);
    if (close == std::string::npos)
        throw AsmError("Missing ) in " + word);
    count = word.substr(prefixLength + 1, close - prefixLength - 1);
    rest = word.substr(close + 1);
    return true;
}

// One name of the symbol table. The file and line of the definition identify it again in the
// second pass, where setSymbol() accepts a value from that same place only.
struct Symbol {
    LinkValue value;
    bool global = false;
    bool known = true;
    std::string file;
    int line = 0;
    // An EQU whose value waited for later labels in the first pass.
    std::string expression;
    // Where the EQU stood, so that an expression resolved after the pass still sees the position
    // of its own line.
    LinkValue at;
};

// The state of one assembly. It is also the environment that evaluate() calls back for names and
// for the current position, so pass_, statementPc_ and relativeContext_ must be right before an
// expression is evaluated. It keeps a reference to the options, which must outlive it.
class AsmRun : public ExprEnv {
public:
    explicit AsmRun(const AsmOptions& options)
        : options_(options), sources_(options.listing.empty() ? options.source : options.listing)
    {
    }

    AsmOutput run()
    {
        const Source* main = sources_.load(options_.source);
        if (!main) {
            out_.errors.push_back(options_.source + ": 0: Can not open source file " + options_.source);
            return std::move(out_);
        }
        // pass_ is a member because symbol(), setSymbol(), error() and the field writers behave
        // differently in each pass.
        for (pass_ = 1; pass_ <= 2; ++pass_) {
            startPass();
            processFile(*main, 0);
            // A test on the last line has no later statement that could notice its missing target,
            // so it is reported here.
            if (pass_ == 2 && pendingTest_)
                out_.errors.push_back(main->path + ": " + std::to_string(pendingTest_->line)
                                      + ": Test without GOYES or RTNYES");
            if (pass_ == 2 && !openBlocks_.empty())
                out_.errors.push_back(main->path + ": " + std::to_string(main->lines.size()) + ": Missing } for "
                                      + std::to_string(openBlocks_.size()) + " block(s)");
            if (pass_ == 1)
                resolvePendingEquates();
        }
        // The result is moved out of the object afterwards, so run() serves for one call.
        finishModule(*main);
        return std::move(out_);
    }

    // Supplies a name's value to the expression evaluator. In the first pass an unknown name
    // counts as zero and sets unknownSeen_, which is enough because field widths do not depend on
    // the value. In the second pass it is either an error or an external reference left to the
    // linker.
    LinkValue symbol(const std::string& name, NameRef how) override
    {
        const auto it = symbols_.find(name);
        if (it != symbols_.end()) {
            // Reached for an equate without a value yet. While pending equates are resolved, pass_
            // is 2, so the exception raised here just postpones the equate that asked to the next
            // round.
            if (!it->second.known) {
                unknownSeen_ = true;
                if (pass_ == 2)
                    throw AsmError("Value of " + name + " is not known here");
                return LinkValue{};
            }
            return it->second.value;
        }
        if (pass_ == 1) {
            unknownSeen_ = true;
            return LinkValue{};
        }
        // A bare name in a relative jump must be defined in this module, whereas the same bare
        // name in a constant or an absolute jump becomes external.
        if (how == NameRef::Local || (how == NameRef::Bare && relativeContext_))
            throw AsmError("Unknown label " + name);
        LinkValue v;
        v.external = name;
        return v;
    }

    // The start of the statement, not pc_, because opcode nibbles may already have been emitted
    // when the operand is evaluated.
    LinkValue here() override { return addressOf(statementPc_); }

private:
    // ---- passes and files ----

    void startPass()
    {
        // Resets all that depends on the position in the source. symbols_ and duplicates_ are left
        // out on purpose, since the second pass needs what the first one found. The block counter
        // starts again so that each block gets the same number, and thus the same label names, in
        // both passes.
        pc_ = 0;
        code_.clear();
        fixups_.clear();
        free_ = false;
        blockComment_ = false;
        ended_ = false;
        absolute_ = false;
        origin_ = 0;
        anyLabel_ = false;
        cp_ = 0;
        listing_.clear();
        blockCounter_ = 0;
        openBlocks_.clear();
        pendingTest_.reset();
    }

    // Runs the lines of one file. An include is opened after its line has been processed and
    // listed, so the included lines follow it in the listing. ended_ is shared, so an END in an
    // included file also stops the files that included it.
    void processFile(const Source& src, int depth)
    {
        std::string ownMarker;  // the last marker of this file itself
        for (size_t n = 0; n < src.lines.size() && !ended_; ++n) {
            pendingInclude_.clear();
            processLine(src, static_cast<int>(n + 1), src.lines[n], ownMarker);
            if (!pendingInclude_.empty()) {
                // The name is copied because processing the included lines clears pendingInclude_
                // again.
                const std::string name = pendingInclude_;
                pendingInclude_.clear();
                includeFile(src, static_cast<int>(n + 1), name, depth);
                // Lines after the include belong to this file again, so its last marker is
                // repeated; otherwise the included file's marker would still apply to them.
                if (pass_ == 2 && !ownMarker.empty())
                    listing_.marker(ownMarker);
            }
        }
        // The pointer refers to a local string of this call. The including file sets it again with
        // its next line.
        ownMarker_ = nullptr;  // this file's marker goes out of scope
    }

    void includeFile(const Source& from, int line, const std::string& name, int depth)
    {
        // An empty path means that the name was not found; that case and a failed load give the
        // same error.
        const std::string path = SourceFiles::findInclude(name, from, options_.includeDirs);
        const Source* src = path.empty() ? nullptr : sources_.load(path);
        if (!src) {
            reportLate(from, line, "Can not open include file " + name);
            return;
        }
        if (depth + 1 > MaxIncludeDepth) {
            reportLate(from, line, "Includes nested too deeply at " + name);
            return;
        }
        processFile(*src, depth + 1);
    }

    // An error found after the line was listed.
    void reportLate(const Source& src, int line, const std::string& text)
    {
        // The including line has gone through listRow() by now, so lineErrors_ would come too late
        // and the error goes straight to listError().
        if (pass_ != 2)
            return;
        if (!src.hasMarkers)
            markLine(src, line);
        listError(src, line, text);
    }

    // An error: on the message channel, and in the listing with one continuation line.
    // Code that a compiler generated carries "* File <source> <line>" markers:
    // its errors name that source line, which is where the developer can mend
    // them, and then the generated file's own line.
    void listError(const Source& src, int line, const std::string& text)
    {
        // The generated file's own position is the default and stays in use if the marker cannot
        // be read. With the marker "* File main.c 12" the text after the keyword is split at its
        // last blank into the name "main.c" and the number "12", so a file name may itself contain
        // blanks.
        std::string where = src.path + ": " + std::to_string(line) + ": ";
        std::string suffix;
        if (&src == file_ && ownMarker_ && !ownMarker_->empty()) {
            const std::string marker = ownMarker_->substr(ownMarker_->find("* File") + 6);
            const auto lastBlank = marker.find_last_of(" \t");
            const auto nameStart = marker.find_first_not_of(" \t");
            if (lastBlank != std::string::npos && nameStart != std::string::npos && nameStart < lastBlank) {
                std::string name = marker.substr(nameStart, marker.find_last_not_of(" \t", lastBlank) + 1 - nameStart);
                const std::string number = marker.substr(lastBlank + 1);
                // A relative name in a marker is taken from the directory of the generated file.
                if (!name.empty() && name[0] != '/')
                    name = directoryOf(src.path) + name;
                if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) {
                    where = name + ": " + number + ": ";
                    suffix = " (" + src.path + " line " + std::to_string(line) + ")";
                }
            }
        }
        out_.errors.push_back(where + text + suffix);
        // The listing shows the assembler file itself, so it keeps that file's path and line even
        // where the message names the compiler's source.
        listing_.error(src.path, line, text);
    }

    // A generated position marker for a line of a file without markers of its own.
    void markLine(const Source& src, int line) { listing_.marker("* File " + src.markerName + " " + std::to_string(line)); }

    // ---- one line ----

    void processLine(const Source& src, int lineNo, const std::string& text, std::string& ownMarker)
    {
        // Handles a line in a fixed order: comment or marker, end of an open block comment, label
        // field, statements, listing row. The position and code size are noted first, so that
        // listRow() can show exactly the nibbles this line added.
        file_ = &src;
        lineNo_ = lineNo;
        ownMarker_ = &ownMarker;
        lineErrors_.clear();
        const uint32_t startPc = pc_;
        const size_t codeStart = code_.size();

        // Inside a block comment the line must be split into words instead, since it may hold the
        // closing "*)". A whole-line comment leaves a pending test alone, so comments may stand
        // between a test and its GOYES.
        if (!blockComment_ && isCommentLine(text)) {
            if (isMarkerLine(text)) {
                // Remembering the marker also stops listRow() from generating markers for later
                // lines of this file.
                ownMarker = text.substr(text.find("* File"));
                listing_.noteSourceMarker(ownMarker);
            }
            listRow(text, startPc, codeStart, true, ownMarker.empty());
            return;
        }
        const std::vector<Word> words = splitWords(text);
        size_t i = 0;
        equateDone_ = false;
        if (blockComment_) {
            // Words after the closing "*)" are statements; none of them is taken as a label, even
            // in column 1.
            while (i < words.size() && words[i].text != "*)")
                ++i;
            if (i < words.size()) {
                blockComment_ = false;
                ++i;
            }
        } else if (!words.empty() && words[0].column == 0) {
            i = labelField(words);
        }
        // After a complete EQU the rest is treated like text behind a statement, so in fixed
        // format an ordinary word there begins a comment instead of being an unknown instruction.
        statements(words, i, !equateDone_);
        listRow(text, startPc, codeStart, false, ownMarker.empty());
    }

    // A word in column 1 is a label, except a few words that stand alone.
    size_t labelField(const std::vector<Word>& words)
    {
        equateDone_ = false;
        const std::string& w = words[0].text;
        // These words are statements even in column 1. The returned index is the first word left
        // for statements(), so 0 means that there was no label.
        static const std::set<std::string> standalone = {"ASSEMBLEM", "CODEM", "!KAL", "ENDCODE", "INCLUDE", "END"};
        if (standalone.count(w))
            return 0;
        std::string name = w;
        bool global = false;
        // In free form a column 1 word is a label here only with a leading asterisk; other words,
        // including those with "=", are left to statements().
        if (free_) {
            if (name.size() < 2 || name[0] != '*')
                return 0;
            name.erase(0, 1);
        } else if (name[0] == '=') {
            global = true;
            name.erase(0, 1);
        } else if (name[0] == '*') {
            name.erase(0, 1);
        }
        try {
            if (name.empty())
                throw AsmError("Empty label");
            if (words.size() > 1 && words[1].text == "EQU") {
                // The expression may ask for the current position before any statement on this
                // line has set it.
                statementPc_ = pc_;
                if (words.size() < 3)
                    throw AsmError("Missing value for EQU");
                equateDone_ = true;
                defineEquate(name, global, words[2].text);
                return 3;
            }
            defineLabel(name, global);
        } catch (const AsmError& e) {
            error(e.what());
            // A bad label field drops the rest of the line, so it yields one error and no code.
            return words.size();
        }
        return 1;
    }

    // Works through the words from index i. In fixed format the first one must be a statement, and
    // text after it that starts no statement is a comment: in "GOTO X jump back", the word "jump"
    // ends the line. In free form every word up to "%" must have a meaning.
    void statements(const std::vector<Word>& words, size_t i, bool first)
    {
        while (i < words.size()) {
            const std::string& w = words[i].text;
            if (blockComment_) {
                if (w == "*)")
                    blockComment_ = false;
                ++i;
                continue;
            }
            if (w[0] == '%')
                return;
            if (w == "(*") {
                blockComment_ = true;
                ++i;
                continue;
            }
            // Free-form labels may stand anywhere in a line. They are handled before the check for
            // a pending test, so a label between a test and its GOYES does no harm.
            if (free_ && w.size() > 1 && (w[0] == '*' || w[0] == '=')) {
                try {
                    statementPc_ = pc_;
                    defineLabel(w.substr(1), w[0] == '=');
                } catch (const AsmError& e) {
                    error(e.what());
                }
                ++i;
                continue;
            }
            if (!free_ && !first && !isStatementStart(w))
                return;  // the rest of the line is a comment
            const size_t before = i;
            if (pendingTest_ && w != "GOYES" && w != "RTNYES") {
                // The test is forgotten before it is reported, so the error appears once and the
                // present statement is still assembled.
                pendingTest_.reset();
                error("Test without GOYES or RTNYES");
            }
            try {
                statementPc_ = pc_;
                if (!statement(words, i))
                    throw AsmError("Unknown instruction " + w);
            } catch (const AsmError& e) {
                error(e.what());
                // In fixed format the rest of a faulty line cannot be told from a comment and is
                // dropped. Free form goes on with the next word, and a statement that consumed
                // nothing is stepped over, or the loop would never end.
                if (!free_)
                    return;
                if (i == before)
                    ++i;
            }
            if (ended_)
                return;
            first = false;
        }
    }

    // ---- symbols ----

    void defineLabel(const std::string& name, bool global)
    {
        if (name.empty())
            throw AsmError("Empty label");
        // ABS is refused from here on, because this label's address has been formed under the
        // present addressing mode. Equates go straight to setSymbol() and do not count.
        anyLabel_ = true;
        setSymbol(name, global, addressOf(pc_), true);
    }

    void setSymbol(const std::string& name, bool global, const LinkValue& value, bool known)
    {
        // In the first pass the first definition wins and the places of later ones are only
        // recorded, since errors are not reported yet. The second pass turns those places into
        // errors and refreshes the value of the accepted definition.
        auto it = symbols_.find(name);
        if (pass_ == 1) {
            if (it != symbols_.end()) {
                duplicates_.insert({file_->path, lineNo_});
                return;
            }
            Symbol s;
            s.value = value;
            s.global = global;
            s.known = known;
            s.file = file_->path;
            s.line = lineNo_;
            symbols_.emplace(name, std::move(s));
            return;
        }
        // The recorded places are needed besides the comparison of file and line. If a file is
        // included twice, both definitions of its label have the same file and line, and only
        // duplicates_ shows the clash.
        if (duplicates_.count({file_->path, lineNo_}) || it == symbols_.end() || it->second.file != file_->path
            || it->second.line != lineNo_)
            throw AsmError("Duplicate label " + name);
        it->second.value = value;
        it->second.known = known;
    }

    // Defines a name from an expression. In the first pass a failure or an unknown name just
    // leaves the symbol unknown; the second pass evaluates again and lets errors through.
    void defineEquate(const std::string& name, bool global, const std::string& expression)
    {
        unknownSeen_ = false;
        LinkValue v;
        if (pass_ == 1) {
            try {
                v = evaluate(expression, *this);
            } catch (const AsmError&) {
                unknownSeen_ = true;  // reported in the second pass
            }
            setSymbol(name, global, v, !unknownSeen_);
            auto it = symbols_.find(name);
            // The expression is stored only if this line's own symbol holds the name, so a
            // duplicate EQU cannot overwrite the first definition's expression.
            if (unknownSeen_ && it != symbols_.end() && it->second.file == file_->path && it->second.line == lineNo_) {
                it->second.expression = expression;
                it->second.at = addressOf(pc_);
            }
            return;
        }
        v = evaluate(expression, *this);
        setSymbol(name, global, v, true);
    }

    // Equates that used later labels get their value once the first pass is over.
    void resolvePendingEquates()
    {
        // Every label is known now, so names still undefined are externals.
        pass_ = 2;
        // Repeats until a round settles nothing. With A EQU B, B EQU C and C EQU a later label,
        // the table is walked in name order, so the first round settles C, the second B and the
        // third A. Equates that refer to each other in a circle stay unknown, and the second pass
        // reports them.
        bool progress = true;
        while (progress) {
            progress = false;
            for (auto& [name, s] : symbols_) {
                if (s.known || s.expression.empty())
                    continue;
                unknownSeen_ = false;
                const LinkValue savedPc = s.at;
                try {
                    PcOverride guard(*this, savedPc);
                    const LinkValue v = evaluate(s.expression, *this);
                    if (!unknownSeen_) {
                        s.value = v;
                        s.known = true;
                        progress = true;
                    }
                } catch (const AsmError&) {
                }
            }
        }
        // The loop in run() counts on from this value to reach the second pass.
        pass_ = 1;
    }

    // Puts an equate's own position in place for here() and restores the old one on leaving, also
    // when evaluate() throws.
    struct PcOverride {
        PcOverride(AsmRun& run, const LinkValue& at) : run_(run), saved_(run.statementPc_)
        {
            // The saved address includes the origin in an absolute module, while statementPc_ is
            // an offset: with origin 100 hex, address 120 hex becomes offset 20 hex.
            run.statementPc_ = static_cast<uint32_t>(at.constant - (run.absolute_ ? run.origin_ : 0));
        }
        ~PcOverride() { run_.statementPc_ = saved_; }
        AsmRun& run_;
        uint32_t saved_;
    };

    // Turns a code offset into an address. In an absolute module this is a plain number that wraps
    // at 20 bits: origin FFFF0 hex plus offset 20 hex gives 10 hex. In a relocatable module a base
    // factor of 1 records that the module's start must still be added.
    LinkValue addressOf(uint32_t offset) const
    {
        LinkValue v;
        if (absolute_) {
            v.constant = (origin_ + offset) & 0xFFFFF;
        } else {
            v.constant = offset;
            v.baseFactor = 1;
        }
        return v;
    }

    // Evaluates an operand while symbol() knows whether it is a jump target. The flag is cleared
    // on an exception too; if it stayed set, later external names in ordinary constants would be
    // refused as unknown labels.
    LinkValue value(const std::string& text, bool relative = false)
    {
        relativeContext_ = relative;
        try {
            LinkValue v = evaluate(text, *this);
            relativeContext_ = false;
            return v;
        } catch (...) {
            relativeContext_ = false;
            throw;
        }
    }

    int64_t constantValue(const std::string& text, const char* what)
    {
        // symbol() only ever sets this flag, so it must be cleared before each use.
        unknownSeen_ = false;
        const LinkValue v = value(text);
        if (unknownSeen_ || !v.isConstant())
            throw AsmError(std::string(what) + " must be a known constant: " + text);
        return v.constant;
    }

    // ---- code ----

    void emit(std::initializer_list<uint8_t> nibbles)
    {
        // pc_ and the length of code_ grow together and stay equal. storeValue() relies on this
        // when it uses a position as an index into the code.
        for (uint8_t n : nibbles)
            code_.push_back(n & 15);
        pc_ += static_cast<uint32_t>(nibbles.size());
        checkSize();
    }

    void emitNibble(int n)
    {
        code_.push_back(static_cast<uint8_t>(n & 15));
        ++pc_;
        checkSize();
    }

    void checkSize()
    {
        // 100000 hex nibbles fill the 20-bit address space exactly; a module of that size still
        // passes.
        if (code_.size() > 0x100000)
            throw AsmError("Module larger than the address space");
    }

    // Reserves the field with zeros in both passes and stores the value in the second. Label
    // addresses therefore do not depend on operand values.
    void emitField(int width, LinkValue v, FixKind kind, const char* rangeText = "Value out of range")
    {
        const uint32_t at = pc_;
        for (int k = 0; k < width; ++k)
            emitNibble(0);
        if (pass_ == 2)
            storeValue(at, width, v, kind, rangeText);
    }

    // Stores a value into a field already emitted, or leaves a fixup for the linker.
    void storeValue(uint32_t at, int width, LinkValue v, FixKind kind, const char* rangeText)
    {
        // The origin of an absolute module is known, so a value relative to the module's start
        // becomes a plain number: base factor 1 and constant 20 hex with origin 100 hex give 120
        // hex.
        if (absolute_ && v.baseFactor != 0) {
            v.constant += static_cast<int64_t>(v.baseFactor) * origin_;
            v.baseFactor = 0;
        }
        if (v.isConstant()) {
            if (!storeField(code_, at, width, kind, v.constant))
                throw AsmError(rangeText);
            return;
        }
        // What still depends on the module's final place or on an external name goes to the
        // linker. The recorded offset counts from the start of the module's code, not from its
        // origin.
        ObjFixup f;
        f.offset = at;
        f.width = width;
        f.kind = kind;
        f.value = v;
        fixups_.push_back(f);
    }

    // A field whose operand may fail to evaluate: the field keeps its size
    // either way, so that the addresses after it stay right.
    template <typename Eval>
    void guardedField(int width, Eval eval)
    {
        // The end is computed first because the failure may come before or after the zeros were
        // emitted. If a GOTO names an unknown label, all three nibbles are filled in here; if its
        // offset is out of range, they are already there and nothing is added.
        const uint32_t end = pc_ + static_cast<uint32_t>(width);
        try {
            eval();
        } catch (const AsmError&) {
            while (pc_ < end)
                emitNibble(0);
            throw;
        }
    }

    void emitHexDigitsReversed(const std::string& digits)
    {
        // Nibbles are stored lowest first, so "12AB" is emitted as B, A, 2, 1.
        for (size_t k = digits.size(); k-- > 0;)
            emitNibble(std::stoi(digits.substr(k, 1), nullptr, 16));
    }

    // A jump or test target: .hex and a bare five-digit hex word are addresses.
    LinkValue target(const std::string& text, bool relative)
    {
        // At most eight digits after the dot are read as an address; longer words go on to the
        // expression evaluator.
        if (text.size() > 1 && text[0] == '.' && isHexDigits(text.substr(1)) && text.size() <= 9) {
            LinkValue v;
            v.constant = std::stoll(text.substr(1), nullptr, 16);
            return v;
        }
        // A label spelled like a five-digit hex number takes precedence over the address. In the
        // first pass such a label may not be defined yet, which does no harm because the jump's
        // size is the same either way.
        if (text.size() == 5 && isHexDigits(text) && !symbols_.count(text)) {
            LinkValue v;
            v.constant = std::stoll(text, nullptr, 16);
            return v;
        }
        return value(text, relative);
    }

    // The relative offset to `to`, counted from `from` nibbles after the statement.
    void relativeField(int width, const LinkValue& to, uint32_t from, bool zeroIsReturn)
    {
        // The statement's own address plus `from` is the point the processor counts from. A GOTO
        // at 10 hex to a label at 30 hex counts from 11 and stores 1F; a GOSUB there counts from
        // 14, the next instruction, and stores 1C.
        LinkValue offset = subtractValues(to, addressOf(statementPc_ + from));
        // The result is brought into the range -80000 to 7FFFF hex. From FFFF5 to 5 the plain
        // difference is -FFFF0, which becomes 10 hex, a short jump forward across the end of the
        // address space.
        if (offset.isConstant())  // addresses wrap around the 20-bit space
            offset.constant = ((offset.constant + 0x80000) & 0xFFFFF) - 0x80000;
        // In the two-nibble fields an offset of zero is the code for a return, as RTNYES uses it,
        // so a jump to that very spot cannot be expressed.
        if (pass_ == 2 && zeroIsReturn && offset.isConstant() && offset.constant == 0)
            throw AsmError("Jump offset 0 would return");
        emitField(width, offset, FixKind::Signed, "Jump out of range");
    }

    // Takes the next word and moves i past it. Callers do this before emitting code, so a missing
    // operand leaves no half-written instruction.
    std::string operand(const std::vector<Word>& words, size_t& i, const std::string& of)
    {
        if (i >= words.size())
            throw AsmError("Missing operand for " + of);
        return words[i++].text;
    }

    // The text after "(n)" when present, else the next word.
    std::string attachedOrNext(const std::string& rest, const std::vector<Word>& words, size_t& i, const std::string& of)
    {
        // Makes "CON(5)x" and "CON(5) x" equivalent.
        return rest.empty() ? operand(words, i, of) : rest;
    }

    // GOC, GONC, GOTO, GOSUB, GOTOL (GOLONG) and GOSUBL to a target.
    template <typename Target>
    void relativeJump(const std::string& mnemonic, Target target)
    {
        // The target is passed as a function so that it is evaluated inside guardedField(), after
        // the opcode; an unknown name then still leaves an instruction of full length. Calls count
        // their offset from the end of the instruction, jumps from the start of the offset field,
        // hence 4 against 1 and 6 against 2.
        if (mnemonic == "GOC" || mnemonic == "GONC") {
            emitNibble(mnemonic == "GOC" ? 4 : 5);
            guardedField(2, [&] { relativeField(2, target(), 1, true); });
        } else if (mnemonic == "GOTO" || mnemonic == "GOSUB") {
            const bool call = mnemonic == "GOSUB";
            emitNibble(call ? 7 : 6);
            guardedField(3, [&] { relativeField(3, target(), call ? 4 : 1, false); });
        } else {
            const bool call = mnemonic == "GOSUBL";
            emit({8, static_cast<uint8_t>(call ? 0xE : 0xC)});
            guardedField(4, [&] { relativeField(4, target(), call ? 6 : 2, false); });
        }
    }

    // ---- blocks of free-form code: { ... }, UP, EXIT and the skips ----

    static std::string blockLabel(char side, int id) { return std::string("\x01") + side + std::to_string(id); }

    // Asking for the label as local makes a missing brace an error instead of an external name. In
    // the second pass the closing brace of a block still ahead is already known from the first.
    LinkValue blockTarget(char side, int id) { return symbol(blockLabel(side, id), NameRef::Local); }

    // Numbers the block and sets its "{" label at the current position, the place UP jumps back
    // to. The innermost open block is last in the list.
    void openBlock()
    {
        const int id = ++blockCounter_;
        openBlocks_.push_back(id);
        setSymbol(blockLabel('{', id), false, addressOf(pc_), true);
    }

    // Sets the "}" label just behind the block's code, which is the target of EXIT and of the skip
    // that opened the block.
    void closeBlock()
    {
        if (openBlocks_.empty())
            throw AsmError("} without {");
        setSymbol(blockLabel('}', openBlocks_.back()), false, addressOf(pc_), true);
        openBlocks_.pop_back();
    }

    // The block that the next { opens gets this id.
    int nextBlock() const { return blockCounter_ + 1; }

    // UP, UPn, EXITC ...: the side ('{' or '}') and the block; false when w is none.
    bool blockExit(const std::string& w, std::string& jump, char& side, int& id) const
    {
        // Longer prefixes must come first: if "UP" were tried before "UPNC", the remainder "NC"
        // would fail as a level and the word would be rejected.
        static const std::pair<const char*, const char*> forms[] = {
            {"UPNC", "GONC"}, {"UPC", "GOC"}, {"UP", "GOTO"}, {"EXITNC", "GONC"}, {"EXITC", "GOC"}, {"EXIT", "GOTO"}};
        for (const auto& [prefix, how] : forms) {
            const std::string p = prefix;
            if (w.rfind(p, 0) != 0)
                continue;
            // Anything but nothing or a single digit from 1 to 9 means the word is no block jump,
            // so names that merely begin with UP or EXIT are left alone.
            const std::string level = w.substr(p.size());
            if (!level.empty() && !(level.size() == 1 && level[0] >= '1' && level[0] <= '9'))
                return false;
            // Level 1 is the innermost block. With blocks 1, 2 and 3 open, UP2 picks index 3 - 2 =
            // 1 and thus block 2.
            const size_t n = level.empty() ? 1 : static_cast<size_t>(level[0] - '0');
            if (n > openBlocks_.size())
                throw AsmError(w + " outside of a block");
            jump = how;
            side = p[0] == 'U' ? '{' : '}';
            id = openBlocks_[openBlocks_.size() - n];
            return true;
        }
        return false;
    }

    // Handles braces, skips and block jumps; false means that nothing was consumed. A skip jumps
    // to the "}" label of a block that is opened right after the jump, so the number from
    // nextBlock() must be read before openBlock() and no other block may be opened between them.
    bool blockStatement(const std::vector<Word>& words, size_t& i)
    {
        static const std::map<std::string, std::string> skips = {
            {"SKIP", "GOTO"}, {"SKC", "GOC"}, {"SKIPC", "GOC"}, {"SKNC", "GONC"}, {"SKIPNC", "GONC"},
            {"SKUB", "GOSUB"}, {"SKUBL", "GOSUBL"}};
        static const std::map<std::string, std::string> elses = {
            {"}SKELSE{", "GOTO"}, {"}SKLSE{", "GOTO"}, {"}SKEC{", "GOC"}, {"}SKENC{", "GONC"}};
        const std::string& w = words[i].text;
        if (w == "{") {
            ++i;
            openBlock();
            return true;
        }
        if (w == "}") {
            ++i;
            closeBlock();
            return true;
        }
        // "SKIP{" and "SKIP {" are both accepted. Without a brace the name is cleared, so the bare
        // word is not taken as a skip.
        std::string name = w;
        size_t used = 1;
        if (!name.empty() && name.back() == '{')
            name.pop_back();
        else if (i + 1 < words.size() && words[i + 1].text == "{")
            used = 2;
        else
            name.clear();
        if (const auto skip = skips.find(name); skip != skips.end()) {
            i += used;
            const int id = nextBlock();
            relativeJump(skip->second, [&] { return blockTarget('}', id); });
            openBlock();
            return true;
        }
        // The order of the steps makes this an else. The jump is still emitted inside the first
        // block, whose end label then falls behind it. In "SKNC{ a }SKELSE{ b }" a taken skip
        // lands on b, while a finished a runs into the jump and passes over b.
        if (const auto e = elses.find(w); e != elses.end()) {
            ++i;
            if (openBlocks_.empty())
                throw AsmError(w + " without {");
            const int id = nextBlock();
            relativeJump(e->second, [&] { return blockTarget('}', id); });
            closeBlock();
            openBlock();
            return true;
        }
        std::string jump;
        char side = 0;
        int id = 0;
        if (blockExit(w, jump, side, id)) {
            ++i;
            relativeJump(jump, [&] { return blockTarget(side, id); });
            return true;
        }
        return false;
    }

    bool isStatementStart(const std::string& w) const
    {
        // Must be kept in step with statement(): a word that is missing here is read as a comment
        // when it is not the first on a fixed-format line. Mnemonics are also tried with the
        // fields A and W, because some exist in the instruction table only together with a field.
        static const std::set<std::string> keywords = {
            "GOC", "GONC", "GOTO", "GOSUB", "GOTOL", "GOLONG", "GOSUBL", "GOVLNG", "GOSBVL", "LC", "LA", "LCHEX",
            "LAHEX", "NIBHEX", "NIBASC", "BSS", "DC", "DCCP", "ABS", "REL", "INCLUDE", "END", "ASSEMBLEM", "CODEM",
            "!KAL", "ENDCODE", "{", "}", "SKIP", "SKC", "SKNC", "SKIPC", "SKIPNC", "SKUB", "SKUBL", "SKIP{", "SKC{", "SKNC{",
            "SKIPC{", "SKIPNC{", "SKUB{", "SKUBL{", "}SKELSE{", "}SKLSE{", "}SKEC{", "}SKENC{", "GOYES", "RTNYES"};
        if (keywords.count(w) || findInstruction(w) || findInstruction(w + ".A") || findInstruction(w + ".W"))
            return true;
        for (const char* p : {"CON(", "REL(", "LC(", "LA(", "D0=", "D1=", "$", "CP=", "UP", "EXIT"})
            if (startsWith(w, p))
                return true;
        return false;
    }

    // One statement at words[i]; false when the word starts none (nothing consumed).
    bool statement(const std::vector<Word>& words, size_t& i)
    {
        // The order of the checks matters: the instruction table is asked first, so a prefix such
        // as "D0=" below sees only words the table does not contain. Operand errors are thrown and
        // end up in statements().
        const std::string w = words[i].text;
        // A field word after the mnemonic first: C=DAT1 5 is C=DAT1.5, not
        // C=DAT1 (field code 8) followed by a comment.
        if (i + 1 < words.size() && isFieldWord(words[i + 1].text)) {
            if (const InstrForm* form = findInstruction(w + "." + words[i + 1].text)) {
                i += 2;
                instruction(*form, w, words, i);
                return true;
            }
        }
        if (const InstrForm* form = findInstruction(w)) {
            ++i;
            instruction(*form, w, words, i);
            return true;
        }
        std::string count, rest;
        if (w == "GOC" || w == "GONC" || w == "GOTO" || w == "GOSUB" || w == "GOTOL" || w == "GOLONG"
            || w == "GOSUBL") {
            ++i;
            const std::string op = operand(words, i, w);
            relativeJump(w, [&] { return target(op, true); });
            return true;
        }
        if (blockStatement(words, i))
            return true;
        if (w == "GOYES" || w == "RTNYES") {
            ++i;
            // Completes a test from an earlier line. GOYES emits no code of its own; it fills the
            // two nibbles the test left behind.
            if (!pendingTest_)
                throw AsmError(w + " without a test before it");
            const PendingTest test = *pendingTest_;
            // Cleared before the operand is read, so a bad target is not followed by a second
            // error about a missing GOYES.
            pendingTest_.reset();
            if (w == "GOYES") {
                const std::string op = operand(words, i, w);
                // The offset counts from the test's own field, not from this statement, which may
                // be on a later line.
                LinkValue offset = subtractValues(target(op, true), addressOf(test.field));
                if (offset.isConstant())
                    offset.constant = ((offset.constant + 0x80000) & 0xFFFFF) - 0x80000;
                if (pass_ == 2 && offset.isConstant() && offset.constant == 0)
                    throw AsmError("Jump offset 0 would return");
                // The field exists already, so the value is stored directly; emitField() would
                // append new nibbles. RTNYES needs no store because the zeros in the field already
                // mean return.
                if (pass_ == 2)
                    storeValue(test.field, 2, offset, FixKind::Signed, "Jump out of range");
            }
            return true;
        }
        if (w == "GOVLNG" || w == "GOSBVL") {
            ++i;
            const std::string op = operand(words, i, w);
            emit({8, static_cast<uint8_t>(w == "GOVLNG" ? 0xD : 0xF)});
            // An absolute target may lie in another module, so an unknown name becomes a fixup
            // here instead of an error.
            guardedField(5, [&] { emitField(5, target(op, false), FixKind::Mask); });
            return true;
        }
        if (w == "LC" || w == "LCHEX" || w == "LA" || w == "LAHEX") {
            ++i;
            std::string digits = operand(words, i, w);
            if (!digits.empty() && digits[0] == '#')
                digits.erase(0, 1);
            if (!isHexDigits(digits) || digits.size() > 16)
                throw AsmError("Bad hex digits for " + w + ": " + digits);
            // The length nibble holds the digit count less one, so 1 to 16 digits fit. LC 12AB
            // becomes 3, 3, B, A, 2, 1.
            const uint8_t n = static_cast<uint8_t>(digits.size() - 1);
            if (w[1] == 'C')
                emit({3, n});
            else
                emit({8, 0, 8, 2, n});
            emitHexDigitsReversed(digits);
            return true;
        }
        if (splitCount(w, 2, count, rest) && (startsWith(w, "LC") || startsWith(w, "LA"))) {
            ++i;
            // The width comes from the brackets and the value from an expression, which may
            // contain labels or external names.
            const int n = parseCount(count, 1, 16, w);
            const std::string op = attachedOrNext(rest, words, i, w);
            if (w[1] == 'C')
                emit({3, static_cast<uint8_t>(n - 1)});
            else
                emit({8, 0, 8, 2, static_cast<uint8_t>(n - 1)});
            guardedField(n, [&] { emitField(n, value(op), FixKind::Mask); });
            return true;
        }
        if (startsWith(w, "D0=") || startsWith(w, "D1=")) {
            ++i;
            const bool d1 = w[1] == '1';
            std::string digits = w.substr(3);
            int n = 0;
            LinkValue v;
            // With brackets the operand is an expression of the given width; without them it is
            // hex digits whose number selects the form. Only 2, 4 and 5 nibbles have an opcode, so
            // 3 is refused in both cases.
            if (splitCount(w, 3, count, rest)) {
                n = parseCount(count, 2, 5, w);
                if (n == 3)
                    throw AsmError("Nibble count out of range in " + w);
                rest = attachedOrNext(rest, words, i, w);
            } else {
                // An empty rest later tells the field writer to use v. It must be cleared because
                // earlier attempts at splitting this word share the variable.
                rest.clear();
                if (digits.empty())
                    digits = operand(words, i, w);
                if (!digits.empty() && digits[0] == '#')
                    digits.erase(0, 1);
                if (!isHexDigits(digits) || (digits.size() != 2 && digits.size() != 4 && digits.size() != 5))
                    throw AsmError("Bad address for " + w.substr(0, 3) + ": " + digits);
                n = static_cast<int>(digits.size());
                v.constant = std::stoll(digits, nullptr, 16);
            }
            // The three widths give 9, A and B for D0; adding 4 gives D, E and F for D1.
            const int code = n == 2 ? 9 : n == 4 ? 0xA : 0xB;
            emit({1, static_cast<uint8_t>(d1 ? code + 4 : code)});
            guardedField(n, [&] { emitField(n, rest.empty() ? v : value(rest), FixKind::Mask); });
            return true;
        }
        if (splitCount(w, 3, count, rest) && (startsWith(w, "CON") || startsWith(w, "REL"))) {
            ++i;
            const int n = parseCount(count, 1, 16, w);
            const std::string op = attachedOrNext(rest, words, i, w);
            guardedField(n, [&] {
                LinkValue v = value(op);
                // REL stores the distance from its own first nibble: at 10 hex with a target at 40
                // hex the value is 30 hex.
                if (w[0] == 'R')
                    v = subtractValues(v, addressOf(statementPc_));
                emitField(n, v, FixKind::Mask);
            });
            return true;
        }
        if (w[0] == '$') {
            ++i;
            // "$(5)x" works like "CON(5)x". Without brackets the digits are emitted as written, so
            // $12AB gives 1, 2, A, B, the opposite order to LC.
            if (splitCount(w, 1, count, rest)) {
                const int n = parseCount(count, 1, 16, w);
                const std::string op = attachedOrNext(rest, words, i, w);
                guardedField(n, [&] { emitField(n, value(op), FixKind::Mask); });
                return true;
            }
            const std::string digits = w.substr(1);
            if (!isHexDigits(digits))
                throw AsmError("Bad hex digits in " + w);
            for (char c : digits)
                emitNibble(std::stoi(std::string(1, c), nullptr, 16));
            return true;
        }
        if (w == "NIBHEX") {
            ++i;
            const std::string digits = operand(words, i, w);
            if (!isHexDigits(digits))
                throw AsmError("Bad hex digits for NIBHEX: " + digits);
            for (char c : digits)
                emitNibble(std::stoi(std::string(1, c), nullptr, 16));
            return true;
        }
        if (w == "NIBASC") {
            ++i;
            const std::string text = operand(words, i, w);
            // The text must begin and end with the same quote character. The loop then leaves out
            // the first and last character.
            if (text.size() < 2 || (text[0] != '\'' && text[0] != '"') || text.back() != text[0])
                throw AsmError("Bad string for NIBASC: " + text);
            for (size_t k = 1; k + 1 < text.size(); ++k) {
                const auto c = static_cast<unsigned char>(text[k]);
                // The low half of a character comes first: "A", code 41 hex, gives 1 and then 4.
                emitNibble(c & 15);
                emitNibble(c >> 4);
            }
            return true;
        }
        if (w == "BSS") {
            ++i;
            const int64_t n = constantValue(operand(words, i, w), "BSS size");
            // The upper limit is the whole address space, which also bounds the loop below.
            if (n < 0 || n > 0x100000)
                throw AsmError("BSS size out of range");
            for (int64_t k = 0; k < n; ++k)
                emitNibble(0);
            return true;
        }
        // An EQU with a label has been consumed by labelField() and does not get here.
        if (w == "EQU")
            throw AsmError("EQU without a label");
        if (w == "DC") {
            ++i;
            const std::string name = operand(words, i, w);
            const std::string v = operand(words, i, w);
            // Fifteen hex digits are the most that fit a signed 64-bit number whatever their
            // value.
            if (!isHexDigits(v) || v.size() > 15)
                throw AsmError("Bad hex value for DC: " + v);
            LinkValue lv;
            lv.constant = std::stoll(v, nullptr, 16);
            setSymbol(name, false, lv, true);
            return true;
        }
        if (w == "DCCP") {
            ++i;
            const std::string n = operand(words, i, w);
            const std::string name = operand(words, i, w);
            if (!isHexDigits(n) || n.size() > 8)
                throw AsmError("Bad count for DCCP: " + n);
            LinkValue lv;
            // The name gets the counter's present value, and the counter then advances by the hex
            // count. After CP=100, "DCCP 5 A" and "DCCP 4 B" give A = 100 and B = 105 hex and
            // leave the counter at 109.
            lv.constant = cp_;
            setSymbol(name, true, lv, true);  // message bases are used from other modules
            cp_ += std::stoll(n, nullptr, 16);
            return true;
        }
        if (startsWith(w, "CP=")) {
            ++i;
            std::string v = w.substr(3);
            if (v.empty())
                v = operand(words, i, w);
            if (!isHexDigits(v) || v.size() > 15)
                throw AsmError("Bad hex value for CP=: " + v);
            cp_ = std::stoll(v, nullptr, 16);
            return true;
        }
        if (w == "ABS") {
            ++i;
            const int64_t a = constantValue(operand(words, i, w), "ABS address");
            // Addresses formed before this point would still be relative to the module's start, so
            // the mode may not change after code or a label.
            if (pc_ != 0 || anyLabel_)
                throw AsmError("ABS must come before any code or label");
            absolute_ = true;
            origin_ = static_cast<uint32_t>(a) & 0xFFFFF;
            return true;
        }
        if (w == "REL") {
            ++i;
            // In a module that is already relocatable this changes nothing and is accepted
            // anywhere.
            if (absolute_ && (pc_ != 0 || anyLabel_))
                throw AsmError("REL must come before any code or label");
            absolute_ = false;
            return true;
        }
        if (w == "INCLUDE") {
            ++i;
            std::string name = operand(words, i, w);
            if (name.size() >= 2 && (name[0] == '"' || name[0] == '\'') && name.back() == name[0])
                name = name.substr(1, name.size() - 2);
            // The name is only noted here; processFile() opens the file once the line has been
            // listed.
            pendingInclude_ = name;
            return true;
        }
        if (w == "END") {
            ++i;
            ended_ = true;
            return true;
        }
        if (w == "ASSEMBLEM" || w == "CODEM") {
            ++i;
            free_ = true;
            return true;
        }
        if (w == "!KAL" || w == "ENDCODE") {
            i = words.size();  // the rest of the line belongs to the compiler
            free_ = false;
            return true;
        }
        return false;
    }

    // Emits a table instruction. A fixed one ends there; a test also needs a two-nibble target,
    // given on the same line, by a block skip or jump, or by a later GOYES or RTNYES.
    void instruction(const InstrForm& form, const std::string& w, const std::vector<Word>& words, size_t& i)
    {
        for (uint8_t n : form.nibbles)
            emitNibble(n);
        if (form.kind == InstrForm::Kind::Fixed)
            return;
        if (i >= words.size()) {
            // The target follows as GOYES or RTNYES on the next line.
            const uint32_t field = pc_;
            // The zeros hold the place and already mean return. The position of the field is
            // remembered so that GOYES can fill it in.
            emit({0, 0});
            pendingTest_ = PendingTest{field, lineNo_};
            return;
        }
        const std::string how = operand(words, i, w);
        if (how == "RTY" || how == "RTNYES") {
            emit({0, 0});
            return;
        }
        std::string jump;
        char side = 0;
        int id = 0;
        if (how == "SKIPYES{" || (how == "SKIPYES" && i < words.size() && words[i].text == "{")) {
            if (how == "SKIPYES")
                ++i;
            // The test jumps to the end of the block that opens behind its target field, so the
            // block number is read before the field and the block is opened after it.
            const int block = nextBlock();
            guardedField(2, [&] {
                relativeField(2, blockTarget('}', block), static_cast<uint32_t>(form.offsetAt), true);
            });
            openBlock();
            return;
        }
        // Only the unconditional forms UP and EXIT, with or without a level, may follow a test,
        // because the test itself supplies the condition.
        if (blockExit(how, jump, side, id) && jump == "GOTO") {
            guardedField(2, [&] { relativeField(2, blockTarget(side, id), static_cast<uint32_t>(form.offsetAt), true); });
            return;
        }
        if (how != "->" && how != "GOYES")
            throw AsmError("Missing test target after " + w);
        const std::string op = operand(words, i, w);
        guardedField(2, [&] { relativeField(2, target(op, true), static_cast<uint32_t>(form.offsetAt), true); });
    }

    // ---- errors and listing ----

    void error(const std::string& text)
    {
        // Each statement is processed again in the second pass, so reporting in both would give
        // every error twice. Errors wait in lineErrors_ until listRow() can place them with their
        // line.
        if (pass_ != 2)
            return;
        lineErrors_.push_back(text);
    }

    void listRow(const std::string& text, uint32_t startPc, size_t codeStart, bool comment, bool generateMarker)
    {
        if (pass_ != 2)
            return;
        // The line's own nibbles are those from codeStart up to here. A marker is generated only
        // for lines that produced code or errors.
        const size_t codeEnd = code_.size();
        // The marker comes first, so that an error below it names this line.
        if (generateMarker && (codeEnd > codeStart || !lineErrors_.empty()))
            markLine(*file_, lineNo_);
        for (const std::string& e : lineErrors_)
            listError(*file_, lineNo_, e);
        // Rows without statements carry no address or code.
        if (comment || splitWords(text).empty())
            listing_.row(text);
        else
            listing_.row(text, (absolute_ ? origin_ : 0) + startPc, code_, codeStart, codeEnd);
    }

    void finishModule(const Source& main)
    {
        ObjModule& m = out_.module;
        // The module is named after the main file without its last extension: "a.b.s" gives "a.b".
        // If nothing is left, as with ".s", the name "module" is used.
        std::string base = fileNameOf(main.path);
        const auto dot = base.find_last_of('.');
        if (dot != std::string::npos)
            base.erase(dot);
        m.name = base.empty() ? "module" : base;
        m.absolute = absolute_;
        m.origin = origin_;
        m.code = code_;
        m.fixups = fixups_;
        // Local names and equates that never got a value are not exported. The table is ordered,
        // so entries come out sorted by name.
        for (const auto& [name, s] : symbols_)
            if (s.global && s.known)
                m.entries.push_back({name, s.value});
        out_.listing = listing_.text(main.path);
    }

    const AsmOptions& options_;
    AsmOutput out_;
    SourceFiles sources_;
    const std::string* ownMarker_ = nullptr;  // the last "* File" line of the file being read
    std::map<std::string, Symbol> symbols_;
    // File and line of each repeated definition, collected in the first pass and reported in the
    // second.
    std::set<std::pair<std::string, int>> duplicates_;

    int pass_ = 1;
    // Offset of the next nibble from the start of the module, without the origin.
    uint32_t pc_ = 0;
    uint32_t statementPc_ = 0;
    std::vector<uint8_t> code_;
    std::vector<ObjFixup> fixups_;
    bool free_ = false;
    bool blockComment_ = false;
    bool ended_ = false;
    bool absolute_ = false;
    uint32_t origin_ = 0;
    bool anyLabel_ = false;
    // Running counter of CP= and DCCP, independent of the code position.
    int64_t cp_ = 0;
    // True while a relative jump target is evaluated; symbol() then refuses unknown bare names.
    bool relativeContext_ = false;
    bool unknownSeen_ = false;
    std::string pendingInclude_;
    bool equateDone_ = false;  // the label field held a whole EQU statement
    struct PendingTest {
        uint32_t field;  // offset of the test's 2-nibble target field
        int line;
    };
    std::optional<PendingTest> pendingTest_;  // a test whose GOYES is still to come
    int blockCounter_ = 0;
    // Numbers of the blocks still open, the innermost last.
    std::vector<int> openBlocks_;

    const Source* file_ = nullptr;
    int lineNo_ = 0;
    std::vector<std::string> lineErrors_;
    ListingWriter listing_;
};

} // namespace

// The run lives within this call, so its reference to the options stays valid.
AsmOutput assemble(const AsmOptions& options)
{
    AsmRun run(options);
    return run.run();
}

} // namespace toolchain::casm
