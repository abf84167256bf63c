#include "AsmEmitter.h"

#include "KalLiterals.h"

namespace kal {

namespace {

// casm reads "=NAME" up to an operator that starts a further expression
// ("=Base+#3"), so a name such as "#1+ROLL" goes in parentheses, where it
// runs to the closing one: also a name that holds parentheses itself.
std::string globalOperand(const std::string& name)
{
    const bool hasOperator = name.find_first_of("+-*/&!", 1) != std::string::npos;
    return hasOperator ? "(=" + name + ")" : "=" + name;
}

} // namespace

void AsmEmitter::at(const std::string& file, int line)
{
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

void AsmEmitter::conGlobal(int nibbles, const std::string& name) { con(nibbles, globalOperand(name)); }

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
                + (localNames.count(line.pointerName) ? "*" + line.pointerName : globalOperand(line.pointerName));
        else
            out += line.text;
        out += "\r\n";
    }
    return out;
}

} // namespace kal
