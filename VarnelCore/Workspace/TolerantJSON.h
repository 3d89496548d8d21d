#pragma once

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// Readers for the tolerant workspace records and the update manifest: an absent key and null are alike, the
// first present key of a chain wins (even when its text is empty), and a present value of the wrong JSON type
// throws DecodingError.
namespace varnel::tolerant {

// The first present key of the chain, read as text; later keys are not looked at.
std::optional<std::string> firstText(const nlohmann::json &object, std::initializer_list<std::string_view> keys);

// A JSON number, or text that the C library's strtod reads whole in the C locale. Never throws.
std::optional<double> flexibleDouble(const nlohmann::json &object, std::string_view key);

// Trimmed non-empty text, or the decimal text of a number. Never throws.
std::optional<std::string> flexibleString(const nlohmann::json &object, std::string_view key);

} // namespace varnel::tolerant
