/*
 * Turns the service's JSON for assignments, entries and opinions into checked records, and an
 * opinion draft with its identifiers into a request body and paths. The three fromJSON functions
 * share one order: exact key set, typed reads, then value rules, so a record is returned only once
 * it has passed everything. Enumeration spellings are held in the toWire switches, and the reverse
 * lookups search through them, so the two directions cannot disagree. The draft's constructor uses
 * the same digest rule as the decoders but reports its failure as invalidDraft.
 */
#include "PrivilegeCustody/PrivilegeCustodyRecords.h"

#include "Transport/StrictJSON.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

#include <algorithm>
#include <set>

namespace varnel {

namespace {

using json = nlohmann::json;
using Kind = PrivilegeCustodyProfessionalError::Kind;

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a Kind added without a message. The empty return covers a value outside the enumeration.
std::string messageFor(Kind kind)
{
    switch (kind) {
    case Kind::invalidDraft: return "意见元数据无效，已失败关闭。";
    case Kind::invalidServerResponse: return "特权候选响应不满足严格合同。";
    case Kind::assignmentUnavailable: return "分派未激活或冲突未由管理员清除。";
    case Kind::stateDrift: return "分派状态已变化，请刷新后重试。";
    case Kind::missingStepUpChallenge: return "服务端未返回资源绑定的 step-up challenge。";
    case Kind::invalidTOTP: return "动态验证码格式无效。";
    case Kind::secondStepUpRejected: return "一次验证后仍要求 step-up，客户端已停止重试。";
    }
    return {};
}

// Receives a condition that is already evaluated, so the error tells that some rule failed but not
// which one.
void require(bool rule)
{
    if (!rule)
        throw PrivilegeCustodyProfessionalError(Kind::invalidServerResponse);
}

// Enum is deduced from the lookup function passed in, so the caller names no type. Unknown text
// ends in DecodingError, not the feature's own error as with require, so whoever calls a fromJSON
// has to expect both types.
template <typename Enum>
Enum requireEnum(const json &object, std::string_view key, std::optional<Enum> (*fromWire)(std::string_view))
{
    const auto value = fromWire(strict::requireString(object, key));
    if (!value)
        throw DecodingError("未知的枚举值");
    return *value;
}

// Compares exact text: "Other" does not match "other".
bool isOneOf(std::string_view text, std::initializer_list<std::string_view> allowed)
{
    return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
}

} // namespace

// The base class is initialised before m_kind, so the message has to be built from the parameter
// and not from the member.
PrivilegeCustodyProfessionalError::PrivilegeCustodyProfessionalError(Kind kind)
    : VarnelError(messageFor(kind)), m_kind(kind)
{
}

// The view points at a string literal and stays valid after the call, as it does for the two
// overloads below. A value outside the enumeration gives an empty view.
std::string_view toWire(PrivilegeCustodyConflictStatus status)
{
    switch (status) {
    case PrivilegeCustodyConflictStatus::pending: return "pending";
    case PrivilegeCustodyConflictStatus::cleared: return "cleared";
    case PrivilegeCustodyConflictStatus::blocked: return "blocked";
    }
    return {};
}

std::string_view toWire(PrivilegeCustodyProfessionalOutcome outcome)
{
    switch (outcome) {
    case PrivilegeCustodyProfessionalOutcome::claimSupported: return "claim_supported";
    case PrivilegeCustodyProfessionalOutcome::claimNotSupported: return "claim_not_supported";
    case PrivilegeCustodyProfessionalOutcome::needsInformation: return "needs_information";
    }
    return {};
}

std::string_view toWire(PrivilegeCustodyProfessionalTreatment treatment)
{
    switch (treatment) {
    case PrivilegeCustodyProfessionalTreatment::withholdRecommended: return "withhold_recommended";
    case PrivilegeCustodyProfessionalTreatment::redactRecommended: return "redact_recommended";
    case PrivilegeCustodyProfessionalTreatment::produceRecommended: return "produce_recommended";
    case PrivilegeCustodyProfessionalTreatment::undetermined: return "undetermined";
    }
    return {};
}

// Has its own list of statuses, unlike the next two lookups, which use the arrays in the header. A
// new status must be added both here and in toWire, or its text is never recognised.
std::optional<PrivilegeCustodyConflictStatus> privilegeCustodyConflictStatusFromWire(std::string_view text)
{
    for (const auto status : { PrivilegeCustodyConflictStatus::pending, PrivilegeCustodyConflictStatus::cleared,
                               PrivilegeCustodyConflictStatus::blocked }) {
        if (toWire(status) == text)
            return status;
    }
    return std::nullopt;
}

// An outcome left out of allPrivilegeCustodyOutcomes could still be written by toWire but would
// not be read back.
std::optional<PrivilegeCustodyProfessionalOutcome> privilegeCustodyOutcomeFromWire(std::string_view text)
{
    for (const auto outcome : allPrivilegeCustodyOutcomes) {
        if (toWire(outcome) == text)
            return outcome;
    }
    return std::nullopt;
}

// Serves two purposes: decoding an opinion's recommendation, and testing whether an entry's
// requested treatment is a known spelling.
std::optional<PrivilegeCustodyProfessionalTreatment> privilegeCustodyTreatmentFromWire(std::string_view text)
{
    for (const auto treatment : allPrivilegeCustodyTreatments) {
        if (toWire(treatment) == text)
            return treatment;
    }
    return std::nullopt;
}

PrivilegeCustodyProfessionalAssignment PrivilegeCustodyProfessionalAssignment::fromJSON(const json &object)
{
    using namespace PrivilegeCustodyStrict;
    // Done before any field is read, so a surplus field refuses the record even when all the
    // expected ones are good.
    requireExactKeys(object, { "id", "matter_id", "reviewer_id", "status", "conflict_status", "assigned_at" });
    PrivilegeCustodyProfessionalAssignment a;
    a.id = strict::requireString(object, "id");
    a.matterID = strict::requireString(object, "matter_id");
    a.reviewerID = strict::requireString(object, "reviewer_id");
    a.status = strict::requireString(object, "status");
    // "blocked" is a known spelling and passes here; the pair rule below is what refuses it.
    a.conflictStatus = requireEnum(object, "conflict_status", privilegeCustodyConflictStatusFromWire);
    a.assignedAt = strict::requireString(object, "assigned_at");

    // Just two pairs pass: active with cleared, and pending_conflict with pending. An active
    // assignment whose conflict is still pending is refused, and so is a blocked one whatever its
    // status.
    require((a.status == "active" && a.conflictStatus == PrivilegeCustodyConflictStatus::cleared)
            || (a.status == "pending_conflict" && a.conflictStatus == PrivilegeCustodyConflictStatus::pending));
    // Only the form is tested and the text is kept as received, letter case included, because
    // identifiers are later compared as exact text.
    require(isUUID(a.id) && isUUID(a.matterID) && isUUID(a.reviewerID));
    require(isTimestamp(a.assignedAt));
    return a;
}

PrivilegeCustodyProfessionalEntry PrivilegeCustodyProfessionalEntry::fromJSON(const json &object)
{
    using namespace PrivilegeCustodyStrict;
    requireExactKeys(object, { "id", "matter_id", "evidence_id", "source_version_id", "document_sha256",
                               "communication_date", "author_labels", "recipient_labels", "subject_summary",
                               "privilege_basis", "requested_treatment", "review_status",
                               "legal_privilege_established", "external_production_completed", "created_at" });
    PrivilegeCustodyProfessionalEntry e;
    e.id = strict::requireString(object, "id");
    e.matterID = strict::requireString(object, "matter_id");
    e.evidenceID = strict::requireString(object, "evidence_id");
    e.sourceVersionID = strict::requireString(object, "source_version_id");
    e.documentSHA256 = strict::requireString(object, "document_sha256");
    e.communicationDate = strict::requireString(object, "communication_date");
    e.authorLabels = strict::requireStringArray(object, "author_labels");
    e.recipientLabels = strict::requireStringArray(object, "recipient_labels");
    e.subjectSummary = strict::requireString(object, "subject_summary");
    e.privilegeBasis = strict::requireString(object, "privilege_basis");
    e.requestedTreatment = strict::requireString(object, "requested_treatment");
    e.reviewStatus = strict::requireString(object, "review_status");
    e.legalPrivilegeEstablished = strict::requireBool(object, "legal_privilege_established");
    e.externalProductionCompleted = strict::requireBool(object, "external_production_completed");
    e.createdAt = strict::requireString(object, "created_at");

    require(isUUID(e.id) && isUUID(e.matterID) && isUUID(e.evidenceID) && isUUID(e.sourceVersionID));
    require(isDigest(e.documentSHA256));
    // validLabels refuses an empty list, so an entry needs at least one author and one recipient,
    // with at most 20 and 50 of them.
    require(validLabels(e.authorLabels, 20) && validLabels(e.recipientLabels, 50));
    // The length is measured on the trimmed text while the field keeps the untrimmed one: four
    // letters with spaces around them still count as 4 and are refused.
    require(isSafeText(e.subjectSummary, 5, 500));
    require(isOneOf(e.privilegeBasis, { "attorney_client", "work_product", "common_interest", "other" }));
    // The field stays a string; the lookup is only a membership test. An unknown treatment here
    // therefore gives invalidServerResponse, whereas in an opinion it gives DecodingError.
    require(privilegeCustodyTreatmentFromWire(e.requestedTreatment).has_value());
    require(isOneOf(e.reviewStatus, { "candidate_pending", "professionally_reviewed" }));
    // Both flags must be present and false, so a decoded entry never carries true in either of
    // them.
    require(!e.legalPrivilegeEstablished && !e.externalProductionCompleted);
    // Each time is checked alone; no order between communication and creation is demanded.
    require(isTimestamp(e.communicationDate) && isTimestamp(e.createdAt));
    return e;
}

// Checks the opinion by itself. Whether its matter, entry, assignment and reviewer are the ones
// asked about cannot be seen from the JSON, so that comparison belongs to the caller.
PrivilegeCustodyProfessionalOpinion PrivilegeCustodyProfessionalOpinion::fromJSON(const json &object)
{
    using namespace PrivilegeCustodyStrict;
    requireExactKeys(object, { "id", "matter_id", "entry_id", "assignment_id", "reviewer_id", "outcome",
                               "treatment_recommendation", "reasoning_sha256", "evidence_sha256",
                               "legal_privilege_established", "external_production_completed", "created_at" });
    PrivilegeCustodyProfessionalOpinion o;
    o.id = strict::requireString(object, "id");
    o.matterID = strict::requireString(object, "matter_id");
    o.entryID = strict::requireString(object, "entry_id");
    o.assignmentID = strict::requireString(object, "assignment_id");
    o.reviewerID = strict::requireString(object, "reviewer_id");
    o.outcome = requireEnum(object, "outcome", privilegeCustodyOutcomeFromWire);
    o.treatmentRecommendation = requireEnum(object, "treatment_recommendation", privilegeCustodyTreatmentFromWire);
    o.reasoningSHA256 = strict::requireString(object, "reasoning_sha256");
    o.evidenceSHA256 = strict::requireString(object, "evidence_sha256");
    o.legalPrivilegeEstablished = strict::requireBool(object, "legal_privilege_established");
    o.externalProductionCompleted = strict::requireBool(object, "external_production_completed");
    o.createdAt = strict::requireString(object, "created_at");

    require(isUUID(o.id) && isUUID(o.matterID) && isUUID(o.entryID) && isUUID(o.assignmentID)
            && isUUID(o.reviewerID));
    require(isDigest(o.reasoningSHA256) && isDigest(o.evidenceSHA256));
    require(!o.legalPrivilegeEstablished && !o.externalProductionCompleted);
    require(isTimestamp(o.createdAt));
    return o;
}

PrivilegeCustodyProfessionalOpinionDraft::PrivilegeCustodyProfessionalOpinionDraft(
    PrivilegeCustodyProfessionalOutcome outcome, PrivilegeCustodyProfessionalTreatment treatmentRecommendation,
    std::string reasoningSHA256, std::string evidenceSHA256)
    : m_outcome(outcome), m_treatment(treatmentRecommendation), m_reasoningSHA256(std::move(reasoningSHA256)),
      m_evidenceSHA256(std::move(evidenceSHA256))
{
    // The initialiser list has already moved the arguments away, so the check must read the
    // members; the parameters no longer hold the digests.
    if (!PrivilegeCustodyStrict::isDigest(m_reasoningSHA256) || !PrivilegeCustodyStrict::isDigest(m_evidenceSHA256))
        throw PrivilegeCustodyProfessionalError(Kind::invalidDraft);
}

std::string PrivilegeCustodyProfessionalOpinionDraft::encoded() const
{
    // ordered_json keeps insertion order. Plain json would sort the keys and put evidence_sha256
    // first, so the order of the assignments below is the order of the body.
    nlohmann::ordered_json body;
    body["outcome"] = toWire(m_outcome);
    body["treatment_recommendation"] = toWire(m_treatment);
    body["reasoning_sha256"] = m_reasoningSHA256;
    body["evidence_sha256"] = m_evidenceSHA256;
    return body.dump();
}

namespace PrivilegeCustodyProfessionalContract {

namespace {

// Ends with a slash so that an encoded identifier can be appended directly.
constexpr std::string_view assignmentsPrefix = "/company/global-legal/privilege-custody/professional/assignments/";

// Escaping the separators keeps an identifier within one path segment: "a/b" becomes "a%2Fb" and
// cannot add a level to the path. Escaping "%" keeps an identifier that already contains "%2F"
// distinct from one with a real slash.
std::string encoded(std::string_view identifier)
{
    return percentEncodePath(identifier, "/?#%");
}

} // namespace

std::string entryPath(std::string_view assignmentID)
{
    return std::string(assignmentsPrefix) + encoded(assignmentID) + "/entries";
}

// Both identifiers are encoded separately, and the slashes between them are added afterwards. For
// "a" and "b" the path ends in "assignments/a/entries/b/opinions".
std::string opinionPath(std::string_view assignmentID, std::string_view entryID)
{
    return std::string(assignmentsPrefix) + encoded(assignmentID) + "/entries/" + encoded(entryID) + "/opinions";
}

} // namespace PrivilegeCustodyProfessionalContract

namespace PrivilegeCustodyStrict {

// Uses the strict helper that returns a bool, so that a wrong key set is reported with this
// feature's own error.
void requireExactKeys(const json &object, std::initializer_list<std::string_view> expected)
{
    if (!strict::hasExactKeys(object, expected))
        throw PrivilegeCustodyProfessionalError(Kind::invalidServerResponse);
}

// Both bounds are inclusive. The control check runs on the trimmed text, so a tab at either end is
// forgiven but one inside is not: with a minimum of 5, a tab followed by "abcde" passes with
// length 5, while "ab", a tab and "cde" fails.
bool isSafeText(std::string_view text, std::size_t minimum, std::size_t maximum)
{
    const std::string trimmed = unicode::trimmed(text);
    const std::size_t length = unicode::graphemeCount(trimmed);
    return length >= minimum && length <= maximum && !unicode::containsControlOrFormat(trimmed);
}

bool validLabels(const std::vector<std::string> &labels, std::size_t maximum)
{
    if (labels.empty() || labels.size() > maximum)
        return false;
    // Holds the trimmed, NFC-normalised form for comparison only; the labels themselves are not
    // changed. "é" as one code point and as "e" plus a combining accent give the same key, so the
    // second is refused. Letter case is not folded, so "Anna" and "anna" may stand together.
    std::set<std::string> seen;
    for (const std::string &label : labels) {
        // Canonically equivalent labels are the same label, whatever their bytes.
        if (!isSafeText(label, 1, 100) || !seen.insert(unicode::nfc(unicode::trimmed(label))).second)
            return false;
    }
    return true;
}

// Only the success of the parse matters here; the records keep the original text, with its zone
// and fraction.
bool isTimestamp(std::string_view text)
{
    return parseRFC3339(text).has_value();
}

bool isUUID(std::string_view text)
{
    return isUUIDText(text);
}

// Works in two steps: the first settles length and digits in either case, the second excludes
// upper case.
bool isDigest(std::string_view text)
{
    if (!isSHA256HexAnyForm(text))
        return false;
    // Lower-casing leaves it unchanged: no "A"–"F", ASCII or full-width.
    const std::u32string scalars = unicode::codePoints(text);
    // Looks at code points and not bytes, because a full-width letter takes three bytes in UTF-8.
    // 0xFF21 to 0xFF26 are the full-width "A" to "F".
    return std::none_of(scalars.begin(), scalars.end(),
                        [](char32_t c) { return (c >= U'A' && c <= U'F') || (c >= 0xFF21 && c <= 0xFF26); });
}

// Nothing is trimmed, unlike in isSafeText: a single leading space makes the challenge unusable.
// Lengths 16 and 2048 are both accepted.
bool isChallenge(std::string_view text)
{
    const std::size_t length = unicode::graphemeCount(text);
    return length >= 16 && length <= 2048 && !unicode::containsWhiteSpaceOrNewline(text)
        && !unicode::containsControlOrFormat(text);
}

} // namespace PrivilegeCustodyStrict

} // namespace varnel
