/*
 * Decodes the clearance records for document and evidence text, and the controlled source page
 * itself, refusing records whose fields contradict each other. Both preflights fill their common
 * policy part through readPolicy and share the checks for policy and findings, then add their own
 * rules on release version, resource and status. A decoded preflight is consistent but not
 * necessarily a permission: a document preflight that was not approved still decodes, and isUsable
 * gives the verdict. The expiry is checked for its form and not compared with a clock here, so
 * callers can hold a preflight that has run out.
 */
#include "Dossier/DossierPreflights.h"

#include "Dossier/DossierRules.h"
#include "Dossier/StrictDossier.h"
#include "Transport/UnicodeText.h"

#include <algorithm>

namespace varnel {

using namespace dossier;

namespace {

constexpr std::string_view globalPolicyScope = "global";
// The one exception status accepted at decoding, and the one that makes an unapproved document
// preflight usable.
constexpr std::string_view approvedException = "approved";
constexpr std::int64_t maximumFindings = 256;
constexpr std::size_t maximumFindingTypes = 64;
// The largest signed 32-bit value, itself allowed, although the field is held in 64 bits.
constexpr std::int64_t maximumSourceVersion = 2147483647;
constexpr std::int64_t maximumPageNumber = 1000000;
// Limits the whole content, watermark included, in Unicode scalars rather than bytes.
constexpr std::size_t maximumContentScalars = 2'010'000;

// The values are matched to the members by position, so this order must follow the declaration of
// DossierPreflightPolicy. Most of them are strings, and two swapped lines would compile and
// quietly exchange their values.
DossierPreflightPolicy readPolicy(const nlohmann::json &object)
{
    return DossierPreflightPolicy {
        strict::requireString(object, "clearance_id"),
        requireWire<DossierEvidenceTextAccessStatus>(object, "status"),
        strict::requireString(object, "policy_version"),
        strict::requireString(object, "policy_release_id"),
        strict::requireString(object, "policy_release_version"),
        strict::requireString(object, "policy_scope"),
        strict::requireString(object, "policy_sha256"),
        strict::requireString(object, "expires_at"),
    };
}

// Each preflight keeps its own rule for the release version.
bool hasPolicyForm(const DossierPreflightPolicy &preflight)
{
    // Only the global policy scope is accepted, so a preflight issued under another scope fails to
    // decode.
    return StrictDossier::isIdentifier(preflight.clearanceID) && StrictDossier::isText(preflight.policyVersion, 128)
        && StrictDossier::isIdentifier(preflight.policyReleaseID) && preflight.policyScope == globalPolicyScope
        && StrictDossier::isDigest(preflight.policySHA256) && isTimestampForm(preflight.expiresAt);
}

// A template because each preflight type declares the findings members itself, outside the common
// policy part. Count and types are bounded separately and not compared, so five findings of a
// single type pass. The lower bound of zero also matters to the status rules, which rely on the
// count not being negative.
template <typename Preflight>
bool hasFindingsForm(const Preflight &preflight)
{
    const auto &types = preflight.findingTypes;
    return preflight.findingCount >= 0 && preflight.findingCount <= maximumFindings
        && types.size() <= maximumFindingTypes
        && std::all_of(types.begin(), types.end(),
                       [](const std::string &type) { return StrictDossier::isText(type, 128); })
        && StrictDossier::isDigest(preflight.scanSHA256);
}

} // namespace

DossierDocumentRepresentationPreflight DossierDocumentRepresentationPreflight::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object,
                                    { "clearance_id", "status", "policy_version", "policy_release_id",
                                      "policy_release_version", "policy_scope", "policy_sha256", "expires_at",
                                      "document_snapshot_sha256", "export_format", "representation",
                                      "recipient_user_id", "resource_selector", "finding_count", "finding_types",
                                      "scan_sha256", "exception_status" });
    // Filled by position, with the policy part first; a new member needs its line at the same
    // place as in the declaration. The braces evaluate from left to right, so the first bad field
    // in this order is the one that fails.
    const DossierDocumentRepresentationPreflight preflight {
        readPolicy(object),
        strict::requireString(object, "document_snapshot_sha256"),
        requireWire<DossierDocumentRepresentation>(object, "export_format"),
        requireWire<DossierDocumentRepresentation>(object, "representation"),
        strict::requireString(object, "recipient_user_id"),
        strict::requireString(object, "resource_selector"),
        strict::requireWholeNumber(object, "finding_count"),
        strict::requireStringArray(object, "finding_types"),
        strict::requireString(object, "scan_sha256"),
        strict::optionalString(object, "exception_status"),
    };
    requireContract(hasPolicyForm(preflight));
    // Only a length here, unlike the evidence preflight's text rule.
    requireContract(hasCharactersBetween(preflight.policyReleaseVersion, 3, 80));
    requireContract(StrictDossier::isDigest(preflight.documentSnapshotSHA256));
    // The record names its representation twice, and the two must agree, so that later code can go
    // by either.
    requireContract(preflight.exportFormat == preflight.representation);
    requireContract(StrictDossier::isIdentifier(preflight.recipientUserID));
    requireContract(StrictDossier::isText(preflight.resourceSelector, 320));
    requireContract(hasFindingsForm(preflight));
    // Approved means no findings and no exception. Otherwise there must be at least one finding,
    // and an exception, if present, must read "approved": two findings without an exception decode
    // but are not usable, two with an approved exception are, and any other exception text is
    // refused.
    if (preflight.status == DossierEvidenceTextAccessStatus::approved)
        requireContract(!preflight.exceptionStatus && preflight.findingCount == 0);
    else
        requireContract(preflight.findingCount >= 1
                        && (!preflight.exceptionStatus || *preflight.exceptionStatus == approvedException));
    return preflight;
}

