/*
 * Decodes the server's answers about export jobs: the status of one job, a list of jobs, and a
 * result with its manifest. Decoding is nested: a result reads its manifest, the manifest its
 * items, and an item its coverage. Inner records check their own values, and the manifest then
 * checks order and sums across its items. The decoders fix the key set first, read members by
 * type, and then apply the value rules. A broken rule throws, so one bad item rejects the whole
 * answer.
 */
#include "Dossier/DossierExportJobs.h"

#include "Dossier/DossierRules.h"
#include "Dossier/StrictDossier.h"

#include <algorithm>
#include <unordered_set>

namespace varnel {

using namespace dossier;

namespace {

// A record beyond one of these limits is rejected, not shortened.
constexpr std::int64_t maximumJobVersion = 256;
constexpr std::int64_t maximumCoverageTotal = 500;
constexpr std::size_t maximumManifestLocators = 10000;
constexpr std::size_t maximumContentCharacters = 250'000;
constexpr std::int64_t maximumContentBytes = 400'000;
// The limits for a whole manifest are tighter than six times the limits for an item. Six full
// items would have 1,500,000 characters and 2,400,000 bytes, and both sums would be refused.
constexpr std::int64_t maximumTotalCharacters = 1'000'000;
constexpr std::int64_t maximumTotalBytes = 2'000'000;

// Tests form and uniqueness in one pass: insert(...).second is false when the key is already in
// the set. Identifiers are compared by canonicalKey, so two spellings with the same key count as
// duplicates. An empty list gives true, so the caller must test for that itself.
bool hasUniqueIdentifiers(const std::vector<std::string> &identifiers)
{
    std::unordered_set<std::string> seen;
    return std::all_of(identifiers.begin(), identifiers.end(), [&](const std::string &identifier) {
        return StrictDossier::isIdentifier(identifier) && seen.insert(canonicalKey(identifier)).second;
    });
}

} // namespace

DossierExportStage DossierExportStage::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object, { "stage_key", "output_kind", "requires_human_review" });
    DossierExportStage stage { strict::requireString(object, "stage_key"), strict::requireString(object, "output_kind"),
                               strict::requireBool(object, "requires_human_review") };
    // The stage has one accepted form. A stage that says it needs no human review fails the
    // contract.
    requireContract(stage.stageKey == "export" && stage.outputKind == "server_export_sha256"
                    && stage.requiresHumanReview);
    return stage;
}

DossierExportJobStatus DossierExportJobStatus::fromJSON(const nlohmann::json &object)
{
    // The key set is exact, so a field added by the server makes decoding fail until it is added
    // both here and to the record.
    StrictDossier::requireExactKeys(object,
                                    { "contract_version", "job_id", "status", "version", "stage",
                                      "checkpoint_count", "has_result", "review_status", "signature_status",
                                      "created_at", "updated_at" });
    // Values are assigned by position, so this order must follow the declaration of the fields.
    // contract_version and job_id are both strings, and swapping them would still compile.
    DossierExportJobStatus job {
        strict::requireString(object, "contract_version"),
        strict::requireString(object, "job_id"),
        requireWire<DossierJobState>(object, "status"),
        strict::requireWholeNumber(object, "version"),
        DossierExportStage::fromJSON(strict::requireObjectMember(object, "stage")),
        strict::requireWholeNumber(object, "checkpoint_count"),
        strict::requireBool(object, "has_result"),
        requireWire<DossierReviewStatus>(object, "review_status"),
        requireWire<DossierSignatureStatus>(object, "signature_status"),
        strict::requireString(object, "created_at"),
        strict::requireString(object, "updated_at"),
    };
    requireContract(job.contractVersion == currentContractVersion);
    requireContract(StrictDossier::isIdentifier(job.jobID));
    // The checkpoint count and has_result must agree: 0 with false and 1 with true pass, while 1
    // with false fails. The version runs from 1 to 256.
    requireContract(job.version >= 1 && job.version <= maximumJobVersion
                    && (job.checkpointCount == 0 || job.checkpointCount == 1)
                    && job.hasResult == (job.checkpointCount == 1));
    // The timestamps stay as the text received; they are tested for form and not converted.
    requireContract(isTimestampForm(job.createdAt));
    requireContract(isTimestampForm(job.updatedAt));
    return job;
}

