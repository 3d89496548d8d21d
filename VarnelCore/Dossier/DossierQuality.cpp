/*
 * Turns the service's JSON about a dossier's quality and source retrieval into typed records, and
 * writes retrieval criteria back out as a request body. The quality, decision and plan readers
 * work in three steps: they test the key set, build the record in one braced list, then check
 * values and cross-field rules before returning it. A plan reads its criteria and both decision
 * lists while it is being built, so its count check runs on finished parts. The criteria reader
 * adds no rules of its own and passes on whatever the typed field readers accept.
 */
#include "Dossier/DossierQuality.h"

#include "Dossier/DossierRules.h"
#include "Dossier/StrictDossier.h"

#include <algorithm>

namespace varnel {

using namespace dossier;

namespace {

constexpr std::array<std::string_view, 4> qualityStatuses { "empty", "needs_index", "partial", "ready" };
constexpr std::size_t maximumLimitations = 3;
constexpr std::size_t maximumIncluded = 100;
constexpr std::size_t maximumExcluded = 256;

// True when a + b equals total, as 3 and 4 do for 7. A sum too large for 64 bits counts as a wrong
// total.
bool sumEquals(std::int64_t a, std::int64_t b, std::int64_t total)
{
    // Adding two std::int64_t values directly would be undefined behaviour on overflow, so the sum
    // arrives as an optional and must be tested before it is dereferenced.
    const auto sum = checkedSum(a, b);
    return sum && *sum == total;
}

} // namespace

DossierQuality DossierQuality::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object,
                                    { "contract_version", "case_id", "case_version", "evidence_count",
                                      "indexed_evidence_count", "unindexed_evidence_count", "document_count",
                                      "indexed_document_count", "unindexed_document_count",
                                      "ready_source_version_count", "superseded_source_version_count",
                                      "page_count", "paragraph_locator_count", "sentence_locator_count",
                                      "locator_count", "source_index_coverage_basis_points",
                                      "locators_per_100_pages", "quality_status", "limitations",
                                      "quality_sha256" });
    // The values fill the struct by position, so this list must keep the member order of the
    // header. Many neighbours are std::int64_t, and two swapped lines would still compile and put
    // a count in the wrong member.
    const DossierQuality quality {
        strict::requireString(object, "contract_version"),
        strict::requireString(object, "case_id"),
        strict::requireWholeNumber(object, "case_version"),
        strict::requireWholeNumber(object, "evidence_count"),
        strict::requireWholeNumber(object, "indexed_evidence_count"),
        strict::requireWholeNumber(object, "unindexed_evidence_count"),
        strict::requireWholeNumber(object, "document_count"),
        strict::requireWholeNumber(object, "indexed_document_count"),
        strict::requireWholeNumber(object, "unindexed_document_count"),
        strict::requireWholeNumber(object, "ready_source_version_count"),
        strict::requireWholeNumber(object, "superseded_source_version_count"),
        strict::requireWholeNumber(object, "page_count"),
        strict::requireWholeNumber(object, "paragraph_locator_count"),
        strict::requireWholeNumber(object, "sentence_locator_count"),
        strict::requireWholeNumber(object, "locator_count"),
        strict::requireWholeNumber(object, "source_index_coverage_basis_points"),
        strict::requireWholeNumber(object, "locators_per_100_pages"),
        strict::requireString(object, "quality_status"),
        strict::requireStringArray(object, "limitations"),
        strict::requireString(object, "quality_sha256"),
    };
    // The key set has been tested by now, so an answer of another contract version with different
    // keys is refused there; this line catches one that keeps the same keys.
    requireContract(quality.contractVersion == currentContractVersion);
    requireContract(StrictDossier::isIdentifier(quality.caseID));
    requireContract(quality.caseVersion >= 1 && quality.evidenceCount >= 0);
    // Only the totals' signs and the sums are the client's to check; the parts come as they are.
    requireContract(sumEquals(quality.indexedEvidenceCount, quality.unindexedEvidenceCount, quality.evidenceCount)
                    && quality.documentCount >= 0);
    requireContract(sumEquals(quality.indexedDocumentCount, quality.unindexedDocumentCount, quality.documentCount));
    // Coverage is in basis points, hundredths of a percent: 7550 means 75.5 percent, and 10000,
    // the highest value let through, means full coverage.
    requireContract(sumEquals(quality.paragraphLocatorCount, quality.sentenceLocatorCount, quality.locatorCount)
                    && quality.sourceIndexCoverageBasisPoints >= 0
                    && quality.sourceIndexCoverageBasisPoints <= 10000);
    // An empty list passes, and so do three entries; a fourth refuses the record.
    requireContract(quality.limitations.size() <= maximumLimitations);
    // The status stays a string but must match one of the listed spellings exactly. A new status
    // has to be added to qualityStatuses first, or every record carrying it is refused.
    requireContract(std::find(qualityStatuses.begin(), qualityStatuses.end(), quality.qualityStatus)
                    != qualityStatuses.end());
    requireContract(StrictDossier::isDigest(quality.qualitySHA256));
    return quality;
}

