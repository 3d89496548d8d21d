#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Forms the contracts share: UUID text, SHA-256 digest, RFC 3339 instants, safe HTTPS URLs.
namespace varnel {

using Instant = std::chrono::sys_time<std::chrono::microseconds>;

// 36 characters, 8-4-4-4-12 hexadecimal digits of either case.
bool isUUIDText(std::string_view text);
// Exactly 64 lower-case hexadecimal characters.
bool isLowerHexSHA256(std::string_view text);
// 64 characters, each a hexadecimal digit of either case, ASCII or fullwidth ("０"-"９", "Ａ"-"Ｆ", "ａ"-"ｆ").
bool isSHA256HexAnyForm(std::string_view text);

// Internet date-time: "YYYY-MM-DDTHH:MM:SS" with optional fraction, then "Z" or "+HH:MM"/"-HH:MM".
// Contracts that carry whole seconds only refuse any fraction.
enum class RFC3339Fraction { allowed, refused };
std::optional<Instant> parseRFC3339(std::string_view text, RFC3339Fraction fraction = RFC3339Fraction::allowed);
// UTC with "Z"; with milliseconds when asked.
std::string formatRFC3339(Instant instant, bool withFractionalSeconds = false);

// Strictly later than now.
bool isFutureTimestamp(std::string_view text, Instant now);
bool isFutureTimestamp(std::string_view text);

// What a URL parser reports of a text; `parsed` is false for anything RFC 3986 (or UTF-8) refuses.
struct URLForm
{
    bool parsed = false;
    bool schemeIsHTTPS = false; // in any letter case
    bool hasHost = false;
    bool hasUserInfo = false; // a user name or password, even an empty one ("https://@host")
};
URLForm inspectURL(std::string_view text);

// 1 to 2000 characters, RFC 3986 syntax, scheme https (any case), a host, no user or password.
bool isSafeHTTPSURL(std::string_view text);

// The one percent-encoder: every byte for which `keep` is false becomes "%" and two upper-case hex digits.
template <typename Keep>
std::string percentEncode(std::string_view text, Keep keep)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (keep(byte)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hexDigits[byte >> 4]);
            out.push_back(hexDigits[byte & 0x0F]);
        }
    }
    return out;
}

bool isASCIILetterOrDigit(unsigned char c) noexcept;

// Percent-encodes every byte outside the URL-path set (letters, digits, "-._~!$&'()*+,=:@/"; the semicolon is
// not in it) or inside `removed`, per UTF-8 byte.
std::string percentEncodePath(std::string_view text, std::string_view removed = "/?#%");

// Lower-case UUID text from a fresh random UUID.
std::string makeLowerUUID();
std::string makeUpperUUID();

} // namespace varnel
