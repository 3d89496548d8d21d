/*
 * Supplies a fixed present time, valid request and response bodies, scripted HTTP answers and a
 * way to turn a call's outcome into text. The record builders return fresh JSON on each call, so a
 * test may alter its copy freely. Their digests and jurisdiction codes mix letter case, which lets
 * tests observe normalisation. The answer builders wrap such bodies, or error details, in a
 * ScriptedAnswer for the fake service.
 */
#pragma once

#include "JurisdictionPack/JurisdictionPackClient.h"
#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/ValueForms.h"

#include "support/FakeFirmService.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace varnel::test {

using json = nlohmann::json;

inline constexpr const char *f21AssignmentID = "jp-assign-0001";
inline constexpr const char *f21ResourceID = "jp-pack-cn-2026";
inline constexpr const char *f21OpinionID = "op-0001";
// Sent by default in the X-Step-Up-Challenge header of f21StepUp, so a test can compare what comes
// back with this constant.
inline constexpr const char *f21Challenge = "challenge-bound-to-resource-0001";
inline constexpr const char *f21Grant = "grant-single-use-0123456789";
inline const std::string f21Base = "/company/global-legal/professional/jurisdiction-pack-assignments";
inline const std::string f21VerifyPath = "/auth/firm/professional/action-step-up/verify";

// The tests' "now"; every valid_until lies after it unless a row says otherwise.
inline Instant f21Now()
{
    // Dereferenced without a check, which relies on the literal being a well-formed timestamp;
    // keep it so when changing the date.
    return *parseRFC3339("2026-12-13T00:00:00Z");
}

// Returns the same instant on every call, so time stands still for code that is given this
// function as its clock.
inline Instant f21Clock()
{
    return f21Now();
}

// Repeats one character 64 times, the length of a SHA-256 digest in hex. The character is not
// checked, and tests derive faulty lengths from the result, for example substr(1) for 63.
inline std::string hex64(char c = 'a')
{
    return std::string(64, c);
}

