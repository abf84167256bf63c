#pragma once
// Operand expressions of the assembler: numbers (decimal, #hex, .hex, 'c'),
// names (bare, =global, *local), '*' for the statement's address, and the
// operators unary -, * /, + -, &, ! with the usual precedence.

#include "ObjectModule.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace toolchain::casm {

struct AsmError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class NameRef { Bare, Global, Local };

class ExprEnv {
public:
    virtual ~ExprEnv() = default;
    virtual LinkValue symbol(const std::string& name, NameRef how) = 0;
    virtual LinkValue here() = 0;
};

// Throws AsmError on a syntax error or a value that cannot be relocated.
LinkValue evaluate(std::string_view text, ExprEnv& env);

LinkValue addValues(const LinkValue& a, const LinkValue& b);
LinkValue subtractValues(const LinkValue& a, const LinkValue& b);

bool isHexDigits(std::string_view s);
bool isDecimalDigits(std::string_view s);

} // namespace toolchain::casm
