/*
 * Writes the request bodies and decodes the answers of the step-up for evidence text, and tests
 * the one-time code. A preflight may be answered by an envelope holding a challenge; the challenge
 * goes back with a code, and the answer to that is a grant. Both decoders check the exact keys
 * first, then read by type, then apply the value rules. The statement body is also written here
 * but takes no part in that exchange.
 */
#include "Dossier/DossierEvidenceText.h"

#include "Dossier/DossierRules.h"
#include "Dossier/StrictDossier.h"
#include "Transport/UnicodeText.h"

#include <algorithm>

namespace varnel {

using namespace dossier;

namespace {

constexpr std::int64_t maximumGrantSeconds = 300;

// Applies to the challenge and to the grant, with both ends included: 1 and 300 pass, 0 and 301
// fail.
bool isLifetime(std::int64_t seconds)
{
    return seconds >= 1 && seconds <= maximumGrantSeconds;
}

} // namespace

nlohmann::ordered_json DossierEvidenceTextAccessPreflightRequest::toJSON() const
{
    nlohmann::ordered_json body;
    // Representation and purpose are fixed here; the caller chooses only the source version and
    // the page.
    body["representation"] = toWire(DossierEvidenceTextRepresentation::sourcePage);
    body["purpose"] = toWire(DossierEvidenceTextPurpose::caseReview);
    body["source_version"] = sourceVersion;
    body["page_number"] = pageNumber;
    return body;
}

DossierEvidenceTextStepUpEnvelope DossierEvidenceTextStepUpEnvelope::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object, { "detail" });
    const nlohmann::json &detail = strict::requireObjectMember(object, "detail");
    StrictDossier::requireExactKeys(detail, { "code", "message", "challenge", "auth_method", "expires_in",
                                              "evidence_id", "representation", "purpose" });
    // Aggregate initialisation goes by position, so this order must follow the declaration of
    // Detail. Swapping two of the strings would still compile.
    DossierEvidenceTextStepUpEnvelope envelope { {
        strict::requireString(detail, "code"),
        strict::requireString(detail, "message"),
        strict::requireString(detail, "challenge"),
        strict::requireString(detail, "auth_method"),
        strict::requireWholeNumber(detail, "expires_in"),
        strict::requireString(detail, "evidence_id"),
        requireWire<DossierEvidenceTextRepresentation>(detail, "representation"),
        requireWire<DossierEvidenceTextPurpose>(detail, "purpose"),
    } };
    const Detail &read = envelope.detail;
    requireContract(read.code == stepUpCode);
    requireContract(StrictDossier::isText(read.message, 500));
    requireContract(StrictDossier::isOpaque(read.challenge));
    // Another method fails the contract here instead of reaching the caller.
    requireContract(read.authMethod == "totp");
    requireContract(isLifetime(read.expiresIn));
    requireContract(StrictDossier::isIdentifier(read.evidenceID));
    return envelope;
}

nlohmann::ordered_json DossierEvidenceTextStepUpRequest::toJSON() const
{
    nlohmann::ordered_json body;
    body["challenge"] = challenge;
    body["code"] = code;
    return body;
}

DossierEvidenceTextStepUpGrant DossierEvidenceTextStepUpGrant::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object, { "step_up_grant", "expires_in" });
    DossierEvidenceTextStepUpGrant grant { strict::requireString(object, "step_up_grant"),
                                           strict::requireWholeNumber(object, "expires_in") };
    requireContract(StrictDossier::isOpaque(grant.stepUpGrant));
    requireContract(isLifetime(grant.expiresIn));
    return grant;
}

nlohmann::ordered_json DossierStatementBundleCommand::toJSON() const
{
    nlohmann::ordered_json body;
    body["expected_case_version"] = expectedCaseVersion;
    // Set to an array before the loop, so an empty list of drafts is sent as [] and not left as
    // null.
    body["drafts"] = nlohmann::ordered_json::array();
    for (const DossierStatementDraft &draft : drafts)
        body["drafts"].push_back(draft.toJSON());
    return body;
}

bool isDossierOneTimeCode(std::string_view code)
{
    // Counts grapheme clusters, not bytes: six full-width digits take 18 bytes in UTF-8 but are
    // six characters.
    const auto characters = unicode::graphemeClusters(code);
    return characters.size() == 6
        && std::all_of(characters.begin(), characters.end(), [](const std::u32string &character) {
               // A digit with a combining mark is one cluster of two scalars and is refused. The
               // size test comes first, which also makes front() valid.
               return character.size() == 1 && unicode::isNumeric(character.front());
           });
}

} // namespace varnel
