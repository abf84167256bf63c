/*
 * Turns the text of one operand into a LinkValue: a 64-bit constant, a base factor and possibly an
 * external name. evaluate runs a recursive descent parser in which a method for each precedence
 * level calls the next tighter one, from orExpr down to term. Names and the current address come
 * from the caller's ExprEnv. Because a name after '=' may contain operators, the parser finds its
 * end by trial-parsing the rest of the text without an environment, and one shared budget bounds
 * that work. Problems are thrown as AsmError.
 */
#include "Expression.h"

namespace toolchain::casm {

namespace {

bool isOperator(char c) { return c == '+' || c == '-' || c == '*' || c == '/' || c == '&' || c == '!'; }
bool isHexChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// Valid only for characters that isHexChar accepts. Setting bit 0x20 folds upper case to lower, so
// 'B' becomes 'b' and gives 11.
int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Values wrap around at 64 bits (fields keep their low nibbles anyway).
int64_t wrap(uint64_t v) { return static_cast<int64_t>(v); }

// Runs after each addition and subtraction, so intermediate results must fit too: with three
// values of factor 1, a+b-c fails at a+b, while a-c+b passes.
void checkFactor(const LinkValue& v)
{
    if (v.baseFactor < -1 || v.baseFactor > 1)
        throw AsmError("Relocatable expression too complex");
}

// Trial parses of entry names are bounded, so that no line can make the
// parser work for long; deep nesting is bounded the same way. The budget is
// the evaluation's own, handed down to its trial parses: no thread-local
// state in a library that is loaded and unloaded for every tool run.
constexpr int ParseBudget = 2000;
constexpr int MaxDepth = 64;

class Parser {
public:
    // Each parser, trial or not, costs one unit of the caller's budget.
    Parser(std::string_view text, ExprEnv* env, int& budget) : s_(text), env_(env), budget_(budget)
    {
        if (--budget_ < 0)
            throw AsmError("Expression too complex");
    }

    LinkValue parseAll()
    {
        LinkValue v = orExpr();
        // Text left over after a complete expression is an error, for instance the ')' in "1)".
        if (pos_ != s_.size())
            throw AsmError("Bad expression " + std::string(s_));
        return v;
    }

private:
    LinkValue orExpr()
    {
        LinkValue v = andExpr();
        // The loop makes the operator group from the left, and operands come from the tighter
        // level: "1!6&4" is 1!(6&4), which gives 5.
        while (peek() == '!') {
            ++pos_;
            v = constantOp(v, andExpr(), '!');
        }
        return v;
    }
    LinkValue andExpr()
    {
        LinkValue v = sum();
        while (peek() == '&') {
            ++pos_;
            v = constantOp(v, sum(), '&');
        }
        return v;
    }
    LinkValue sum()
    {
        LinkValue v = product();
        while (peek() == '+' || peek() == '-') {
            const char op = s_[pos_++];
            const LinkValue r = product();
            v = op == '+' ? addValues(v, r) : subtractValues(v, r);
        }
        return v;
    }
    LinkValue product()
    {
        LinkValue v = unary();
        while (peek() == '*' || peek() == '/') {
            const char op = s_[pos_++];
            v = constantOp(v, unary(), op);
        }
        return v;
    }
    LinkValue unary()
    {
        if (++unaryDepth_ > MaxDepth)
            throw AsmError("Expression nested too deeply");
        // The destructor lowers the count on each way out, including the early returns and
        // exceptions, so that only nesting counts and not the number of operands.
        struct Leave {
            int& d;
            ~Leave() { --d; }
        } leave{unaryDepth_};
        if (peek() == '-') {
            ++pos_;
            // Negation is zero minus the operand, so a base factor of 1 becomes -1, and an
            // external name is refused by subtractValues.
            return subtractValues(LinkValue{}, unary());
        }
        if (peek() == '+') {
            ++pos_;
            return unary();
        }
        return term();
    }
    LinkValue term()
    {
        if (pos_ >= s_.size())
            throw AsmError("Missing operand in " + std::string(s_));
        const char c = s_[pos_];
        if (c == '(') {
            ++pos_;
            // depth_ also tells globalName whether a ')' can close a group or must belong to the
            // name.
            if (++depth_ > MaxDepth)
                throw AsmError("Expression nested too deeply");
            LinkValue v = orExpr();
            if (peek() != ')')
                throw AsmError("Missing ) in " + std::string(s_));
            ++pos_;
            --depth_;
            return v;
        }
        if (c == '#' || c == '.')
            return number(pos_ + 1, 16);
        if (c >= '0' && c <= '9')
            return number(pos_, 10);
        if (c == '\'' || c == '"') {
            // Exactly one character must stand between two equal quotes. It is read as unsigned,
            // so bytes above 127 don't turn negative.
            if (pos_ + 2 < s_.size() && s_[pos_ + 2] == c) {
                LinkValue v;
                v.constant = static_cast<unsigned char>(s_[pos_ + 1]);
                pos_ += 3;
                return v;
            }
            throw AsmError("Bad character constant in " + std::string(s_));
        }
        if (c == '=') {
            ++pos_;
            return lookup(globalName(), NameRef::Global);
        }
        if (c == '*') {
            ++pos_;
            // A '*' where an operand is expected is either the prefix of a local name or the
            // current address. An operator, a ')' or the end of the text after it means the
            // address, as in "*+4".
            if (pos_ < s_.size() && !isOperator(s_[pos_]) && s_[pos_] != ')')
                return lookup(bareName(), NameRef::Local);
            if (!env_)
                return LinkValue{};
            return env_->here();
        }
        return lookup(bareName(), NameRef::Bare);
    }

