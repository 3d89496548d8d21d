/*
 * Converts the local-counsel records between the service's JSON and plain structs. Each fromJSON
 * first insists on an object, then pulls the declared keys through the strict readers, which throw
 * at the first unusable value, so a caller gets a complete record or none. Each toJSON writes the
 * same keys back in a fixed order. Nested rule and evidence references go through the two list
 * helpers, and absent optional texts through putOptional. A key is spelled once in the reader and
 * once in the writer, and the two spellings have to stay equal for a record to survive the round
 * trip.
 */
#include "LocalCounsel/LocalCounselRecords.h"

#include "Transport/StrictJSON.h"

namespace varnel {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using strict::optionalString;
using strict::requireBool;
// An integer here is a JSON number with an integer value: 3.0 reads as 3.
using strict::requireWholeNumber;
using strict::requireString;

// T is named at the call because it cannot be deduced from the arguments. Element order is kept
// and an empty array gives an empty vector, but one element that T::fromJSON refuses fails the
// whole record.
template <typename T>
std::vector<T> references(const json &object, const char *key)
{
    std::vector<T> items;
    for (const auto &element : strict::requireArrayMember(object, key))
        items.push_back(T::fromJSON(element));
    return items;
}

template <typename T>
ordered_json referencesJSON(const std::vector<T> &items)
{
    // Created as an array explicitly: a default-constructed value is null, so an empty list would
    // otherwise be written as null instead of [] and fail when read back as an array.
    ordered_json array = ordered_json::array();
    for (const auto &item : items)
        array.push_back(item.toJSON());
    return array;
}

// Leaves the key out when there is no value; a present but empty string is still written. A new
// key goes to the end of an ordered object, so the place of the call decides the place of the key.
void putOptional(ordered_json &object, const char *key, const std::optional<std::string> &value)
{
    if (value)
        object[key] = *value;
}

} // namespace

// Filled field by field into a local, so a throw halfway discards everything read so far.
LocalCounselEngagement LocalCounselEngagement::fromJSON(const json &o)
{
    // Comes first, so an array or a bare string is refused before any key is looked up.
    strict::requireObject(o);
    LocalCounselEngagement e;
    e.id = requireString(o, "id");
    e.enterpriseID = requireString(o, "enterprise_id");
    e.projectID = requireString(o, "project_id");
    e.engagementReference = requireString(o, "engagement_reference");
    e.title = requireString(o, "title");
    e.offeringID = requireString(o, "offering_id");
    e.profileID = requireString(o, "profile_id");
    e.lawFirmID = requireString(o, "law_firm_id");
    e.assignedReviewerUserID = requireString(o, "assigned_reviewer_user_id");
    e.provisioningID = requireString(o, "provisioning_id");
    e.authorizationStartAt = requireString(o, "authorization_start_at");
    e.authorizationEndAt = requireString(o, "authorization_end_at");
    // The two snapshot versions are separate from the engagement's own version read further down;
    // all three are 64-bit integers, so a mix-up would compile.
    e.profileVersionSnapshot = requireWholeNumber(o, "profile_version_snapshot");
    e.offeringVersionSnapshot = requireWholeNumber(o, "offering_version_snapshot");
    e.offeringScopeSnapshotSHA256 = requireString(o, "offering_scope_snapshot_sha256");
    e.qualificationSnapshotSHA256 = requireString(o, "qualification_snapshot_sha256");
    e.ndaStatus = requireString(o, "nda_status");
    e.ndaSnapshotSHA256 = requireString(o, "nda_snapshot_sha256");
    e.inputSnapshotSHA256 = requireString(o, "input_snapshot_sha256");
    e.questionListSnapshotSHA256 = requireString(o, "question_list_snapshot_sha256");
    e.legalSourceSnapshotSHA256 = requireString(o, "legal_source_snapshot_sha256");
    e.evidenceBundleSnapshotSHA256 = requireString(o, "evidence_bundle_snapshot_sha256");
    e.sourceReferences = references<GlobalLegalRuleReference>(o, "source_references");
    e.evidenceReferences = references<GlobalLegalEvidenceReference>(o, "evidence_references");
    e.budgetBand = requireString(o, "budget_band");
    e.slaDueAt = requireString(o, "sla_due_at");
    e.validUntil = requireString(o, "valid_until");
    e.status = requireString(o, "status");
    e.conflictStatus = requireString(o, "conflict_status");
    // These four are read independently of conflict_status: a record with any status and no
    // conflict details still decodes, so code using them must test each one for presence.
    e.conflictReference = optionalString(o, "conflict_reference");
    e.conflictSubjectSHA256 = optionalString(o, "conflict_subject_sha256");
    e.conflictCheckedByUserID = optionalString(o, "conflict_checked_by_user_id");
    e.conflictCheckedAt = optionalString(o, "conflict_checked_at");
    // The four flags are required, not defaulted. The struct starts them at false, which
    // externalStateIsSafe() counts as nothing having happened, so a missing key must fail here
    // instead of passing for false.
    e.paymentSettled = requireBool(o, "payment_settled");
    e.governmentSubmissionPerformed = requireBool(o, "government_submission_performed");
    e.representationAuthorized = requireBool(o, "representation_authorized");
    e.outcomeGuaranteed = requireBool(o, "outcome_guaranteed");
    e.version = requireWholeNumber(o, "version");
    e.createdAt = requireString(o, "created_at");
    e.updatedAt = requireString(o, "updated_at");
    return e;
}

