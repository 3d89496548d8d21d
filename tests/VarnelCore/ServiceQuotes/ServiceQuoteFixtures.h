/*
 * Builds the quote, event and session values that the quote tests start from. quoteJSON writes a
 * complete record and then fills in the fields that go with the requested status, so a test can
 * overwrite one key and know what it changed. eventsJSON links its events through digestOf, which
 * gives both an event's own digest and the next event's back reference. quote() hands a record to
 * ServiceQuote::fromJSON, so tests get their quotes through the parser and not by setting members.
 */
#pragma once

// Well-formed quote and event records; tests change one thing at a time.

#include "ServiceQuotes/ServiceQuoteModels.h"
#include "Transport/FirmProfessionalNativeSession.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace varnel::test::quotes {

using Json = nlohmann::json;

inline const std::string actorUserID = "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f";

inline FirmProfessionalNativeSession nativeSession(const std::string &actor = actorUserID)
{
    // The values are positional and must follow the order the session type expects; the actor is
    // the fifth.
    return { "jti-0123456789abcdef", FirmProfessionalNativeSession::macOSClientID, "v1.device-0123456789",
             "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", actor, "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "partner",
             "mfa" };
}

inline std::string hex64(char c)
{
    // Needs parentheses: with braces, 64 would be read as a character code and the result would be
    // two characters long.
    return std::string(64, c);
}

// A quote in `status` with the fields its status ties ask for.
inline Json quoteJSON(const std::string &id = "q-1", const std::string &caseID = "case-1",
                      const std::string &status = "draft", std::int64_t version = 1,
                      const std::string &updatedAt = "2026-05-01T08:00:00Z")
{
    // Each entry is a pair that starts with a string, which makes the library build an object; the
    // two scope items are plain strings and become an array. Fields that do not apply yet are
    // present as null, not left out.
    Json q = {
        { "id", id },
        { "case_id", caseID },
        { "case_version_snapshot", 4 },
        { "service_type", "litigation" },
        { "title", "采购合同争议一审法律服务" },
        { "fee_method", "fixed" },
        { "currency_code", "CNY" },
        { "amount_minor", 1288890 },
        { "tax_included", true },
        { "scope_items", { "起诉状起草", "一审出庭" } },
        { "assumptions", { "不含鉴定费" } },
        { "exclusions", { "二审" } },
        { "deliverables", { "起诉状" } },
        { "adjustment_terms", "案情重大变化时另行协商调整费用" },
        { "validity_days", 30 },
        { "counterparty_reference_sha256", hex64('a') },
        { "terms_sha256", hex64('b') },
        { "state_terms_sha256", hex64('b') },
        { "status", status },
        { "version", version },
        { "review_note", nullptr },
        { "conflict_check_reference_sha256", nullptr },
        { "fee_policy_reference_sha256", nullptr },
        { "professional_authority_reference_sha256", nullptr },
        { "issued_at", nullptr },
        { "valid_until", nullptr },
        { "is_expired", false },
        { "external_decision", nullptr },
        { "external_decision_evidence_sha256", nullptr },
        { "external_decision_at", nullptr },
        { "withdrawal_reason", nullptr },
        { "withdrawal_authority_reference_sha256", nullptr },
        { "withdrawn_at", nullptr },
        { "decision_kind", "none" },
        { "idempotent_replay", false },
        { "binding_effect", "requires_separate_engagement_contract" },
        { "external_delivery_performed", false },
        { "payment_created", false },
        { "creates_engagement", false },
        { "created_at", "2026-05-01T08:00:00Z" },
        { "updated_at", updatedAt },
    };
    // The blocks add up: "accepted" passes this one, the review one and the issue one, while
    // "draft" passes none.
    if (status == "accepted" || status == "declined") {
        q["external_decision"] = status;
        q["external_decision_evidence_sha256"] = hex64('e');
        q["external_decision_at"] = "2026-05-03T08:00:00Z";
        q["decision_kind"] = "externally_evidenced_record";
    }
    if (status == "withdrawn") {
        q["withdrawal_reason"] = "客户撤销委托意向";
        q["withdrawal_authority_reference_sha256"] = hex64('f');
        q["withdrawn_at"] = "2026-05-03T08:00:00Z";
    }
    // Written as an exclusion, so "withdrawn" and "rejected" carry the review references too.
    if (status != "draft" && status != "pending_review") {
        q["conflict_check_reference_sha256"] = hex64('c');
        q["fee_policy_reference_sha256"] = hex64('d');
    }
    if (status == "issued" || status == "accepted" || status == "declined") {
        q["professional_authority_reference_sha256"] = hex64('1');
        q["issued_at"] = "2026-05-02T08:00:00Z";
        // Agrees with validity_days: 2 May plus 30 days is 1 June.
        q["valid_until"] = "2026-06-01T08:00:00Z";
    }
    return q;
}

inline std::string digestOf(int n)
{
    std::string digest = hex64('0');
    const std::string tail = std::to_string(n);
    // Overwrites the last characters, so the length stays 64: 12 gives 62 zeros and then "12".
    digest.replace(64 - tail.size(), tail.size(), tail);
    return digest;
}

// A chain of `count` events, linked.
inline Json eventsJSON(int count)
{
    // An explicit array, so a count of 0 gives [] and not null.
    Json events = Json::array();
    for (int i = 1; i <= count; ++i) {
        events.push_back({ { "sequence", i },
                           { "action", i == 1 ? "create_draft" : "submit" },
                           { "quote_version", i },
                           { "request_sha256", hex64('2') },
                           { "state_sha256", hex64('3') },
                           { "previous_event_sha256", i == 1 ? Json(nullptr) : Json(digestOf(i - 1)) },
                           { "event_sha256", digestOf(i) },
                           { "created_at", "2026-05-01T08:00:00Z" } });
    }
    return events;
}

inline ServiceQuote quote(const Json &json)
{
    return ServiceQuote::fromJSON(json);
}

} // namespace varnel::test::quotes
