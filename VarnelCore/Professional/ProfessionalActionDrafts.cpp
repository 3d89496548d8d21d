/*
 * Checks what a professional entered for an action and encodes it, together with versions or
 * digests from the assignment, as that action's JSON body. Evidence and source references check
 * themselves on construction, so encodeProfessionalActionBody only counts them and checks the
 * draft's other fields. A failed check goes through require and ends in invalidDraft, whichever
 * field caused it. The bodies are ordered_json, so keys leave in the order the code assigns them.
 */
#include "Professional/ProfessionalActionDrafts.h"

#include "Professional/ProfessionalText.h"
#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/StrictBaseProfessionalDecoding.h"
#include "Transport/UnicodeText.h"

namespace varnel {

namespace {

using D = StrictBaseProfessionalDecoding;
using ordered = nlohmann::ordered_json;

// A safe text of the drafts: trimmed by the general white-space set, tab included.
bool isSafeText(std::string_view text, std::size_t minimum, std::size_t maximum)
{
    return D::isSafeMetadata(text, minimum, maximum, D::Trimming::withTab);
}

[[noreturn]] void invalidDraft()
{
    throw BaseProfessionalClientError(BaseProfessionalClientError::Kind::invalidDraft);
}

// The argument is evaluated in full before the call, so a test on an optional must guard itself,
// as in !sourceURL || ..., where short-circuiting keeps an empty optional from being dereferenced.
void require(bool condition)
{
    if (!condition)
        invalidDraft();
}

// Accepts 1 to 100 entries: an empty list and one of 101 are both refused.
template <typename T>
bool countWithin(const std::vector<T> &list)
{
    return !list.empty() && list.size() <= 100;
}

template <typename T>
ordered encodeList(const std::vector<T> &list)
{
    ordered array = ordered::array();
    for (const T &item : list)
        array.push_back(item.toJSON());
    return array;
}

std::string dump(const ordered &json)
{
    // Compact output, with non-ASCII text kept as UTF-8 instead of escapes. Invalid UTF-8 becomes
    // U+FFFD; under the library's default handler it would throw a type_error, which is not the
    // invalidDraft callers get for other bad input.
    return json.dump(-1, ' ', false, ordered::error_handler_t::replace);
}

} // namespace

ProfessionalEvidenceReference::ProfessionalEvidenceReference(std::optional<std::string> evidenceID,
                                                             std::string_view sha256,
                                                             std::optional<std::string> sourceURL)
{
    // Members are assigned only after the three checks, which read parameters that are then moved
    // from. The digest is stored in lower case, so an entry containing AB is sent with ab.
    require(isSHA256HexAnyForm(sha256));
    require(!evidenceID || isSafeText(*evidenceID, 1, 160));
    require(!sourceURL || D::isSafeHTTPSURL(*sourceURL));
    m_evidenceID = std::move(evidenceID);
    m_sha256 = unicodeLowercased(sha256);
    m_sourceURL = std::move(sourceURL);
}

nlohmann::ordered_json ProfessionalEvidenceReference::toJSON() const
{
    ordered json = ordered::object();
    // An absent optional leaves its key out; it is not written as null.
    if (m_evidenceID)
        json["evidence_id"] = *m_evidenceID;
    json["sha256"] = m_sha256;
    if (m_sourceURL)
        json["source_url"] = *m_sourceURL;
    return json;
}

ProfessionalSourceReference::ProfessionalSourceReference(std::string sourceID, std::string ruleVersion,
                                                         std::optional<std::string> sourceURL)
{
    // Both texts are mandatory here, whereas an evidence reference may come without its
    // identifier.
    require(isSafeText(sourceID, 1, 160) && isSafeText(ruleVersion, 1, 160));
    require(!sourceURL || D::isSafeHTTPSURL(*sourceURL));
    m_sourceID = std::move(sourceID);
    m_ruleVersion = std::move(ruleVersion);
    m_sourceURL = std::move(sourceURL);
}

nlohmann::ordered_json ProfessionalSourceReference::toJSON() const
{
    ordered json = ordered::object();
    json["source_id"] = m_sourceID;
    json["rule_version"] = m_ruleVersion;
    if (m_sourceURL)
        json["source_url"] = *m_sourceURL;
    return json;
}

std::string_view toWire(ProfessionalConflictDecision decision)
{
    // Anything but cleared is written as "blocked", so a further enumerator would need its own
    // branch. The two functions below work the same way with their own values.
    return decision == ProfessionalConflictDecision::cleared ? "cleared" : "blocked";
}

std::string_view toWire(ProfessionalContractDecision decision)
{
    return decision == ProfessionalContractDecision::approved ? "approved" : "rejected";
}

std::string_view toWire(ProfessionalOpinionDecision decision)
{
    return decision == ProfessionalOpinionDecision::approveWithConditions ? "approve_with_conditions" : "returned";
}

BaseProfessionalAction actionOf(const BaseProfessionalActionDraft &draft)
{
    // Depends on the draft's alternatives standing in the order of the BaseProfessionalAction
    // enumerators: index 0 becomes conflictCheck, index 3 recordOpinion. Reordering one without
    // the other would pair drafts with the wrong actions and still compile.
    return static_cast<BaseProfessionalAction>(draft.index());
}

// The draft's type picks the body, and a branch finishes its checks before it writes its first
// key. Whether the assignment issues the action is not asked here; that is requireAction's part.
// Key names differ between bodies, so a branch cannot be copied unchanged: evidence goes under
// evidence_refs in three of them and under evidence_references in the opinion.
std::string encodeProfessionalActionBody(const BaseProfessionalAssignment &a, const BaseProfessionalActionDraft &draft,
                                         Instant now)
{
    ordered body = ordered::object();
    if (const auto *conflict = std::get_if<ProfessionalConflictDraft>(&draft)) {
        require(isSafeText(conflict->conflictReference, 3, 200) && countWithin(conflict->evidenceReferences)
                && countWithin(conflict->ruleReferences));
        // Here expected_version is the assignment's version; in the contract and screening bodies
        // the same key holds the resource's version. With assignment version 3 and resource
        // version 8, this body sends 3, while those send 8 and put 3 under
        // expected_assignment_version.
        body["expected_version"] = a.version;
        body["decision"] = toWire(conflict->decision);
        // isSafeText only tests the text and does not change it, so without this trim the outer
        // white space would be sent.
        body["conflict_reference"] = unicode::trimmed(conflict->conflictReference);
        body["evidence_refs"] = encodeList(conflict->evidenceReferences);
        body["resource_input_snapshot_sha256"] = a.resourceInputSnapshotSHA256;
        body["rule_references"] = encodeList(conflict->ruleReferences);
    } else if (const auto *review = std::get_if<ProfessionalContractReviewDraft>(&draft)) {
        // The body carries no resource type, so a review drafted against another kind of resource
        // has to be caught here.
        require(a.resourceType == BaseProfessionalResourceType::contract
                && isSafeText(review->decisionReason, 3, 4000) && countWithin(review->evidenceReferences));
        body["assignment_id"] = a.id;
        body["expected_assignment_version"] = a.version;
        body["expected_version"] = a.resourceVersion;
        body["resource_input_snapshot_sha256"] = a.resourceInputSnapshotSHA256;
        body["decision"] = toWire(review->decision);
        body["evidence_refs"] = encodeList(review->evidenceReferences);
        body["decision_reason"] = unicode::trimmed(review->decisionReason);
    } else if (const auto *release = std::get_if<ProfessionalScreeningReleaseDraft>(&draft)) {
        require(a.resourceType == BaseProfessionalResourceType::screening && isSafeText(release->listVersion, 1, 160)
                && isSafeText(release->decisionReason, 3, 4000) && countWithin(release->evidenceReferences));
        body["assignment_id"] = a.id;
        body["expected_assignment_version"] = a.version;
        body["expected_version"] = a.resourceVersion;
        body["evidence_refs"] = encodeList(release->evidenceReferences);
        body["list_version"] = unicode::trimmed(release->listVersion);
        // The same assignment digest that the conflict, contract and opinion bodies send as
        // resource_input_snapshot_sha256, under this body's own key.
        body["screening_input_snapshot_sha256"] = a.resourceInputSnapshotSHA256;
        body["decision_reason"] = unicode::trimmed(release->decisionReason);
    } else if (const auto *opinion = std::get_if<ProfessionalOpinionDraft>(&draft)) {
        const bool withConditions = opinion->decision == ProfessionalOpinionDecision::approveWithConditions;
        // Decision and conditions digest go together: approveWithConditions without a digest
        // fails, and so does another decision with one. The optional is tested before it is
        // dereferenced.
        require(withConditions ? opinion->conditionsSnapshotSHA256 && isSHA256HexAnyForm(*opinion->conditionsSnapshotSHA256)
                               : !opinion->conditionsSnapshotSHA256);
        // Expiry is measured against the caller's now, not a clock read here, so a caller can fix
        // the moment of comparison. The timestamp is later sent as entered.
        require(isSHA256HexAnyForm(opinion->opinionSnapshotSHA256) && isFutureTimestamp(opinion->validUntil, now)
                && countWithin(opinion->sourceReferences) && countWithin(opinion->evidenceReferences));
        body["expected_assignment_version"] = a.version;
        body["resource_input_snapshot_sha256"] = a.resourceInputSnapshotSHA256;
        body["decision"] = toWire(opinion->decision);
        body["opinion_snapshot_sha256"] = unicodeLowercased(opinion->opinionSnapshotSHA256);
        if (opinion->conditionsSnapshotSHA256)
            body["conditions_snapshot_sha256"] = unicodeLowercased(*opinion->conditionsSnapshotSHA256);
        body["source_references"] = encodeList(opinion->sourceReferences);
        body["evidence_references"] = encodeList(opinion->evidenceReferences);
        body["valid_until"] = opinion->validUntil;
    } else {
        // The last alternative is reached by elimination: a sixth draft type without a branch
        // above would end here in std::bad_variant_access, not in invalidDraft.
        const auto &w = std::get<ProfessionalOpinionWithdrawDraft>(draft);
        const auto &p = a.actionPreconditions;
        // The target comes from the service's preconditions, not from the draft. The active
        // opinion's ID must be present although the body carries only its version, and this check
        // is what permits the dereference on the next line.
        require(isSHA256HexAnyForm(w.withdrawalReasonSHA256) && p.activeOpinionID && p.expectedOpinionVersion);
        body["expected_opinion_version"] = *p.expectedOpinionVersion;
        body["expected_assignment_version"] = a.version;
        body["withdrawal_reason_sha256"] = unicodeLowercased(w.withdrawalReasonSHA256);
    }
    return dump(body);
}

} // namespace varnel
