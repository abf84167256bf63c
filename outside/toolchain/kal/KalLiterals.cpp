/*
 * Turns numbers and literal text into strings of upper-case hex digits, one digit per nibble. The
 * functions keep no state between calls and share only a digit table. The integer and character
 * encoders have no way to report bad input, whereas realNibbles parses, normalises, rounds and
 * packs in that order and returns nothing for text it cannot encode.
 */
#include "KalLiterals.h"

#include <cctype>
#include <vector>

namespace kal {

namespace {
const char kHex[] = "0123456789ABCDEF";
}

bool isHexText(const std::string& text)
{
    if (text.empty())
        return false;
    for (unsigned char c : text)
        if (!std::isxdigit(c))
            return false;
    return true;
}

bool isDecimalText(const std::string& text)
{
    if (text.empty())
        return false;
    for (unsigned char c : text)
        if (!std::isdigit(c))
            return false;
    return true;
}

// Higher nibbles are dropped and short values filled with zeros: 0x1A3 with count 5 gives "3A100".
std::string nibblesOf(std::uint64_t value, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += kHex[value & 0xF];
        value >>= 4;
    }
    return out;
}

// Digits are neither checked nor padded: "1a3" gives "3A1".
std::string reversedDigits(const std::string& hexText)
{
    std::string out(hexText.rbegin(), hexText.rend());
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string characterNibbles(const std::string& text)
{
    std::string out;
    // Unsigned bytes keep codes above 127 from becoming negative table indexes; "A" (0x41) gives
    // "14".
    for (unsigned char c : text) {
        out += kHex[c & 0xF];
        out += kHex[c >> 4];
    }
    return out;
}

std::string hexDigits(std::uint64_t value, int count)
{
    std::string out(count, '0');
    for (int i = count - 1; i >= 0; --i) {
        out[i] = kHex[value & 0xF];
        value >>= 4;
    }
    return out;
}

std::optional<std::string> realNibbles(const std::string& text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';

    // Mantissa digits, with the position of the decimal point.
    std::vector<int> digits;
    // -1 means no point yet; a second point ends the loop and then fails the whole-text check.
    int pointAt = -1;
    bool sawDigit = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits.push_back(c - '0');
            sawDigit = true;
        } else if (c == '.' && pointAt < 0) {
            pointAt = static_cast<int>(digits.size());
        } else {
            break;
        }
    }
    if (!sawDigit)
        return std::nullopt;
    if (pointAt < 0)
        pointAt = static_cast<int>(digits.size());

    long exponent = 0;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            expNegative = text[i++] == '-';
        if (i >= text.size())
            return std::nullopt;
        for (; i < text.size(); ++i) {
            // The limit is tested before each multiplication, so a long run of digits cannot
            // overflow the exponent.
            if (!std::isdigit(static_cast<unsigned char>(text[i])) || exponent > 100000)
                return std::nullopt;
            exponent = exponent * 10 + (text[i] - '0');
        }
        if (expNegative)
            exponent = -exponent;
    }
    if (i != text.size())
        return std::nullopt;

    // Normalise: drop leading zeros, so the first digit is the units digit.
    std::size_t first = 0;
    while (first < digits.size() && digits[first] == 0)
        ++first;
    if (first == digits.size())
        return std::string(16, '0'); // zero, whatever its sign or exponent

    // Moves the point to just after the first nonzero digit: "0.025" has pointAt 1 and first 2,
    // giving 1 - 2 - 1 = -2.
    exponent += pointAt - static_cast<long>(first) - 1;
    std::vector<int> mantissa(digits.begin() + static_cast<long>(first), digits.end());
    // Round to twelve digits, half up.
    if (mantissa.size() > 12) {
        const bool roundUp = mantissa[12] >= 5;
        mantissa.resize(12);
        if (roundUp) {
            // The carry runs through trailing nines. If all twelve were nines, the mantissa
            // becomes 1 followed by zeros and the exponent grows by one.
            int k = 11;
            while (k >= 0 && mantissa[k] == 9)
                mantissa[k--] = 0;
            if (k >= 0) {
                ++mantissa[k];
            } else {
                mantissa.insert(mantissa.begin(), 1);
                mantissa.resize(12);
                ++exponent;
            }
        }
    }
    mantissa.resize(12, 0);
    // Checked after rounding, because a carry can lift 499 to 500.
    if (exponent > 499 || exponent < -499)
        return std::nullopt;

    // An exponent of -3 is stored as 997, which the next lines write lowest digit first as "799".
    const long stored = exponent < 0 ? 1000 + exponent : exponent;
    std::string out(16, '0');
    out[0] = kHex[stored % 10];
    out[1] = kHex[(stored / 10) % 10];
    out[2] = kHex[stored / 100];
    for (int k = 0; k < 12; ++k)
        out[14 - k] = kHex[mantissa[k]];
    out[15] = negative ? '9' : '0';
    return out;
}

} // namespace kal
