/*
 * Cuts one page out of a JSON array. The numbers are read leniently from the raw query and then
 * forced into range, so a bad query yields a default page instead of an error.
 */
#include "SandboxListWindow.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace varnel::sandbox {

namespace {

// The value of `key` in a raw query, when it is written in decimal digits.
std::optional<std::size_t> queryNumber(std::string_view query, std::string_view key)
{
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view item = query.substr(0, end);
        // The last item has no '&', so end + 1 would pass the end of the view; the minimum empties
        // it and ends the loop.
        query.remove_prefix(std::min(end + 1, query.size()));
        // The '=' test keeps "limits=5" from matching "limit".
        if (!item.starts_with(key) || item.size() <= key.size() || item[key.size()] != '=')
            continue;
        const std::string_view digits = item.substr(key.size() + 1);
        std::size_t value = 0;
        const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The whole value must be digits that fit: "5x", "-1", an empty value or an overflow is
        // skipped, and a later item with the same key may still count.
        if (error == std::errc() && last == digits.data() + digits.size())
            return value;
    }
    return std::nullopt;
}

} // namespace

nlohmann::json listWindow(const nlohmann::json &list, const std::string &query, std::size_t maximum)
{
    // With a maximum of 100, limit=0 becomes 1 and limit=500 becomes 100.
    const std::size_t limit = std::clamp<std::size_t>(queryNumber(query, "limit").value_or(maximum), 1, maximum);
    const std::size_t offset = std::min(queryNumber(query, "offset").value_or(0), list.size());
    // Offset is at most the size, so the subtraction cannot wrap: 5 records with offset 3 and
    // limit 100 give an end of 5.
    const std::size_t end = offset + std::min(limit, list.size() - offset);
    // Going through a vector gives an array even for an empty page.
    return nlohmann::json(std::vector<nlohmann::json>(list.begin() + std::ptrdiff_t(offset), list.begin() + std::ptrdiff_t(end)));
}

} // namespace varnel::sandbox
