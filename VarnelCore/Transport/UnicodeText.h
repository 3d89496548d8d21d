#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The Unicode rules shared by every strict check: lengths in user-perceived characters, the white-space and
// control sets, the numeric property, NFC and code-point order.
namespace varnel::unicode {

// Scalars of a UTF-8 text; an ill-formed sequence becomes U+FFFD.
std::u32string codePoints(std::string_view utf8);
std::string toUtf8(std::u32string_view scalars);

// Extended grapheme clusters.
std::size_t graphemeCount(std::string_view utf8);
std::size_t scalarCount(std::string_view utf8);

// Two white-space sets. The general one is Unicode White_Space: general category Z, U+0009 to U+000D and
// U+0085. The native session, step-up grant and native sign-in checks use the same set without the tab
// (Z, U+000A to U+000D and U+0085); a tab there is refused as a control character instead.
bool isWhiteSpaceOrNewline(char32_t c);
bool isWhiteSpaceOrNewlineExceptTab(char32_t c);
// General categories Cc and Cf.
bool isControlOrFormat(char32_t c);
// Unicode numeric type decimal, digit or numeric.
bool isNumeric(char32_t c);
// General category L*.
bool isLetter(char32_t c);
// General category Lu.
bool isUppercaseLetter(char32_t c);
// General category Nd.
bool isDecimalDigit(char32_t c);
// General categories L*, M* and N*.
bool isAlphanumeric(char32_t c);

bool containsWhiteSpaceOrNewline(std::string_view utf8);
bool containsWhiteSpaceOrNewlineExceptTab(std::string_view utf8);
bool containsControlOrFormat(std::string_view utf8);
// True when some character draws: one that is neither white space (the general set), a control or format
// character, a default-ignorable code point (the Hangul fillers, variation selectors, the grapheme joiner) nor the
// blank braille pattern.
bool hasVisibleCharacter(std::string_view utf8);

// Removes white space and line breaks from both ends: the general set, or the native checks' set without tab.
std::string trimmed(std::string_view utf8);
std::string trimmedExceptTab(std::string_view utf8);

// Well-formed UTF-8: no overlong form, surrogate, value above U+10FFFF or cut-off sequence.
bool isValidUTF8(std::string_view bytes);

std::string nfc(std::string_view utf8);
bool nfcEquals(std::string_view a, std::string_view b);
// Code-point order; for well-formed UTF-8 this is byte order. Negative, zero or positive.
int compareCodePoints(std::string_view a, std::string_view b);

// Extended grapheme clusters, each as its scalars.
std::vector<std::u32string> graphemeClusters(std::string_view utf8);
// Character-wise prefix and suffix tests: the first (last) characters of text are canonically equivalent to
// those of the other text, so a match must end (begin) on a grapheme boundary of text.
bool hasCharacterPrefix(std::string_view text, std::string_view prefix);
bool hasCharacterSuffix(std::string_view text, std::string_view suffix);

} // namespace varnel::unicode