bool DossierDocumentRepresentationPreflight::isUsable() const
{
    if (status == DossierEvidenceTextAccessStatus::approved)
        return true;
    // An empty optional compares unequal to the text, so a missing exception gives false without a
    // separate test.
    return exceptionStatus == approvedException;
}

DossierEvidenceTextAccessSelection DossierEvidenceTextAccessSelection::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object, { "source_version", "page_number" });
    const DossierEvidenceTextAccessSelection selection { strict::requireWholeNumber(object, "source_version"),
                                                         strict::requireWholeNumber(object, "page_number") };
    // Both ranges include their ends: page 1000000 passes, page 0 and page 1000001 fail.
    requireContract(selection.sourceVersion >= 1 && selection.sourceVersion <= maximumSourceVersion
                    && selection.pageNumber >= 1 && selection.pageNumber <= maximumPageNumber);
    return selection;
}

DossierEvidenceTextAccessPreflight DossierEvidenceTextAccessPreflight::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object,
                                    { "clearance_id", "status", "policy_version", "policy_release_id",
                                      "policy_release_version", "policy_scope", "policy_sha256", "expires_at",
                                      "evidence_id", "representation", "purpose", "selection",
                                      "text_snapshot_sha256", "finding_count", "finding_types", "scan_sha256" });
    // The nested selection is decoded while the record is being filled, so a bad selection fails
    // before the policy checks below are reached.
    const DossierEvidenceTextAccessPreflight preflight {
        readPolicy(object),
        strict::requireString(object, "evidence_id"),
        requireWire<DossierEvidenceTextRepresentation>(object, "representation"),
        requireWire<DossierEvidenceTextPurpose>(object, "purpose"),
        DossierEvidenceTextAccessSelection::fromJSON(strict::requireObjectMember(object, "selection")),
        strict::requireString(object, "text_snapshot_sha256"),
        strict::requireWholeNumber(object, "finding_count"),
        strict::requireStringArray(object, "finding_types"),
        strict::requireString(object, "scan_sha256"),
    };
    requireContract(hasPolicyForm(preflight));
    // The text rule is given only the upper limit, so the length test adds the minimum: a version
    // of two characters fails even where its text is acceptable.
    requireContract(StrictDossier::isText(preflight.policyReleaseVersion, 80)
                    && hasCharactersBetween(preflight.policyReleaseVersion, 3, 80));
    requireContract(StrictDossier::isIdentifier(preflight.evidenceID));
    requireContract(StrictDossier::isDigest(preflight.textSnapshotSHA256));
    requireContract(hasFindingsForm(preflight));
    // Compares two truths, so both must hold or neither: approved with 0 findings and unapproved
    // with 3 pass, approved with 3 and unapproved with 0 fail. There is no exception status in
    // this record, so the status alone carries the decision.
    requireContract((preflight.status == DossierEvidenceTextAccessStatus::approved) == (preflight.findingCount == 0));
    return preflight;
}

