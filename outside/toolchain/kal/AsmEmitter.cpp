/*
 * Collects assembly lines in memory and turns them into one text at the end. The compiler's calls
 * append to a shared list, so their order is the order of the output. Most lines are complete when
 * added, but a pointer line keeps just its name until text() learns which names are local. The
 * operand functions test candidate spellings on casm's own evaluate() and return the first that
 * reads back as the wanted name.
 */
#include "AsmEmitter.h"

#include "KalLiterals.h"
#include "TextLines.h"
#include "asm/Expression.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kal {

namespace {

// Records the names an operand refers to, so that the reading can be compared
// with the one name meant.
class NameRecorder : public toolchain::casm::ExprEnv {
public:
    // Returns the name as a plain external with nothing added, so whatever evaluate() does to it
    // shows up in the final value.
    toolchain::LinkValue symbol(const std::string& name, toolchain::casm::NameRef how) override
    {
        names.push_back({name, how});
        toolchain::LinkValue v;
        v.external = name;
        return v;
    }
    toolchain::LinkValue here() override
    {
        ++heres;
        return {};
    }
    std::vector<std::pair<std::string, toolchain::casm::NameRef>> names;
    int heres = 0;
};

// True when casm reads the operand as one reference of the wanted kind and nothing else. A second
// name, a name cut short at an operator, an added constant or a use of the current position makes
// it false, as does a syntax error.
bool readsAsName(const std::string& operand, const std::string& name, toolchain::casm::NameRef how)
{
    NameRecorder recorder;
    try {
        const toolchain::LinkValue v = toolchain::casm::evaluate(operand, recorder);
        return recorder.heres == 0 && recorder.names.size() == 1 && recorder.names[0].first == name
            && recorder.names[0].second == how && v.external == name && v.constant == 0 && v.baseFactor == 0;
    } catch (const toolchain::casm::AsmError&) {
        return false;
    }
}

} // namespace

bool holdsBlank(const std::string& name)
{
    return std::any_of(name.begin(), name.end(), toolchain::isBlank);
}

std::optional<std::string> globalOperand(const std::string& name)
{
    if (holdsBlank(name))
        return std::nullopt;
    // A name with an operator character usually needs the parentheses, where
    // it runs to the closing one ("#1+ROLL"); some read only bare ("=+=").
    const std::string bare = "=" + name, enclosed = "(=" + name + ")";
    // The search starts at the second character, so "#1+ROLL" tries the parentheses first while
    // "+=" tries the bare "=+=" first.
    const bool enclosedFirst = name.find_first_of("+-*/&!", 1) != std::string::npos;
    for (const std::string& operand : {enclosedFirst ? enclosed : bare, enclosedFirst ? bare : enclosed})
        if (readsAsName(operand, name, toolchain::casm::NameRef::Global))
            return operand;
    return std::nullopt;
}

std::optional<std::string> localOperand(const std::string& name)
{
    if (holdsBlank(name))
        return std::nullopt;
    const std::string operand = "*" + name;
    if (readsAsName(operand, name, toolchain::casm::NameRef::Local))
        return operand;
    return std::nullopt;
}

void AsmEmitter::at(const std::string& file, int line)
{
    // Repeated calls for one source line add a single marker, so callers may call this before each
    // field.
    if (file == markedFile_ && line == markedLine_)
        return;
    markedFile_ = file;
    markedLine_ = line;
    lines_.push_back({"* File " + file + " " + std::to_string(line), {}});
}

void AsmEmitter::comment(const std::string& text) { lines_.push_back({"* " + text, {}}); }

void AsmEmitter::globalLabel(const std::string& name) { lines_.push_back({"=" + name, {}}); }

void AsmEmitter::localLabel(const std::string& name) { lines_.push_back({"*" + name, {}}); }

void AsmEmitter::con(int nibbles, const std::string& operand)
{
    lines_.push_back({"\tCON(" + std::to_string(nibbles) + ")\t" + operand, {}});
}

void AsmEmitter::conNumber(int nibbles, unsigned long long value)
{
    con(nibbles, "#" + hexDigits(value, nibbles));
}

void AsmEmitter::conGlobal(int nibbles, const std::string& name)
{
    // The fallback spelling keeps the output complete for a name that casm can't refer to;
    // reporting such a name is left to the caller.
    con(nibbles, globalOperand(name).value_or("=" + name));
}

// The empty text and the filled name mark the line as open; text() picks "*" or "=" for it.
void AsmEmitter::pointerTo(const std::string& name) { lines_.push_back({{}, name}); }

void AsmEmitter::nibhex(const std::string& digits)
{
    // Long runs are split so that listing lines stay readable.
    for (std::size_t i = 0; i < digits.size(); i += 32)
        lines_.push_back({"\tNIBHEX\t" + digits.substr(i, 32), {}});
}

void AsmEmitter::raw(const std::string& line) { lines_.push_back({line, {}}); }

std::string AsmEmitter::text(const std::set<std::string>& localNames) const
{
    std::string out;
    for (const Line& line : lines_) {
        if (!line.pointerName.empty())
            out += "\tCON(5)\t"
                + (localNames.count(line.pointerName)
                       ? localOperand(line.pointerName).value_or("*" + line.pointerName)
                       : globalOperand(line.pointerName).value_or("=" + line.pointerName));
        else
            out += line.text;
        out += "\r\n";
    }
    return out;
}

} // namespace kal
