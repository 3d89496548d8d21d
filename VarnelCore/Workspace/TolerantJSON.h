#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Readers for the tolerant workspace records and the update manifest: an absent key and null are alike, the
// first present key of a chain wins (even when its text is empty), and a present value of the wrong JSON type
// throws DecodingError.
namespace varnel::tolerant {

// A present (not null) member, or nullptr.
using Member = const nlohmann::json *;

// The keys a record reads, each with a slot. A record probes dozens of alternative keys; finding all of them in
// one pass over the object keeps a 200-record list cheap to decode.
class KeyTable
{
public:
    static constexpr std::size_t capacity = 72;
    using Members = std::array<Member, capacity>;

    KeyTable(std::initializer_list<std::string_view> keys);

    // The slots of the given keys, in the given order; every key must be in the table.
    std::vector<std::size_t> chain(std::initializer_list<std::string_view> keys) const;
    // The object's present members by slot; throws DecodingError when it is not an object.
    Members members(const nlohmann::json &object) const;

private:
    std::unordered_map<std::string_view, std::size_t> m_slots;
};

// The member read as text: nullopt when absent, DecodingError when not a string.
std::optional<std::string> text(Member member);
// The first present member of a chain, read as text; later members are not looked at.
std::optional<std::string> firstText(const KeyTable::Members &members, const std::vector<std::size_t> &chain);
std::optional<std::string> firstText(const nlohmann::json &object, std::initializer_list<std::string_view> keys);

// A JSON number, or text that the C library's strtod reads whole in the C locale. Never throws.
std::optional<double> flexibleDouble(Member member);

// Trimmed non-empty text, or the decimal text of a number. Never throws.
std::optional<std::string> flexibleString(Member member);

// Unicode white space and line breaks removed from both ends; cheap when there are none.
std::string trimmed(const std::string &text);

} // namespace varnel::tolerant
