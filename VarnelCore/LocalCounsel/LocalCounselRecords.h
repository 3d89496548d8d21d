#pragma once

#include "GlobalLegal/GlobalLegalReferences.h"
#include "Transport/VarnelError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the service returns to the local-counsel reviewer. Read by the declared keys only (others are ignored):
// a required key must be present, not null and of its JSON type (integers as numbers with an integer value); an
// optional text reads null as absent. Nothing is tested beyond the JSON type: digests, versions, statuses and
// timestamps are whatever the service sent. Failures throw DecodingError; writing leaves absent optionals out.
namespace varnel {

struct LocalCounselEngagement
{
    std::string id;
    std::string enterpriseID;
    std::string projectID;
    std::string engagementReference;
    std::string title;
    std::string offeringID;
    std::string profileID;
    std::string lawFirmID;
    std::string assignedReviewerUserID;
    std::string provisioningID;
    std::string authorizationStartAt;
    std::string authorizationEndAt;
    std::int64_t profileVersionSnapshot = 0;
    std::int64_t offeringVersionSnapshot = 0;
    std::string offeringScopeSnapshotSHA256;
    std::string qualificationSnapshotSHA256;
    std::string ndaStatus;
    std::string ndaSnapshotSHA256;
    std::string inputSnapshotSHA256;
    std::string questionListSnapshotSHA256;
    std::string legalSourceSnapshotSHA256;
    std::string evidenceBundleSnapshotSHA256;
    std::vector<GlobalLegalRuleReference> sourceReferences;
    std::vector<GlobalLegalEvidenceReference> evidenceReferences;
    std::string budgetBand;
    std::string slaDueAt;
    std::string validUntil;
    std::string status;
    std::string conflictStatus;
    std::optional<std::string> conflictReference;
    std::optional<std::string> conflictSubjectSHA256;
    std::optional<std::string> conflictCheckedByUserID;
    std::optional<std::string> conflictCheckedAt;
    bool paymentSettled = false;
    bool governmentSubmissionPerformed = false;
    bool representationAuthorized = false;
    bool outcomeGuaranteed = false;
    std::int64_t version = 0;
    std::string createdAt;
    std::string updatedAt;

    bool externalStateIsSafe() const noexcept
    {
        return !paymentSettled && !governmentSubmissionPerformed && !representationAuthorized && !outcomeGuaranteed;
    }

    static LocalCounselEngagement fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;
    bool operator==(const LocalCounselEngagement &) const = default;
};

struct LocalCounselConflictTodo
{
    std::string engagementID;
    std::int64_t engagementVersion = 0;
    std::string enterpriseSubjectSHA256;
    std::string projectSubjectSHA256;
    std::string engagementSubjectSHA256;
    std::string conflictStatus;
    std::string validUntil;
    std::string slaDueAt;

    // Two entries of one engagement share it.
    const std::string &id() const noexcept { return engagementID; }

    static LocalCounselConflictTodo fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;
    bool operator==(const LocalCounselConflictTodo &) const = default;
};

struct LocalCounselConflictResult
{
    std::string engagementID;
    std::int64_t engagementVersion = 0;
    std::string conflictStatus;
    std::string conflictReference;
    std::string conflictCheckedByUserID;
    std::string conflictCheckedAt;
    bool paymentSettled = false;
    bool governmentSubmissionPerformed = false;
    bool representationAuthorized = false;
    bool outcomeGuaranteed = false;

    bool externalStateIsSafe() const noexcept
    {
        return !paymentSettled && !governmentSubmissionPerformed && !representationAuthorized && !outcomeGuaranteed;
    }

    static LocalCounselConflictResult fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;
    bool operator==(const LocalCounselConflictResult &) const = default;
};

struct LocalCounselOpinion
{
    std::string id;
    std::string engagementID;
    std::string enterpriseID;
    std::string projectID;
    std::string lawFirmID;
    std::string reviewerUserID;
    std::string profileID;
    std::string decision;
    std::string opinionSnapshotSHA256;
    std::optional<std::string> conditionsSnapshotSHA256;
    std::string qualificationSnapshotSHA256;
    std::string jurisdictionCode;
    std::string qualificationValidUntil;
    std::string inputSnapshotSHA256;
    std::vector<GlobalLegalRuleReference> sourceReferences;
    std::vector<GlobalLegalEvidenceReference> evidenceReferences;
    std::string validUntil;
    std::string status;
    std::optional<std::string> withdrawalReasonSHA256;
    std::optional<std::string> withdrawnAt;
    bool paymentSettled = false;
    bool governmentSubmissionPerformed = false;
    bool representationAuthorized = false;
    bool outcomeGuaranteed = false;
    std::int64_t version = 0;
    std::string issuedAt;
    std::string updatedAt;

    bool externalStateIsSafe() const noexcept
    {
        return !paymentSettled && !governmentSubmissionPerformed && !representationAuthorized && !outcomeGuaranteed;
    }

    static LocalCounselOpinion fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;
    bool operator==(const LocalCounselOpinion &) const = default;
};

// One link of an engagement's event chain, kept as received: the chain is the service's and is not checked here.
struct LocalCounselEvent
{
    std::string engagementID;
    std::int64_t engagementVersion = 0;
    std::string eventType;
    std::string actorUserID;
    std::string snapshotSHA256;
    std::string previousHash;
    std::string eventHash;
    std::string createdAt;

    // The version in decimal (with its sign), "-", the event hash.
    std::string id() const { return std::to_string(engagementVersion) + "-" + eventHash; }

    static LocalCounselEvent fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;
    bool operator==(const LocalCounselEvent &) const = default;
};

// A bare JSON array of records; one failing element fails the list.
template <typename T>
std::vector<T> decodeLocalCounselList(const nlohmann::json &json)
{
    if (!json.is_array())
        throw DecodingError("列表响应不是数组");
    std::vector<T> items;
    items.reserve(json.size());
    for (const auto &element : json)
        items.push_back(T::fromJSON(element));
    return items;
}

} // namespace varnel
