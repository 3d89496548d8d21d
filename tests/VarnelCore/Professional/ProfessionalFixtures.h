/*
 * Supplies the valid JSON documents, scripted answers and exception helpers that the professional
 * tests share. The builders use the same ids, versions and digests, so an assignment, a cell and
 * an opinion made with default arguments fit together, and a test breaks one detail by passing an
 * argument or editing the result. Changing a default here shifts the expected values in the tests
 * that rely on it.
 */
#pragma once

#include "Professional/BaseF14Contract.h"
#include "Professional/BaseProfessionalAssignment.h"
#include "Transport/FirmProfessionalNativeSession.h"

#include "support/FakeFirmService.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace varnel::test {

using json = nlohmann::json;

inline constexpr const char *assignmentID = "0b7a3c1e-5d2f-4a6b-8c9d-1e2f3a4b5c6d";
inline constexpr const char *resourceID = "1c8b4d2f-6e3a-4b7c-9d0e-2f3a4b5c6d7e";
inline constexpr const char *opinionID = "2d9c5e3a-7f4b-4c8d-8e1f-3a4b5c6d7e8f";
inline constexpr const char *cellID = "3e0d6f4b-8a5c-4d9e-9f2a-4b5c6d7e8f90";
inline constexpr const char *reviewID = "4f1e7a5c-9b6d-4e0f-8a3b-5c6d7e8f9012";
inline constexpr const char *challengeText = "challenge-bound-to-resource-0001";
inline constexpr const char *grantText = "grant-single-use-0123456789";
inline constexpr const char *stepUpCode = "firm_professional_step_up_required";

// Gives a string with the length of a SHA-256 in hex. Lower-case a to f make a well-formed digest;
// passing 'B' makes one that is wrong in letter case alone.
inline std::string digest(char c = 'a')
{
    return std::string(64, c);
}

