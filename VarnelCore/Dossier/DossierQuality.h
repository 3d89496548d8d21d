#pragma once

#include "Dossier/DossierResources.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// The quality baseline of a case's dossier. The service computes every figure; the client checks the form and
// the sums between them (a sum that does not fit in 64 bits refuses the record).
struct DossierQuality
{
    static constexpr std::string_view currentContractVersion = "base-dossier-quality.v2";

    std::string contractVersion;
    std::string caseID;
    std::int64_t caseVersion = 0;
    std::int64_t evidenceCount = 0;
    std::int64_t indexedEvidenceCount = 0;
    std::int64_t unindexedEvidenceCount = 0;
    std::int64_t documentCount = 0;
    std::int64_t indexedDocumentCount = 0;
    std::int64_t unindexedDocumentCount = 0;
    std::int64_t readySourceVersionCount = 0;
    std::int64_t supersededSourceVersionCount = 0;
    std::int64_t pageCount = 0;
    std::int64_t paragraphLocatorCount = 0;
    std::int64_t sentenceLocatorCount = 0;
    std::int64_t locatorCount = 0;
    std::int64_t sourceIndexCoverageBasisPoints = 0;
    std::int64_t locatorsPer100Pages = 0;
    std::string qualityStatus;
    std::vector<std::string> limitations;
    std::string qualitySHA256;

    static DossierQuality fromJSON(const nlohmann::json &object);
    bool operator==(const DossierQuality &) const = default;
};

// The filter of a retrieval plan; nothing in it is bounded or tested.
struct DossierRetrievalCriteria
{
    std::vector<std::string> issues;
    std::vector<std::string> people;
    std::optional<std::string> dateFrom;
    std::optional<std::string> dateTo;
    std::vector<std::string> fileTypes;
    std::vector<std::int64_t> sourceVersions;
    std::string versionPolicy;

    // Read by its declared keys only; other keys are ignored.
    static DossierRetrievalCriteria fromJSON(const nlohmann::json &object);
    // The request body; the dates are left out when absent.
    nlohmann::ordered_json toJSON() const;
    bool operator==(const DossierRetrievalCriteria &) const = default;
};

// The decision about one source version.
struct DossierRetrievalDecision
{
    DossierResourceKind resourceKind = DossierResourceKind::evidence;
    std::string resourceID;
    std::int64_t sourceVersion = 0;
    std::string sourceSHA256;
    std::string extractionSnapshotID;
    std::string fileType;
    std::optional<std::string> eventDate;
    std::string decision;
    std::vector<std::string> reasonCodes;

    static DossierRetrievalDecision fromJSON(const nlohmann::json &object);
    bool operator==(const DossierRetrievalDecision &) const = default;
};

// The sources the service includes and excludes for a set of criteria.
struct DossierRetrievalPlan
{
    static constexpr std::string_view currentContractVersion = "dossier-retrieval-plan.v1";

    std::string contractVersion;
    std::string caseID;
    std::string scopeBindingSHA256;
    DossierRetrievalCriteria criteria;
    std::vector<DossierRetrievalDecision> included;
    std::vector<DossierRetrievalDecision> excluded;
    std::int64_t auditedSourceCount = 0;
    std::string planSHA256;

    static DossierRetrievalPlan fromJSON(const nlohmann::json &object);
    bool operator==(const DossierRetrievalPlan &) const = default;
};

} // namespace varnel
