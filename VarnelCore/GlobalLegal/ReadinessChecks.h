#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The small tests every readiness family shares. Each family keeps its own texts; these only say how a check reads
// its input. Lengths count user-perceived characters, trimming uses the white-space-and-newline set.
namespace varnel::readiness {

// 64 hexadecimal digits of either case, ASCII or fullwidth; absent fails. Not trimmed.
bool isValidSHA256(const std::optional<std::string> &text);
// Absent, or nothing left after trimming.
bool isBlank(const std::optional<std::string> &text);
std::size_t characterCount(std::string_view text);
std::size_t trimmedCharacterCount(std::string_view text);

// Parsed, with an https scheme (any case) and a non-empty host; user information is not looked at.
bool isHTTPSURLWithHost(std::string_view text);

// Exact, case-sensitive membership.
template <std::size_t N>
bool contains(const std::array<std::string_view, N> &set, std::string_view text)
{
    for (const std::string_view member : set) {
        if (member == text)
            return true;
    }
    return false;
}

template <typename Edition>
std::string_view editionLabel(Edition edition)
{
    return edition == Edition::park ? "园区版" : "基础版";
}

// "<label><rule>" followed by the maximum in decimal digits, as the window messages read.
std::string windowMessage(std::string_view label, std::string_view rule, std::int64_t maximum);

// One claim or data flag of a family's input and the message it adds when true.
template <typename Input>
struct FlagMessage
{
    bool Input::*flag;
    std::string_view message;
};

template <typename Input, std::size_t N>
void appendFlagMessages(std::vector<std::string> &blockers, const Input &input,
                        const std::array<FlagMessage<Input>, N> &table)
{
    for (const auto &row : table) {
        if (input.*(row.flag))
            blockers.emplace_back(row.message);
    }
}

} // namespace varnel::readiness