inline FirmProfessionalNativeSession f21Session()
{
    // The values are matched by position, so their order must follow that of
    // FirmProfessionalNativeSession.
    return { "session-jti-0123456789abcdef", FirmProfessionalNativeSession::macOSClientID, "device-0123456789abcdef",
             "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
             "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "partner", "mfa" };
}

inline json f21Preconditions(const std::string &action, const std::string &opinionID = f21OpinionID)
{
    // The code "sg" differs from the assignment's "cn" in value and is lower case like it, so a
    // test can tell which of the two a result came from.
    if (action == "record_opinion")
        return { { "action", action },
                 { "expected_profile_version", 3 },
                 { "expected_offering_version", 5 },
                 { "jurisdiction_code", "sg" } };
    if (action == "withdraw_opinion")
        return { { "action", action }, { "active_opinion_id", opinionID }, { "expected_opinion_version", 2 } };
    // Every other action, "none" and "conflict_check" among them, gets an object with the action
    // alone. The opinionID argument matters only for withdraw_opinion.
    return { { "action", action } };
}

// An assignment whose one action is `action` ("none" for no action).
inline json f21AssignmentJSON(const std::string &action = "conflict_check", int version = 4,
                              const std::string &id = f21AssignmentID, const std::string &opinionID = f21OpinionID)
{
    // The action list and the preconditions come from the same argument, so they agree by
    // construction; a test that wants a mismatch must edit one of them afterwards. The expiry lies
    // 19 days after f21Now().
    return { { "id", id },
             { "resource_type", "jurisdiction_pack" },
             { "resource_id", f21ResourceID },
             { "pack_version_snapshot", "2026.11-r2" },
             { "resource_input_snapshot_sha256", hex64('C') },
             { "subject_snapshot_sha256", hex64('d') },
             { "jurisdiction_code", "cn" },
             { "practice_area", "数据合规" },
             { "coverage_level", "core" },
             { "status", "active" },
             { "conflict_status", "pending" },
             { "valid_until", "2027-01-01T00:00:00Z" },
             { "version", version },
             { "available_actions", action == "none" ? json::array() : json::array({ action }) },
             { "action_preconditions", f21Preconditions(action, opinionID) } };
}

inline json f21OpinionJSON(const std::string &status = "active", const std::string &id = f21OpinionID)
{
    // valid_until is 2026-01-01, earlier than f21Now(), because opinion decoding does not require
    // a future expiry. withdrawn_at follows the status: a timestamp for "withdrawn" and null
    // otherwise, with the key present in both cases. Both arms are wrapped in json to give the
    // conditional one type.
    return { { "id", id },
             { "assignment_id", f21AssignmentID },
             { "resource_type", "jurisdiction_pack" },
             { "resource_id", f21ResourceID },
             { "decision", "approve_with_conditions" },
             { "opinion_snapshot_sha256", hex64('E') },
             { "conditions_snapshot_sha256", nullptr },
             { "qualification_snapshot_sha256", hex64('f') },
             { "jurisdiction_code", "sg" },
             { "resource_input_snapshot_sha256", hex64('c') },
             { "valid_until", "2026-01-01T00:00:00Z" },
             { "status", status },
             { "government_submission_performed", false },
             { "legal_clearance_granted", false },
             { "version", 2 },
             { "issued_at", "2026-12-01T08:00:00+08:00" },
             { "withdrawn_at", status == "withdrawn" ? json("2026-12-12T08:00:00Z") : json(nullptr) } };
}

inline ScriptedAnswer f21OK(const json &body)
{
    return ScriptedAnswer::json(200, body.dump());
}

// Answers 428 with the code and message nested under "detail". Passing std::nullopt as the
// challenge leaves the header out, which yields a step-up demand without a challenge.
inline ScriptedAnswer f21StepUp(const std::optional<std::string> &challenge = std::string(f21Challenge),
                                const std::string &code = "firm_professional_step_up_required")
{
    ScriptedAnswer answer = ScriptedAnswer::json(
        428, json { { "detail", { { "code", code }, { "message", "需要 step-up 验证。" } } } }.dump());
    if (challenge)
        answer.headers.emplace_back("X-Step-Up-Challenge", *challenge);
    return answer;
}

// Uses the same "detail" shape as f21StepUp with a fixed code, so only the status and the message
// vary.
inline ScriptedAnswer f21HTTPError(int status, const std::string &message = "服务端拒绝。")
{
    return ScriptedAnswer::json(status, json { { "detail", { { "code", "denied" }, { "message", message } } } }.dump());
}

inline ScriptedAnswer f21GrantAnswer(int expiresIn = 300, const std::string &grant = f21Grant)
{
    return ScriptedAnswer::json(200, json { { "step_up_grant", grant }, { "expires_in", expiresIn } }.dump());
}

// What a call ended with, as one comparable text: "ok", "f21 <kind>[ label]", "http <status>" or "other <what>".
inline std::string f21Outcome(const std::function<void()> &call)
{
    try {
        call();
    } catch (const JurisdictionPackProfessionalError &e) {
        // Indexed by the numeric value of the kind, so the names must stay in the order of the
        // enumerators. Adding or moving a kind without changing this list would give wrong names.
        static const char *names[] = { "invalidMetadata", "untrustedFirmSession", "insufficientPermission",
                                       "serverActionUnavailable", "unsafeServerResponse", "missingStepUpChallenge",
                                       "stateDrift", "invalidTOTP", "secondStepUpRejected" };
        std::string text = std::string("f21 ") + names[int(e.kind())];
        // Only errors with a label get the extra word, for example "f21 invalidMetadata 法源 ID"
        // against plain "f21 stateDrift".
        if (!e.label().empty())
            text += " " + e.label();
        return text;
    } catch (const FirmProfessionalHTTPError &e) {
        // Keeps just the status; the code and message of the HTTP error are dropped from the text.
        return "http " + std::to_string(e.status());
    } catch (const std::exception &e) {
        return std::string("other ") + e.what();
    }
    return "ok";
}

} // namespace varnel::test