// ordered_json keeps insertion order, so the order of these statements is the order of the keys in
// the output. Keys that fromJSON ignored were not stored and do not reappear.
ordered_json LocalCounselEngagement::toJSON() const
{
    ordered_json o = ordered_json::object();
    o["id"] = id;
    o["enterprise_id"] = enterpriseID;
    o["project_id"] = projectID;
    o["engagement_reference"] = engagementReference;
    o["title"] = title;
    o["offering_id"] = offeringID;
    o["profile_id"] = profileID;
    o["law_firm_id"] = lawFirmID;
    o["assigned_reviewer_user_id"] = assignedReviewerUserID;
    o["provisioning_id"] = provisioningID;
    o["authorization_start_at"] = authorizationStartAt;
    o["authorization_end_at"] = authorizationEndAt;
    o["profile_version_snapshot"] = profileVersionSnapshot;
    o["offering_version_snapshot"] = offeringVersionSnapshot;
    o["offering_scope_snapshot_sha256"] = offeringScopeSnapshotSHA256;
    o["qualification_snapshot_sha256"] = qualificationSnapshotSHA256;
    o["nda_status"] = ndaStatus;
    o["nda_snapshot_sha256"] = ndaSnapshotSHA256;
    o["input_snapshot_sha256"] = inputSnapshotSHA256;
    o["question_list_snapshot_sha256"] = questionListSnapshotSHA256;
    o["legal_source_snapshot_sha256"] = legalSourceSnapshotSHA256;
    o["evidence_bundle_snapshot_sha256"] = evidenceBundleSnapshotSHA256;
    o["source_references"] = referencesJSON(sourceReferences);
    o["evidence_references"] = referencesJSON(evidenceReferences);
    o["budget_band"] = budgetBand;
    o["sla_due_at"] = slaDueAt;
    o["valid_until"] = validUntil;
    o["status"] = status;
    o["conflict_status"] = conflictStatus;
    // An optional that arrived as null is held as absent, so it comes back as a missing key, not
    // as null. Reading either form gives an equal record.
    putOptional(o, "conflict_reference", conflictReference);
    putOptional(o, "conflict_subject_sha256", conflictSubjectSHA256);
    putOptional(o, "conflict_checked_by_user_id", conflictCheckedByUserID);
    putOptional(o, "conflict_checked_at", conflictCheckedAt);
    o["payment_settled"] = paymentSettled;
    o["government_submission_performed"] = governmentSubmissionPerformed;
    o["representation_authorized"] = representationAuthorized;
    o["outcome_guaranteed"] = outcomeGuaranteed;
    o["version"] = version;
    o["created_at"] = createdAt;
    o["updated_at"] = updatedAt;
    return o;
}

