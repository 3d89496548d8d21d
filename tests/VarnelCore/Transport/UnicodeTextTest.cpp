/*
 * Checks the Unicode text functions with tables of inputs and expected answers. They fall into
 * groups: counting and splitting into graphemes or scalars, decoding and validating UTF-8,
 * classifying characters, trimming, and comparing by canonical form, by code point or by whole
 * character. Two rules run through the cases. Ill-formed bytes are replaced where text is decoded
 * but kept where it is trimmed, and a tab is white space for one family of functions but not for
 * the ...ExceptTab family.
 */
#include "Transport/UnicodeText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnel::unicode;

TEST(UnicodeText, CountsGraphemesAndScalars)
{
    struct Case {
        const char *text;
        std::size_t graphemes;
        std::size_t scalars;
    };
    // A grapheme is what a reader takes for one character, a scalar is one code point. The family
    // is three people and two joiners, so 5 scalars in 1 grapheme. The four regional indicators
    // pair up from the left into 2 flags.
    const Case cases[] = {
        {"", 0, 0},
        {"abc", 3, 3},
        {"律所", 2, 2},
        {"e\u0301", 1, 2},                                        // combining acute
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1, 5},     // family ZWJ sequence
        {"\U0001F1E8\U0001F1F3\U0001F1FA\U0001F1F8", 2, 4},       // two flags
        {"\r\n", 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(graphemeCount(c.text), c.graphemes);
        EXPECT_EQ(scalarCount(c.text), c.scalars);
    }
}

TEST(UnicodeText, DecodesAndReplacesIllFormedUtf8)
{
    struct Case {
        std::string bytes;
        std::u32string scalars;
    };
    // One U+FFFD replaces the longest run that could still begin a valid character, otherwise a
    // single byte. E5 BE is a good start cut short and gives one; E0 80 AF is impossible from its
    // second byte on and gives three. Some literals are split in two because a hex escape would
    // otherwise swallow a following letter such as "a".
    const Case cases[] = {
        {"a\u00E9\u5F8B\U0001F600", U"a\u00E9\u5F8B\U0001F600"},
        {"\xFF", U"\uFFFD"},
        {"a\xC0\xAF" "b", U"a\uFFFD\uFFFDb"},              // overlong '/'
        {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},           // three-byte overlong '/'
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xE5\xBE", U"\uFFFD"},                           // truncated
        {"\xE5\xBE" "a", U"\uFFFDa"},
        {"\x80\x80", U"\uFFFD\uFFFD"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(codePoints(c.bytes), c.scalars);
        // The count must match the decoded text, so a replaced run counts as one scalar.
        EXPECT_EQ(scalarCount(c.bytes), c.scalars.size());
    }

    EXPECT_EQ(toUtf8(U"a\u00E9\u5F8B\U0001F600"), "a\u00E9\u5F8B\U0001F600");
    // Written as numbers since a string literal cannot name a surrogate or a value above U+10FFFF.
    // Encoding replaces both instead of producing bad UTF-8.
    const char32_t invalid[] = {0xD800, 0x110000};
    EXPECT_EQ(toUtf8(std::u32string_view(invalid, 2)), "\uFFFD\uFFFD");
}

TEST(UnicodeText, ClassifiesCharacters)
{
    // whiteSpace is Unicode White_Space; the native checks' set is the same without the tab.
    struct Case {
        char32_t c;
        bool whiteSpace, nativeWhiteSpace, control, numeric, letter, decimal, alphanumeric;
    };
    // The classes overlap. A line feed is both white space and control, while U+2028 is only white
    // space. The tab is the single row where the two white-space columns differ. One half is
    // numeric without being a decimal digit, and a combining mark is alphanumeric though neither
    // letter nor number.
    const Case cases[] = {
        {U' ', true, true, false, false, false, false, false},
        {U'\u00A0', true, true, false, false, false, false, false},
        {U'\u3000', true, true, false, false, false, false, false},
        {U'\u2028', true, true, false, false, false, false, false},
        {U'\u2029', true, true, false, false, false, false, false},
        {U'\n', true, true, true, false, false, false, false},
        {U'\v', true, true, true, false, false, false, false},
        {U'\r', true, true, true, false, false, false, false},
        {U'\u0085', true, true, true, false, false, false, false},
        {U'\t', true, false, true, false, false, false, false},
        {U'\u0007', false, false, true, false, false, false, false},
        {U'\u001F', false, false, true, false, false, false, false},
        {U'\u180E', false, false, true, false, false, false, false}, // no longer a space separator
        {U'\u200B', false, false, true, false, false, false, false},
        {U'\uFEFF', false, false, true, false, false, false, false},
        {U'5', false, false, false, true, false, true, true},
        {U'\uFF15', false, false, false, true, false, true, true},  // full-width 5
        {U'\u00BD', false, false, false, true, false, false, true}, // one half
        {U'\u4E09', false, false, false, true, true, false, true},  // CJK three: a letter with a numeric value
        {U'a', false, false, false, false, true, false, true},
        {U'\u5F8B', false, false, false, false, true, false, true},
        {U'\u0301', false, false, false, false, false, false, true}, // combining mark
        {U'-', false, false, false, false, false, false, false},
    };
    for (const auto &c : cases) {
        // The cast prints the code point in hex, which also identifies characters that cannot be
        // seen.
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<std::uint32_t>(c.c));
        EXPECT_EQ(isWhiteSpaceOrNewline(c.c), c.whiteSpace);
        EXPECT_EQ(isWhiteSpaceOrNewlineExceptTab(c.c), c.nativeWhiteSpace);
        EXPECT_EQ(isControlOrFormat(c.c), c.control);
        EXPECT_EQ(isNumeric(c.c), c.numeric);
        EXPECT_EQ(isLetter(c.c), c.letter);
        EXPECT_EQ(isDecimalDigit(c.c), c.decimal);
        EXPECT_EQ(isAlphanumeric(c.c), c.alphanumeric);
    }
}

