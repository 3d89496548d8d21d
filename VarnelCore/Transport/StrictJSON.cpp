/*
 * Turns a parsed JSON tree into typed C++ values and throws DecodingError at the first thing that
 * does not fit. A reader first finds the member through memberOrNull or requireMember, then checks
 * its type, and for integers the range, before converting it. The optional readers differ in
 * giving nullopt for an absent or null member. The key-set checks are separate, so a reader alone
 * does not notice unknown keys. Repeated keys must be caught in parse, because the finished tree
 * no longer shows them.
 */
#include "Transport/StrictJSON.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnel::strict {

namespace {

// One text covers a wrong container, an absent or null member, a wrong type and a number out of
// range; it does not name the key.
constexpr std::string_view invalidMember = "字段缺失或类型无效";
constexpr std::string_view invalidJSON = "响应不是有效的 JSON";
constexpr std::string_view repeatedKeyJSON = "响应对象包含重复字段";

// Being noreturn, it lets callers dereference or convert right after a failed check without a
// return of their own.
[[noreturn]] void fail(std::string_view description)
{
    throw DecodingError(std::string(description));
}

bool listed(std::initializer_list<std::string_view> keys, std::string_view key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool hasKey(const json &object, std::string_view key)
{
    return object.find(key) != object.end();
}

// The member when present and not null; throws when the container is not an object.
const json *memberOrNull(const json &object, std::string_view key)
{
    if (!object.is_object())
        fail(invalidMember);
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    // Points into the caller's tree, so it is valid only while that object lives unchanged; the
    // references from requireMember depend on it in the same way.
    return &*found;
}

const json &requireMember(const json &object, std::string_view key)
{
    const json *member = memberOrNull(object, key);
    if (member == nullptr)
        fail(invalidMember);
    return *member;
}

std::string stringValue(const json &value)
{
    if (!value.is_string())
        fail(invalidMember);
    return value.get<std::string>();
}

std::int64_t integerValue(const json &value)
{
    if (!value.is_number_integer())
        fail(invalidMember);
    // The library stores large non-negative integers as uint64, and reading those as int64 would
    // wrap. 9223372036854775807 passes; 9223372036854775808 fails here instead of turning
    // negative.
    if (value.is_number_unsigned()
        && value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        fail(invalidMember);
    return value.get<std::int64_t>();
}

std::int64_t wholeNumberValue(const json &value)
{
    if (!value.is_number_float())
        return integerValue(value);
    // The range must be settled before the cast below, since casting a double outside int64 is
    // undefined behaviour. 3.0 gives 3; 2.5 fails because truncation changes it.
    const double number = value.get<double>();
    // 2^63 is exact as a double; every whole double below it and at or above -2^63 fits.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0
        || number >= 9223372036854775808.0)
        fail(invalidMember);
    return static_cast<std::int64_t>(number);
}

// The decltype only names the element type; read is never called on the array itself. One element
// that throws discards the whole result.
template <typename Read>
auto arrayOf(const json &array, Read read) -> std::vector<decltype(read(array))>
{
    std::vector<decltype(read(array))> values;
    values.reserve(array.size());
    for (const json &element : array)
        values.push_back(read(element));
    return values;
}

bool boolValue(const json &value)
{
    if (!value.is_boolean())
        fail(invalidMember);
    return value.get<bool>();
}

} // namespace

bool hasExactKeys(const json &object, std::initializer_list<std::string_view> keys)
{
    // Inclusion is tested both ways. For the keys a and b, an object with only a passes the first
    // test and fails the second; one with a, b and c fails the first.
    return hasOnlyKnownKeys(object, keys) && hasAllKeys(object, keys);
}

bool hasOnlyKnownKeys(const json &object, std::initializer_list<std::string_view> keys)
{
    if (!object.is_object())
        return false;
    // An empty object passes, as it has no key that could be unknown.
    for (const auto &item : object.items()) {
        if (!listed(keys, item.key()))
            return false;
    }
    return true;
}

bool hasAllKeys(const json &object, std::initializer_list<std::string_view> keys)
{
    if (!object.is_object())
        return false;
    return std::all_of(keys.begin(), keys.end(), [&](std::string_view key) { return hasKey(object, key); });
}

void requireObject(const json &value, std::string_view description)
{
    if (!value.is_object())
        fail(description);
}

void requireExactKeys(const json &object, std::initializer_list<std::string_view> keys, std::string_view description)
{
    if (!hasExactKeys(object, keys))
        fail(description);
}

std::string requireString(const json &object, std::string_view key)
{
    return stringValue(requireMember(object, key));
}

std::int64_t requireInteger(const json &object, std::string_view key)
{
    return integerValue(requireMember(object, key));
}

std::int64_t requireWholeNumber(const json &object, std::string_view key)
{
    return wholeNumberValue(requireMember(object, key));
}

bool requireBool(const json &object, std::string_view key)
{
    return boolValue(requireMember(object, key));
}

const json &requireObjectMember(const json &object, std::string_view key)
{
    const json &member = requireMember(object, key);
    if (!member.is_object())
        fail(invalidMember);
    return member;
}

const json &requireArrayMember(const json &object, std::string_view key)
{
    const json &member = requireMember(object, key);
    if (!member.is_array())
        fail(invalidMember);
    return member;
}

std::optional<std::string> optionalString(const json &object, std::string_view key)
{
    const json *member = memberOrNull(object, key);
    if (member == nullptr)
        return std::nullopt;
    return stringValue(*member);
}

std::optional<std::int64_t> optionalWholeNumber(const json &object, std::string_view key)
{
    const json *member = memberOrNull(object, key);
    if (member == nullptr)
        return std::nullopt;
    return wholeNumberValue(*member);
}

std::optional<bool> optionalBool(const json &object, std::string_view key)
{
    const json *member = memberOrNull(object, key);
    if (member == nullptr)
        return std::nullopt;
    return boolValue(*member);
}

const json *presentMember(const json &object, std::string_view key)
{
    // Here a container that is not an object means absent, whereas memberOrNull alone would throw.
    if (!object.is_object())
        return nullptr;
    return memberOrNull(object, key);
}

json parse(std::string_view bytes)
{
    // A repeated key leaves an object with fewer members than keys read: count the keys of every open object
    // and compare when it closes. Another reader of the same bytes may keep the other value, so it fails.
    std::vector<std::size_t> keysRead;
    bool repeatedKey = false;
    // The vector works as a stack with one counter for each object still open, so a nested
    // object's keys do not count towards its parent.
    const json::parser_callback_t countKeys = [&](int, json::parse_event_t event, json &parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
            keysRead.push_back(0);
            break;
        case json::parse_event_t::key:
            ++keysRead.back();
            break;
        case json::parse_event_t::object_end:
            // For {"a":1,"a":2} two keys were read but one member remains, so 2 != 1 sets the
            // flag. The flag stays set whatever later objects look like.
            repeatedKey = repeatedKey || keysRead.back() != parsed.size();
            keysRead.pop_back();
            break;
        default:
            break;
        }
        // Returning true keeps every value; a discarded member would upset the count comparison.
        return true;
    };
    json document;
    try {
        document = json::parse(bytes.begin(), bytes.end(), countKeys);
    } catch (const json::exception &) {
        fail(invalidJSON);
    }
    // Tested only after the whole text has parsed, so malformed input that also repeats a key is
    // reported as invalid JSON.
    if (repeatedKey)
        fail(repeatedKeyJSON);
    return document;
}

double requireNumber(const json &object, std::string_view key)
{
    const json &member = requireMember(object, key);
    if (!member.is_number())
        fail(invalidMember);
    // Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
    return member.get<double>();
}

std::vector<std::string> requireStringArray(const json &object, std::string_view key)
{
    return arrayOf(requireArrayMember(object, key), stringValue);
}

std::vector<std::int64_t> requireWholeNumberArray(const json &object, std::string_view key)
{
    return arrayOf(requireArrayMember(object, key), wholeNumberValue);
}

} // namespace varnel::strict
