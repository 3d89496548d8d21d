#pragma once

// Helpers the dossier record files share; not part of the public interface.

#include "Dossier/DossierClientError.h"
#include "Dossier/DossierWire.h"
#include "Transport/StrictJSON.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::dossier {

// Throws the strict-contract failure (a DecodingError that the decoder reports as invalidContract).
[[noreturn]] void failContract();
inline void requireContract(bool holds)
{
    if (!holds)
        failContract();
}

inline void requireInput(bool holds)
{
    if (!holds)
        throw DossierClientError(DossierClientError::Kind::invalidInput);
}

bool hasAtMostCharacters(std::string_view text, std::size_t maximum);
bool hasCharactersBetween(std::string_view text, std::size_t minimum, std::size_t maximum);
// The service's timestamps are only held to their rough form: 10 to 40 characters and a "T".
bool isTimestampForm(std::string_view text);

// Identifiers are one identifier when canonically equivalent and ordered by code point after NFC.
std::string canonicalKey(std::string_view text);
bool canonicalLess(std::string_view a, std::string_view b);
// Keeps the first of equivalent identifiers, then sorts ascending.
std::vector<std::string> uniqueSortedIdentifiers(const std::vector<std::string> &identifiers);

// A required string member that must be one of an enumeration's wire values.
template <DossierWireEnum E>
E requireWire(const nlohmann::json &object, std::string_view key)
{
    const auto value = fromWire<E>(strict::requireString(object, key));
    requireContract(value.has_value());
    return *value;
}

// A required array of records, each read by its own strict decoder. The cap is checked before any element
// is decoded.
template <typename T>
std::vector<T> requireRecords(const nlohmann::json &object, std::string_view key,
                              std::size_t maximum = std::numeric_limits<std::size_t>::max())
{
    const nlohmann::json &array = strict::requireArrayMember(object, key);
    requireContract(array.size() <= maximum);
    std::vector<T> records;
    records.reserve(array.size());
    for (const nlohmann::json &element : array)
        records.push_back(T::fromJSON(element));
    return records;
}

// a + b, or nothing when the sum does not fit.
std::optional<std::int64_t> checkedSum(std::int64_t a, std::int64_t b);

} // namespace varnel::dossier
