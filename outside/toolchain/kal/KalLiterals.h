#pragma once
// Encoders of KAL literal bodies into nibbles. A nibble text holds one
// upper-case hex digit per nibble in address order (the first digit is the
// nibble at the lowest address), which is what NIBHEX takes.

#include <cstdint>
#include <optional>
#include <string>

namespace kal {

bool isHexText(const std::string& text);
bool isDecimalText(const std::string& text);

// The low `count` nibbles of value, least significant first.
std::string nibblesOf(std::uint64_t value, int count);
// A hex number as written (most significant digit first) turned into memory order.
std::string reversedDigits(const std::string& hexText);
// Every character as two nibbles, low half first.
std::string characterNibbles(const std::string& text);
// `count` upper-case hex digits of value, most significant first (for CON operands).
std::string hexDigits(std::uint64_t value, int count);

// The 16 nibbles of a real: three BCD exponent digits (negative exponents
// as 1000 + e), twelve mantissa digits with the leading one at nibble 14,
// the sign (9 for negative) at nibble 15. Accepts what the decompiler
// prints ("1.5", "-2.5E-3", "1.E10", "0.") and ordinary decimal text
// ("512", ".25", "1e-3"). Nothing when the text is no number or its
// exponent is out of range.
std::optional<std::string> realNibbles(const std::string& text);

} // namespace kal
