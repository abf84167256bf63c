// The address expression every address field accepts: the whole text is first
// read as one hexadecimal number; only when that fails is it read as terms
// joined by '+' and '-', left to right, in 32-bit wrapping arithmetic.
#include "lrworking.h"

#include "Utils.h"

#include <exception>
#include <optional>

namespace {

// Parentheses and brackets deeper than this make the text unreadable.
constexpr int MaxNesting = 64;

class ExpressionReader {
public:
    explicit ExpressionReader(QByteArrayView text) : text_(text) {}

    std::optional<quint32> evaluate() { return sum(); }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    char current() const { return text_[pos_]; }

    std::optional<quint32> sum()
    {
        if (++depth_ > MaxNesting)
            return std::nullopt;
        std::optional<quint32> value = term();
        if (!value)
            return std::nullopt;
        while (!atEnd() && (current() == '+' || current() == '-')) {
            const bool add = current() == '+';
            ++pos_;
            std::optional<quint32> next = term();
            if (!next)
                return std::nullopt;
            *value = add ? *value + *next : *value - *next;
        }
        if (!atEnd()) {
            // A closer ends the sum whichever opener it answers; anything else is stray.
            if (current() != ')' && current() != ']')
                return std::nullopt;
            ++pos_;
        }
        --depth_;
        return value;
    }

    std::optional<quint32> term()
    {
        if (atEnd())
            return name();
        const char c = current();
        if (c == '$') {
            ++pos_;
            quint32 value = 0;
            while (!atEnd() && hexDigitValue(current()) >= 0)
                value = value * 16 + static_cast<quint32>(hexDigitValue(text_[pos_++]));
            return value;
        }
        if (c == '(') {
            ++pos_;
            return sum();
        }
        if (c == '[') {
            ++pos_;
            std::optional<quint32> address = sum();
            if (!address)
                return std::nullopt;
            AddressReader* reader = CurrentAddressReader();
            if (!reader)
                return 0u;
            return reader->readAddress(*address);
        }
        if (c >= '0' && c <= '9') {
            quint32 value = 0;
            while (!atEnd() && current() >= '0' && current() <= '9')
                value = value * 10 + static_cast<quint32>(text_[pos_++] - '0');
            return value;
        }
        return name();
    }

    // A name runs to the next closer or to the end of the text.
    std::optional<quint32> name()
    {
        const qsizetype start = pos_;
        while (!atEnd() && current() != ')' && current() != ']')
            ++pos_;
        const QByteArrayView word = text_.sliced(start, pos_ - start);
        if (word.isEmpty())
            return std::nullopt;
        if (std::optional<AddressRegister> reg = registerNamed(word))
            return registerValue(*reg);
        const qint32 address = Symbols.AddressOf(word);
        if (address == -1)
            return std::nullopt;
        return static_cast<quint32>(address);
    }

    static std::optional<AddressRegister> registerNamed(QByteArrayView word)
    {
        if (word == "A")
            return AddressRegister::A;
        if (word == "B")
            return AddressRegister::B;
        if (word == "C")
            return AddressRegister::C;
        if (word == "D")
            return AddressRegister::D;
        if (word == "D0")
            return AddressRegister::D0;
        if (word == "D1")
            return AddressRegister::D1;
        if (word == "PC")
            return AddressRegister::PC;
        return std::nullopt;
    }

    static quint32 registerValue(AddressRegister reg)
    {
        AddressReader* reader = CurrentAddressReader();
        return reader ? static_cast<quint32>(reader->registerValue(reg) & 0xFFFFF) : 0u;
    }

    QByteArrayView text_;
    qsizetype pos_ = 0;
    int depth_ = 0;
};

} // namespace

qint32 TSymbolList::EvalAddress(QByteArrayView text) const
{
    qsizetype length = text.size();
    while (length > 0 && isBlank(text[length - 1]))
        --length;
    text = text.first(length);
    if (std::optional<quint32> number = TryHexToUInt32(text))
        return static_cast<qint32>(*number);
    try {
        std::optional<quint32> value = ExpressionReader(text).evaluate();
        return value ? static_cast<qint32>(*value) : -1;
    } catch (const std::exception&) {
        return -1; // a failing memory read, like any failure, has no value
    }
}
