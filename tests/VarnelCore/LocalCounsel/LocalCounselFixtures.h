#pragma once

#include <nlohmann/json.hpp>

#include <string>

// Service answers of the local-counsel reviewer, each with every declared key; tests change what they need.
namespace varnel::test {

// Parentheses matter: they give 64 copies of the letter, the length of a SHA-256 in hex, whereas
// braces would make a two-character string from the values 64 and 'a'. Being inline, it is one
// object however many sources include the header.
inline const std::string digestA(64, 'a');
// A second value, so that two digest fields can be told apart and a changed digest can be noticed.
inline const std::string digestB(64, 'b');

// The reviewer goes to two places, the assignment and the evidence reference, so both stay in step
// when a test passes another account. The conflict checker is fixed as acct-2; passing acct-2 as
// reviewer would make both the same person.
inline nlohmann::json engagementJSON(const std::string &id = "eng-1", const std::string &reviewer = "acct-1")
{
    // The braces become a JSON object because each element is a pair that starts with a string;
    // the reference lists use json::array to stay lists. input_snapshot_sha256 has 6 + 58 = 64
    // characters and, unlike the other digests here, contains upper-case letters.
    return {
        { "id", id },
        { "enterprise_id", "ent-1" },
        { "project_id", "proj-1" },
        { "engagement_reference", "LC-2026-001" },
        { "title", "新加坡子公司数据合规意见" },
        { "offering_id", "off-1" },
        { "profile_id", "prof-1" },
        { "law_firm_id", "firm-1" },
        { "assigned_reviewer_user_id", reviewer },
        { "provisioning_id", "prov-1" },
        { "authorization_start_at", "2026-01-01T00:00:00Z" },
        { "authorization_end_at", "2027-01-01T00:00:00Z" },
        { "profile_version_snapshot", 4 },
        { "offering_version_snapshot", 7 },
        { "offering_scope_snapshot_sha256", digestA },
        { "qualification_snapshot_sha256", digestB },
        { "nda_status", "signed" },
        { "nda_snapshot_sha256", digestA },
        { "input_snapshot_sha256", "ABCDEF" + std::string(58, '0') },
        { "question_list_snapshot_sha256", digestA },
        { "legal_source_snapshot_sha256", digestA },
        { "evidence_bundle_snapshot_sha256", digestA },
        { "source_references", nlohmann::json::array({ { { "source_id", "sg-pdpa" }, { "rule_version", "2024" } } }) },
        { "evidence_references", nlohmann::json::array({ { { "sha256", digestB }, { "reviewer_id", reviewer } } }) },
        { "budget_band", "B2" },
        { "sla_due_at", "2026-12-20T00:00:00Z" },
        { "valid_until", "2026-12-31T00:00:00Z" },
        { "status", "conflict_cleared" },
        { "conflict_status", "cleared" },
        { "conflict_reference", "CC-1" },
        { "conflict_subject_sha256", digestA },
        { "conflict_checked_by_user_id", "acct-2" },
        { "conflict_checked_at", "2026-12-01T00:00:00Z" },
        { "payment_settled", false },
        { "government_submission_performed", false },
        { "representation_authorized", false },
        { "outcome_guaranteed", false },
        { "version", 3 },
        { "created_at", "2026-11-01T00:00:00Z" },
        { "updated_at", "2026-12-01T00:00:00Z" },
    };
}

// Changing subject leaves the engagement id alone, which lets a test show that the record's id
// does not depend on the digest.
inline nlohmann::json conflictTodoJSON(const std::string &engagementID = "eng-9", const std::string &subject = digestA)
{
    // Version 2 is one below the version in conflictResultJSON, so the two objects read as before
    // and after a check.
    return {
        { "engagement_id", engagementID },     { "engagement_version", 2 },
        { "enterprise_subject_sha256", digestA }, { "project_subject_sha256", digestB },
        { "engagement_subject_sha256", subject }, { "conflict_status", "pending" },
        { "valid_until", "2026-12-31T00:00:00Z" }, { "sla_due_at", "2026-12-20T00:00:00Z" },
    };
}

// The checker here is acct-1, not the acct-2 of engagementJSON, so a test combining the two has to
// set one of them.
inline nlohmann::json conflictResultJSON(const std::string &engagementID = "eng-9")
{
    // False flags keep externalStateIsSafe() true on the decoded record; setting
    // representation_authorized to true is enough to make it false.
    return {
        { "engagement_id", engagementID },
        { "engagement_version", 3 },
        { "conflict_status", "cleared" },
        { "conflict_reference", "CC-9" },
        { "conflict_checked_by_user_id", "acct-1" },
        { "conflict_checked_at", "2026-12-12T00:00:00Z" },
        { "payment_settled", false },
        { "government_submission_performed", false },
        { "representation_authorized", false },
        { "outcome_guaranteed", false },
    };
}

// The version counts the opinion, not its engagement, whose fixture has version 3.
inline nlohmann::json opinionJSON(const std::string &id = "op-1", const std::string &engagementID = "eng-1",
                                  int version = 1, const std::string &status = "active")
{
    // The two withdrawal fields are sent as null rather than left out, which decoding treats
    // alike. The input digest differs from the one in engagementJSON, so a test that matches an
    // opinion with its engagement must set one of them.
    return {
        { "id", id },
        { "engagement_id", engagementID },
        { "enterprise_id", "ent-1" },
        { "project_id", "proj-1" },
        { "law_firm_id", "firm-1" },
        { "reviewer_user_id", "acct-1" },
        { "profile_id", "prof-1" },
        { "decision", "approve_with_conditions" },
        { "opinion_snapshot_sha256", digestA },
        { "conditions_snapshot_sha256", digestB },
        { "qualification_snapshot_sha256", digestB },
        { "jurisdiction_code", "SG" },
        { "qualification_valid_until", "2027-06-30T00:00:00Z" },
        { "input_snapshot_sha256", digestA },
        { "source_references", nlohmann::json::array() },
        { "evidence_references", nlohmann::json::array() },
        { "valid_until", "2026-12-14T00:00:00Z" },
        { "status", status },
        { "withdrawal_reason_sha256", nullptr },
        { "withdrawn_at", nullptr },
        { "payment_settled", false },
        { "government_submission_performed", false },
        { "representation_authorized", false },
        { "outcome_guaranteed", false },
        { "version", version },
        { "issued_at", "2026-12-13T00:00:00Z" },
        { "updated_at", "2026-12-13T00:00:00Z" },
    };
}

// The hashes are neither computed nor linked. A caller that wants a chain passes the hash of one
// event as previous of the next, for example h1 first, then h2 with previous h1; the default of 64
// zeros suits a first event.
inline nlohmann::json eventJSON(int version, const std::string &type, const std::string &hash,
                                const std::string &previous = std::string(64, '0'), const std::string &engagementID = "eng-1")
{
    return {
        { "engagement_id", engagementID }, { "engagement_version", version }, { "event_type", type },
        { "actor_user_id", "acct-1" },     { "snapshot_sha256", digestA },   { "previous_hash", previous },
        { "event_hash", hash },            { "created_at", "2026-12-13T00:00:00Z" },
    };
}

// Six of the 29 keys may be absent, and a test counts on both totals: 29 for the full object and
// 29 - 6 = 23 without them. Adding a key that the record declares changes these counts.
inline nlohmann::json parkAssignmentJSON(const std::string &id = "pa-1")
{
    // Decoding does not weigh fields against each other: a pending conflict next to an approved
    // result is accepted.
    return {
        { "id", id },
        { "tenant_id", "t-1" },
        { "enterprise_workspace_id", "ew-1" },
        { "law_firm_workspace_id", "lw-1" },
        { "law_firm_organization_id", "lo-1" },
        { "project_id", "p-1" },
        { "matter_id", "m-1" },
        { "service_order_id", "so-1" },
        { "service_assignment_id", "sa-1" },
        { "resource_type", "contract" },
        { "resource_id", "r-1" },
        { "assigned_reviewer_user_id", "acct-1" },
        { "status", "active" },
        { "conflict_status", "pending" },
        { "conflict_check_id", "cc-1" },
        { "conflict_rule_version", "v1" },
        { "conflict_party_snapshot_sha256", digestA },
        { "valid_from", "2026-01-01T00:00:00Z" },
        { "valid_until", "2027-01-01T00:00:00Z" },
        { "resource_input_snapshot_sha256", digestA },
        { "screening_list_version", "s1" },
        { "result_decision", "approved" },
        { "result_reason", "ok" },
        { "result_evidence_refs", nlohmann::json::array({ { { "sha256", digestB } } }) },
        { "legal_clearance_granted", false },
        { "decision_boundary", "professional_only" },
        { "version", 5 },
        { "created_at", "2026-01-01T00:00:00Z" },
        { "updated_at", "2026-01-02T00:00:00Z" },
    };
}

} // namespace varnel::test
