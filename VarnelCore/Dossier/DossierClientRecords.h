#pragma once

// Wire records only the dossier client reads or sends.

#include "Dossier/DossierPreflights.h"
#include "Dossier/DossierResources.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// The evidence list of a case: exactly "items" and "total", with items <= total <= 10000.
struct DossierEvidenceList
{
    static constexpr std::int64_t maximumTotal = 10'000;

    std::vector<DossierEvidence> items;
    std::int64_t total = 0;

    static DossierEvidenceList fromJSON(const nlohmann::json &object);
    bool operator==(const DossierEvidenceList &) const = default;
};

// The document list of a case, under the same rules.
struct DossierDocumentList
{
    static constexpr std::int64_t maximumTotal = 10'000;

    std::vector<DossierDocument> items;
    std::int64_t total = 0;

    static DossierDocumentList fromJSON(const nlohmann::json &object);
    bool operator==(const DossierDocumentList &) const = default;
};

// The body of a document representation preflight. Absent members are left out, never sent as null.
struct DossierDocumentRepresentationPreflightRequest
{
    DossierDocumentRepresentation representation = DossierDocumentRepresentation::sourcePageText;
    std::optional<std::int64_t> sourceVersion;
    std::optional<std::int64_t> pageNumber;
    std::optional<std::string> locatorID;

    nlohmann::ordered_json toJSON() const;
};

} // namespace varnel