// The values are matched to the struct's members by position, not by name, so this list must
// follow the declaration order in the header. The three subject digests are neighbouring strings:
// swapping two of them would compile and silently exchange their values.
LocalCounselConflictTodo LocalCounselConflictTodo::fromJSON(const json &o)
{
    strict::requireObject(o);
    return { requireString(o, "engagement_id"),
             requireWholeNumber(o, "engagement_version"),
             requireString(o, "enterprise_subject_sha256"),
             requireString(o, "project_subject_sha256"),
             requireString(o, "engagement_subject_sha256"),
             requireString(o, "conflict_status"),
             requireString(o, "valid_until"),
             requireString(o, "sla_due_at") };
}

// No member is optional, so all eight keys are written each time.
ordered_json LocalCounselConflictTodo::toJSON() const
{
    ordered_json o = ordered_json::object();
    o["engagement_id"] = engagementID;
    o["engagement_version"] = engagementVersion;
    o["enterprise_subject_sha256"] = enterpriseSubjectSHA256;
    o["project_subject_sha256"] = projectSubjectSHA256;
    o["engagement_subject_sha256"] = engagementSubjectSHA256;
    o["conflict_status"] = conflictStatus;
    o["valid_until"] = validUntil;
    o["sla_due_at"] = slaDueAt;
    return o;
}

// Filled by position as well, with four strings in a row followed by four flags in a row. Unlike
// in LocalCounselEngagement, the reference, the checker and the check time are required here: a
// null that an engagement reads as absent makes this record fail.
LocalCounselConflictResult LocalCounselConflictResult::fromJSON(const json &o)
{
    strict::requireObject(o);
    return { requireString(o, "engagement_id"),
             requireWholeNumber(o, "engagement_version"),
             requireString(o, "conflict_status"),
             requireString(o, "conflict_reference"),
             requireString(o, "conflict_checked_by_user_id"),
             requireString(o, "conflict_checked_at"),
             requireBool(o, "payment_settled"),
             requireBool(o, "government_submission_performed"),
             requireBool(o, "representation_authorized"),
             requireBool(o, "outcome_guaranteed") };
}

// Writes all ten keys, with the flags also when they are false, because fromJSON requires them.
ordered_json LocalCounselConflictResult::toJSON() const
{
    ordered_json o = ordered_json::object();
    o["engagement_id"] = engagementID;
    o["engagement_version"] = engagementVersion;
    o["conflict_status"] = conflictStatus;
    o["conflict_reference"] = conflictReference;
    o["conflict_checked_by_user_id"] = conflictCheckedByUserID;
    o["conflict_checked_at"] = conflictCheckedAt;
    o["payment_settled"] = paymentSettled;
    o["government_submission_performed"] = governmentSubmissionPerformed;
    o["representation_authorized"] = representationAuthorized;
    o["outcome_guaranteed"] = outcomeGuaranteed;
    return o;
}

// Assigned by name like the engagement, so the order of these lines does not affect which field
// gets which value; it only decides which faulty key is reported first.
LocalCounselOpinion LocalCounselOpinion::fromJSON(const json &o)
{
    strict::requireObject(o);
    LocalCounselOpinion p;
    p.id = requireString(o, "id");
    p.engagementID = requireString(o, "engagement_id");
    p.enterpriseID = requireString(o, "enterprise_id");
    p.projectID = requireString(o, "project_id");
    p.lawFirmID = requireString(o, "law_firm_id");
    p.reviewerUserID = requireString(o, "reviewer_user_id");
    p.profileID = requireString(o, "profile_id");
    p.decision = requireString(o, "decision");
    p.opinionSnapshotSHA256 = requireString(o, "opinion_snapshot_sha256");
    // The only optional digest apart from the withdrawal reason; its absence is accepted whatever
    // the decision says.
    p.conditionsSnapshotSHA256 = optionalString(o, "conditions_snapshot_sha256");
    p.qualificationSnapshotSHA256 = requireString(o, "qualification_snapshot_sha256");
    p.jurisdictionCode = requireString(o, "jurisdiction_code");
    // Separate from valid_until below: one dates the qualification, the other the opinion. Both
    // stay plain text and are not compared with each other.
    p.qualificationValidUntil = requireString(o, "qualification_valid_until");
    p.inputSnapshotSHA256 = requireString(o, "input_snapshot_sha256");
    p.sourceReferences = references<GlobalLegalRuleReference>(o, "source_references");
    p.evidenceReferences = references<GlobalLegalEvidenceReference>(o, "evidence_references");
    p.validUntil = requireString(o, "valid_until");
    p.status = requireString(o, "status");
    // Reason and time are each optional by themselves, so one can be present without the other,
    // and neither is checked against status.
    p.withdrawalReasonSHA256 = optionalString(o, "withdrawal_reason_sha256");
    p.withdrawnAt = optionalString(o, "withdrawn_at");
    p.paymentSettled = requireBool(o, "payment_settled");
    p.governmentSubmissionPerformed = requireBool(o, "government_submission_performed");
    p.representationAuthorized = requireBool(o, "representation_authorized");
    p.outcomeGuaranteed = requireBool(o, "outcome_guaranteed");
    p.version = requireWholeNumber(o, "version");
    p.issuedAt = requireString(o, "issued_at");
    p.updatedAt = requireString(o, "updated_at");
    return p;
}

