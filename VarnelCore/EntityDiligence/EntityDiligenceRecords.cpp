/*
 * Turns parsed JSON into typed records and refuses a whole record when one field breaks the
 * contract. Each fromJSON checks that it has an object, reads fields through the strict helpers,
 * and hands keys with a single permitted value to the marker types, which throw DecodingError on
 * anything else. Records are built in a local and returned at the end, so a throw leaves no
 * half-filled result with the caller. Events need a second step: once decoded, the list goes to
 * validateEvents, which judges them together and reports failure as EntityDiligenceContractError.
 */
#include "EntityDiligence/EntityDiligenceRecords.h"

#include "Transport/HashChain.h"
#include "Transport/StrictJSON.h"
#include "Transport/ValueForms.h"

namespace varnel {

using nlohmann::json;
using namespace strict;

namespace {

// Supplies the fixed text for the constructor that takes just a kind.
std::string describe(EntityDiligenceContractError::Kind kind)
{
    // With no default label, compilers can warn when a new Kind lacks a case; the return after the
    // switch covers values outside the enumerators.
    switch (kind) {
    case EntityDiligenceContractError::Kind::invalidCommand:
        // Empty because the wording differs per command and arrives through the constructor that
        // takes a message. Building this kind from the kind alone would give an error without
        // text.
        return {};
    case EntityDiligenceContractError::Kind::invalidIdempotencyKey:
        return "主体资信写命令缺少合规的 Idempotency-Key。";
    case EntityDiligenceContractError::Kind::invalidPathSegment:
        return "主体资信资源标识无效。";
    case EntityDiligenceContractError::Kind::invalidResponse:
        return "主体资信响应未通过失败关闭契约校验。";
    }
    return {};
}

// The marker's value, present under its key; a missing key fails like any required key.
const json &markerValue(const json &object, std::string_view key, std::string_view description)
{
    // find on a value that isn't an object yields end(), so without this check an array would be
    // reported as a missing marker.
    requireObject(object);
    // The const operator[] must not be given a missing key, hence find and an explicit test
    // against end().
    const auto it = object.find(key);
    if (it == object.end())
        throw DecodingError(std::string(description));
    // The reference points into the caller's JSON and is valid only while that document lives
    // unchanged.
    return *it;
}

} // namespace

// VarnelError receives the text and m_kind keeps the category, so callers can branch on the kind
// and need not compare messages.
EntityDiligenceContractError::EntityDiligenceContractError(Kind kind) : VarnelError(describe(kind)), m_kind(kind) { }

EntityDiligenceContractError::EntityDiligenceContractError(Kind kind, std::string message)
    : VarnelError(std::move(message)), m_kind(kind)
{
}

// Pairs the caller's wording with the one kind for which describe has no text.
EntityDiligenceContractError EntityDiligenceContractError::invalidCommand(std::string message)
{
    return EntityDiligenceContractError(Kind::invalidCommand, std::move(message));
}

// Accepts the JSON literal false and nothing else: 0, "false", null and a missing key are all
// refused.
EntityRequiredFalse EntityRequiredFalse::fromJSON(const json &object, std::string_view key)
{
    const json &value = markerValue(object, key, "Expected false");
    // The type test has to come first, since get<bool> on another type throws nlohmann's own type
    // error instead of DecodingError.
    if (!value.is_boolean() || value.get<bool>())
        throw DecodingError("Expected false");
    // The marker carries no data; getting one back at all is the proof that the value was right.
    return {};
}

// Mirror image of the false marker: a number 1 or the string "true" is refused along with false.
EntityRequiredTrue EntityRequiredTrue::fromJSON(const json &object, std::string_view key)
{
    const json &value = markerValue(object, key, "Expected true");
    if (!value.is_boolean() || !value.get<bool>())
        throw DecodingError("Expected true");
    return {};
}

// Null must be written out. A missing key fails too, so a sender that drops null fields would have
// its records rejected.
EntityRequiredNull EntityRequiredNull::fromJSON(const json &object, std::string_view key)
{
    if (!markerValue(object, key, "Expected null").is_null())
        throw DecodingError("Expected null");
    return {};
}

EntityRequiredNotConnected EntityRequiredNotConnected::fromJSON(const json &object, std::string_view key)
{
    const json &value = markerValue(object, key, "Expected not_connected");
    // get_ref compares without copying but requires a string, which the test before it ensures.
    // The match is exact, so "Not_Connected" fails.
    if (!value.is_string() || value.get_ref<const std::string &>() != "not_connected")
        throw DecodingError("Expected not_connected");
    return {};
}

// Fields are read in sequence, so with several bad ones the first in this order decides the error.
// No field is compared with another here; the two snapshot counts, for example, are stored as
// received.
EntityDiligenceSubject EntityDiligenceSubject::fromJSON(const json &j)
{
    requireObject(j);
    EntityDiligenceSubject s;
    s.id = requireString(j, "id");
    s.scopeType = requireString(j, "scope_type");
    s.entityType = requireString(j, "entity_type");
    s.legalName = requireString(j, "legal_name");
    s.jurisdictionCode = requireString(j, "jurisdiction_code");
    s.registrationIdentifierSHA256 = requireString(j, "registration_identifier_sha256");
    s.registrationIdentifierMasked = requireString(j, "registration_identifier_masked");
    s.aliases = requireStringArray(j, "aliases");
    s.snapshotCount = requireWholeNumber(j, "snapshot_count");
    s.currentSnapshotCount = requireWholeNumber(j, "current_snapshot_count");
    s.relationshipCount = requireWholeNumber(j, "relationship_count");
    s.pendingCorrectionCount = requireWholeNumber(j, "pending_correction_count");
    s.idempotentReplay = requireBool(j, "idempotent_replay");
    s.createdAt = requireString(j, "created_at");
    s.updatedAt = requireString(j, "updated_at");
    // These four pin values rather than store them. If automated_credit_score arrived as 720, the
    // whole subject would be refused, not just that field, so a change on the sending side needs a
    // matching change here.
    s.externalQueryPerformedMarker = EntityRequiredFalse::fromJSON(j, "external_query_performed");
    s.providerConnectionStateMarker = EntityRequiredNotConnected::fromJSON(j, "provider_connection_state");
    s.automatedCreditScoreMarker = EntityRequiredNull::fromJSON(j, "automated_credit_score");
    s.automatedAdverseActionMarker = EntityRequiredFalse::fromJSON(j, "automated_adverse_action");
    return s;
}

EntityDiligenceAuthorization EntityDiligenceAuthorization::fromJSON(const json &j)
{
    requireObject(j);
    EntityDiligenceAuthorization a;
    a.id = requireString(j, "id");
    a.subjectID = requireString(j, "subject_id");
    a.lawfulPurpose = requireString(j, "lawful_purpose");
    a.legalBasisCode = requireString(j, "legal_basis_code");
    a.purposeDescription = requireString(j, "purpose_description");
    a.allowedCategories = requireStringArray(j, "allowed_categories");
    a.authorizationEvidenceSHA256 = requireString(j, "authorization_evidence_sha256");
    a.dataSubjectNoticeState = requireString(j, "data_subject_notice_state");
    a.validFrom = requireString(j, "valid_from");
    a.expiresAt = requireString(j, "expires_at");
    a.retentionUntil = requireString(j, "retention_until");
    a.status = requireString(j, "status");
    a.version = requireWholeNumber(j, "version");
    a.isCurrentlyValid = requireBool(j, "is_currently_valid");
    // The revocation details may be absent, and their presence isn't matched against status or
    // is_currently_valid; code that reads them must test each one.
    a.revocationReason = optionalString(j, "revocation_reason");
    a.revocationEvidenceSHA256 = optionalString(j, "revocation_evidence_sha256");
    a.revokedAt = optionalString(j, "revoked_at");
    a.idempotentReplay = requireBool(j, "idempotent_replay");
    a.createdAt = requireString(j, "created_at");
    a.externalQueryPerformedMarker = EntityRequiredFalse::fromJSON(j, "external_query_performed");
    return a;
}

// Time values stay as the strings received; isISO8601 is there for callers that need to know
// whether one parses.
EntityDiligenceSnapshot EntityDiligenceSnapshot::fromJSON(const json &j)
{
    requireObject(j);
    EntityDiligenceSnapshot s;
    s.id = requireString(j, "id");
    s.subjectID = requireString(j, "subject_id");
    s.authorizationID = requireString(j, "authorization_id");
    s.category = requireString(j, "category");
    s.sourceType = requireString(j, "source_type");
    s.sourcePublisher = requireString(j, "source_publisher");
    s.sourceReferenceSHA256 = requireString(j, "source_reference_sha256");
    s.sourceReceiptSHA256 = requireString(j, "source_receipt_sha256");
    s.payloadSHA256 = requireString(j, "payload_sha256");
    s.capturedAt = requireString(j, "captured_at");
    s.effectiveAt = optionalString(j, "effective_at");
    s.expiresAt = requireString(j, "expires_at");
    s.verificationState = requireString(j, "verification_state");
    s.provenanceNote = requireString(j, "provenance_note");
    s.disputeState = requireString(j, "dispute_state");
    s.isCurrent = requireBool(j, "is_current");
    s.idempotentReplay = requireBool(j, "idempotent_replay");
    s.createdAt = requireString(j, "created_at");
    // The same four markers as on a subject, so a rule change for one record type has to be
    // weighed for the other.
    s.externalQueryPerformedMarker = EntityRequiredFalse::fromJSON(j, "external_query_performed");
    s.providerConnectionStateMarker = EntityRequiredNotConnected::fromJSON(j, "provider_connection_state");
    s.automatedCreditScoreMarker = EntityRequiredNull::fromJSON(j, "automated_credit_score");
    s.automatedAdverseActionMarker = EntityRequiredFalse::fromJSON(j, "automated_adverse_action");
    return s;
}

EntityDiligenceRelationship EntityDiligenceRelationship::fromJSON(const json &j)
{
    requireObject(j);
    EntityDiligenceRelationship r;
    r.id = requireString(j, "id");
    r.subjectID = requireString(j, "subject_id");
    r.authorizationID = requireString(j, "authorization_id");
    r.sourceSnapshotID = requireString(j, "source_snapshot_id");
    // Either way of identifying the other party may be absent and neither is demanded here; the
    // display name is the part a reader can rely on.
    r.relatedSubjectID = optionalString(j, "related_subject_id");
    r.relatedPartyReferenceSHA256 = optionalString(j, "related_party_reference_sha256");
    r.relatedPartyDisplayName = requireString(j, "related_party_display_name");
    r.relationshipType = requireString(j, "relationship_type");
    // Kept optional so that an unstated share doesn't turn into 0.
    r.ownershipBasisPoints = optionalWholeNumber(j, "ownership_basis_points");
    r.validFrom = optionalString(j, "valid_from");
    r.validUntil = optionalString(j, "valid_until");
    r.idempotentReplay = requireBool(j, "idempotent_replay");
    r.createdAt = requireString(j, "created_at");
    r.inferredBySystemMarker = EntityRequiredFalse::fromJSON(j, "inferred_by_system");
    return r;
}

EntityDiligenceCorrection EntityDiligenceCorrection::fromJSON(const json &j)
{
    requireObject(j);
    EntityDiligenceCorrection c;
    c.id = requireString(j, "id");
    c.subjectID = requireString(j, "subject_id");
    c.sourceSnapshotID = requireString(j, "source_snapshot_id");
    c.reasonCategory = requireString(j, "reason_category");
    c.statement = requireString(j, "statement");
    c.evidenceSHA256 = requireString(j, "evidence_sha256");
    c.status = requireString(j, "status");
    c.version = requireWholeNumber(j, "version");
    // Four resolution fields are optional, which lets an unresolved correction decode with the
    // same function as a resolved one.
    c.resolutionNote = optionalString(j, "resolution_note");
    c.resolutionEvidenceSHA256 = optionalString(j, "resolution_evidence_sha256");
    c.replacementSnapshotID = optionalString(j, "replacement_snapshot_id");
    c.resolvedAt = optionalString(j, "resolved_at");
    c.idempotentReplay = requireBool(j, "idempotent_replay");
    c.createdAt = requireString(j, "created_at");
    c.updatedAt = requireString(j, "updated_at");
    // The one marker that must be true: a correction reporting false here is rejected outright.
    c.historicalSnapshotPreservedMarker = EntityRequiredTrue::fromJSON(j, "historical_snapshot_preserved");
    return c;
}

// Decodes one event in isolation. Whether it follows its predecessor can't be seen from here and
// is left to validateEvents.
EntityDiligenceEvent EntityDiligenceEvent::fromJSON(const json &j)
{
    requireObject(j);
    EntityDiligenceEvent e;
    e.sequence = requireWholeNumber(j, "sequence");
    e.action = requireString(j, "action");
    e.resourceType = requireString(j, "resource_type");
    e.resourceID = requireString(j, "resource_id");
    e.resourceVersion = requireWholeNumber(j, "resource_version");
    e.requestSHA256 = requireString(j, "request_sha256");
    e.payloadSHA256 = requireString(j, "payload_sha256");
    // Optional so that an event with no predecessor can be represented.
    e.previousEventSHA256 = optionalString(j, "previous_event_sha256");
    e.eventSHA256 = requireString(j, "event_sha256");
    e.createdAt = requireString(j, "created_at");
    return e;
}

namespace EntityDiligenceContract {

// Maps each event to a link of sequence number and digests and lets isUnbrokenHashChain judge the
// list. Pass events in the order received, without sorting or filtering, because the links
// describe neighbours. Fields such as action are not handed over, so the verdict rests on the
// numbers and digests alone.
void validateEvents(const std::vector<EntityDiligenceEvent> &events)
{
    const HashChainRules rules { 1, [](std::string_view digest) { return isLowerHexSHA256(digest); } };
    const bool chained = isUnbrokenHashChain(events, rules, [](const EntityDiligenceEvent &event) {
        HashChainLink link;
        link.sequence = event.sequence;
        // The event's own digest appears here as well as in link.digest: here it is listed among
        // those whose form is checked, there it identifies the event within the chain.
        link.formedDigests = { event.requestSHA256, event.payloadSHA256, event.eventSHA256 };
        // Dereferencing an empty optional is undefined behaviour, so an event without a
        // predecessor leaves previousDigest at its default.
        if (event.previousEventSHA256)
            link.previousDigest = *event.previousEventSHA256;
        link.digest = event.eventSHA256;
        return link;
    });
    // One error stands for any break, whether a malformed digest or a wrong link; the caller
    // learns that the list is unusable but not which event caused it.
    if (!chained)
        throw EntityDiligenceContractError(EntityDiligenceContractError::Kind::invalidResponse);
}

// The verdict is that of parseRFC3339, and the parsed time is discarded. RFC 3339 is a narrower
// profile than ISO 8601, which also has forms such as week dates.
bool isISO8601(std::string_view text)
{
    return parseRFC3339(text).has_value();
}

} // namespace EntityDiligenceContract

} // namespace varnel
