/*
 * Checks the text forms that cross the transport layer: recognisers for UUIDs, SHA-256 digests and
 * HTTPS URLs, an RFC 3339 parser with its formatter, path percent-encoding and UUID generation.
 * The larger tests walk a table of input and wanted answer, and a SCOPED_TRACE names the row that
 * failed. Expected instants in the parsing table come from utc(), which adds up calendar parts, so
 * the parser is not used to judge itself. Later tests build on that: the formatter is checked by
 * parsing text and printing it back, and generated UUIDs are checked with the recogniser.
 */
#include "Transport/ValueForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

using namespace varnel;
using namespace std::chrono;

// sys_days places the date at midnight UTC and the clock parts are added to it. Callers may pass
// 500ms for the last part, since milliseconds convert to microseconds without loss; nanoseconds
// would not compile.
Instant utc(year_month_day date, hours h = {}, minutes m = {}, seconds s = {}, microseconds us = {})
{
    return Instant{sys_days{date} + h + m + s + us};
}

TEST(ValueForms, RecognisesUUIDText)
{
    struct Case {
        const char *text;
        bool valid;
    };
    // Case may be mixed, but the grouping must be exactly 8-4-4-4-12. The row starting
    // "123e4567e-89b" still has 36 characters and four hyphens, with the first hyphen one place
    // late, so checking length and hyphen count alone would let it through.
    const Case cases[] = {
        {"123e4567-e89b-12d3-a456-426614174000", true},
        {"123E4567-E89B-12D3-A456-426614174000", true},
        {"123e4567-E89B-12d3-A456-426614174000", true},
        {"{123e4567-e89b-12d3-a456-426614174000}", false},
        {"123e4567-e89b-12d3-a456-42661417400", false},
        {"123e4567-e89b-12d3-a456-4266141740000", false},
        {"123e4567e-89b-12d3-a456-426614174000", false},
        {"123e4567-e89b-12d3-a456-42661417400g", false},
        {"123e4567 e89b 12d3 a456 426614174000", false},
        {"123e4567e89b12d3a456426614174000", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isUUIDText(c.text), c.valid);
    }
}