TEST(UnicodeText, FindsWhiteSpaceAndControlsInText)
{
    struct Case {
        const char *text;
        bool whiteSpace, nativeWhiteSpace, control;
    };
    // One matching character is enough. The tab row answers true, false, true: white space in the
    // wide set, not in the narrow one, and a control. A zero-width space is found only by the
    // control check.
    const Case cases[] = {
        {"", false, false, false},
        {"律所abc", false, false, false},
        {"a b", true, true, false},
        {"律\u3000所", true, true, false},
        {"a\tb", true, false, true},
        {"ab\u200B", false, false, true},
        {"a\nb", true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(containsWhiteSpaceOrNewline(c.text), c.whiteSpace);
        EXPECT_EQ(containsWhiteSpaceOrNewlineExceptTab(c.text), c.nativeWhiteSpace);
        EXPECT_EQ(containsControlOrFormat(c.text), c.control);
    }
}

TEST(UnicodeText, TrimsOnlyTheWhiteSpaceSet)
{
    struct Case {
        std::string text, expected, expectedExceptTab;
    };
    // Trimming stops at the first character outside the set. For " \t a \t " the narrow form
    // removes the outer spaces and halts at the tabs, so the spaces behind them stay: "\t a \t".
    // The zero-width space belongs to neither set and is kept.
    const Case cases[] = {
        {"", "", ""},
        {"   ", "", ""},
        {"  a b  ", "a b", "a b"},
        {"\u3000律所\n", "律所", "律所"},
        {"\u2028x\u0085\r\n", "x", "x"},
        {"\ta\t", "a", "\ta\t"},
        {" \t a \t ", "a", "\t a \t"},
        {"\t", "", "\t"},
        {"\u200Ba\u200B", "\u200Ba\u200B", "\u200Ba\u200B"},
        {" \xFF ", "\xFF", "\xFF"}, // ill-formed bytes stay as they are
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(trimmed(c.text), c.expected);
        EXPECT_EQ(trimmedExceptTab(c.text), c.expectedExceptTab);
    }
}

TEST(UnicodeText, ValidatesUTF8Strictly)
{
    struct Case {
        std::string bytes;
        bool valid;
    };
    // Here bad bytes are reported, not replaced. A correctly encoded U+FFFD is valid, so finding
    // that character in decoded text does not prove the input was bad. The text with a zero byte
    // needs its explicit length, or it would end after "a".
    const Case cases[] = {
        {"", true},
        {"plain <html>", true},
        {"\xEF\xBB\xBF错误", true},           // a byte-order mark is a character like any other
        {"\xEF\xBF\xBD", true},               // U+FFFD itself
        {"\xF4\x8F\xBF\xBF", true},           // U+10FFFF
        {std::string("a\0b", 3), true},
        {"\xFF", false},
        {"\xC0\xAF", false},                  // overlong "/"
        {"\xED\xA0\x80", false},              // a surrogate
        {"\xF4\x90\x80\x80", false},          // above U+10FFFF
        {"\xE5\xBE", false},                  // cut off
        {"\x80", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(isValidUTF8(c.bytes), c.valid);
    }
}

TEST(UnicodeText, NormalisesToNFC)
{
    // The letter and its combining accent compose into one code point, and text already composed
    // stays unchanged. nfcEquals therefore treats both spellings as equal but still tells "e" from
    // an accented one.
    EXPECT_EQ(nfc("e\u0301"), "\u00E9");
    EXPECT_EQ(nfc("\u00E9"), "\u00E9");
    EXPECT_TRUE(nfcEquals("caf\u00E9", "cafe\u0301"));
    EXPECT_FALSE(nfcEquals("cafe", "caf\u00E9"));
}

TEST(UnicodeText, ComparesInCodePointOrder)
{
    struct Case {
        std::string a, b;
        int sign;
    };
    // The order follows code points, with a shorter text before its own extension. U+FB01 comes
    // before U+1F600, although in UTF-16 the latter starts with the smaller unit D83D. FF and FE
    // would both decode to U+FFFD, yet they must not compare as equal.
    const Case cases[] = {
        {"", "", 0},
        {"a", "a", 0},
        {"a", "b", -1},
        {"a", "ab", -1},
        {"", "a", -1},
        {"Z", "a", -1},
        {"\u00E9", "f", 1},
        {"\uFFFF", "\U00010000", -1}, // UTF-16 unit order would put the surrogate pair first
        {"\uFB01", "\U0001F600", -1},
        {"\xFF", "\xFE", 1},          // distinct ill-formed texts are not equal
    };
    // Reduces the result to -1, 0 or 1, since just its sign is checked and not its size.
    const auto sign = [](int value) { return (value > 0) - (value < 0); };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
        EXPECT_EQ(sign(compareCodePoints(c.a, c.b)), c.sign);
        // Swapping the arguments must flip the sign; a sort using this comparison depends on that.
        EXPECT_EQ(sign(compareCodePoints(c.b, c.a)), -c.sign);
    }
}

TEST(UnicodeText, SplitsIntoGraphemeClusters)
{
    EXPECT_TRUE(graphemeClusters("").empty());
    // Eight scalars become five clusters. Each keeps its own spelling: the composed and the
    // decomposed accented letter come back as they were written, not normalised.
    EXPECT_EQ(graphemeClusters("a\u00E9e\u0301\U0001F1E8\U0001F1F3\r\n"),
              (std::vector<std::u32string> {U"a", U"\u00E9", U"e\u0301", U"\U0001F1E8\U0001F1F3", U"\r\n"}));
    EXPECT_EQ(graphemeClusters("\xFF"), std::vector<std::u32string> {U"\uFFFD"});
}

TEST(UnicodeText, ComparesPrefixesAndSuffixesByCharacter)
{
    struct Case {
        std::string text, affix;
        bool prefix, suffix;
    };
    const Case cases[] = {
        {"abc", "", true, true},
        {"", "a", false, false},
        {"abc", "abc", true, true},
        {"ab", "abc", false, false},
        {"\u6C34\u5370\u6B63\u6587\u6C34\u5370", "\u6C34\u5370", true, true},
        {"cafe\u0301 x caf\u00E9", "caf\u00E9", true, true},   // canonically equivalent
        {"e\u0301x", "e", false, false},                      // "e" is not the whole first character
        {"xe\u0301", "\u0301", false, false},                // nor a mark the last one
        {"\U0001F1E8\U0001F1F3\U0001F1FA\U0001F1F8", "\U0001F1E8\U0001F1F3", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " / " + testing::PrintToString(c.affix));
        EXPECT_EQ(hasCharacterPrefix(c.text, c.affix), c.prefix);
        EXPECT_EQ(hasCharacterSuffix(c.text, c.affix), c.suffix);
    }
}

// A long text is segmented near its ends only; the answers must be those of the whole text.
TEST(UnicodeText, AffixesOfLongTextsAnswerAsTheWholeText)
{
    // The long filler puts the two ends far apart, so a look at one end cannot take in the other.
    const std::string middle(20'000, 'x');
    // An odd run on purpose. Indicators pair from the start of the run, so 1,001 of them make 500
    // pairs and a single one at the end, and a pair is no suffix. One more gives 501 pairs and the
    // suffix matches. The answer thus depends on the whole run, not on its last few characters.
    std::string regional;
    for (int i = 0; i < 1'001; ++i)
        regional += "\U0001F1E8";
    struct Case {
        const char *label;
        std::string text, affix;
        bool prefix, suffix;
    };
    // The character next to the affix decides: a mark after "ab" belongs to the "b", so "ab" is no
    // longer a prefix. The joined emoji likewise forms one character that its last part does not
    // match. The invalid byte is compared as U+FFFD.
    const Case cases[] = {
        {"plain", "ab" + middle + "ab", "ab", true, true},
        {"a mark after the prefix", "ab\u0301" + middle + "ab", "ab", false, true},
        {"a mark at the end", "ab" + middle + "ab\u0301", "ab", true, false},
        {"decomposed against precomposed", "cafe\u0301" + middle + "cafe\u0301", "caf\u00E9", true, true},
        {"an odd run of regional indicators", middle + regional, "\U0001F1E8\U0001F1E8", false, false},
        {"an even run of regional indicators", middle + regional + "\U0001F1E8", "\U0001F1E8\U0001F1E8", false,
         true},
        {"a joined emoji at the end", middle + "\U0001F468\u200D\U0001F469", "\U0001F469", false, false},
        {"an invalid byte at the end", middle + "\xFF", "\uFFFD", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(hasCharacterPrefix(c.text, c.affix), c.prefix);
        EXPECT_EQ(hasCharacterSuffix(c.text, c.affix), c.suffix);
    }
}

} // namespace
