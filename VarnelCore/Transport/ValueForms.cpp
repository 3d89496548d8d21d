/*
 * Checks, parses and formats the text forms that contracts share: identifiers, digests,
 * timestamps, URLs and percent-encoded paths. The functions keep no state of their own, and
 * refused input shows as false, an empty optional or a form whose parsed flag stays false. The
 * future checks build on parseRFC3339, while HTTPS acceptance goes through inspectURL, which
 * combines QUrl's reading with a look at the raw text. The small ASCII helpers compare character
 * ranges directly, so the locale has no influence.
 */
#include "Transport/ValueForms.h"

#include "Transport/UnicodeText.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>

namespace varnel {

namespace {

using namespace std::chrono;

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) noexcept
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads exactly `count` ASCII digits at `position`.
bool readDigits(std::string_view text, std::size_t position, std::size_t count, int &value)
{
    // The size test comes first so that the loop cannot index past the end. A later non-digit
    // leaves a partial number in value, so callers may use it only when the result is true.
    if (position + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        if (!isDigit(text[i]))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Pads with zeros on the left and never cuts a longer number: 7 at width 2 gives "07", 12345 at
// width 4 stays "12345". The sign is not counted in the width, so -5 at width 4 gives "-0005".
void appendPadded(std::string &out, long long value, int width)
{
    if (value < 0) {
        out.push_back('-');
        value = -value;
    }
    const std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out += digits;
}

bool hasUserInfoMarker(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || text.substr(colon + 1, 2) != "//")
        return false;
    const std::string_view rest = text.substr(colon + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    return authority.find('@') != std::string_view::npos;
}

bool isPathCharacter(unsigned char c) noexcept
{
    // A ";" would start a path parameter on some servers, so it is encoded.
    return isASCIILetterOrDigit(c)
        || std::string_view("-._~!$&'()*+,=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

bool isUUIDText(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphenSlot = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenSlot ? text[i] != '-' : !isHexDigit(text[i]))
            return false;
    }
    return true;
}

bool isLowerHexSHA256(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text) {
        if (!isDigit(c) && !(c >= 'a' && c <= 'f'))
            return false;
    }
    return true;
}

bool isSHA256HexAnyForm(std::string_view text)
{
    const std::u32string scalars = unicode::codePoints(text);
    if (scalars.size() != 64)
        return false;
    for (const char32_t c : scalars) {
        // The range test precedes the cast because narrowing drops the high bits: U+0130 would
        // otherwise become 0x30 and pass as "0".
        const bool ascii = c < 0x80 && isHexDigit(static_cast<char>(c));
        const bool fullwidth = (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF26) || (c >= 0xFF41 && c <= 0xFF46);
        if (!ascii && !fullwidth)
            return false;
    }
    return true;
}

std::optional<Instant> parseRFC3339(std::string_view text, RFC3339Fraction fraction)
{
    int yearValue = 0;
    int monthValue = 0;
    int dayValue = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // The first readDigits needs only four characters, so the size test must come before text[4]
    // and the later fixed positions are read. Twenty is the 19 characters of date and time plus at
    // least one for the zone.
    if (!readDigits(text, 0, 4, yearValue) || text.size() < 20 || text[4] != '-' || !readDigits(text, 5, 2, monthValue)
        || text[7] != '-' || !readDigits(text, 8, 2, dayValue) || text[10] != 'T' || !readDigits(text, 11, 2, hour)
        || text[13] != ':' || !readDigits(text, 14, 2, minute) || text[16] != ':' || !readDigits(text, 17, 2, second))
        return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const year_month_day date{year{yearValue}, month{static_cast<unsigned>(monthValue)},
                              day{static_cast<unsigned>(dayValue)}};
    // Rejects days the month lacks, such as 2023-02-29, which sys_days would otherwise turn into a
    // day of the next month.
    if (!date.ok())
        return std::nullopt;

    std::size_t position = 19;
    std::int64_t micros = 0;
    if (text[position] == '.') {
        if (fraction == RFC3339Fraction::refused)
            return std::nullopt;
        const std::size_t start = ++position;
        while (position < text.size() && isDigit(text[position])) {
            // Digits past the sixth are checked but dropped: the instant keeps microseconds.
            if (position - start < 6)
                micros = micros * 10 + (text[position] - '0');
            ++position;
        }
        const std::size_t count = position - start;
        if (count == 0 || count > 9)
            return std::nullopt;
        // Scales a short fraction up to microseconds: ".25" gives micros 25 and count 2, so four
        // rounds make 250000.
        for (std::size_t i = count; i < 6; ++i)
            micros *= 10;
    }

    minutes offset{0};
    // A fraction may run to the end of the text, leaving position equal to the size; both length
    // tests then fail before text[position] is read, and the text is refused. Requiring an exact
    // length also rules out trailing characters.
    if (position + 1 == text.size() && text[position] == 'Z') {
        // UTC.
    } else if (position + 6 == text.size() && (text[position] == '+' || text[position] == '-')) {
        int offsetHours = 0;
        int offsetMinutes = 0;
        if (!readDigits(text, position + 1, 2, offsetHours) || text[position + 3] != ':'
            || !readDigits(text, position + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offset = hours{offsetHours} + minutes{offsetMinutes};
        if (text[position] == '-')
            offset = -offset;
    } else {
        return std::nullopt;
    }

    // The offset is local time minus UTC, so it is subtracted: 10:00:00+08:00 becomes 02:00:00Z.
    return Instant{sys_days{date} + hours{hour} + minutes{minute} + seconds{second} + microseconds{micros} - offset};
}

std::string formatRFC3339(Instant instant, bool withFractionalSeconds)
{
    // floor rounds towards the past, which keeps the time of day non-negative before 1970: one
    // microsecond before the epoch gives 1969-12-31 and 23:59:59.
    const auto dayStart = floor<days>(instant);
    const year_month_day date{dayStart};
    const hh_mm_ss<microseconds> time{instant - dayStart};

    std::string out;
    out.reserve(24);
    appendPadded(out, static_cast<int>(date.year()), 4);
    out.push_back('-');
    appendPadded(out, static_cast<unsigned>(date.month()), 2);
    out.push_back('-');
    appendPadded(out, static_cast<unsigned>(date.day()), 2);
    out.push_back('T');
    appendPadded(out, time.hours().count(), 2);
    out.push_back(':');
    appendPadded(out, time.minutes().count(), 2);
    out.push_back(':');
    appendPadded(out, time.seconds().count(), 2);
    if (withFractionalSeconds) {
        out.push_back('.');
        // Integer division drops the remaining microseconds instead of rounding, so 999999 prints
        // as 999 and cannot carry into the seconds.
        appendPadded(out, time.subseconds().count() / 1000, 3);
    }
    out.push_back('Z');
    return out;
}

bool isFutureTimestamp(std::string_view text, Instant now)
{
    // Text that does not parse yields false, the same answer as a past time.
    const auto instant = parseRFC3339(text);
    return instant && *instant > now;
}

bool isFutureTimestamp(std::string_view text)
{
    return isFutureTimestamp(text, time_point_cast<microseconds>(system_clock::now()));
}

URLForm inspectURL(std::string_view text)
{
    URLForm form;
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // A changed round trip means ill-formed UTF-8, which decoding would silently repair.
    if (string.toStdString() != text)
        return form;
    const QUrl url(string, QUrl::StrictMode);
    if (!url.isValid())
        return form;
    form.parsed = true;
    form.schemeIsHTTPS = url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0;
    form.hasHost = !url.host().isEmpty();
    // QUrl drops an empty user info ("https://@host"), so the raw authority is checked as well.
    form.hasUserInfo = !url.userInfo().isEmpty() || !url.userName().isEmpty() || !url.password().isEmpty()
        || hasUserInfoMarker(text);
    return form;
}

bool isSafeHTTPSURL(std::string_view text)
{
    // User-perceived characters; a text of at most 2000 bytes cannot hold more.
    if (text.empty() || (text.size() > 2000 && unicode::graphemeCount(text) > 2000))
        return false;
    const URLForm form = inspectURL(text);
    return form.parsed && form.schemeIsHTTPS && form.hasHost && !form.hasUserInfo;
}

bool isASCIILetterOrDigit(unsigned char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string percentEncodePath(std::string_view text, std::string_view removed)
{
    // The removed set wins over the path set. With the default, "/" is encoded although the path
    // set holds it, so "a/b;c" becomes "a%2Fb%3Bc".
    return percentEncode(text, [removed](unsigned char c) {
        return isPathCharacter(c) && removed.find(static_cast<char>(c)) == std::string_view::npos;
    });
}

std::string makeLowerUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

std::string makeUpperUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

} // namespace varnel
