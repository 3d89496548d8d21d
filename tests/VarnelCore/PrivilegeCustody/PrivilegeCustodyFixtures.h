/*
 * Supplies identifiers, JSON records and scripted HTTP answers for the privilege custody tests.
 * With their default arguments the record builders return documents that the decoders accept, so a
 * test can alter one field and see one rule at work. The records share the same matter, assignment
 * and reviewer ids and so fit together. The answer builders wrap such bodies, or error details, as
 * responses of the fake service, and outcomeOf turns the end of a call into text to compare.
 */
#pragma once

#include "PrivilegeCustody/PrivilegeCustodyCalls.h"
#include "Transport/FirmProfessionalNativeSession.h"

#include "support/FakeFirmService.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace varnel::test {

using json = nlohmann::json;

// Doubles as the session's principal and as the default reviewer_id, so records belong to the
// signed-in user unless a test passes another reviewer.
inline constexpr const char *principalID = "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f";
inline constexpr const char *assignmentID = "1a2b3c4d-0000-4000-8000-000000000001";
inline constexpr const char *pendingAssignmentID = "1a2b3c4d-0000-4000-8000-000000000002";
inline constexpr const char *matterID = "2b3c4d5e-0000-4000-8000-00000000000a";
inline constexpr const char *entryID = "3c4d5e6f-0000-4000-8000-000000000101";
inline constexpr const char *secondEntryID = "3c4d5e6f-0000-4000-8000-000000000102";
// Has 30 characters and no white space, which fits the 16 to 2048 that isChallenge accepts.
inline constexpr const char *challengeText = "privilege-challenge-0123456789";
inline constexpr const char *grantText = "grant-single-use-0123456789";

// These three paths come from the contract itself and follow it when it changes. The literal form
// is pinned separately by the path test.
inline const std::string queuePath(PrivilegeCustodyProfessionalContract::queuePath);
inline const std::string entriesPath = PrivilegeCustodyProfessionalContract::entryPath(assignmentID);
inline const std::string opinionPath = PrivilegeCustodyProfessionalContract::opinionPath(assignmentID, entryID);
inline const std::string verifyPath = "/auth/firm/professional/action-step-up/verify";

// Gives the right length for a SHA-256 in hex. 'a' to 'f' and digits make a valid digest, while
// 'A' breaks only the lower-case rule.
inline std::string digest(char c = 'a')
{
    return std::string(64, c);
}

// A UUID whose last group is `n`.
inline std::string numberedUUID(const char *prefix, int n)
{
    // Holds the 36 characters of a UUID and the terminator. The prefix must be the first 23
    // characters, as in 8-4-4-4, and n must not be negative, since a sign would take one of the
    // twelve places. With n = 7 the last group is 000000000007.
    char id[37];
    std::snprintf(id, sizeof id, "%s-%012d", prefix, n);
    return id;
}

inline FirmProfessionalNativeSession nativeSession()
{
    return { "session-jti-0123456789abcdef", FirmProfessionalNativeSession::macOSClientID, "device-0123456789abcdef",
             principalID, "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "partner",
             "mfa" };
}

inline json assignmentJSON(const std::string &id = assignmentID, const std::string &status = "active",
                           const std::string &conflict = "cleared")
{
    return { { "id", id },
             { "matter_id", matterID },
             { "reviewer_id", principalID },
             { "status", status },
             { "conflict_status", conflict },
             { "assigned_at", "2026-11-02T09:30:00Z" } };
}

inline json entryJSON(const std::string &id = entryID, const std::string &summary = "董事会法律意见往来邮件")
{
    return { { "id", id },
             { "matter_id", matterID },
             { "evidence_id", "4d5e6f70-0000-4000-8000-000000000201" },
             { "source_version_id", "5e6f7081-0000-4000-8000-000000000301" },
             { "document_sha256", digest('c') },
             { "communication_date", "2026-10-18T14:05:00+08:00" },
             { "author_labels", { "外部律师 A" } },
             { "recipient_labels", { "法务总监", "董事会秘书" } },
             { "subject_summary", summary },
             { "privilege_basis", "attorney_client" },
             { "requested_treatment", "withhold_recommended" },
             { "review_status", "candidate_pending" },
             { "legal_privilege_established", false },
             { "external_production_completed", false },
             { "created_at", "2026-11-02T09:31:00Z" } };
}

// The reasoning and evidence digests differ so that swapped fields would show.
inline json opinionJSON(const std::string &entry = entryID, const std::string &reviewer = principalID)
{
    return { { "id", "6f708192-0000-4000-8000-000000000401" },
             { "matter_id", matterID },
             { "entry_id", entry },
             { "assignment_id", assignmentID },
             { "reviewer_id", reviewer },
             { "outcome", "needs_information" },
             { "treatment_recommendation", "undetermined" },
             { "reasoning_sha256", digest('a') },
             { "evidence_sha256", digest('b') },
             { "legal_privilege_established", false },
             { "external_production_completed", false },
             { "created_at", "2026-11-02T10:00:00Z" } };
}

inline ScriptedAnswer ok(const json &body, int status = 200)
{
    return ScriptedAnswer::json(status, body.dump());
}

inline ScriptedAnswer stepUpDemand(const std::string &challenge = challengeText,
                                   const std::string &code = "firm_professional_step_up_required")
{
    ScriptedAnswer answer = ScriptedAnswer::json(
        428, json { { "detail", { { "code", code }, { "message", "需要 step-up 验证。" } } } }.dump());
    // An empty challenge leaves the header out altogether, which lets a test play a 428 that
    // carries no challenge.
    if (!challenge.empty())
        answer.headers.emplace_back("X-Step-Up-Challenge", challenge);
    return answer;
}

inline ScriptedAnswer serviceError(int status, const std::string &message)
{
    return ScriptedAnswer::json(status, json { { "detail", { { "code", "denied" }, { "message", message } } } }.dump());
}

inline ScriptedAnswer grantAnswer()
{
    return ScriptedAnswer::json(200, json { { "step_up_grant", grantText }, { "expires_in", 300 } }.dump());
}

// What a call ended with: "success", "http <status> <message>", or the error's text.
inline std::string outcomeOf(const std::function<void()> &call)
{
    // The HTTP error has to be caught before std::exception, or the broader handler could take it
    // and the status would be lost.
    try {
        call();
    } catch (const FirmProfessionalHTTPError &e) {
        return "http " + std::to_string(e.status()) + " " + e.what();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "success";
}

} // namespace varnel::test
