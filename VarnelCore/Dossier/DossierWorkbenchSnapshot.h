#pragma once

#include "Dossier/DossierLocators.h"
#include "Dossier/DossierQuality.h"
#include "Dossier/DossierResources.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// One step of locator paging: the cursor sent and the next cursor the page returned.
struct DossierCursorObservation
{
    std::optional<std::string> previous;
    std::optional<std::string> next;

    // False only when the page returned the very cursor it was sent.
    bool advanced() const;
    bool operator==(const DossierCursorObservation &) const = default;
};

// One load of a case's dossier, as the workbench shows it. No wire form.
class DossierWorkbenchSnapshot
{
public:
    static constexpr std::size_t maximumEvidences = 8;
    static constexpr std::size_t maximumDocuments = 8;

    // Keeps the first 8 evidences and documents and one locator per identifier (the first given), ordered by
    // identifier; the rest is stored as given. Throws invalidContract when a kept evidence and a kept document
    // share an identifier, since their source indexes would share one entry.
    DossierWorkbenchSnapshot(std::optional<std::string> caseID, std::optional<DossierQuality> quality,
                             std::vector<DossierEvidence> evidences, std::vector<DossierDocument> documents,
                             std::map<std::string, DossierSourceIndex> sourceIndices,
                             const std::vector<DossierPersistedLocator> &locators,
                             std::vector<DossierCursorObservation> cursorObservations, int requestCount);

    // No case, no quality, nothing loaded, no request spent.
    static const DossierWorkbenchSnapshot &empty();

    const std::optional<std::string> &caseID() const noexcept { return m_caseID; }
    const std::optional<DossierQuality> &quality() const noexcept { return m_quality; }
    const std::vector<DossierEvidence> &evidences() const noexcept { return m_evidences; }
    const std::vector<DossierDocument> &documents() const noexcept { return m_documents; }
    // Keyed by the source's resource identifier.
    const std::map<std::string, DossierSourceIndex> &sourceIndices() const noexcept { return m_sourceIndices; }
    const std::vector<DossierPersistedLocator> &locators() const noexcept { return m_locators; }
    const std::vector<DossierCursorObservation> &cursorObservations() const noexcept { return m_cursorObservations; }
    int requestCount() const noexcept { return m_requestCount; }

private:
    std::optional<std::string> m_caseID;
    std::optional<DossierQuality> m_quality;
    std::vector<DossierEvidence> m_evidences;
    std::vector<DossierDocument> m_documents;
    std::map<std::string, DossierSourceIndex> m_sourceIndices;
    std::vector<DossierPersistedLocator> m_locators;
    std::vector<DossierCursorObservation> m_cursorObservations;
    int m_requestCount = 0;
};

} // namespace varnel
