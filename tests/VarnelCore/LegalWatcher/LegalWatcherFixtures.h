/*
 * Builds the JSON records that the legal-watcher tests serve as answers. A test makes items with
 * the candidate or intent builder, wraps them with the list builder where a list is expected, and
 * dumps the result into a scripted answer.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace varnel::test {

// 64 lower-case hex digits, the form that the confirm and dismiss bodies accept.
inline const std::string watcherDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The defaults describe a candidate nobody has leased: fence 0 with a null owner and expiry.
// Passing another status changes that field alone, so the matching dates stay null.
inline nlohmann::json watcherCandidateJSON(const std::string &id, const std::string &status = "pending_confirmation",
                                           std::int64_t version = 4, std::int64_t fence = 0)
{
    return { { "id", id },
             { "watcher_kind", "case_deadline" },
             { "source_record_type", "case" },
             { "source_record_id", "case-" + id },
             { "source_version", 2 },
             { "source_snapshot_sha256", watcherDigest },
             { "display_label", "举证期限 " + id },
             { "candidate_at", "2025-03-01T09:00:00Z" },
             { "confirmed_deadline_at", nullptr },
             { "status", status },
             { "dismissal_reason_code", nullptr },
             { "dismissed_at", nullptr },
             { "version", version },
             { "lease_owner_user_id", nullptr },
             { "lease_fence_token", fence },
             { "lease_expires_at", nullptr },
             { "external_action_mode", "forbidden" },
             { "external_delivery_confirmed", false },
             { "created_at", "2025-02-01T09:00:00Z" },
             { "updated_at", "2025-02-02T09:00:00Z" } };
}

// An "acknowledged" state still carries a null acknowledged_at.
inline nlohmann::json watcherIntentJSON(const std::string &id, const std::string &state = "pending_local",
                                        const std::string &type = "candidate_detected")
{
    return { { "id", id },
             { "candidate_id", "c1" },
             { "intent_type", type },
             { "channel", "in_app" },
             { "delivery_state", state },
             { "external_action_mode", "forbidden" },
             { "external_delivery_confirmed", false },
             { "acknowledged_at", nullptr },
             { "created_at", "2025-02-03T09:00:00Z" } };
}

// Pass an array: count comes from size(), which for an object would be its number of keys.
inline nlohmann::json watcherListJSON(const nlohmann::json &items)
{
    return { { "items", items }, { "count", items.size() } };
}

} // namespace varnel::test
