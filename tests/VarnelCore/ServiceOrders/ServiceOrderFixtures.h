/*
 * Builds the JSON bodies, the session and the scripted HTTP answers that service order tests work
 * with. orderJSON is the consistent baseline: the other order builders copy it and overwrite the
 * fields that have to change together, and a test can then break one field of the copy to reach
 * one rule. milestoneJSON derives its nullable fields from the status, so the two stay in step.
 * The answer helpers wrap such bodies as ScriptedAnswer values, and outcomeOf turns what a call
 * throws into text that a test can compare.
 */
#pragma once

#include "ServiceOrders/LocalCounselServiceOrders.h"
#include "Transport/FirmProfessionalNativeSession.h"

#include "support/FakeFirmService.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace varnel::test {

using json = nlohmann::json;

inline constexpr const char *orderID = "order-3f6a";
inline constexpr const char *milestoneID = "milestone-2";
inline constexpr const char *soChallenge = "challenge-bound-to-order-0001";
inline constexpr const char *soGrant = "grant-single-use-0123456789";

// Gives 64 characters, the length of a SHA-256 in hex. The character is not checked, so a caller
// who needs a well-formed digest must pass a hex digit.
inline std::string hex(char c)
{
    return std::string(64, c);
}

inline FirmProfessionalNativeSession serviceOrderSession()
{
    return { "session-jti-0123456789abcdef", FirmProfessionalNativeSession::macOSClientID, "device-0123456789abcdef",
             "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
             "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "partner", "mfa" };
}

// A milestone consistent with its status.
inline json milestoneJSON(const std::string &id, int sequence, std::int64_t amount, const std::string &status = "pending",
                          int version = 1, const std::string &order = orderID)
{
    // Anything but "pending" counts as delivered, and anything delivered but "submitted" as
    // decided. So "submitted" fills the delivery and evidence digests and submitted_at but leaves
    // the decision digest and decided_at null, while "returned" fills all five. A misspelt status
    // is treated as decided.
    const bool delivered = status != "pending";
    const bool decided = delivered && status != "submitted";
    return { { "id", id },
             { "order_id", order },
             { "sequence", sequence },
             { "title", "尽调报告第 " + std::to_string(sequence) + " 部分" },
             { "amount_minor", amount },
             { "deliverable_requirements_sha256", hex('a') },
             { "acceptance_criteria_sha256", hex('b') },
             { "due_at", "2027-01-15T00:00:00Z" },
             { "status", status },
             { "delivery_snapshot_sha256", delivered ? json(hex('c')) : json(nullptr) },
             { "evidence_bundle_sha256", delivered ? json(hex('d')) : json(nullptr) },
             { "decision_snapshot_sha256", decided ? json(hex('e')) : json(nullptr) },
             { "submitted_at", delivered ? json("2026-12-01T00:00:00Z") : json(nullptr) },
             { "decided_at", decided ? json("2026-12-02T00:00:00Z") : json(nullptr) },
             { "version", version } };
}

// An active order of 1000 in two milestones: 400 accepted, 600 pending.
inline json orderJSON(const std::string &id = orderID, int version = 3)
{
    // The figures depend on each other: 400 + 600 make the total of 1000, the accepted 400 equals
    // budget_consumed_minor, and the cap of 1200 lies above the total. Changing one of them alone
    // can make the decoder refuse the order. The id goes to both milestones as well, so their
    // order_id follows it.
    return { { "id", id },
             { "engagement_id", "engagement-1" },
             { "enterprise_id", "enterprise-1" },
             { "project_id", "project-1" },
             { "law_firm_id", "firm-1" },
             { "assigned_reviewer_user_id", "reviewer-1" },
             { "order_reference", "LC-2026-0042" },
             { "status", "active" },
             { "currency_code", "USD" },
             { "total_amount_minor", 1000 },
             { "budget_cap_minor", 1200 },
             { "budget_consumed_minor", 400 },
             { "contract_snapshot_sha256", hex('1') },
             { "offering_terms_snapshot_sha256", hex('2') },
             { "nda_snapshot_sha256", hex('3') },
             { "terms_bundle_sha256", hex('4') },
             { "enterprise_confirmed_by_user_id", "enterprise-user-1" },
             { "enterprise_confirmed_at", "2026-11-01T00:00:00Z" },
             { "firm_confirmed_by_user_id", "firm-user-1" },
             { "firm_confirmed_at", "2026-11-02T00:00:00Z" },
             { "valid_until", "2027-06-01T00:00:00Z" },
             { "completed_at", nullptr },
             { "payment_settled", false },
             { "electronic_signature_completed", false },
             { "invoice_issued", false },
             { "version", version },
             { "milestones",
               json::array({ milestoneJSON("milestone-1", 1, 400, "accepted", 2, id),
                             milestoneJSON(milestoneID, 2, 600, "pending", 1, id) }) },
             { "created_at", "2026-10-01T00:00:00Z" },
             { "updated_at", "2026-11-02T00:00:00Z" } };
}

// A pending-confirmation order: no firm confirmation, nothing accepted yet.
inline json pendingOrderJSON(const std::string &id = orderID, int version = 1)
{
    json order = orderJSON(id, version);
    order["status"] = "pending_firm_confirmation";
    // The confirmer and the time must go null together, and the consumed budget must drop to 0
    // along with the accepted milestone. Otherwise the order would break the pairing rule or the
    // budget sum instead of being a valid pending one.
    order["firm_confirmed_by_user_id"] = nullptr;
    order["firm_confirmed_at"] = nullptr;
    order["budget_consumed_minor"] = 0;
    order["milestones"][0] = milestoneJSON("milestone-1", 1, 400, "pending", 1, id);
    return order;
}

inline json eventJSON(int version, const std::string &previous, char hash, const std::string &order = orderID)
{
    // The event type follows from the version: 1 gives order_created, any other number
    // terms_confirmed. previous is used as full text, empty for a first event, whereas hash is a
    // single character that gets repeated.
    return { { "order_id", order },
             { "milestone_id", nullptr },
             { "order_version", version },
             { "event_type", version == 1 ? "order_created" : "terms_confirmed" },
             { "actor_user_id", "user-1" },
             { "snapshot_sha256", hex('f') },
             { "previous_hash", previous },
             { "event_hash", hex(hash) },
             { "created_at", "2026-11-01T00:00:00Z" } };
}

// An active order of `count` pending milestones of one minor unit each.
inline json orderWithMilestonesJSON(const std::string &id, int count)
{
    json order = orderJSON(id);
    // Each milestone is worth one unit, so the total equals count; none is accepted, so the
    // consumed budget has to be 0.
    order["total_amount_minor"] = count;
    order["budget_cap_minor"] = count;
    order["budget_consumed_minor"] = 0;
    order["milestones"] = json::array();
    for (int sequence = 1; sequence <= count; ++sequence)
        order["milestones"].push_back(milestoneJSON(id + "-m" + std::to_string(sequence), sequence, 1, "pending", 1, id));
    return order;
}

// An unbroken chain of `count` events of one order, versions 1 upwards.
inline json eventChainJSON(int count, const std::string &order = orderID)
{
    // Pads the decimal number with zeros on the left, so 12 becomes 62 zeros and "12". Decimal
    // digits are hex digits too, and every version gets its own digest, which one repeated hex
    // digit could not offer for long chains.
    const auto digestOf = [](int value) {
        const std::string text = std::to_string(value);
        return std::string(64 - text.size(), '0') + text;
    };
    json events = json::array();
    for (int version = 1; version <= count; ++version) {
        json event = eventJSON(version, version == 1 ? std::string() : digestOf(version - 1), '0', order);
        // eventJSON can only repeat one character, so its hash of zeros is overwritten with the
        // digest that the next event links to.
        event["event_hash"] = digestOf(version);
        events.push_back(std::move(event));
    }
    return events;
}

inline ScriptedAnswer soOK(const json &body)
{
    return ScriptedAnswer::json(200, body.dump());
}

inline ScriptedAnswer soStepUp(const std::string &challenge = soChallenge,
                               const std::string &code = "firm_professional_step_up_required", int status = 428)
{
    ScriptedAnswer answer = ScriptedAnswer::json(
        status, json { { "detail", { { "code", code }, { "message", "需要 step-up 验证。" } } } }.dump());
    // An empty challenge leaves the header out altogether, which lets a test answer with the
    // step-up status but no challenge.
    if (!challenge.empty())
        answer.headers.emplace_back("X-Step-Up-Challenge", challenge);
    return answer;
}

inline ScriptedAnswer soError(int status, const std::string &message = "服务端拒绝。")
{
    return ScriptedAnswer::json(status, json { { "detail", { { "code", "denied" }, { "message", message } } } }.dump());
}

inline ScriptedAnswer soGrantAnswer()
{
    return ScriptedAnswer::json(200, json { { "step_up_grant", soGrant }, { "expires_in", 300 } }.dump());
}

// The outcome of a call as one text: "ok", "http <status>: <message>" or the error's own text.
inline std::string outcomeOf(const std::function<void()> &call)
{
    // Handlers are tried in order, so the specific one stands first and puts the status in front
    // of the text. Something thrown that is not a std::exception passes through to the test.
    try {
        call();
    } catch (const FirmProfessionalHTTPError &e) {
        return "http " + std::to_string(e.status()) + ": " + e.what();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "ok";
}

} // namespace varnel::test
