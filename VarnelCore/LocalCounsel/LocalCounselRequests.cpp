/*
 * Builds the JSON bodies for a conflict check, an opinion and an opinion withdrawal. The
 * constructors normalise letter case, lowercase for digests and uppercase for the jurisdiction
 * code, and the toJSON methods then write the members as they stand. Nothing is validated on the
 * way: a blank decision or a digest of the wrong length goes into the body unchanged apart from
 * case.
 */
#include "LocalCounsel/LocalCounselRequests.h"

#include <QString>

namespace varnel {

namespace {

using nlohmann::ordered_json;

template <typename T>
ordered_json referencesJSON(const std::vector<T> &items)
{
    // Starts as an array so that an empty list is written as [] and not as null.
    ordered_json array = ordered_json::array();
    for (const auto &item : items)
        array.push_back(item.toJSON());
    return array;
}

} // namespace

// Goes from UTF-8 to UTF-16 and back, so letters outside ASCII are folded too. QString's
// conversion does not depend on the user's locale.
std::string unicodeLowercased(const std::string &text)
{
    return QString::fromStdString(text).toLower().toStdString();
}

// The text can grow: "ß" becomes "SS".
std::string unicodeUppercased(const std::string &text)
{
    return QString::fromStdString(text).toUpper().toStdString();
}

// Only the subject digest is changed, "AB12" to "ab12"; decision and reference keep their case.
// Each initialiser reads its own parameter alone, so none relies on a member or on a moved-from
// value.
LocalCounselConflictCheckRequest::LocalCounselConflictCheckRequest(
    std::int64_t expectedVersion_, std::string decision_, std::string conflictReference_,
    const std::string &conflictSubjectSHA256_, std::vector<GlobalLegalRuleReference> ruleReferences_,
    std::vector<GlobalLegalEvidenceReference> evidenceReferences_)
    : expectedVersion(expectedVersion_), decision(std::move(decision_)), conflictReference(std::move(conflictReference_)),
      conflictSubjectSHA256(unicodeLowercased(conflictSubjectSHA256_)), ruleReferences(std::move(ruleReferences_)),
      evidenceReferences(std::move(evidenceReferences_))
{
}

ordered_json LocalCounselConflictCheckRequest::toJSON() const
{
    ordered_json o = ordered_json::object();
    o["expected_version"] = expectedVersion;
    o["decision"] = decision;
    o["conflict_reference"] = conflictReference;
    o["conflict_subject_sha256"] = conflictSubjectSHA256;
    o["rule_references"] = referencesJSON(ruleReferences);
    o["evidence_references"] = referencesJSON(evidenceReferences);
    return o;
}

// The three versions share one type and are told apart only by position: engagement, profile,
// offering. An absent conditions digest stays absent, a present one is lowercased. A jurisdiction
// of "us-ca" is stored as "US-CA".
LocalCounselOpinionRequest::LocalCounselOpinionRequest(
    std::int64_t expectedEngagementVersion_, std::int64_t expectedProfileVersion_, std::int64_t expectedOfferingVersion_,
    const std::string &inputSnapshotSHA256_, std::string decision_, const std::string &opinionSnapshotSHA256_,
    const std::optional<std::string> &conditionsSnapshotSHA256_, const std::string &jurisdictionCode_,
    std::vector<GlobalLegalRuleReference> sourceReferences_, std::vector<GlobalLegalEvidenceReference> evidenceReferences_,
    std::string validUntil_)
    : expectedEngagementVersion(expectedEngagementVersion_), expectedProfileVersion(expectedProfileVersion_),
      expectedOfferingVersion(expectedOfferingVersion_), inputSnapshotSHA256(unicodeLowercased(inputSnapshotSHA256_)),
      decision(std::move(decision_)), opinionSnapshotSHA256(unicodeLowercased(opinionSnapshotSHA256_)),
      conditionsSnapshotSHA256(conditionsSnapshotSHA256_ ? std::optional(unicodeLowercased(*conditionsSnapshotSHA256_))
                                                         : std::nullopt),
      jurisdictionCode(unicodeUppercased(jurisdictionCode_)), sourceReferences(std::move(sourceReferences_)),
      evidenceReferences(std::move(evidenceReferences_)), validUntil(std::move(validUntil_))
{
}

ordered_json LocalCounselOpinionRequest::toJSON() const
{
    ordered_json o = ordered_json::object();
    o["expected_engagement_version"] = expectedEngagementVersion;
    o["expected_profile_version"] = expectedProfileVersion;
    o["expected_offering_version"] = expectedOfferingVersion;
    o["input_snapshot_sha256"] = inputSnapshotSHA256;
    o["decision"] = decision;
    o["opinion_snapshot_sha256"] = opinionSnapshotSHA256;
    // Without conditions the key is left out, not sent as null.
    if (conditionsSnapshotSHA256)
        o["conditions_snapshot_sha256"] = *conditionsSnapshotSHA256;
    o["jurisdiction_code"] = jurisdictionCode;
    o["source_references"] = referencesJSON(sourceReferences);
    o["evidence_references"] = referencesJSON(evidenceReferences);
    o["valid_until"] = validUntil;
    return o;
}

// Takes the opinion's version first and the engagement's second; swapped arguments would compile.
LocalCounselOpinionWithdrawRequest::LocalCounselOpinionWithdrawRequest(std::int64_t expectedOpinionVersion_,
                                                                       std::int64_t expectedEngagementVersion_,
                                                                       const std::string &withdrawalReasonSHA256_)
    : expectedOpinionVersion(expectedOpinionVersion_), expectedEngagementVersion(expectedEngagementVersion_),
      withdrawalReasonSHA256(unicodeLowercased(withdrawalReasonSHA256_))
{
}

// Carries no opinion identifier, so the body alone does not say which opinion is meant.
ordered_json LocalCounselOpinionWithdrawRequest::toJSON() const
{
    ordered_json o = ordered_json::object();
    o["expected_opinion_version"] = expectedOpinionVersion;
    o["expected_engagement_version"] = expectedEngagementVersion;
    o["withdrawal_reason_sha256"] = withdrawalReasonSHA256;
    return o;
}

} // namespace varnel