DossierRetrievalCriteria DossierRetrievalCriteria::fromJSON(const nlohmann::json &object)
{
    // No key list is tested here, so this is the only check that the value is an object before its
    // members are looked up.
    strict::requireObject(object);
    return DossierRetrievalCriteria {
        strict::requireStringArray(object, "issues"),
        strict::requireStringArray(object, "people"),
        strict::optionalString(object, "date_from"),
        strict::optionalString(object, "date_to"),
        strict::requireStringArray(object, "file_types"),
        strict::requireWholeNumberArray(object, "source_versions"),
        strict::requireString(object, "version_policy"),
    };
}

nlohmann::ordered_json DossierRetrievalCriteria::toJSON() const
{
    // ordered_json keeps insertion order, so the keys appear in the body in the order of the
    // assignments below.
    nlohmann::ordered_json body;
    body["issues"] = issues;
    body["people"] = people;
    // Each date is tested on its own, so a range open at one end carries just the one key.
    if (dateFrom)
        body["date_from"] = *dateFrom;
    if (dateTo)
        body["date_to"] = *dateTo;
    body["file_types"] = fileTypes;
    body["source_versions"] = sourceVersions;
    body["version_policy"] = versionPolicy;
    return body;
}

DossierRetrievalDecision DossierRetrievalDecision::fromJSON(const nlohmann::json &object)
{
    // event_date belongs to the exact key set even though its value is read as an optional string.
    StrictDossier::requireExactKeys(object,
                                    { "resource_kind", "resource_id", "source_version", "source_sha256",
                                      "extraction_snapshot_id", "file_type", "event_date", "decision",
                                      "reason_codes" });
    const DossierRetrievalDecision decision {
        requireWire<DossierResourceKind>(object, "resource_kind"),
        strict::requireString(object, "resource_id"),
        strict::requireWholeNumber(object, "source_version"),
        strict::requireString(object, "source_sha256"),
        strict::requireString(object, "extraction_snapshot_id"),
        strict::requireString(object, "file_type"),
        strict::optionalString(object, "event_date"),
        strict::requireString(object, "decision"),
        strict::requireStringArray(object, "reason_codes"),
    };
    requireContract(StrictDossier::isIdentifier(decision.resourceID));
    requireContract(decision.sourceVersion >= 1);
    requireContract(StrictDossier::isDigest(decision.sourceSHA256));
    requireContract(StrictDossier::isIdentifier(decision.extractionSnapshotID));
    requireContract(decision.decision == "included" || decision.decision == "excluded");
    // A decision must give at least one reason; ten codes pass and eleven are refused.
    requireContract(!decision.reasonCodes.empty() && decision.reasonCodes.size() <= 10);
    return decision;
}

DossierRetrievalPlan DossierRetrievalPlan::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object,
                                    { "contract_version", "case_id", "scope_binding_sha256", "criteria", "included",
                                      "excluded", "audited_source_count", "plan_sha256" });
    // Braced initialisers run from left to right, so the criteria are read first, then the
    // included and the excluded decisions, each list with its own limit.
    const DossierRetrievalPlan plan {
        strict::requireString(object, "contract_version"),
        strict::requireString(object, "case_id"),
        strict::requireString(object, "scope_binding_sha256"),
        DossierRetrievalCriteria::fromJSON(strict::requireObjectMember(object, "criteria")),
        requireRecords<DossierRetrievalDecision>(object, "included", maximumIncluded),
        requireRecords<DossierRetrievalDecision>(object, "excluded", maximumExcluded),
        strict::requireWholeNumber(object, "audited_source_count"),
        strict::requireString(object, "plan_sha256"),
    };
    requireContract(plan.contractVersion == currentContractVersion);
    requireContract(StrictDossier::isIdentifier(plan.caseID));
    requireContract(StrictDossier::isDigest(plan.scopeBindingSHA256));
    // Every audited source must be in one of the two lists: 3 included and 2 excluded need a count
    // of 5, and two empty lists need 0. The cast makes the comparison signed; without it a
    // negative count would be converted to a huge unsigned number.
    requireContract(static_cast<std::int64_t>(plan.included.size() + plan.excluded.size()) == plan.auditedSourceCount);
    requireContract(StrictDossier::isDigest(plan.planSHA256));
    return plan;
}

} // namespace varnel