// Has 24 keys at least; the conditions digest and the two withdrawal fields add up to three more,
// each at its own place in the order.
ordered_json LocalCounselOpinion::toJSON() const
{
    ordered_json o = ordered_json::object();
    o["id"] = id;
    o["engagement_id"] = engagementID;
    o["enterprise_id"] = enterpriseID;
    o["project_id"] = projectID;
    o["law_firm_id"] = lawFirmID;
    o["reviewer_user_id"] = reviewerUserID;
    o["profile_id"] = profileID;
    o["decision"] = decision;
    o["opinion_snapshot_sha256"] = opinionSnapshotSHA256;
    putOptional(o, "conditions_snapshot_sha256", conditionsSnapshotSHA256);
    o["qualification_snapshot_sha256"] = qualificationSnapshotSHA256;
    o["jurisdiction_code"] = jurisdictionCode;
    o["qualification_valid_until"] = qualificationValidUntil;
    o["input_snapshot_sha256"] = inputSnapshotSHA256;
    o["source_references"] = referencesJSON(sourceReferences);
    o["evidence_references"] = referencesJSON(evidenceReferences);
    o["valid_until"] = validUntil;
    o["status"] = status;
    // For an opinion without withdrawal details both keys are missing, and the flags follow status
    // directly.
    putOptional(o, "withdrawal_reason_sha256", withdrawalReasonSHA256);
    putOptional(o, "withdrawn_at", withdrawnAt);
    o["payment_settled"] = paymentSettled;
    o["government_submission_performed"] = governmentSubmissionPerformed;
    o["representation_authorized"] = representationAuthorized;
    o["outcome_guaranteed"] = outcomeGuaranteed;
    o["version"] = version;
    o["issued_at"] = issuedAt;
    o["updated_at"] = updatedAt;
    return o;
}

// Filled by position in the header's order. previous_hash and event_hash are neighbours of one
// type, so exchanging them would compile and also change id(), which is built from the event hash.
// previous_hash is required for the first event too: a null there fails.
LocalCounselEvent LocalCounselEvent::fromJSON(const json &o)
{
    strict::requireObject(o);
    return { requireString(o, "engagement_id"), requireWholeNumber(o, "engagement_version"),
             requireString(o, "event_type"),    requireString(o, "actor_user_id"),
             requireString(o, "snapshot_sha256"), requireString(o, "previous_hash"),
             requireString(o, "event_hash"),    requireString(o, "created_at") };
}

// Writes both hashes as held, without recomputing them, so changing another field does not change
// event_hash. id() is derived from two written fields and gets no key of its own.
ordered_json LocalCounselEvent::toJSON() const
{
    ordered_json o = ordered_json::object();
    o["engagement_id"] = engagementID;
    o["engagement_version"] = engagementVersion;
    o["event_type"] = eventType;
    o["actor_user_id"] = actorUserID;
    o["snapshot_sha256"] = snapshotSHA256;
    o["previous_hash"] = previousHash;
    o["event_hash"] = eventHash;
    o["created_at"] = createdAt;
    return o;
}

} // namespace varnel