    LinkValue number(size_t from, int radix)
    {
        size_t end = from;
        while (end < s_.size() && (radix == 16 ? isHexChar(s_[end]) : (s_[end] >= '0' && s_[end] <= '9')))
            ++end;
        // Sixteen digits at most, which keeps v from overflowing: sixteen hex digits just fill 64
        // bits, and sixteen decimal digits stay well below that.
        if (end == from || end - from > 16)
            throw AsmError("Bad number in " + std::string(s_));
        uint64_t v = 0;
        for (size_t i = from; i < end; ++i)
            v = v * static_cast<uint64_t>(radix) + static_cast<uint64_t>(hexValue(s_[i]));
        pos_ = end;
        // A number must end at an operator, a ')' or the end of the text, so "12ab" is an error
        // rather than 12 followed by a name.
        if (pos_ < s_.size() && !isOperator(s_[pos_]) && s_[pos_] != ')')
            throw AsmError("Bad number in " + std::string(s_));
        LinkValue r;
        r.constant = static_cast<int64_t>(v);
        return r;
    }

    std::string bareName()
    {
        const size_t from = pos_;
        while (pos_ < s_.size() && !isOperator(s_[pos_]) && s_[pos_] != '(' && s_[pos_] != ')')
            ++pos_;
        if (pos_ == from)
            throw AsmError("Missing name in " + std::string(s_));
        return std::string(s_.substr(from, pos_ - from));
    }

    // An entry name may hold any character, operators included: it ends at
    // an operator (or a closing parenthesis) only when what follows is a
    // complete expression, as in =Base+#3.
    std::string globalName()
    {
        const size_t from = pos_;
        // Starts one past the first character, which therefore belongs to the name even if it is
        // an operator. The earliest acceptable end wins: "=A-B" stops at '-' because "B" parses,
        // while "=A+#G" is one whole name because "#G" is no number.
        for (size_t i = from + 1; i <= s_.size(); ++i) {
            if (i == s_.size()) {
                pos_ = i;
                break;
            }
            const char c = s_[i];
            if (c == ')' && depth_ > 0 && closesCleanly(i)) {
                pos_ = i;
                break;
            }
            if (isOperator(c) && i + 1 < s_.size() && isWellFormed(s_.substr(i + 1))) {
                pos_ = i;
                break;
            }
        }
        if (pos_ == from)
            throw AsmError("Missing name in " + std::string(s_));
        return std::string(s_.substr(from, pos_ - from));
    }

    // Lets a name end at a ')' when the text after it can still continue the outer expression, as
    // in "(=A)+1", where "+1" follows the group.
    bool closesCleanly(size_t at) const
    {
        // The rest after ')' must be empty, more ')' or an operator followed by an expression.
        size_t i = at;
        while (i < s_.size() && s_[i] == ')')
            ++i;
        return i == s_.size() || (isOperator(s_[i]) && i + 1 < s_.size() && isWellFormed(s_.substr(i + 1)));
    }

