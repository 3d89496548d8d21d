#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The Unicode rules shared by every strict check: lengths in user-perceived characters, the white-space and
// control sets, the numeric property, NFC and code-point order.
namespace varnel::unicode {

// Scalars of a UTF-8 text; an ill-formed sequence becomes U+FFFD.
std::u32string codePoints(std::string_view utf8);
std::string toUtf8(std::u32string_view scalars);

// Extended grapheme clusters.
std::size_t graphemeCount(std::string_view utf8);
std::size_t scalarCount(std::string_view utf8);

// General category Z, plus U+000A to U+000D and U+0085.
bool isWhiteSpaceOrNewline(char32_t c);
// General categories Cc and Cf.
bool isControlOrFormat(char32_t c);
// Unicode numeric type decimal, digit or numeric.
bool isNumeric(char32_t c);
// General category L*.
bool isLetter(char32_t c);
// General category Nd.
bool isDecimalDigit(char32_t c);
// General categories L*, M* and N*.
bool isAlphanumeric(char32_t c);

bool containsWhiteSpaceOrNewline(std::string_view utf8);
bool containsControlOrFormat(std::string_view utf8);

// Removes white space and line breaks (the set above) from both ends.
std::string trimmed(std::string_view utf8);

std::string nfc(std::string_view utf8);
bool nfcEquals(std::string_view a, std::string_view b);
// Code-point order; for well-formed UTF-8 this is byte order. Negative, zero or positive.
int compareCodePoints(std::string_view a, std::string_view b);

} // namespace varnel::unicode
