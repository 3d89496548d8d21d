/*
 * Value types for entity-diligence responses, plus the checks that one record cannot make about
 * itself. JSON is decoded by a record's fromJSON, element by element for arrays, and the
 * EntityDiligenceContract functions then look at the finished list or event chain. A fixed
 * boundary fact appears twice in a record: as an empty marker member, which decoding has to
 * satisfy, and as a static constant, which callers read. The records are plain values with public
 * members and memberwise equality, so one changed after decoding is not checked again.
 */
#pragma once

#include "Transport/VarnelError.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace varnel {

// The one error of entity diligence; message() is the screen text.
class EntityDiligenceContractError : public VarnelError
{
public:
    enum class Kind { invalidCommand, invalidIdempotencyKey, invalidPathSegment, invalidResponse };

    // Takes no text, so a throw site states just the kind. A list that is too long and one with a
    // repeated identifier therefore give the same invalidResponse error.
    explicit EntityDiligenceContractError(Kind kind);
    static EntityDiligenceContractError invalidCommand(std::string message);

    Kind kind() const noexcept { return m_kind; }
    bool operator==(const EntityDiligenceContractError &other) const noexcept
    {
        // The text counts as well as the kind: two invalidCommand errors with different messages
        // are unequal.
        return m_kind == other.m_kind && message() == other.message();
    }

private:
    // Private, so code outside the class can attach its own text through invalidCommand() and in
    // no other way.
    EntityDiligenceContractError(Kind kind, std::string message);
    Kind m_kind;
};

// Boundary markers: each holds one fixed JSON value; any other value fails the whole response.
struct EntityRequiredFalse
{
    static EntityRequiredFalse fromJSON(const nlohmann::json &object, std::string_view key);
    // The marker has no members, so any two compare equal and it cannot make two records differ.
    // The same holds for the other three marker types.
    bool operator==(const EntityRequiredFalse &) const = default;
};
struct EntityRequiredTrue
{
    static EntityRequiredTrue fromJSON(const nlohmann::json &object, std::string_view key);
    bool operator==(const EntityRequiredTrue &) const = default;
};
struct EntityRequiredNull
{
    static EntityRequiredNull fromJSON(const nlohmann::json &object, std::string_view key);
    bool operator==(const EntityRequiredNull &) const = default;
};
struct EntityRequiredNotConnected
{
    static EntityRequiredNotConnected fromJSON(const nlohmann::json &object, std::string_view key);
    bool operator==(const EntityRequiredNotConnected &) const = default;
};

struct EntityDiligenceSubject
{
    std::string id;
    std::string scopeType;
    std::string entityType;
    std::string legalName;
    std::string jurisdictionCode;
    // The registration identifier is held as a digest and a masked form; there is no member for
    // the plain value.
    std::string registrationIdentifierSHA256;
    std::string registrationIdentifierMasked;
    std::vector<std::string> aliases;
    std::int64_t snapshotCount = 0;
    std::int64_t currentSnapshotCount = 0;
    std::int64_t relationshipCount = 0;
    std::int64_t pendingCorrectionCount = 0;
    // Takes part in equality: two copies of a subject that differ in this flag alone are unequal.
    bool idempotentReplay = false;
    std::string createdAt;
    std::string updatedAt;
    // The markers are checked through their own fromJSON. A subject built in code instead of from
    // JSON gets them by default, without any check.
    EntityRequiredFalse externalQueryPerformedMarker;
    EntityRequiredNotConnected providerConnectionStateMarker;
    EntityRequiredNull automatedCreditScoreMarker;
    EntityRequiredFalse automatedAdverseActionMarker;

    // Static, so these take no room in a record and play no part in equality. Each states the
    // value its marker stands for; change one and the other has to follow.
    static constexpr bool externalQueryPerformed = false;
    static constexpr std::string_view providerConnectionState = "not_connected";
    static constexpr std::optional<std::int64_t> automatedCreditScore = std::nullopt;
    static constexpr bool automatedAdverseAction = false;

    static EntityDiligenceSubject fromJSON(const nlohmann::json &json);
    bool operator==(const EntityDiligenceSubject &) const = default;
};

struct EntityDiligenceAuthorization
{
    std::string id;
    std::string subjectID;
    std::string lawfulPurpose;
    std::string legalBasisCode;
    std::string purposeDescription;
    std::vector<std::string> allowedCategories;
    std::string authorizationEvidenceSHA256;
    std::string dataSubjectNoticeState;
    std::string validFrom;
    std::string expiresAt;
    std::string retentionUntil;
    std::string status;
    std::int64_t version = 0;
    // Kept as a stored value, not worked out here from the dates or the status. A copy held past
    // expiresAt still shows what it showed when it was filled in.
    bool isCurrentlyValid = false;
    // The three revocation members are independently optional. The type does not tie them to each
    // other or to status, so test each one before use.
    std::optional<std::string> revocationReason;
    std::optional<std::string> revocationEvidenceSHA256;
    std::optional<std::string> revokedAt;
    bool idempotentReplay = false;
    std::string createdAt;
    EntityRequiredFalse externalQueryPerformedMarker;

    static constexpr bool externalQueryPerformed = false;

    static EntityDiligenceAuthorization fromJSON(const nlohmann::json &json);
    bool operator==(const EntityDiligenceAuthorization &) const = default;
};

