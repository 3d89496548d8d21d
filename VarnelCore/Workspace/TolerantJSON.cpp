#include "Workspace/TolerantJSON.h"

#include "Transport/StrictJSON.h"
#include "Transport/UnicodeText.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace varnel::tolerant {

namespace {

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

std::optional<double> textToDouble(const std::string &text)
{
    // strtod would skip leading white space; the service's text must be the number itself.
    if (text.empty() || text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r'))
        return std::nullopt;
    char *end = nullptr;
    const double value = strtod_l(text.c_str(), &end, cLocale());
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return value;
}

std::string shortestText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

std::optional<std::string> firstText(const nlohmann::json &object, std::initializer_list<std::string_view> keys)
{
    for (std::string_view key : keys) {
        if (auto text = strict::optionalString(object, key))
            return text;
    }
    return std::nullopt;
}

std::optional<double> flexibleDouble(const nlohmann::json &object, std::string_view key)
{
    const nlohmann::json *member = strict::presentMember(object, key);
    if (member == nullptr)
        return std::nullopt;
    if (member->is_number())
        return member->get<double>();
    if (member->is_string())
        return textToDouble(unicode::trimmed(member->get_ref<const std::string &>()));
    return std::nullopt;
}

std::optional<std::string> flexibleString(const nlohmann::json &object, std::string_view key)
{
    const nlohmann::json *member = strict::presentMember(object, key);
    if (member == nullptr)
        return std::nullopt;
    if (member->is_string()) {
        std::string text = unicode::trimmed(member->get_ref<const std::string &>());
        if (text.empty())
            return std::nullopt;
        return text;
    }
    if (member->is_number_integer()) {
        if (!member->is_number_unsigned())
            return std::to_string(member->get<std::int64_t>());
        const auto value = member->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::to_string(value);
        return shortestText(static_cast<double>(value));
    }
    if (member->is_number_float()) {
        const double value = member->get<double>();
        constexpr double int64Bound = 9223372036854775808.0;  // 2^63
        if (std::isfinite(value) && std::trunc(value) == value && value >= -int64Bound && value < int64Bound)
            return std::to_string(static_cast<std::int64_t>(value));
        return shortestText(value);
    }
    return std::nullopt;
}

} // namespace varnel::tolerant