TEST(ValueForms, RecognisesLowerHexSHA256)
{
    // Dropping one character and adding "g" below keeps the length at 64, so that refusal can only
    // come from the alphabet check.
    const std::string digest(64, 'a');
    EXPECT_TRUE(isLowerHexSHA256("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_TRUE(isLowerHexSHA256(digest));
    EXPECT_FALSE(isLowerHexSHA256("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"));
    EXPECT_FALSE(isLowerHexSHA256(digest.substr(1)));
    EXPECT_FALSE(isLowerHexSHA256(digest + "a"));
    EXPECT_FALSE(isLowerHexSHA256(digest.substr(1) + "g"));
    EXPECT_FALSE(isLowerHexSHA256(""));
}

TEST(ValueForms, SHA256AnyFormAcceptsHexDigitsOfEitherCaseAndWidth)
{
    const std::string lower(64, 'a');
    // Sixteen rounds of four characters make 64 characters but 192 bytes of UTF-8, so a length
    // check on bytes would wrongly refuse this digest.
    std::string fullwidth;
    for (int i = 0; i < 16; ++i)
        fullwidth += "\uFF10\uFF19\uFF21\uFF46"; // ０９Ａｆ
    struct Case {
        std::string text;
        bool valid;
        const char *why;
    };
    // Length is counted in characters and each one must be a hex digit as a whole. In the
    // combining mark row the last "a" and its accent form one character, so the count is still 64
    // and the accent is what spoils it.
    const Case cases[] = {
        {lower, true, "lower case"},
        {std::string(64, 'F'), true, "upper case"},
        {fullwidth, true, "fullwidth digits and letters"},
        {std::string(63, 'a') + "\uFF21", true, "mixed widths"},
        {std::string(63, 'a'), false, "63 characters"},
        {lower + "a", false, "65 characters"},
        {std::string(63, 'a') + "g", false, "a g"},
        {std::string(63, 'a') + "\uFF47", false, "a fullwidth g"},
        {std::string(63, 'a') + " ", false, "a space"},
        {std::string(63, 'a') + "\u0661", false, "an Arabic-Indic digit"},
        {std::string(63, 'a') + "a\u0301", false, "a combining mark on a digit"},
        {std::string(63, 'a') + "\xFF", false, "an ill-formed byte"},
        {"", false, "empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(isSHA256HexAnyForm(c.text), c.valid);
    }
}

TEST(ValueForms, ParsesRFC3339Instants)
{
    struct Case {
        const char *text;
        Instant expected;
    };
    // The offset is subtracted from the local time, which can move the date: 05:29 at +05:30 is
    // one minute before midnight, hence 23:59 on February 29, and 23:30 at -01:00 is 00:30 the
    // next day. Fractions of up to nine digits are read but cut to microseconds, so .123456789
    // gives 123456us.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", Instant{}},
        {"2024-02-29T12:34:56Z", utc(2024y / February / 29, 12h, 34min, 56s)},
        {"2000-02-29T00:00:00Z", utc(2000y / February / 29)},
        {"2024-03-01T08:00:00+08:00", utc(2024y / March / 1)},
        {"2024-02-29T23:30:00-01:00", utc(2024y / March / 1, 0h, 30min)},
        {"2024-03-01T05:29:00+05:30", utc(2024y / February / 29, 23h, 59min)},
        {"2024-01-01T00:00:00-00:00", utc(2024y / January / 1)},
        {"2024-01-01T00:00:00.5Z", utc(2024y / January / 1, 0h, 0min, 0s, 500ms)},
        {"2024-01-01T00:00:00.123Z", utc(2024y / January / 1, 0h, 0min, 0s, 123ms)},
        {"2024-01-01T00:00:00.123456789Z", utc(2024y / January / 1, 0h, 0min, 0s, 123456us)},
        {"2024-01-01T08:00:00.000001+08:00", utc(2024y / January / 1, 0h, 0min, 0s, 1us)},
        {"2024-12-31T23:59:59Z", utc(2024y / December / 31, 23h, 59min, 59s)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseRFC3339(c.text);
        // ASSERT rather than EXPECT, because dereferencing an empty optional on the next line
        // would be undefined.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(ValueForms, RejectsMalformedRFC3339)
{
    // Each row breaks one rule of a fixed layout. 1900 is divisible by 100 but not by 400, so it
    // has no February 29, while 2000 in the accepted table does. The parser is stricter than RFC
    // 3339 itself, which has room for second 60 and for lower-case "t" and "z". Ten fraction
    // digits are one too many.
    const char *rejected[] = {
        "",
        "2024-01-01",
        "2024-01-01T00:00:00",
        "2024-01-01T00:00",
        "2024-01-01T00:00Z",
        "2023-02-29T00:00:00Z",
        "1900-02-29T00:00:00Z",
        "2024-04-31T00:00:00Z",
        "2024-00-10T00:00:00Z",
        "2024-13-01T00:00:00Z",
        "2024-01-00T00:00:00Z",
        "2024-01-01T24:00:00Z",
        "2024-01-01T00:60:00Z",
        "2024-01-01T00:00:60Z",
        "2024-01-01t00:00:00Z",
        "2024-01-01T00:00:00z",
        "2024-01-01 00:00:00Z",
        " 2024-01-01T00:00:00Z",
        "2024-01-01T00:00:00Z ",
        "2024-01-01T00:00:00ZZ",
        "2024-1-01T00:00:00Z",
        "+024-01-01T00:00:00Z",
        "2024-01-01T00:00:00.Z",
        "2024-01-01T00:00:00.1234567890Z",
        "2024-01-01T00:00:00,5Z",
        "2024-01-01T00:00:00+0800",
        "2024-01-01T00:00:00+08",
        "2024-01-01T00:00:00+24:00",
        "2024-01-01T00:00:00+08:60",
        "2024-01-01T00:00:00+08:00Z",
        "2024-01-01T00:00:00UTC",
        "２０２４-01-01T00:00:00Z",
    };
    for (const char *text : rejected) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseRFC3339(text), std::nullopt);
    }
}

TEST(ValueForms, WholeSecondsModeRefusesAnyFraction)
{
    // The presence of a fraction counts, not its value: .000 is refused although it equals a whole
    // second. Offsets are still converted in this mode.
    EXPECT_EQ(parseRFC3339("2024-01-01T00:00:00.000Z", RFC3339Fraction::refused), std::nullopt);
    EXPECT_EQ(parseRFC3339("2024-01-01T00:00:00.5+08:00", RFC3339Fraction::refused), std::nullopt);
    EXPECT_EQ(parseRFC3339("2024-01-01T08:00:00+08:00", RFC3339Fraction::refused),
              parseRFC3339("2024-01-01T00:00:00Z"));
    EXPECT_EQ(parseRFC3339("2024-01-01T00:00:00Z", RFC3339Fraction::refused), parseRFC3339("2024-01-01T00:00:00Z"));
}

TEST(ValueForms, FormatsUTCAndRoundTrips)
{
    // The odd digits show that output is cut and not rounded: .123987 prints as .123, where
    // rounding would give .124. Without the flag the fraction disappears altogether.
    const Instant instant = *parseRFC3339("2024-03-01T08:00:00.123987+08:00");
    EXPECT_EQ(formatRFC3339(instant), "2024-03-01T00:00:00Z");
    EXPECT_EQ(formatRFC3339(instant, true), "2024-03-01T00:00:00.123Z");

    // The 1969 row is -1 ms from the epoch. Flooring gives second -1 plus 999 ms, which prints as
    // 23:59:59.999; truncating toward zero would land on second 0 with a negative remainder.
    const char *canonical[] = {
        "1970-01-01T00:00:00Z",
        "2024-02-29T23:59:59Z",
        "0001-01-01T00:00:00Z",
        "9999-12-31T23:59:59Z",
        "1969-12-31T23:59:59.999Z", // before the epoch: flooring, not truncation
        "2024-01-01T00:00:00.001Z",
        "2024-01-01T00:00:00.000Z",
    };
    for (const std::string text : canonical) {
        SCOPED_TRACE(text);
        const auto parsed = parseRFC3339(text);
        ASSERT_TRUE(parsed.has_value());
        // The dot in the source text chooses the format, so the .000 row must come back with its
        // three zeros and the rows without a dot must not gain any.
        EXPECT_EQ(formatRFC3339(*parsed, text.find('.') != std::string::npos), text);
    }
}

TEST(ValueForms, FutureTimestampIsStrictlyAfterNow)
{
    const Instant now = utc(2024y / January / 1);
    struct Case {
        const char *text;
        bool future;
    };
    // Offsets are resolved before comparing: 08:00:01 at +08:00 is one second after now, and
    // 08:00:00 is equal to it, which is not future. Text that does not parse gives false instead
    // of an error, even the bare date 2025-01-01 that lies after now.
    const Case cases[] = {
        {"2024-01-01T00:00:00.000001Z", true},
        {"2024-01-01T08:00:01+08:00", true},
        {"2024-01-01T00:00:00Z", false},
        {"2024-01-01T08:00:00+08:00", false},
        {"2023-12-31T23:59:59.999999Z", false},
        {"2024-01-01T00:00:00.0000009Z", false}, // below a microsecond is dropped
        {"2025-01-01", false},
        {"not a time", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isFutureTimestamp(c.text, now), c.future);
    }

    // No reference instant is passed here, so both dates lie far from the present and the answers
    // do not hinge on the day the test runs.
    EXPECT_TRUE(isFutureTimestamp("9999-12-31T23:59:59Z"));
    EXPECT_FALSE(isFutureTimestamp("2000-01-01T00:00:00Z"));
}

TEST(ValueForms, AcceptsOnlySafeHTTPSURLs)
{
    struct Case {
        std::string text;
        bool safe;
    };
    // The scheme matches in any case and non-ASCII hosts and paths pass, but a host is required.
    // An "@" in the authority is refused even with nothing before it. Spaces, control characters,
    // broken percent escapes, non-numeric ports and ill-formed UTF-8 are refused too.
    const Case cases[] = {
        {"https://example.com", true},
        {"https://example.com:8443/a/b?x=1&y=%20#frag", true},
        {"HTTPS://Example.COM/", true},
        {"https://[::1]/", true},
        {"https://律所.example/文件", true},
        {"", false},
        {"http://example.com", false},
        {"ftp://example.com", false},
        {"example.com/path", false},
        {"https:example.com", false},
        {"https://", false},
        {"https:///path", false},
        {"https://:443/", false},
        {"https://user@example.com", false},
        {"https://user:pw@example.com/", false},
        {"https://:pw@example.com/", false},
        {"https://@example.com/", false},
        {"https://exa mple.com", false},
        {"https://example.com/a b", false},
        {" https://example.com", false},
        {"https://example.com/\n", false},
        {"https://example.com/%zz", false},
        {"https://example.com:abc/", false},
        {"https://example.com/\xFF", false},
        {"https://example.com/?next=a@b", true}, // "@" outside the authority is fine
    };
    for (const auto &c : cases) {
        // PrintToString escapes the newline and the raw 0xFF byte, which would otherwise garble
        // the trace.
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(isSafeHTTPSURL(c.text), c.safe);
    }

    const std::string prefix = "https://example.com/";
    // The prefix has 20 characters, so 1980 fill characters reach the limit of 2000 exactly and
    // one more passes it.
    const std::string longest = prefix + std::string(2000 - prefix.size(), 'a');
    EXPECT_TRUE(isSafeHTTPSURL(longest));
    EXPECT_FALSE(isSafeHTTPSURL(longest + "a"));

    // The limit is in characters, not bytes.
    std::string wide = prefix;
    // Also 2000 characters, but 20 + 1980 * 3 = 5960 bytes.
    for (std::size_t i = prefix.size(); i < 2000; ++i)
        wide += "律";
    EXPECT_TRUE(isSafeHTTPSURL(wide));
    EXPECT_FALSE(isSafeHTTPSURL(wide + "律"));

    // ... and user-perceived characters, not scalars: "e" with a combining acute is one.
    std::string combined = prefix;
    // Here 1980 pairs add 3960 scalars, yet still count as 1980 characters.
    for (std::size_t i = prefix.size(); i < 2000; ++i)
        combined += "e\u0301";
    EXPECT_TRUE(isSafeHTTPSURL(combined));
    EXPECT_FALSE(isSafeHTTPSURL(combined + "e\u0301"));
}

TEST(ValueForms, PercentEncodesPathSegments)
{
    struct Case {
        std::string text, removed, expected;
    };
    const std::string defaults = "/?#%";
    // The second field takes characters away from the set that stays literal; it cannot add any.
    // So "/" survives when nothing is removed, while "?" and ";" are encoded regardless. Non-ASCII
    // text is encoded byte by byte in upper-case hex, three escapes per character in the 律所 row.
    // "%" is not taken as the start of an existing escape: "100%" becomes "100%25".
    const Case cases[] = {
        {"", defaults, ""},
        {"abcXYZ019-._~", defaults, "abcXYZ019-._~"},
        {"!$&'()*+,=:@", defaults, "!$&'()*+,=:@"},
        {"a;b=c", defaults, "a%3Bb=c"},
        {";", "", "%3B"},
        {".", defaults, "."},
        {"..", defaults, ".."},
        {"a b", defaults, "a%20b"},
        {"a/b", defaults, "a%2Fb"},
        {"100%", defaults, "100%25"},
        {"a?b#c", defaults, "a%3Fb%23c"},
        {"律所", defaults, "%E5%BE%8B%E6%89%80"},
        {"\"<>\\^`{|}", defaults, "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"\t\x7F", defaults, "%09%7F"},
        {"a/b c", "/", "a%2Fb%20c"},
        {"a/b?", "", "a/b%3F"},
        {"a@b:c", "@", "a%40b:c"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text + " without " + c.removed);
        EXPECT_EQ(percentEncodePath(c.text, c.removed), c.expected);
    }
    // Leaving out the second argument acts like the "/?#%" used in the table.
    EXPECT_EQ(percentEncodePath("a/b?#%"), "a%2Fb%3F%23%25");
}

TEST(ValueForms, MakesFreshUUIDsInTheRequestedCase)
{
    // Both cases share one set, so 8 rounds of two must leave 16 entries; a repeated value would
    // make it smaller.
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        const std::string lower = makeLowerUUID();
        const std::string upper = makeUpperUUID();
        EXPECT_TRUE(isUUIDText(lower)) << lower;
        EXPECT_TRUE(isUUIDText(upper)) << upper;
        // isUUIDText accepts either case, so the letter case needs a check of its own.
        EXPECT_TRUE(std::none_of(lower.begin(), lower.end(), [](char c) { return c >= 'A' && c <= 'F'; })) << lower;
        EXPECT_TRUE(std::none_of(upper.begin(), upper.end(), [](char c) { return c >= 'a' && c <= 'f'; })) << upper;
        seen.insert(lower);
        seen.insert(upper);
    }
    EXPECT_EQ(seen.size(), 16U);
}

} // namespace