struct EntityDiligenceSnapshot
{
    std::string id;
    std::string subjectID;
    std::string authorizationID;
    std::string category;
    std::string sourceType;
    std::string sourcePublisher;
    std::string sourceReferenceSHA256;
    std::string sourceReceiptSHA256;
    // A digest in place of the content: the snapshot has no member for the payload itself.
    std::string payloadSHA256;
    std::string capturedAt;
    std::optional<std::string> effectiveAt;
    std::string expiresAt;
    std::string verificationState;
    std::string provenanceNote;
    std::string disputeState;
    bool isCurrent = false;
    bool idempotentReplay = false;
    std::string createdAt;
    EntityRequiredFalse externalQueryPerformedMarker;
    EntityRequiredNotConnected providerConnectionStateMarker;
    EntityRequiredNull automatedCreditScoreMarker;
    EntityRequiredFalse automatedAdverseActionMarker;

    static constexpr bool externalQueryPerformed = false;
    static constexpr std::string_view providerConnectionState = "not_connected";
    static constexpr std::optional<std::int64_t> automatedCreditScore = std::nullopt;
    static constexpr bool automatedAdverseAction = false;

    static EntityDiligenceSnapshot fromJSON(const nlohmann::json &json);
    bool operator==(const EntityDiligenceSnapshot &) const = default;
};

struct EntityDiligenceRelationship
{
    std::string id;
    std::string subjectID;
    std::string authorizationID;
    std::string sourceSnapshotID;
    // Both links to the related party may be absent as far as the type goes, while
    // relatedPartyDisplayName is a plain string and can be read without a test.
    std::optional<std::string> relatedSubjectID;
    std::optional<std::string> relatedPartyReferenceSHA256;
    std::string relatedPartyDisplayName;
    std::string relationshipType;
    // Hundredths of a percent: 2550 is 25.50 % and 10000 is the whole. Absent means no figure was
    // given, which differs from 0.
    std::optional<std::int64_t> ownershipBasisPoints;
    std::optional<std::string> validFrom;
    std::optional<std::string> validUntil;
    bool idempotentReplay = false;
    std::string createdAt;
    EntityRequiredFalse inferredBySystemMarker;

    static constexpr bool inferredBySystem = false;

    static EntityDiligenceRelationship fromJSON(const nlohmann::json &json);
    bool operator==(const EntityDiligenceRelationship &) const = default;
};

struct EntityDiligenceCorrection
{
    std::string id;
    std::string subjectID;
    std::string sourceSnapshotID;
    std::string reasonCategory;
    std::string statement;
    std::string evidenceSHA256;
    std::string status;
    std::int64_t version = 0;
    std::optional<std::string> resolutionNote;
    std::optional<std::string> resolutionEvidenceSHA256;
    std::optional<std::string> replacementSnapshotID;
    std::optional<std::string> resolvedAt;
    bool idempotentReplay = false;
    std::string createdAt;
    std::string updatedAt;
    EntityRequiredTrue historicalSnapshotPreservedMarker;

    static constexpr bool historicalSnapshotPreserved = true;

    static EntityDiligenceCorrection fromJSON(const nlohmann::json &json);
    bool operator==(const EntityDiligenceCorrection &) const = default;
};

struct EntityDiligenceEvent
{
    std::int64_t sequence = 0;
    std::string action;
    std::string resourceType;
    std::string resourceID;
    std::int64_t resourceVersion = 0;
    std::string requestSHA256;
    std::string payloadSHA256;
    // Optional because the event at sequence 1 has no earlier event to name.
    std::optional<std::string> previousEventSHA256;
    std::string eventSHA256;
    std::string createdAt;

    // Gives events an integer identity under the name the other records use for a string member.
    // validateList reads that string member and does not compile for events, which have
    // validateEvents instead.
    std::int64_t id() const noexcept { return sequence; }

    static EntityDiligenceEvent fromJSON(const nlohmann::json &json);
    bool operator==(const EntityDiligenceEvent &) const = default;
};

// A bare JSON array of records; anything else fails the decoding.
template <typename T>
std::vector<T> decodeEntityDiligenceArray(const nlohmann::json &json)
{
    // Needed before the loop: nlohmann::json also iterates over objects, visiting their values,
    // and treats null as empty, so a null body would otherwise pass as an empty list.
    if (!json.is_array())
        throw DecodingError("Expected array");
    std::vector<T> records;
    records.reserve(json.size());
    // An exception from one element leaves the function and drops the records read so far; there
    // is no partial result.
    for (const auto &element : json)
        records.push_back(T::fromJSON(element));
    return records;
}

namespace EntityDiligenceContract {

// At most `maximum` records, identifiers distinct; throws invalidResponse.
template <typename Record>
void validateList(const std::vector<Record> &records, std::size_t maximum)
{
    // Exactly `maximum` records pass: with 100, a list of 100 is accepted and one of 101 refused.
    if (records.size() > maximum)
        throw EntityDiligenceContractError(EntityDiligenceContractError::Kind::invalidResponse);
    // Holds views into the identifiers of `records`, not copies, so the list must not change while
    // the loop runs. Comparison is by exact bytes: "a1" and "A1" are distinct.
    std::unordered_set<std::string_view> seen;
    seen.reserve(records.size());
    for (const Record &record : records)
        if (!seen.insert(record.id).second)
            throw EntityDiligenceContractError(EntityDiligenceContractError::Kind::invalidResponse);
}

// One unbroken chain from sequence 1; throws invalidResponse.
void validateEvents(const std::vector<EntityDiligenceEvent> &events);

// An RFC 3339 date-time, with or without fractional seconds.
bool isISO8601(std::string_view text);

} // namespace EntityDiligenceContract

} // namespace varnel
