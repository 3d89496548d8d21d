/*
 * Builds the fixed picture of one case load that the workbench shows. The constructor trims the
 * evidences and documents, reduces the locators to one per identifier in a fixed order, and then
 * refuses a load whose kept evidences and documents share an identifier. Identifiers are compared
 * by canonicalKey throughout, so two Unicode spellings of one identifier cannot pass as two
 * resources.
 */
#include "Dossier/DossierWorkbenchSnapshot.h"

#include "Dossier/DossierRules.h"
#include "Transport/UnicodeText.h"

#include <algorithm>
#include <unordered_set>

namespace varnel {

using namespace dossier;

namespace {

// Takes the vector by value, so a caller that moves it in pays for no copy of the items.
template <typename T>
std::vector<T> firstItems(std::vector<T> items, std::size_t maximum)
{
    // Only ever shrinks: 11 items with a maximum of 8 lose the last three, while 5 stay as they
    // are.
    if (items.size() > maximum)
        items.resize(maximum);
    return items;
}

// One locator per identifier, the first given; ordered by code point after NFC.
std::vector<DossierPersistedLocator> uniqueOrderedLocators(const std::vector<DossierPersistedLocator> &locators)
{
    // Pointers into the caller's vector, which outlives this function's use of them. Sorting moves
    // keys and pointers, and each kept locator is copied once at the end.
    std::vector<std::pair<std::string, const DossierPersistedLocator *>> kept;
    std::unordered_set<std::string> seen;
    for (const auto &locator : locators) {
        std::string key = canonicalKey(locator.id());
        if (seen.insert(key).second)
            kept.emplace_back(std::move(key), &locator);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto &a, const auto &b) { return unicode::compareCodePoints(a.first, b.first) < 0; });
    std::vector<DossierPersistedLocator> ordered;
    ordered.reserve(kept.size());
    for (const auto &entry : kept)
        ordered.push_back(*entry.second);
    return ordered;
}

} // namespace

bool DossierCursorObservation::advanced() const
{
    // A missing cursor on either side counts as progress, which covers the first page and the
    // last. Two cursors that differ only in Unicode form count as the same one.
    return !previous || !next || !unicode::nfcEquals(*previous, *next);
}

DossierWorkbenchSnapshot::DossierWorkbenchSnapshot(std::optional<std::string> caseID,
                                                   std::optional<DossierQuality> quality,
                                                   std::vector<DossierEvidence> evidences,
                                                   std::vector<DossierDocument> documents,
                                                   std::map<std::string, DossierSourceIndex> sourceIndices,
                                                   const std::vector<DossierPersistedLocator> &locators,
                                                   std::vector<DossierCursorObservation> cursorObservations,
                                                   int requestCount)
    : m_caseID(std::move(caseID)), m_quality(std::move(quality)),
      m_evidences(firstItems(std::move(evidences), maximumEvidences)),
      m_documents(firstItems(std::move(documents), maximumDocuments)), m_sourceIndices(std::move(sourceIndices)),
      m_locators(uniqueOrderedLocators(locators)), m_cursorObservations(std::move(cursorObservations)),
      m_requestCount(requestCount)
{
    // The index map has one entry per identifier: an evidence and a document sharing one would overwrite each
    // other's index, so such a load is refused rather than shown with a wrong source.
    std::unordered_set<std::string> evidenceIDs;
    // Runs on the trimmed lists, so a clash with a ninth evidence does not refuse the load.
    for (const auto &evidence : m_evidences)
        evidenceIDs.insert(canonicalKey(evidence.id));
    const bool shared = std::any_of(m_documents.begin(), m_documents.end(), [&](const DossierDocument &document) {
        return evidenceIDs.contains(canonicalKey(document.id));
    });
    if (shared)
        throw DossierClientError(DossierClientError::Kind::invalidContract);
}

const DossierWorkbenchSnapshot &DossierWorkbenchSnapshot::empty()
{
    // Built on the first call, with thread-safe initialisation, and shared afterwards; the
    // reference stays valid until static objects are destroyed.
    static const DossierWorkbenchSnapshot snapshot(std::nullopt, std::nullopt, {}, {}, {}, {}, {}, 0);
    return snapshot;
}

} // namespace varnel
