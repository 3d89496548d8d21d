#pragma once

#include "Transport/VarnelError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Typed readers for fail-closed decoding. Every violation throws DecodingError; each feature maps that to its
// own invalid-contract error. Null counts as present for the key-set checks and as absent for optionals.
namespace varnel::strict {

using json = nlohmann::json;

// False when the value is not an object.
bool hasExactKeys(const json &object, std::initializer_list<std::string_view> keys);
bool hasOnlyKnownKeys(const json &object, std::initializer_list<std::string_view> keys);
bool hasAllKeys(const json &object, std::initializer_list<std::string_view> keys);

// Throw DecodingError(description) when the check fails.
void requireObject(const json &value, std::string_view description = "响应不是对象");
void requireExactKeys(const json &object, std::initializer_list<std::string_view> keys,
                      std::string_view description = "响应包含缺失或未知字段");

// Present, not null, of the type.
std::string requireString(const json &object, std::string_view key);
// A JSON integer within int64, for records whose integers are JSON integers only: 3.0, "3" and true fail.
std::int64_t requireInteger(const json &object, std::string_view key);
// A JSON number with an integer value within int64, as most records read their integers: 3.0 reads as 3;
// 2.5, "3" and true fail.
std::int64_t requireWholeNumber(const json &object, std::string_view key);
bool requireBool(const json &object, std::string_view key);
const json &requireObjectMember(const json &object, std::string_view key);
const json &requireArrayMember(const json &object, std::string_view key);

// Absent or null gives nullopt; any other type throws.
std::optional<std::string> optionalString(const json &object, std::string_view key);
std::optional<std::int64_t> optionalWholeNumber(const json &object, std::string_view key);
std::optional<bool> optionalBool(const json &object, std::string_view key);

// The member when present and not null.
const json *presentMember(const json &object, std::string_view key);

// Parses bytes as JSON; malformed input (including ill-formed UTF-8) and an object whose key repeats, at any
// depth, throw DecodingError.
json parse(std::string_view bytes);

// Any JSON number (integer or floating point) as a double.
double requireNumber(const json &object, std::string_view key);
// Array members whose every element has the type (null elements fail; numbers as requireWholeNumber reads them).
std::vector<std::string> requireStringArray(const json &object, std::string_view key);
std::vector<std::int64_t> requireWholeNumberArray(const json &object, std::string_view key);

} // namespace varnel::strict
