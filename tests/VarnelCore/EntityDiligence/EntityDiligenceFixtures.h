/*
 * Builds the JSON bodies that the entity diligence tests feed to the decoders and to the scripted
 * service. Each record builder returns a complete, acceptable body, and tests alter a field of it
 * to get a refused one. The default identifiers agree: the other four records name subject s-1,
 * the snapshot and relationship name authorization a-1, and the relationship and correction cite
 * snapshot n-1. The event builder makes a run of entries linked by their digests. No state is
 * shared, so changing one result does not affect the next call.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace varnel::test::entity {

using nlohmann::json;

// Gives 64 copies of one character, the length of a SHA-256 digest in hexadecimal. The fill must
// stay within 0-9 and a-f for the result to read as a lower-case digest.
inline std::string digest(char fill = 'a') { return std::string(64, fill); }

inline json subjectJSON(const std::string &id = "s-1")
{
    // The inner pairs of string key and value make nlohmann::json read the outer braces as an
    // object; json::array keeps the alias list from being open to that reading. The null score has
    // to be written out, because a body without that key is refused.
    return { { "id", id },
             { "scope_type", "counterparty" },
             { "entity_type", "company" },
             { "legal_name", "华东实业有限公司" },
             { "jurisdiction_code", "CN" },
             { "registration_identifier_sha256", digest() },
             { "registration_identifier_masked", "9131****0001" },
             { "aliases", json::array({ "华东实业" }) },
             { "snapshot_count", 2 },
             { "current_snapshot_count", 1 },
             { "relationship_count", 1 },
             { "pending_correction_count", 0 },
             { "idempotent_replay", false },
             { "created_at", "2026-01-01T00:00:00Z" },
             { "updated_at", "2026-01-02T00:00:00Z" },
             { "external_query_performed", false },
             { "provider_connection_state", "not_connected" },
             { "automated_credit_score", nullptr },
             { "automated_adverse_action", false } };
}

inline json authorizationJSON(const std::string &id = "a-1", const std::string &subjectID = "s-1")
{
    return { { "id", id },
             { "subject_id", subjectID },
             { "lawful_purpose", "counterparty_due_diligence" },
             { "legal_basis_code", "contract" },
             { "purpose_description", "签约前核查" },
             { "allowed_categories", json::array({ "registration" }) },
             { "authorization_evidence_sha256", digest('b') },
             { "data_subject_notice_state", "provided" },
             { "valid_from", "2026-01-01T00:00:00Z" },
             { "expires_at", "2027-01-01T00:00:00Z" },
             { "retention_until", "2030-01-01T00:00:00Z" },
             { "status", "active" },
             { "version", 3 },
             { "is_currently_valid", true },
             { "idempotent_replay", false },
             { "created_at", "2026-01-01T00:00:00Z" },
             { "external_query_performed", false } };
}

inline json snapshotJSON(const std::string &id = "n-1", const std::string &subjectID = "s-1")
{
    // The optional effective_at key is absent, so a test can compare this body with one where the
    // key is present and null.
    return { { "id", id },
             { "subject_id", subjectID },
             { "authorization_id", "a-1" },
             { "category", "registration" },
             { "source_type", "official_register_extract" },
             { "source_publisher", "登记机关" },
             { "source_reference_sha256", digest('c') },
             { "source_receipt_sha256", digest('d') },
             { "payload_sha256", digest('e') },
             { "captured_at", "2026-01-03T00:00:00Z" },
             { "expires_at", "2027-01-03T00:00:00Z" },
             { "verification_state", "verified" },
             { "provenance_note", "由承办律师从登记机关取得" },
             { "dispute_state", "none" },
             { "is_current", true },
             { "idempotent_replay", false },
             { "created_at", "2026-01-03T00:00:00Z" },
             { "external_query_performed", false },
             { "provider_connection_state", "not_connected" },
             { "automated_credit_score", nullptr },
             { "automated_adverse_action", false } };
}

inline json relationshipJSON(const std::string &id = "r-1", const std::string &subjectID = "s-1")
{
    // No related subject identifier is given, so that optional field decodes as empty. The 2500
    // basis points stand for 25 percent.
    return { { "id", id },
             { "subject_id", subjectID },
             { "authorization_id", "a-1" },
             { "source_snapshot_id", "n-1" },
             { "related_party_display_name", "某控股股东" },
             { "relationship_type", "shareholder" },
             { "ownership_basis_points", 2500 },
             { "idempotent_replay", false },
             { "created_at", "2026-01-04T00:00:00Z" },
             { "inferred_by_system", false } };
}

inline json correctionJSON(const std::string &id = "c-1", const std::string &subjectID = "s-1")
{
    // The preserved marker must be true, whereas the markers in the other records must be false or
    // null.
    return { { "id", id },
             { "subject_id", subjectID },
             { "source_snapshot_id", "n-1" },
             { "reason_category", "inaccurate" },
             { "statement", "登记地址已于去年变更。" },
             { "evidence_sha256", digest('f') },
             { "status", "pending_review" },
             { "version", 1 },
             { "idempotent_replay", false },
             { "created_at", "2026-01-05T00:00:00Z" },
             { "updated_at", "2026-01-05T00:00:00Z" },
             { "historical_snapshot_preserved", true } };
}

// Pads the decimal sequence with zeros to 64 characters, so 7 becomes 63 zeros and a 7, and
// different sequences give different digests. An int64 has at most 20 characters with its sign, so
// the subtraction cannot go below zero.
inline std::string eventDigest(std::int64_t sequence)
{
    std::string value = std::to_string(sequence);
    return std::string(64 - value.size(), '0') + value;
}

// Events 1…count, each linked to the one before.
inline json eventsJSON(std::int64_t count)
{
    // Starting from an explicit array makes a count of zero yield [] and not null.
    json events = json::array();
    for (std::int64_t sequence = 1; sequence <= count; ++sequence) {
        json event = { { "sequence", sequence },
                       { "action", "snapshot.create" },
                       { "resource_type", "snapshot" },
                       { "resource_id", "n-" + std::to_string(sequence) },
                       { "resource_version", 1 },
                       { "request_sha256", digest('1') },
                       { "payload_sha256", digest('2') },
                       { "event_sha256", eventDigest(sequence) },
                       { "created_at", "2026-01-06T00:00:00Z" } };
        // The first event has no predecessor and so leaves the key out altogether. Event 2 carries
        // eventDigest(1), which is 63 zeros and a 1.
        if (sequence > 1)
            event["previous_event_sha256"] = eventDigest(sequence - 1);
        events.push_back(std::move(event));
    }
    return events;
}

} // namespace varnel::test::entity
