/*
 * Holds dossier text and numbers to shared rules: character limits, the rough timestamp form, one
 * canonical spelling for identifiers, and addition without overflow. Comparison, duplicate removal
 * and sorting go through canonicalKey, so two spellings that count as one identifier in one place
 * do so in the others.
 */
#include "Dossier/DossierRules.h"

#include "Dossier/StrictDossier.h"
#include "Transport/UnicodeText.h"

#include <algorithm>
#include <unordered_set>

namespace varnel::dossier {

void failContract()
{
    throw DecodingError(std::string(StrictDossier::contractFailure));
}

bool hasAtMostCharacters(std::string_view text, std::size_t maximum)
{
    // A character takes at least one byte, so short texts need no segmentation.
    return text.size() <= maximum || unicode::graphemeCount(text) <= maximum;
}

bool hasCharactersBetween(std::string_view text, std::size_t minimum, std::size_t maximum)
{
    // The byte size cannot settle the minimum: a single three-byte character has size 3 and still
    // misses a minimum of 2.
    const std::size_t count = unicode::graphemeCount(text);
    return count >= minimum && count <= maximum;
}

bool isTimestampForm(std::string_view text)
{
    return hasCharactersBetween(text, 10, 40) && text.find('T') != std::string_view::npos;
}

std::string canonicalKey(std::string_view text)
{
    // NFC leaves ASCII unchanged, so plain identifiers skip the normaliser.
    const bool ascii
        = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? std::string(text) : unicode::nfc(text);
}

bool canonicalLess(std::string_view a, std::string_view b)
{
    return unicode::compareCodePoints(canonicalKey(a), canonicalKey(b)) < 0;
}

std::vector<std::string> uniqueSortedIdentifiers(const std::vector<std::string> &identifiers)
{
    std::vector<std::pair<std::string, std::string>> kept; // canonical key, identifier as given
    std::unordered_set<std::string> seen;
    for (const std::string &identifier : identifiers) {
        std::string key = canonicalKey(identifier);
        // The set refuses an equivalent key, so the first spelling stays and later ones are
        // dropped.
        if (seen.insert(key).second)
            kept.emplace_back(std::move(key), identifier);
    }
    // The keys are unique by now, so an unstable sort still gives one fixed order.
    std::sort(kept.begin(), kept.end(),
              [](const auto &a, const auto &b) { return unicode::compareCodePoints(a.first, b.first) < 0; });
    std::vector<std::string> result;
    result.reserve(kept.size());
    for (auto &entry : kept)
        result.push_back(std::move(entry.second));
    return result;
}

std::optional<std::int64_t> checkedSum(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    // True on overflow: INT64_MAX + 1 gives nothing, not a wrapped negative.
    if (__builtin_add_overflow(a, b, &sum))
        return std::nullopt;
    return sum;
}

} // namespace varnel::dossier
