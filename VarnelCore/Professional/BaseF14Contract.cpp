/*
 * Decodes due-diligence cells and the opinions on them from JSON, refuses any that claim more than
 * candidate state, and encodes the request that carries a new opinion. Both fromJSON functions
 * check the key set, read the typed fields, then evaluate one combined condition, so no partly
 * checked record gets out. Outcome spellings sit in one table that is searched in both directions.
 * A submission's digests meet the same rule as those in a response, but a bad one is reported as
 * invalidDraft because it is local input.
 */
#include "Professional/BaseF14Contract.h"

#include "Professional/ProfessionalText.h"
#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/StrictBaseProfessionalDecoding.h"
#include "Transport/StrictJSON.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

#include <algorithm>
#include <utility>

namespace varnel {

namespace {

// The only place where an outcome and its spelling are paired. An outcome without a row would be
// written as an empty string and refused when read.
constexpr std::pair<BaseF14DueDiligenceOutcome, std::string_view> outcomeWire[] = {
    { BaseF14DueDiligenceOutcome::evidenceSufficientCandidate, "evidence_sufficient_candidate" },
    { BaseF14DueDiligenceOutcome::evidenceInsufficient, "evidence_insufficient" },
    { BaseF14DueDiligenceOutcome::returnedForInformation, "returned_for_information" },
    { BaseF14DueDiligenceOutcome::notApplicableSupportedCandidate, "not_applicable_supported_candidate" },
};

// These lists are closed: a cell with a category, status or risk level outside them is refused as
// a whole, so a new value on the service's side has to be added here first.
constexpr std::string_view categories[] = { "corporate", "permits", "contracts", "employment", "data",
                                            "ip",        "tax",     "litigation", "sanctions", "esg",
                                            "finance",   "project", "other" };
constexpr std::string_view assessmentStatuses[] = { "unassessed", "evidence_missing", "evidence_partial",
                                                    "evidence_present", "not_applicable_candidate" };
constexpr std::string_view riskLevels[] = { "unassessed", "low", "medium", "high", "critical" };

// Taking the array by reference lets N be deduced, so lists of different lengths need no separate
// size argument. The match is exact, letter case included.
template <std::size_t N>
bool oneOf(const std::string &text, const std::string_view (&set)[N])
{
    return std::find(std::begin(set), std::end(set), text) != std::end(set);
}

// Turns the lookup's empty result into an exception, for the opinion's mandatory outcome and for a
// cell's latest outcome when it has one.
BaseF14DueDiligenceOutcome requireOutcome(const std::string &text)
{
    const auto outcome = baseF14OutcomeFromWire(text);
    if (!outcome)
        throw DecodingError("未知候选结论");
    return *outcome;
}

bool isUUIDForm(std::string_view text)
{
    return StrictBaseProfessionalDecoding::isUUID(text);
}

} // namespace

// The returned view refers to a literal in the table and so does not expire.
std::string_view toWire(BaseF14DueDiligenceOutcome outcome)
{
    for (const auto &[value, wire] : outcomeWire) {
        if (value == outcome)
            return wire;
    }
    return {};
}

// Gives nullopt for unknown text and leaves it to the caller to decide whether that is an error.
std::optional<BaseF14DueDiligenceOutcome> baseF14OutcomeFromWire(std::string_view text)
{
    for (const auto &[value, wire] : outcomeWire) {
        if (wire == text)
            return value;
    }
    return std::nullopt;
}

BaseF14DueDiligenceCell BaseF14DueDiligenceCell::fromJSON(const nlohmann::json &json)
{
    // The key set is exact, so the two fields that may lack a value, the conclusion digest and the
    // latest outcome, must still have their keys in the object.
    BaseF14Contract::requireExactKeys(
        json, { "id", "enterprise_id", "project_id", "review_id", "investment_transaction_id", "requirement_code",
                "requirement_title", "requirement_category", "assessment_status", "risk_candidate", "owner_role_code",
                "conclusion_snapshot_sha256", "professional_review_required", "due_diligence_completed",
                "legal_clearance_granted", "evidence_count", "latest_professional_outcome", "version", "created_at",
                "updated_at" });
    BaseF14DueDiligenceCell c;
    c.id = strict::requireString(json, "id");
    c.enterpriseID = strict::requireString(json, "enterprise_id");
    c.projectID = strict::requireString(json, "project_id");
    c.reviewID = strict::requireString(json, "review_id");
    c.investmentTransactionID = strict::requireString(json, "investment_transaction_id");
    c.requirementCode = strict::requireString(json, "requirement_code");
    c.requirementTitle = strict::requireString(json, "requirement_title");
    c.requirementCategory = strict::requireString(json, "requirement_category");
    c.assessmentStatus = strict::requireString(json, "assessment_status");
    c.riskCandidate = strict::requireString(json, "risk_candidate");
    c.ownerRoleCode = strict::requireString(json, "owner_role_code");
    c.conclusionSnapshotSHA256 = strict::optionalString(json, "conclusion_snapshot_sha256");
    c.professionalReviewRequired = strict::requireBool(json, "professional_review_required");
    c.dueDiligenceCompleted = strict::requireBool(json, "due_diligence_completed");
    c.legalClearanceGranted = strict::requireBool(json, "legal_clearance_granted");
    c.evidenceCount = strict::requireWholeNumber(json, "evidence_count");
    // Keeps two cases apart: with no value the member stays unset, while text that is not a known
    // outcome refuses the cell.
    if (const auto outcome = strict::optionalString(json, "latest_professional_outcome"))
        c.latestProfessionalOutcome = requireOutcome(*outcome);
    c.version = strict::requireWholeNumber(json, "version");
    c.createdAt = strict::requireString(json, "created_at");
    c.updatedAt = strict::requireString(json, "updated_at");

    // Parsed ahead of the condition because the two times are compared with each other there.
    // Comparing their text would go wrong across zones: 10:00:00+08:00 is earlier than 03:00:00Z
    // on the same day, yet sorts after it.
    const auto created = parseRFC3339(c.createdAt);
    const auto updated = parseRFC3339(c.updatedAt);
    // The order of the last terms matters: created and updated are tested before they are
    // dereferenced, and && stops at the first failure. Equal times pass, as does an evidence count
    // of 0, but a version starts at 1. The three flags allow one combination only: review
    // required, diligence not completed, clearance not granted.
    const bool valid = isUUIDForm(c.id) && isUUIDForm(c.enterpriseID) && isUUIDForm(c.projectID)
        && isUUIDForm(c.reviewID) && isUUIDForm(c.investmentTransactionID)
        && BaseF14Contract::isCode(c.requirementCode, 80) && BaseF14Contract::isMetadata(c.requirementTitle, 300)
        && oneOf(c.requirementCategory, categories) && oneOf(c.assessmentStatus, assessmentStatuses)
        && oneOf(c.riskCandidate, riskLevels) && BaseF14Contract::isCode(c.ownerRoleCode, 120)
        && c.professionalReviewRequired && !c.dueDiligenceCompleted
        && (!c.conclusionSnapshotSHA256 || BaseF14Contract::isLowercaseSHA256(*c.conclusionSnapshotSHA256))
        && !c.legalClearanceGranted && c.evidenceCount >= 0 && c.version >= 1 && created && updated
        && *updated >= *created;
    // One message serves every rule above, so it does not show which field was at fault.
    if (!valid)
        throw DecodingError("F14 尽调单元格越过候选状态边界");
    return c;
}

BaseF14DueDiligenceCellOpinion BaseF14DueDiligenceCellOpinion::fromJSON(const nlohmann::json &json)
{
    BaseF14Contract::requireExactKeys(json, { "id", "review_id", "cell_id", "assignment_id", "assignment_version",
                                              "cell_version", "reviewer_user_id", "outcome", "opinion_snapshot_sha256",
                                              "evidence_snapshot_sha256", "due_diligence_completed",
                                              "legal_clearance_granted", "created_at" });
    BaseF14DueDiligenceCellOpinion o;
    o.id = strict::requireString(json, "id");
    o.reviewID = strict::requireString(json, "review_id");
    o.cellID = strict::requireString(json, "cell_id");
    o.assignmentID = strict::requireString(json, "assignment_id");
    o.assignmentVersion = strict::requireWholeNumber(json, "assignment_version");
    o.cellVersion = strict::requireWholeNumber(json, "cell_version");
    o.reviewerUserID = strict::requireString(json, "reviewer_user_id");
    // Unlike in a cell, the outcome is mandatory here, so a missing value is an error and not an
    // unset member.
    o.outcome = requireOutcome(strict::requireString(json, "outcome"));
    o.opinionSnapshotSHA256 = strict::requireString(json, "opinion_snapshot_sha256");
    o.evidenceSnapshotSHA256 = strict::requireString(json, "evidence_snapshot_sha256");
    o.dueDiligenceCompleted = strict::requireBool(json, "due_diligence_completed");
    o.legalClearanceGranted = strict::requireBool(json, "legal_clearance_granted");
    o.createdAt = strict::requireString(json, "created_at");

    // Tests the opinion's own values only. The identifiers and the two versions are not compared
    // with any cell or assignment, so a caller that needs the opinion to belong to a certain cell
    // must check that itself.
    const bool valid = isUUIDForm(o.id) && isUUIDForm(o.reviewID) && isUUIDForm(o.cellID)
        && isUUIDForm(o.assignmentID) && isUUIDForm(o.reviewerUserID) && o.assignmentVersion >= 1
        && o.cellVersion >= 1 && BaseF14Contract::isLowercaseSHA256(o.opinionSnapshotSHA256)
        && BaseF14Contract::isLowercaseSHA256(o.evidenceSnapshotSHA256) && !o.dueDiligenceCompleted
        && !o.legalClearanceGranted && parseRFC3339(o.createdAt).has_value();
    if (!valid)
        throw DecodingError("F14 尽调专业意见越过失败关闭边界");
    return o;
}

BaseF14DueDiligenceCellSubmission::BaseF14DueDiligenceCellSubmission(BaseF14DueDiligenceOutcome outcome,
                                                                     std::string opinionSnapshotSHA256,
                                                                     std::string evidenceSnapshotSHA256)
    : m_outcome(outcome), m_opinionSnapshotSHA256(std::move(opinionSnapshotSHA256)),
      m_evidenceSnapshotSHA256(std::move(evidenceSnapshotSHA256))
{
    // Reads the members because the parameters were moved from in the initialiser list. As the
    // constructor throws, no submission with a malformed digest can come out of it.
    if (!BaseF14Contract::isLowercaseSHA256(m_opinionSnapshotSHA256)
        || !BaseF14Contract::isLowercaseSHA256(m_evidenceSnapshotSHA256))
        throw BaseProfessionalClientError(BaseProfessionalClientError::Kind::invalidDraft);
}

// Writes the fields as they stand, without checking them, so versions and digests must be right
// before the call.
std::string BaseF14OpinionRequest::encoded() const
{
    // The ordered type keeps the keys in the sequence written below; plain json would sort them
    // alphabetically.
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["expected_assignment_version"] = expectedAssignmentVersion;
    body["expected_cell_version"] = expectedCellVersion;
    body["resource_input_snapshot_sha256"] = resourceInputSnapshotSHA256;
    body["outcome"] = toWire(outcome);
    body["opinion_snapshot_sha256"] = opinionSnapshotSHA256;
    body["evidence_snapshot_sha256"] = evidenceSnapshotSHA256;
    // The -1 gives compact output on one line, which leaves the indent character unused, and false
    // keeps non-ASCII text unescaped. With the replace handler, invalid UTF-8 becomes U+FFFD,
    // where the default handler would throw.
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace BaseF14Contract {

// The object test comes first, so that an array or a plain value is refused for its type before
// its keys are looked at.
void requireExactKeys(const nlohmann::json &object, std::initializer_list<std::string_view> expected)
{
    strict::requireObject(object);
    strict::requireExactKeys(object, expected, "F14 响应包含缺失或未知字段");
}

// The minimum of 1 is fixed here, so empty text is refused whatever maximum the caller passes.
bool isMetadata(std::string_view text, std::size_t maximumLength)
{
    return StrictBaseProfessionalDecoding::isSafeMetadata(text, 1, maximumLength,
                                                          StrictBaseProfessionalDecoding::Trimming::withTab);
}

// A code is metadata with a narrower alphabet: an ASCII letter or digit first, then letters,
// digits and the four marks listed below. "A-01/b" passes; "-A01" fails on its first character and
// "A 01" on the space.
bool isCode(std::string_view text, std::size_t maximumLength)
{
    // Explicit ranges keep the test to ASCII and independent of the locale. Bytes of a multi-byte
    // UTF-8 character match none of them, so such text is not a code.
    const auto isAlnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    // The empty test must stand before front(), which is undefined on an empty view.
    if (!isMetadata(text, maximumLength) || text.empty() || !isAlnum(text.front()))
        return false;
    // Runs over the original text, untrimmed, so a space at either end is refused as well.
    return std::all_of(text.begin(), text.end(), [&](char c) {
        return isAlnum(c) || c == '.' || c == '_' || c == '/' || c == '-';
    });
}

bool isLowercaseSHA256(std::string_view text)
{
    return isLowercaseHexDigest(text);
}

bool isOpaque(std::string_view text)
{
    return StrictBaseProfessionalDecoding::isOpaque(text);
}

} // namespace BaseF14Contract

} // namespace varnel
