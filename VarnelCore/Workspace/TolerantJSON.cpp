/*
 * Turns loosely typed JSON members into optional text and numbers. A KeyTable gives each key a
 * fixed slot; `members` fills an array of pointers by slot in one pass, and a chain lists the
 * slots to try, best first. `firstText` then walks a chain, while the flexible readers take a
 * single member and accept both text and numbers. The pointers lead into the JSON object, which
 * must outlive them.
 */
#include "Workspace/TolerantJSON.h"

#include "Transport/StrictJSON.h"
#include "Transport/UnicodeText.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace varnel::tolerant {

namespace {

// Created once and kept for the whole run. Plain strtod follows the process locale, where a
// decimal comma would make "12.5" stop at the point.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

std::optional<double> textToDouble(const std::string &digits)
{
    // strtod reports 0 for empty text with nothing left over, which would pass the test below as a
    // real zero.
    if (digits.empty())
        return std::nullopt;
    char *end = nullptr;
    const double value = strtod_l(digits.c_str(), &end, cLocale());
    // The whole text must be used up: "12.5" is read, but "12,000" stops at the comma and gives
    // nullopt.
    if (end != digits.c_str() + digits.size())
        return std::nullopt;
    return value;
}

std::string shortestText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

KeyTable::KeyTable(std::initializer_list<std::string_view> keys)
{
    // Slots index the fixed Members array, so this limit is what keeps every write in `members`
    // inside it.
    if (keys.size() > capacity)
        throw std::logic_error("KeyTable: too many keys");
    std::size_t slot = 0;
    // The map holds views, not copies, so the key texts must outlive the table; string literals
    // do.
    for (std::string_view key : keys)
        m_slots.emplace(key, slot++);
}

std::vector<std::size_t> KeyTable::chain(std::initializer_list<std::string_view> keys) const
{
    std::vector<std::size_t> chain;
    chain.reserve(keys.size());
    // A key that is not in the table makes `at` throw std::out_of_range.
    for (std::string_view key : keys)
        chain.push_back(m_slots.at(key));
    return chain;
}

KeyTable::Members KeyTable::members(const nlohmann::json &object) const
{
    strict::requireObject(object);
    Members found {};
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Null leaves the slot at nullptr, exactly as an absent key does, so a chain moves on to
        // its next key.
        if (it->is_null())
            continue;
        const auto slot = m_slots.find(it.key());
        if (slot != m_slots.end())
            found[slot->second] = &*it;
    }
    return found;
}

std::optional<std::string> text(Member member)
{
    if (member == nullptr)
        return std::nullopt;
    if (!member->is_string())
        throw DecodingError("字段类型无效");
    return member->get<std::string>();
}

std::optional<std::string> firstText(const KeyTable::Members &members, const std::vector<std::size_t> &chain)
{
    for (std::size_t slot : chain) {
        if (members[slot] != nullptr)
            return text(members[slot]);
    }
    return std::nullopt;
}

std::optional<std::string> firstText(const nlohmann::json &object, std::initializer_list<std::string_view> keys)
{
    for (std::string_view key : keys) {
        if (Member member = strict::presentMember(object, key))
            return text(member);
    }
    return std::nullopt;
}

std::optional<double> flexibleDouble(Member member)
{
    if (member == nullptr)
        return std::nullopt;
    if (member->is_number())
        return member->get<double>();
    if (member->is_string())
        return textToDouble(trimmed(member->get_ref<const std::string &>()));
    return std::nullopt;
}

std::optional<std::string> flexibleString(Member member)
{
    if (member == nullptr)
        return std::nullopt;
    if (member->is_string()) {
        std::string value = trimmed(member->get_ref<const std::string &>());
        if (value.empty())
            return std::nullopt;
        return value;
    }
    if (member->is_number_integer()) {
        if (!member->is_number_unsigned())
            return std::to_string(member->get<std::int64_t>());
        const auto value = member->get<std::uint64_t>();
        // Above the int64 maximum the number goes through a double, so its last digits may be
        // rounded.
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::to_string(value);
        return shortestText(static_cast<double>(value));
    }
    if (member->is_number_float()) {
        const double value = member->get<double>();
        constexpr double int64Bound = 9223372036854775808.0;  // 2^63
        // Whole values lose their fraction, so 3.0 becomes "3" while 12.5 stays "12.5". The upper
        // bound is exclusive because 2^63 itself does not fit in int64 and converting it would be
        // undefined.
        if (std::isfinite(value) && std::trunc(value) == value && value >= -int64Bound && value < int64Bound)
            return std::to_string(static_cast<std::int64_t>(value));
        return shortestText(value);
    }
    return std::nullopt;
}

std::string trimmed(const std::string &value)
{
    if (value.empty())
        return value;
    // Only the two end characters decide whether there is anything to remove.
    std::size_t lastStart = value.size() - 1;
    // Steps back over UTF-8 continuation bytes to where the last character starts: for the three
    // bytes of "案" it goes from 2 to 0.
    while (lastStart > 0 && isContinuationByte(value[lastStart]))
        --lastStart;
    // Four bytes hold any first UTF-8 character whole; only the front one is looked at.
    const std::u32string first = unicode::codePoints(std::string_view(value).substr(0, 4));
    const std::u32string last = unicode::codePoints(std::string_view(value).substr(lastStart));
    if (!first.empty() && !last.empty() && !unicode::isWhiteSpaceOrNewline(first.front())
        && !unicode::isWhiteSpaceOrNewline(last.front()))
        return value;
    return unicode::trimmed(value);
}

} // namespace varnel::tolerant
