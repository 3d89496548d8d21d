/*
 * Builds DLP exception records for tests, both as raw JSON and as the decoded type. A test can
 * take the pending JSON, change a member or pass it through the decision step, and then decode the
 * result. Members that have no value yet are present as null, not left out.
 */
#pragma once

#include "Dlp/DlpExceptionLifecycle.h"

#include <nlohmann/json.hpp>

#include <string>

namespace varnel::test {

// A valid pending exception as the service sends it; tests change one thing at a time.
inline nlohmann::json pendingDlpJSON(const std::string &id = "dlp-1", const std::string &requester = "acct-2")
{
    return { { "id", id },
             { "scope_user_id", "scope-user-1" },
             { "exit_key", "evidence_text_access" },
             { "preflight_event_id", "pf-" + id },
             { "policy_release_id", "rel-2026-12" },
             { "policy_release_version", "v1.4.2" },
             { "policy_scope", "global" },
             { "requested_by_actor_id", requester },
             { "status", "pending" },
             { "revision", 1 },
             { "approved_by_actor_id", nullptr },
             { "rejected_by_actor_id", nullptr },
             { "revoked_by_actor_id", nullptr },
             { "consumed_by_actor_id", nullptr },
             { "expires_at", "2026-12-20T09:00:00Z" },
             { "requested_at", "2026-12-12T09:00:00Z" },
             { "approved_at", nullptr },
             { "rejected_at", nullptr },
             { "revoked_at", nullptr },
             { "expired_at", nullptr },
             { "consumed_at", nullptr },
             { "updated_at", "2026-12-12T09:00:00Z" } };
}

inline DlpExceptionRequest pendingDlp(const std::string &id = "dlp-1", const std::string &requester = "acct-2")
{
    return DlpExceptionRequest::fromJSON(pendingDlpJSON(id, requester));
}

// The record as the service returns it after `actor` decided it: status, revision + 1, the deciding pair set.
inline nlohmann::json decidedDlpJSON(nlohmann::json record, const std::string &status, const std::string &actor)
{
    const std::string at = "2026-12-12T10:00:00Z";
    record["status"] = status;
    // Counts up from the record's own revision, so decisions can be chained: a pending record at 1
    // becomes 2 when approved and 3 when then revoked.
    record["revision"] = record["revision"].get<std::int64_t>() + 1;
    record["updated_at"] = at;
    // Picks the pair of members to fill; a status other than approved or rejected lands on the
    // revoked pair. Pairs from earlier decisions stay, so an approved record that is revoked keeps
    // both.
    const std::string prefix = status == "approved" ? "approved" : status == "rejected" ? "rejected" : "revoked";
    record[prefix + "_by_actor_id"] = actor;
    record[prefix + "_at"] = at;
    return record;
}

} // namespace varnel::test