// Checks the page's form and its inner consistency. The digests are tested for form only and not
// recomputed from the content, and the clearance identifier is not compared with a preflight here.
DossierEvidenceControlledSourcePage DossierEvidenceControlledSourcePage::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object,
                                    { "evidence_id", "representation", "purpose", "clearance_id", "watermark",
                                      "content", "content_start", "content_end", "content_sha256",
                                      "watermarked_content_sha256", "source_version", "extraction_snapshot_id",
                                      "page_number", "pagination_kind" });
    const DossierEvidenceControlledSourcePage page {
        strict::requireString(object, "evidence_id"),
        requireWire<DossierEvidenceTextRepresentation>(object, "representation"),
        requireWire<DossierEvidenceTextPurpose>(object, "purpose"),
        strict::requireString(object, "clearance_id"),
        strict::requireString(object, "watermark"),
        strict::requireString(object, "content"),
        strict::requireWholeNumber(object, "content_start"),
        strict::requireWholeNumber(object, "content_end"),
        strict::requireString(object, "content_sha256"),
        strict::requireString(object, "watermarked_content_sha256"),
        strict::requireWholeNumber(object, "source_version"),
        strict::requireString(object, "extraction_snapshot_id"),
        strict::requireWholeNumber(object, "page_number"),
        requireWire<DossierPaginationKind>(object, "pagination_kind"),
    };
    requireContract(StrictDossier::isIdentifier(page.evidenceID));
    requireContract(StrictDossier::isIdentifier(page.clearanceID));
    // The watermark must be a single line; a line feed in it is refused even where the text rule
    // would let it through.
    requireContract(StrictDossier::isText(page.watermark, 1000)
                    && page.watermark.find('\n') == std::string::npos);
    // Offsets count scalars, not characters.
    const std::size_t scalars = unicode::scalarCount(page.content);
    requireContract(scalars <= maximumContentScalars);
    // The content has to open and close with the watermark, so the text proper lies between the
    // two and is found through the offsets checked next.
    requireContract(unicode::hasCharacterPrefix(page.content, page.watermark)
                    && unicode::hasCharacterSuffix(page.content, page.watermark));
    // The start is at least 1 because the watermark comes first, and the end may equal the scalar
    // count but not pass it. With 100 scalars, 10 to 90 passes, while 0 to 90, 90 to 90 and 10 to
    // 101 fail. The earlier comparisons prove the end positive before it is cast to unsigned.
    requireContract(page.contentStart >= 1 && page.contentStart < page.contentEnd
                    && static_cast<std::uint64_t>(page.contentEnd) <= scalars);
    requireContract(StrictDossier::isDigest(page.contentSHA256));
    requireContract(StrictDossier::isDigest(page.watermarkedContentSHA256));
    requireContract(page.sourceVersion >= 1 && page.sourceVersion <= maximumSourceVersion);
    requireContract(StrictDossier::isIdentifier(page.extractionSnapshotID));
    // Page numbers are accepted only for physical pages; a page with another pagination kind is
    // refused even when its number is in range.
    requireContract(page.pageNumber >= 1 && page.pageNumber <= maximumPageNumber
                    && page.paginationKind == DossierPaginationKind::physicalPages);
    return page;
}

} // namespace varnel