    bool isWellFormed(std::string_view rest) const
    {
        if (budget_ <= 0)
            throw AsmError("Expression too complex");
        try {
            // With a null environment, names and '*' yield a default LinkValue, so a trial never
            // asks the caller about a name that may be cut at the wrong place.
            Parser p(rest, nullptr, budget_);
            p.parseAll();
            return true;
        } catch (const AsmError&) {
            // An exhausted budget must end the whole evaluation. Returning false here would let
            // globalName carry on with the next candidate.
            if (budget_ <= 0)
                throw;
            return false;
        }
    }

    LinkValue lookup(const std::string& name, NameRef how)
    {
        if (!env_)
            return LinkValue{};
        return env_->symbol(name, how);
    }

    // These operators have no relocatable form, so both operands must be plain constants. The
    // default case is '!', a bitwise or: #F0!#0F gives #FF.
    static LinkValue constantOp(const LinkValue& a, const LinkValue& b, char op)
    {
        if (!a.isConstant() || !b.isConstant())
            throw AsmError(std::string("Relocatable value with operator ") + op);
        LinkValue r;
        switch (op) {
        case '*': r.constant = wrap(static_cast<uint64_t>(a.constant) * static_cast<uint64_t>(b.constant)); break;
        case '/':
            if (b.constant == 0)
                throw AsmError("Division by zero");
            // Dividing the smallest 64-bit value by -1 overflows, which is undefined for signed
            // integers. Negating in unsigned arithmetic wraps back to the same value instead.
            r.constant = b.constant == -1 ? wrap(0 - static_cast<uint64_t>(a.constant)) : a.constant / b.constant;
            break;
        case '&': r.constant = a.constant & b.constant; break;
        default: r.constant = a.constant | b.constant; break;
        }
        return r;
    }

    // The '\0' at the end of the text matches no operator, so the loops above stop without a
    // bounds check of their own.
    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }

    // Only a view: the caller's text must outlive the parser.
    std::string_view s_;
    ExprEnv* env_;
    int& budget_; // shared by the evaluation and all its trial parses
    size_t pos_ = 0;
    int depth_ = 0;
    int unaryDepth_ = 0;
};

} // namespace

LinkValue addValues(const LinkValue& a, const LinkValue& b)
{
    // The result has room for one external name, so at most one operand may bring one.
    if (!a.external.empty() && !b.external.empty())
        throw AsmError("Two external names in one expression");
    LinkValue r;
    r.constant = wrap(static_cast<uint64_t>(a.constant) + static_cast<uint64_t>(b.constant));
    r.baseFactor = a.baseFactor + b.baseFactor;
    r.external = a.external.empty() ? b.external : a.external;
    checkFactor(r);
    return r;
}

LinkValue subtractValues(const LinkValue& a, const LinkValue& b)
{
    LinkValue r;
    r.constant = wrap(static_cast<uint64_t>(a.constant) - static_cast<uint64_t>(b.constant));
    // Subtracting two values of factor 1 gives 0, so the distance between them no longer depends
    // on the base.
    r.baseFactor = a.baseFactor - b.baseFactor;
    if (!b.external.empty()) {
        // The same external name on both sides cancels out: X+8 minus X+2 is the constant 6. A
        // name that appears only on the right, or differs from the left one, can't be expressed.
        if (a.external != b.external)
            throw AsmError("External name subtracted");
    } else {
        r.external = a.external;
    }
    checkFactor(r);
    return r;
}

LinkValue evaluate(std::string_view text, ExprEnv& env)
{
    if (text.empty())
        throw AsmError("Missing operand");
    // A fresh budget for each call, so one costly operand doesn't use up the allowance of the
    // next.
    int budget = ParseBudget;
    Parser p(text, &env, budget);
    return p.parseAll();
}

bool isHexDigits(std::string_view s)
{
    // Without this test the loop would accept empty text as a number.
    if (s.empty())
        return false;
    for (char c : s)
        if (!isHexChar(c))
            return false;
    return true;
}

// Digits only: a sign or a radix prefix gives false, and so does empty text.
bool isDecimalDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace toolchain::casm