// The second of the three UUIDs is also the reviewer_user_id in opinionJSON, so the opinion
// appears to come from the user of this session.
inline FirmProfessionalNativeSession nativeSession()
{
    return { "session-jti-0123456789abcdef", FirmProfessionalNativeSession::macOSClientID, "device-0123456789abcdef",
             "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
             "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "partner", "mfa" };
}

// Flags that make `action` consistent (none: every flag false).
inline json preconditionsJSON(const std::string &action)
{
    // For record_opinion, identity, assignment, authorization, qualification, resource and
    // conflict_ready are true. A conflict check swaps qualification and conflict_ready for
    // manager_separated, and a withdrawal adds the active opinion with its id and version 3.
    // Another non-empty action gets the same flags as record_opinion.
    const bool none = action.empty();
    const bool conflict = action == "conflict_check";
    const bool withdraw = action == "withdraw_opinion";
    json p = { { "identity_current", !none },
               { "assignment_current", !none },
               { "authorization_current", !none },
               { "qualification_current", !none && !conflict },
               { "resource_current", !none },
               { "manager_separated", conflict },
               { "conflict_ready", !none && !conflict },
               { "opinion_active", withdraw },
               { "active_opinion_id", withdraw ? json(opinionID) : json(nullptr) },
               { "expected_opinion_version", withdraw ? json(3) : json(nullptr) } };
    return p;
}

// An empty action yields an empty action list along with all flags false. The far-off valid_until
// keeps the assignment from expiring while the tests run.
inline json assignmentJSON(const std::string &action = "record_opinion", const std::string &type = "contract",
                           int version = 4, int resourceVersion = 7)
{
    return { { "id", assignmentID },
             { "resource_type", type },
             { "resource_id", resourceID },
             { "resource_version", resourceVersion },
             { "version", version },
             { "status", "active" },
             { "conflict_status", "cleared" },
             { "resource_input_snapshot_sha256", digest('c') },
             { "valid_until", "2099-01-01T00:00:00Z" },
             { "available_actions", action.empty() ? json::array() : json::array({ action }) },
             { "action_preconditions", preconditionsJSON(action) } };
}

// Nullable fields are written as explicit nulls, because the cell decoder refuses a document with
// a missing key. The update lies one day after the creation, which leaves room for tests to move
// it.
inline json cellJSON(const std::string &id = cellID, int version = 2)
{
    return { { "id", id },
             { "enterprise_id", "5a2f8b6d-0c7e-4f1a-9b4c-6d7e8f901234" },
             { "project_id", "6b3a9c7e-1d8f-4a2b-8c5d-7e8f90123456" },
             { "review_id", reviewID },
             { "investment_transaction_id", "7c4b0d8f-2e9a-4b3c-9d6e-8f9012345678" },
             { "requirement_code", "DD.corp/01-a_b" },
             { "requirement_title", "股权结构与实际控制人核验" },
             { "requirement_category", "corporate" },
             { "assessment_status", "evidence_partial" },
             { "risk_candidate", "medium" },
             { "owner_role_code", "legal.reviewer" },
             { "conclusion_snapshot_sha256", nullptr },
             { "professional_review_required", true },
             { "due_diligence_completed", false },
             { "legal_clearance_granted", false },
             { "evidence_count", 3 },
             { "latest_professional_outcome", nullptr },
             { "version", version },
             { "created_at", "2026-11-01T08:00:00Z" },
             { "updated_at", "2026-11-02T08:00:00Z" } };
}

// The defaults echo what F14Protocol submits: assignment version 4, cell version 2, insufficient
// evidence and the digests of 'a' and 'b'. Passing 3 as the cell version makes an opinion that
// decodes but does not match the request.
inline json opinionJSON(int assignmentVersion = 4, int cellVersion = 2, const std::string &outcome = "evidence_insufficient")
{
    return { { "id", "8d5c1e9a-3f0b-4c4d-8e7f-901234567890" },
             { "review_id", reviewID },
             { "cell_id", cellID },
             { "assignment_id", assignmentID },
             { "assignment_version", assignmentVersion },
             { "cell_version", cellVersion },
             { "reviewer_user_id", "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f" },
             { "outcome", outcome },
             { "opinion_snapshot_sha256", digest('a') },
             { "evidence_snapshot_sha256", digest('b') },
             { "due_diligence_completed", false },
             { "legal_clearance_granted", false },
             { "created_at", "2026-12-01T08:00:00+08:00" } };
}

inline ScriptedAnswer stepUpDemand(const std::string &challenge = challengeText, const std::string &code = stepUpCode)
{
    ScriptedAnswer answer = ScriptedAnswer::json(
        428, json { { "detail", { { "code", code }, { "message", "需要 step-up 验证。" } } } }.dump());
    // An empty challenge leaves the header out altogether, which differs from sending it with an
    // empty value.
    if (!challenge.empty())
        answer.headers.emplace_back("X-Step-Up-Challenge", challenge);
    return answer;
}

// Uses the same detail envelope as the step-up demand but with another code, so it does not ask
// for verification.
inline ScriptedAnswer professionalError(int status, const std::string &message = "服务端拒绝。")
{
    return ScriptedAnswer::json(status, json { { "detail", { { "code", "denied" }, { "message", message } } } }.dump());
}

inline ScriptedAnswer grantAnswer(int expiresIn = 300, const std::string &grant = grantText)
{
    return ScriptedAnswer::json(200, json { { "step_up_grant", grant }, { "expires_in", expiresIn } }.dump());
}

// The exception a call throws, as its kind-bearing type; a call that throws nothing fails the test.
template <typename Error>
std::optional<Error> errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Error &error) {
        // Returned as a copy, so the caller can inspect it after the handler has ended.
        return error;
    } catch (const std::exception &other) {
        // An exception of the wrong type is recorded as a failure with its text, so the caller's
        // check is not the only sign of what went wrong.
        ADD_FAILURE() << "another error: " << other.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "no error";
    return std::nullopt;
}

// The fallback kind just gives the function something to return. errorOf has already recorded a
// failure by then, so a test expecting invalidServerResponse cannot pass by accident when nothing
// is thrown.
inline BaseProfessionalClientError::Kind clientErrorKind(const std::function<void()> &call)
{
    const auto error = errorOf<BaseProfessionalClientError>(call);
    return error ? error->kind() : BaseProfessionalClientError::Kind::invalidServerResponse;
}

// Unlike errorOf, this records no failure itself and leaves the verdict to the comparison. The
// "other: " prefix keeps a foreign exception from being mistaken for a contract text, even if its
// message were the same.
inline std::string decodingDescription(const std::function<void()> &call)
{
    try {
        call();
    } catch (const DecodingError &error) {
        return error.description();
    } catch (const std::exception &error) {
        return std::string("other: ") + error.what();
    }
    return "decoded";
}

} // namespace varnel::test