DossierExportJobList DossierExportJobList::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object, { "contract_version", "items" });
    DossierExportJobList list { strict::requireString(object, "contract_version"),
                                requireRecords<DossierExportJobStatus>(object, "items", maximumItems) };
    // The list and its jobs each carry a contract version. This tests the one of the list; those
    // of the jobs were tested as they were read.
    requireContract(list.contractVersion == currentContractVersion);
    return list;
}

// The ratio is recomputed and must match exactly, in basis points rounded down. With 2 located of
// 3, 20000 / 3 gives 6666, so a stated 6667 is refused. At least one must be located, so a ratio
// of 0 cannot pass. The test that total is at least 1 stands earlier in the same condition and
// prevents a division by zero.
DossierExportSummaryCoverage DossierExportSummaryCoverage::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object, { "total", "located", "ratio_basis_points" });
    DossierExportSummaryCoverage coverage { strict::requireWholeNumber(object, "total"),
                                            strict::requireWholeNumber(object, "located"),
                                            strict::requireWholeNumber(object, "ratio_basis_points") };
    // The bounds come first, so the product stays small.
    requireContract(coverage.total >= 1 && coverage.total <= maximumCoverageTotal && coverage.located >= 1
                    && coverage.located <= coverage.total
                    && coverage.ratioBasisPoints == coverage.located * 10000 / coverage.total);
    return coverage;
}

DossierExportManifestItem DossierExportManifestItem::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object,
                                    { "output_kind", "logical_filename", "template_id", "template_version",
                                      "template_sha256", "generator_version", "source_locator_ids",
                                      "summary_coverage", "review_status", "signature_status", "content",
                                      "content_sha256", "content_characters", "content_bytes" });
    DossierExportManifestItem item {
        requireWire<DossierExportTemplate>(object, "output_kind"),
        strict::requireString(object, "logical_filename"),
        strict::requireString(object, "template_id"),
        strict::requireString(object, "template_version"),
        strict::requireString(object, "template_sha256"),
        strict::requireString(object, "generator_version"),
        strict::requireStringArray(object, "source_locator_ids"),
        DossierExportSummaryCoverage::fromJSON(strict::requireObjectMember(object, "summary_coverage")),
        requireWire<DossierReviewStatus>(object, "review_status"),
        requireWire<DossierSignatureStatus>(object, "signature_status"),
        strict::requireString(object, "content"),
        strict::requireString(object, "content_sha256"),
        strict::requireWholeNumber(object, "content_characters"),
        strict::requireWholeNumber(object, "content_bytes"),
    };
    // The names must be those of the item's own kind: a timeline item has to carry
    // base.dossier.timeline as its template id. The varnel:: prefix is needed because the record
    // has members with the same names, which would hide the free functions.
    requireContract(item.logicalFilename == varnel::logicalFilename(item.outputKind));
    requireContract(item.templateID == varnel::templateID(item.outputKind));
    requireContract(item.templateVersion == varnel::templateVersion(item.outputKind));
    requireContract(StrictDossier::isDigest(item.templateSHA256));
    requireContract(StrictDossier::isText(item.generatorVersion, 64));
    // Emptiness is tested separately because hasUniqueIdentifiers accepts an empty list. The size
    // test comes before it, so the set it builds holds at most 10000 keys.
    requireContract(!item.sourceLocatorIDs.empty() && item.sourceLocatorIDs.size() <= maximumManifestLocators
                    && hasUniqueIdentifiers(item.sourceLocatorIDs));
    requireContract(!item.content.empty() && hasAtMostCharacters(item.content, maximumContentCharacters));
    // JSON can carry a NUL as an escape and std::string would keep it, so it has to be refused
    // explicitly.
    requireContract(item.content.find('\0') == std::string::npos);
    requireContract(StrictDossier::isDigest(item.contentSHA256));
    // These counts are the server's own figures. The manifest adds them up later, so their bounds
    // must hold before an item is returned.
    requireContract(item.contentCharacters >= 1
                    && item.contentCharacters <= static_cast<std::int64_t>(maximumContentCharacters)
                    && item.contentBytes >= 1 && item.contentBytes <= maximumContentBytes);
    return item;
}

DossierExportManifest DossierExportManifest::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object,
                                    { "contract_version", "generator_version", "edition", "case_id",
                                      "case_version", "scope_binding_sha256", "review_status", "signature_status",
                                      "items", "total_characters", "total_bytes", "manifest_sha256" });
    // The items are fully decoded during this initialisation, so a bad item throws before the
    // manifest's own rules below are reached.
    DossierExportManifest manifest {
        strict::requireString(object, "contract_version"),
        strict::requireString(object, "generator_version"),
        strict::requireString(object, "edition"),
        strict::requireString(object, "case_id"),
        strict::requireWholeNumber(object, "case_version"),
        strict::requireString(object, "scope_binding_sha256"),
        requireWire<DossierReviewStatus>(object, "review_status"),
        requireWire<DossierSignatureStatus>(object, "signature_status"),
        requireRecords<DossierExportManifestItem>(object, "items", allDossierExportTemplates.size()),
        strict::requireWholeNumber(object, "total_characters"),
        strict::requireWholeNumber(object, "total_bytes"),
        strict::requireString(object, "manifest_sha256"),
    };
    requireContract(manifest.contractVersion == currentContractVersion);
    requireContract(manifest.edition == "base");
    requireContract(StrictDossier::isText(manifest.generatorVersion, 64));
    requireContract(StrictDossier::isIdentifier(manifest.caseID));
    requireContract(manifest.caseVersion >= 1);
    requireContract(StrictDossier::isDigest(manifest.scopeBindingSHA256));
    // The read above allows at most six items. This also refuses fewer, repeated or reordered
    // ones, so each position holds the template of the same position in allDossierExportTemplates.
    requireContract(std::equal(manifest.items.begin(), manifest.items.end(), allDossierExportTemplates.begin(),
                               allDossierExportTemplates.end(),
                               [](const DossierExportManifestItem &item, DossierExportTemplate expected) {
                                   return item.outputKind == expected;
                               }));
    // Each item is already bounded, so six of them cannot overflow.
    std::int64_t characters = 0;
    std::int64_t bytes = 0;
    for (const auto &item : manifest.items) {
        characters += item.contentCharacters;
        bytes += item.contentBytes;
    }
    // The stated total must equal the sum exactly: items of 100, 200, 300, 400, 500 and 600
    // characters need a total_characters of 2100.
    requireContract(characters == manifest.totalCharacters);
    requireContract(manifest.totalBytes >= 1 && manifest.totalBytes <= maximumTotalBytes
                    && bytes == manifest.totalBytes);
    requireContract(manifest.totalCharacters >= 1 && manifest.totalCharacters <= maximumTotalCharacters);
    requireContract(StrictDossier::isDigest(manifest.manifestSHA256));
    return manifest;
}

DossierExportJobResult DossierExportJobResult::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object,
                                    { "contract_version", "job_id", "status", "version", "review_status",
                                      "signature_status", "manifest" });
    // The manifest is read as part of this initialisation, so its failure comes ahead of a wrong
    // contract version or job id in the result itself.
    DossierExportJobResult result {
        strict::requireString(object, "contract_version"),
        strict::requireString(object, "job_id"),
        requireWire<DossierJobState>(object, "status"),
        strict::requireWholeNumber(object, "version"),
        requireWire<DossierReviewStatus>(object, "review_status"),
        requireWire<DossierSignatureStatus>(object, "signature_status"),
        DossierExportManifest::fromJSON(strict::requireObjectMember(object, "manifest")),
    };
    requireContract(result.contractVersion == currentContractVersion);
    requireContract(StrictDossier::isIdentifier(result.jobID));
    requireContract(result.version >= 1 && result.version <= maximumJobVersion);
    // Only these three states may come with a manifest. An answer in another state fails even if
    // its manifest is valid.
    requireContract(result.status == DossierJobState::awaitingHumanReview || result.status == DossierJobState::running
                    || result.status == DossierJobState::completed);
    return result;
}

} // namespace varnel
