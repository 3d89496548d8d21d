/*
 * Runs the jurisdiction pack client against a scripted fake HTTP service and checks both the
 * outcome and the exact requests. A write follows a fixed path: read the assignment, send the
 * write, receive a step-up challenge, trade a one-time code for a grant, read again, then resend
 * with the grant. The fixture scripts the answers to these steps and counts code requests and
 * failure callbacks, so a test can tell how far a call got. Other tests cover list and single
 * reads, the thread on which callbacks run, and the single-use grant itself.
 */
#include "JurisdictionPack/JurisdictionPackClient.h"
#include "Transport/TransportError.h"

#include "JurisdictionPackFixtures.h"

#include <gtest/gtest.h>

#include "support/TestSignals.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <future>

namespace varnel::test {
namespace {

const std::string readPath = f21Base + "/" + f21AssignmentID;
const std::string conflictPath = readPath + "/conflict-check";
const std::string opinionPath = readPath + "/opinions";

// The digest is given in upper case, while the expected body has it in lower case, so the client
// must normalise it. The absent evidence field gets no key in the body at all, not a null.
JurisdictionPackConflictDraft conflictDraft()
{
    return { JurisdictionPackConflictDecision::blocked,
             "CC-2026-17",
             { { "CN-PIPL", "2021", "https://law.example.cn/pipl" } },
             { { hex64('B'), std::nullopt, "https://evidence.example.cn/1" } } };
}

// The two digests differ so that a swap of opinion snapshot and evidence would show in the body.
// The absent optional after the first one is deliberate: the body still carries a jurisdiction
// code, which comes from the assignment that was read.
JurisdictionPackOpinionDraft opinionDraft()
{
    return { JurisdictionPackOpinionDecision::approveWithConditions,
             hex64('A'),
             std::nullopt,
             { { "SG-PDPA", "2012", "https://law.example.sg/pdpa" } },
             { { hex64('B'), std::nullopt, std::nullopt } },
             "2026-12-18T00:00:00Z" };
}

// Every test gets a new fixture, but loops inside a test share one, so they must reset the records
// and counters they rely on.
class F21Protocol : public ::testing::Test
{
protected:
    // A scripted flow for one write: reads, write answers, verification.
    void script(const std::string &method, const std::string &path, std::vector<ScriptedAnswer> reads,
                std::vector<ScriptedAnswer> writes, ScriptedAnswer verify = f21GrantAnswer())
    {
        // A list with one read answer serves both reads of a write, as the five-request test
        // shows. Give two answers to make the assignment change between them.
        service.answerSequence("GET", readPath, std::move(reads));
        service.answerSequence(method, path, std::move(writes));
        service.answer("POST", f21VerifyPath, std::move(verify));
    }

    // Counting the calls lets a test prove that the user was not asked for a code when the
    // challenge was unusable. The callable keeps a pointer to the fixture and must not outlive it.
    OneTimeCodeProvider provider(std::string code = "123456")
    {
        return [this, code](std::stop_token) {
            ++codesAsked;
            return code;
        };
    }

    ProfessionalFailureHandlers handlers()
    {
        // The order matters, as the members are filled by position: first the handler for a
        // refused login (401), then the one for conflicts (409 or drift).
        return { [this] { ++unauthenticated; }, [this] { ++conflicts; } };
    }

    // Reduces the whole write to one string: "ok", or a text naming the kind of error and its
    // detail. The tables below can then compare every outcome in the same way.
    std::string conflict(std::string code = "123456")
    {
        return f21Outcome([&] {
            recordJurisdictionPackConflict(client, f21AssignmentID, conflictDraft(), f21Session(), provider(code),
                                           handlers(), f21Clock);
        });
    }

    // Lists the method and path of each request in the order received. The query is left out; the
    // list test checks it separately.
    std::vector<std::string> trail() const
    {
        std::vector<std::string> lines;
        for (const auto &request : service.requests())
            lines.push_back(request.method + " " + request.path);
        return lines;
    }

    // Must stay above client: members are built in declaration order, and the client's
    // configuration asks the service for its base URL.
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    std::atomic<int> codesAsked = 0;
    int unauthenticated = 0;
    int conflicts = 0;
};

TEST_F(F21Protocol, ConflictCheckCompletesInFiveRequestsWithExactWire)
{
    // Version 5 stands for the state after the write; the reads return version 4.
    json updated = f21AssignmentJSON("none", 5);
    updated["conflict_status"] = "blocked";
    // The first write is answered with a challenge and the second with the updated assignment, so
    // the call can only succeed by going through step-up.
    script("PATCH", conflictPath, { f21OK(f21AssignmentJSON()) }, { f21StepUp(), f21OK(updated) });

    JurisdictionPackProfessionalAssignment result;
    EXPECT_EQ(f21Outcome([&] {
                  result = recordJurisdictionPackConflict(client, f21AssignmentID, conflictDraft(), f21Session(),
                                                          provider(), handlers(), f21Clock);
              }),
              "ok");
    // The reads said 4, so 5 proves that the result is taken from the answer to the resend.
    EXPECT_EQ(result.version, 5);
    EXPECT_EQ(trail(), (std::vector<std::string> { "GET " + readPath, "PATCH " + conflictPath, "POST " + f21VerifyPath,
                                                   "GET " + readPath, "PATCH " + conflictPath }));
    const auto requests = service.requests();
    // Compared as text, so the order of the keys is fixed as well. The version and the two
    // snapshot digests (d and c) come from the assignment that was read, the rest from the draft,
    // with the evidence digest in lower case.
    const std::string body = R"({"expected_assignment_version":4,"decision":"blocked","conflict_reference":"CC-2026-17",)"
                             R"("subject_snapshot_sha256":")" + hex64('d') + R"(","resource_input_snapshot_sha256":")"
        + hex64('c') + R"(","rule_references":[{"source_id":"CN-PIPL","rule_version":"2021","source_url":)"
                       R"("https://law.example.cn/pipl"}],"evidence_references":[{"sha256":")"
        + hex64('b') + R"(","source_url":"https://evidence.example.cn/1"}]})";
    // The body must not change between the two sends; the grant travels in a header only.
    EXPECT_EQ(requests[1].body, body);
    EXPECT_EQ(requests[4].body, body);

    // The substitute service reports header names sorted; the order on the wire is the shared native builder's.
    const auto names = [](const RecordedRequest &request) {
        std::vector<std::string> list;
        for (const auto &[name, value] : request.headers) {
            // These two depend on the host and the body length and are not part of what is being
            // checked.
            if (name != "Host" && name != "Content-Length")
                list.push_back(name);
        }
        return list;
    };
    // A read has no body and so no Content-Type. Comparing complete lists also catches a header
    // that should not be there, such as a grant on the first send or on the second read.
    const std::vector<std::string> read { "Accept", "Cache-Control", "X-Tavelin-Client-ID", "X-Tavelin-Device-ID",
                                          "X-Tavelin-Session-JTI" };
    const std::vector<std::string> write { "Accept", "Cache-Control", "Content-Type", "X-Tavelin-Client-ID",
                                           "X-Tavelin-Device-ID", "X-Tavelin-Session-JTI" };
    const std::vector<std::string> resend { "Accept", "Cache-Control", "Content-Type", "X-Step-Up-Grant",
                                            "X-Tavelin-Client-ID", "X-Tavelin-Device-ID", "X-Tavelin-Session-JTI" };
    EXPECT_EQ(names(requests[0]), read);
    EXPECT_EQ(names(requests[1]), write);
    EXPECT_EQ(names(requests[3]), read);
    EXPECT_EQ(names(requests[4]), resend);
    EXPECT_EQ(requests[4].header("X-Step-Up-Grant"), f21Grant);
    // Verification pairs the challenge from the 428 answer with the code from the provider.
    EXPECT_EQ(requests[2].body, json({ { "challenge", f21Challenge }, { "code", "123456" } }).dump());
    // Holds for all five requests, including the resend: neither a bearer header nor an
    // idempotency key is sent.
    for (const auto &request : requests) {
        EXPECT_FALSE(request.hasHeader("Authorization"));
        EXPECT_FALSE(request.hasHeader("Idempotency-Key"));
    }
    EXPECT_EQ(codesAsked, 1);
    EXPECT_EQ(unauthenticated + conflicts, 0);
}

TEST_F(F21Protocol, OpinionBodyTakesVersionsAndJurisdictionFromThePreconditions)
{
    // Version 6 differs from the fixture's usual 4, so the 6 in the body can only come from this
    // read.
    script("POST", opinionPath, { f21OK(f21AssignmentJSON("record_opinion", 6)) },
           { f21StepUp(), f21OK(f21OpinionJSON()) });
    JurisdictionPackProfessionalOpinion opinion;
    EXPECT_EQ(f21Outcome([&] {
                  opinion = recordJurisdictionPackOpinion(client, f21AssignmentID, opinionDraft(), f21Session(),
                                                          provider("１２３４５６"), handlers(), f21Clock);
              }),
              "ok");
    EXPECT_EQ(opinion.id, f21OpinionID);
    const auto sent = service.requests("POST", opinionPath);
    ASSERT_EQ(sent.size(), 2u);
    // The draft holds no versions: 6, 3 and 5 for assignment, profile and offering all come from
    // the read, as does the resource snapshot. The evidence entry has only its digest, because its
    // two optional fields are absent.
    EXPECT_EQ(sent[1].body,
              R"({"expected_assignment_version":6,"expected_profile_version":3,"expected_offering_version":5,)"
              R"("resource_input_snapshot_sha256":")" + hex64('c') + R"(","decision":"approve_with_conditions",)"
              R"("opinion_snapshot_sha256":")" + hex64('a') + R"(","jurisdiction_code":"SG","source_references":)"
              R"([{"source_id":"SG-PDPA","rule_version":"2012","source_url":"https://law.example.sg/pdpa"}],)"
              R"("evidence_references":[{"sha256":")" + hex64('b') + R"("}],"valid_until":"2026-12-18T00:00:00Z"})");
    // Full-width digits are sent as typed.
    EXPECT_EQ(service.requests("POST", f21VerifyPath)[0].body,
              json({ { "challenge", f21Challenge }, { "code", "１２３４５６" } }).dump());
}

TEST_F(F21Protocol, WithdrawalAddressesTheOpinionOfTheFreshRead)
{
    // The opinion ID "op/7" contains a slash, which must be escaped to %2F to stay a single path
    // segment. The path names the opinion and not the assignment, so it can only be built after
    // the read.
    const std::string withdrawPath = f21Base + "/opinions/op%2F7/withdraw";
    json withdrawn = f21OpinionJSON("withdrawn", "op/7");
    script("PATCH", withdrawPath, { f21OK(f21AssignmentJSON("withdraw_opinion", 4, f21AssignmentID, "op/7")) },
           { f21StepUp(), f21OK(withdrawn) });
    EXPECT_EQ(f21Outcome([&] {
                  withdrawJurisdictionPackOpinion(client, f21AssignmentID, hex64('F'), f21Session(), provider(),
                                                  handlers(), f21Clock);
              }),
              "ok");
    const auto sent = service.requests("PATCH", withdrawPath);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].body, R"({"expected_opinion_version":2,"expected_assignment_version":4,"withdrawal_reason_sha256":")"
                                + hex64('f') + R"("})");

    // A reason digest one character short is refused before anything is sent, hence the count of
    // zero.
    service.resetRecords();
    EXPECT_EQ(f21Outcome([&] {
                  withdrawJurisdictionPackOpinion(client, f21AssignmentID, hex64().substr(1), f21Session(), provider());
              }),
              "f21 invalidMetadata 撤回理由 SHA-256");
    EXPECT_EQ(service.requestCount(), 0u);

    // A fresh read naming "." or ".." as the opinion never reaches a path.
    for (const char *dots : { ".", ".." }) {
        // Escaping cannot help here as it does for "op/7": dots are ordinary URL characters, and a
        // segment made only of them would be resolved as a step in the path. The ID has to be
        // refused, and the trail ends after the read.
        service.resetRecords();
        service.answer("GET", readPath, f21OK(f21AssignmentJSON("withdraw_opinion", 4, f21AssignmentID, dots)));
        EXPECT_EQ(f21Outcome([&] {
                      withdrawJurisdictionPackOpinion(client, f21AssignmentID, hex64(), f21Session(), provider());
                  }),
                  "f21 unsafeServerResponse")
            << dots;
        EXPECT_EQ(trail(), std::vector<std::string> { "GET " + readPath }) << dots;
    }
}

TEST_F(F21Protocol, ListReadClampsAndFailsWhole)
{
    const struct
    {
        std::int64_t limit, offset;
        // Values outside the range are moved to the nearest bound and not refused: a limit of 0
        // becomes 1 and 500 becomes 200, an offset of -5 becomes 0 and 20000 becomes 10000. Values
        // inside, such as 50 and 3, pass unchanged.
        const char *query;
    } clamps[] = { { 0, -5, "limit=1&offset=0" }, { 500, 20000, "limit=200&offset=10000" }, { 50, 3, "limit=50&offset=3" } };
    service.answer("GET", f21Base, f21OK(json::array({ f21AssignmentJSON(), f21AssignmentJSON("none", 2, "b") })));
    for (const auto &row : clamps) {
        service.resetRecords();
        const auto list = loadJurisdictionPackAssignments(client, f21Session(), row.limit, row.offset, f21Clock);
        EXPECT_EQ(list.size(), 2u);
        EXPECT_EQ(service.requests().at(0).query, row.query);
    }

    // The first entry is good, yet the call must fail and not return a shortened list, which a
    // caller could mistake for the complete one.
    json oneBad = json::array({ f21AssignmentJSON(), f21AssignmentJSON() });
    oneBad[1]["status"] = "open";
    // The last value is a JSON string that contains a bracket, not broken JSON. It tests a wrong
    // type, as the empty object does.
    for (const json &answer : { json(json::object()), oneBad, json("[") }) {
        service.answer("GET", f21Base, f21OK(answer));
        EXPECT_EQ(f21Outcome([&] { loadJurisdictionPackAssignments(client, f21Session(), 200, 0, f21Clock); }),
                  "f21 unsafeServerResponse");
    }
    // Written as raw text because a json object cannot hold the same key twice. Many parsers would
    // silently keep one of the two values; here the answer must be refused.
    service.answer("GET", f21Base, ScriptedAnswer::json(200, R"([{"id":"a","id":"b"}])"));
    EXPECT_EQ(f21Outcome([&] { loadJurisdictionPackAssignments(client, f21Session(), 200, 0, f21Clock); }),
              "f21 unsafeServerResponse");
    // No assignments is a valid answer and must not be confused with a failure.
    service.answer("GET", f21Base, f21OK(json::array()));
    EXPECT_TRUE(loadJurisdictionPackAssignments(client, f21Session(), 200, 0, f21Clock).empty());

    FirmProfessionalNativeSession bad = f21Session();
    // A session with the wrong assurance level is refused locally, with an error of the shared
    // base type, before any request goes out.
    bad.assuranceLevel = "password";
    service.resetRecords();
    EXPECT_THROW(loadJurisdictionPackAssignments(client, bad, 200, 0, f21Clock), BaseProfessionalClientError);
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(F21Protocol, OneReadRefusesUnsafeIdentifiersAndForeignAnswers)
{
    // Covers the empty ID, one of 121 characters, the two dot segments, a leading space and a
    // control character. The loop ends with no request made, so the check comes before the
    // network.
    for (const std::string &id : { std::string(), std::string(121, 'a'), std::string("."), std::string(".."),
                                  std::string(" a"), std::string("a\nb") }) {
        EXPECT_EQ(f21Outcome([&] { loadJurisdictionPackAssignment(client, id, f21Session(), f21Clock); }),
                  "f21 invalidMetadata 分派 ID")
            << id;
    }
    EXPECT_EQ(service.requestCount(), 0u);

    // Odd but allowed: slashes and the question mark are escaped, so the dots in the middle are no
    // longer a segment of their own and the ID reaches the service as one piece.
    service.answer("GET", f21Base + "/a%2F..%2Fb%3Fx", f21OK(f21AssignmentJSON("conflict_check", 4, "a/../b?x")));
    EXPECT_EQ(loadJurisdictionPackAssignment(client, "a/../b?x", f21Session(), f21Clock).id, "a/../b?x");
    // The service answers with a different assignment than the one asked for, and the client must
    // notice by comparing the IDs.
    service.answer("GET", readPath, f21OK(f21AssignmentJSON("conflict_check", 4, "jp-assign-0002")));
    EXPECT_EQ(f21Outcome([&] { loadJurisdictionPackAssignment(client, f21AssignmentID, f21Session(), f21Clock); }),
              "f21 unsafeServerResponse");
}

TEST_F(F21Protocol, StepUpDemandTable)
{
    // The length limits of the challenge are inclusive: 16 and 2048 pass, 15 and 2049 do not. The
    // one with a space has 20 characters, so its length is fine and the space alone is at fault.
    // An unusable demand surfaces as the plain 428, and a write accepted without any challenge is
    // an error too.
    const struct
    {
        const char *fault;
        ScriptedAnswer first;
        std::string expected;
        int codes;
    } rows[] = {
        { "2xx first send", f21OK(f21AssignmentJSON()), "f21 missingStepUpChallenge", 0 },
        { "another code", f21StepUp(std::string(f21Challenge), "other_code"), "http 428", 0 },
        { "no envelope", ScriptedAnswer::json(428, "{}"), "http 428", 0 },
        { "no challenge", f21StepUp(std::nullopt), "http 428", 0 },
        { "challenge of 15", f21StepUp(std::string(15, 'c')), "http 428", 0 },
        { "challenge of 2049", f21StepUp(std::string(2049, 'c')), "http 428", 0 },
        { "challenge with a space", f21StepUp(std::string("challenge bound 0001")), "http 428", 0 },
        { "challenge of 16", f21StepUp(std::string(16, 'c')), "ok", 1 },
        { "challenge of 2048", f21StepUp(std::string(2048, 'c')), "ok", 1 },
        { "403 first send", f21HTTPError(403), "http 403", 0 },
    };
    for (const auto &row : rows) {
        service.resetRecords();
        codesAsked = 0;
        // The second write answer is reached only in the rows that expect "ok"; in the others the
        // flow stops at the first one.
        script("PATCH", conflictPath, { f21OK(f21AssignmentJSON()) }, { row.first, f21OK(f21AssignmentJSON()) });
        EXPECT_EQ(conflict(), row.expected) << row.fault;
        EXPECT_EQ(codesAsked, row.codes) << row.fault;
    }
    // Neither 428 nor 403 may trigger a callback; these are kept for 401 and for conflicts.
    EXPECT_EQ(unauthenticated + conflicts, 0);
}

TEST_F(F21Protocol, CodeProviderAndVerification)
{
    // Too short, too long, a letter, and a space. The last two have six characters, so length
    // alone would let them through.
    for (const char *code : { "12345", "123456789", "12345a", "12 345" }) {
        service.resetRecords();
        script("PATCH", conflictPath, { f21OK(f21AssignmentJSON()) }, { f21StepUp() });
        EXPECT_EQ(conflict(code), "f21 invalidTOTP") << code;
        // A malformed code must not reach the service; the flow ends between the challenge and the
        // verification.
        EXPECT_TRUE(service.requests("POST", f21VerifyPath).empty()) << code;
    }

    service.resetRecords();
    script("PATCH", conflictPath, { f21OK(f21AssignmentJSON()) }, { f21StepUp() });
    EXPECT_EQ(f21Outcome([&] {
                  recordJurisdictionPackConflict(client, f21AssignmentID, conflictDraft(), f21Session(),
                                                 [](std::stop_token) -> std::string {
                                                     // Stands for a user who closes the prompt. The
                                                     // provider's own error comes through unchanged, and
                                                     // the two requests counted below are the read and
                                                     // the first send.
                                                     throw TransportError(TransportError::Kind::cancelled);
                                                 },
                                                 handlers(), f21Clock);
              }),
              "other 操作已取消。");
    EXPECT_EQ(service.requestCount(), 2u);

    service.resetRecords();
    // A 401 from the verification is treated like one from any other step and calls the login
    // handler once.
    script("PATCH", conflictPath, { f21OK(f21AssignmentJSON()) }, { f21StepUp() }, f21HTTPError(401));
    EXPECT_EQ(conflict(), "http 401");
    EXPECT_EQ(unauthenticated, 1);
    EXPECT_EQ(conflicts, 0);
}

TEST_F(F21Protocol, ChangesBetweenTheReadsAndTheResend)
{
    // Drift: the version moves between the two re-reads.
    script("PATCH", conflictPath, { f21OK(f21AssignmentJSON()), f21OK(f21AssignmentJSON("conflict_check", 5)) },
           { f21StepUp(), f21OK(f21AssignmentJSON()) });
    EXPECT_EQ(conflict(), "f21 stateDrift");
    EXPECT_EQ(conflicts, 1);
    // Read, first send, verification, second read. The scripted second write answer stays unused,
    // because the moved version stops the call before the resend.
    EXPECT_EQ(service.requestCount(), 4u);

    // The request count shows where each flow stopped: 1 at the first read, 2 at the first send, 3
    // at the verification, 4 at the second read, 5 at the resend. Only 409 calls the conflict
    // handler in these rows; an action that is no longer offered ends the call without a callback.
    const struct
    {
        const char *fault;
        std::vector<ScriptedAnswer> reads;
        std::vector<ScriptedAnswer> writes;
        ScriptedAnswer verify;
        std::string expected;
        int conflictCalls;
        int unauthenticatedCalls;
        std::size_t requests;
    } rows[] = {
        { "preconditions gone", { f21OK(f21AssignmentJSON()), f21OK(f21AssignmentJSON("none")) }, { f21StepUp() },
          f21GrantAnswer(), "f21 serverActionUnavailable", 0, 0, 4 },
        { "resend 428", { f21OK(f21AssignmentJSON()) }, { f21StepUp(), f21StepUp() }, f21GrantAnswer(),
          "f21 secondStepUpRejected", 0, 0, 5 },
        { "resend 409", { f21OK(f21AssignmentJSON()) }, { f21StepUp(), f21HTTPError(409) }, f21GrantAnswer(),
          "http 409", 1, 0, 5 },
        { "first send 409", { f21OK(f21AssignmentJSON()) }, { f21HTTPError(409) }, f21GrantAnswer(), "http 409", 1, 0, 2 },
        { "read 401", { f21HTTPError(401) }, { f21StepUp() }, f21GrantAnswer(), "http 401", 0, 1, 1 },
        { "grant with a space", { f21OK(f21AssignmentJSON()) }, { f21StepUp() }, f21GrantAnswer(300, "grant with space 0001"),
          "other 专业服务响应不满足严格合同。", 0, 0, 3 },
        { "answer for another resource",
          { f21OK(f21AssignmentJSON()) },
          { f21StepUp(), f21OK([] {
                // The assignment ID is still right and only the resource differs, so comparing IDs
                // alone would let this answer pass.
                json other = f21AssignmentJSON();
                other["resource_id"] = "another-pack";
                return other;
            }()) },
          f21GrantAnswer(), "f21 unsafeServerResponse", 0, 0, 5 },
        { "answer not decodable", { f21OK(f21AssignmentJSON()) }, { f21StepUp(), ScriptedAnswer::json(200, "{") },
          f21GrantAnswer(), "f21 unsafeServerResponse", 0, 0, 5 },
    };
    for (const auto &row : rows) {
        service.resetRecords();
        // Rows share the fixture's counters, and without this an earlier row's callbacks would be
        // counted again.
        conflicts = unauthenticated = 0;
        script("PATCH", conflictPath, row.reads, row.writes, row.verify);
        EXPECT_EQ(conflict(), row.expected) << row.fault;
        EXPECT_EQ(conflicts, row.conflictCalls) << row.fault;
        EXPECT_EQ(unauthenticated, row.unauthenticatedCalls) << row.fault;
        EXPECT_EQ(service.requestCount(), row.requests) << row.fault;
    }
}

TEST_F(F21Protocol, OpinionAndWithdrawalResultChecks)
{
    const std::string withdrawPath = f21Base + "/opinions/" + f21OpinionID + "/withdraw";
    // Recording must not end with a withdrawn opinion. The withdrawal below is the mirror case,
    // where an answer that is still "active" is refused, so a 200 status is not taken as proof
    // that the write had its effect.
    script("POST", opinionPath, { f21OK(f21AssignmentJSON("record_opinion")) },
           { f21StepUp(), f21OK(f21OpinionJSON("withdrawn")) });
    EXPECT_EQ(f21Outcome([&] {
                  // Empty handlers are allowed; the caller then learns of the failure from the
                  // error alone.
                  recordJurisdictionPackOpinion(client, f21AssignmentID, opinionDraft(), f21Session(), provider(), {},
                                                f21Clock);
              }),
              "f21 unsafeServerResponse");
    service.resetRecords();
    script("PATCH", withdrawPath, { f21OK(f21AssignmentJSON("withdraw_opinion")) },
           { f21StepUp(), f21OK(f21OpinionJSON("active")) });
    EXPECT_EQ(f21Outcome([&] {
                  withdrawJurisdictionPackOpinion(client, f21AssignmentID, hex64(), f21Session(), provider(), {},
                                                  f21Clock);
              }),
              "f21 unsafeServerResponse");

    // A conflict draft that refers to an opinion write's assignment: the write's case is not the issued one.
    service.resetRecords();
    script("PATCH", conflictPath, { f21OK(f21AssignmentJSON("record_opinion")) }, { f21StepUp() });
    EXPECT_EQ(conflict(), "f21 serverActionUnavailable");
    // Only the read took place: the action offered by the server is checked before the first send.
    EXPECT_EQ(service.requestCount(), 1u);

    // Evidence is checked when the write is prepared, after the draft's own checks.
    service.resetRecords();
    JurisdictionPackConflictDraft draft = conflictDraft();
    draft.evidenceReferences[0].evidenceID = "E";
    script("PATCH", conflictPath, { f21OK(f21AssignmentJSON()) }, { f21StepUp() });
    EXPECT_EQ(f21Outcome([&] {
                  recordJurisdictionPackConflict(client, f21AssignmentID, draft, f21Session(), provider(), {}, f21Clock);
              }),
              "f21 invalidMetadata 证据 ID");
    // One request, not zero: the evidence ID is judged after the read, unlike the withdrawal's
    // reason digest, which fails before it.
    EXPECT_EQ(service.requestCount(), 1u);
}

TEST_F(F21Protocol, CallbacksRunOnTheMainThreadBeforeTheWorkerSeesTheError)
{
    script("PATCH", conflictPath, { f21OK(f21AssignmentJSON()) }, { f21HTTPError(409) });
    std::atomic<bool> onMain = false;
    std::atomic<int> calls = 0;
    const ProfessionalFailureHandlers watching { [] {}, [&] {
                                                    // Stored before the counter goes up, so a count of 1
                                                    // means that the thread has already been noted.
                                                    onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
                                                    ++calls;
                                                } };
    // The call runs on a worker thread while the handler needs the main thread, so the two must
    // work together for the call to finish.
    auto worker = std::async(std::launch::async, [&] {
        const std::string outcome = f21Outcome([&] {
            recordJurisdictionPackConflict(client, f21AssignmentID, conflictDraft(), f21Session(), provider(), watching,
                                           f21Clock);
        });
        // The counter is read after the error has been caught. "after 1" therefore proves that the
        // handler had finished before the worker saw the 409; "after 0" would mean it was merely
        // queued.
        return outcome + " after " + std::to_string(calls.load());
    });
    // Polls with a zero timeout so that the main thread is not blocked on the future. Calling
    // get() at once could hang, with the worker waiting for a handler that this thread has to run.
    ASSERT_TRUE(waitUntil([&] { return worker.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(worker.get(), "http 409 after 1");
    EXPECT_TRUE(onMain);
}

TEST(SingleUseF21GrantTest, TakenOnceForItsScopeBeforeExpiry)
{
    // The clock reads this variable by reference, so the test moves time forward simply by adding
    // to it.
    Instant now = f21Now();
    const InstantClock clock = [&now] { return now; };
    F21ActionScope scope;
    scope.path = "/p";
    // The constructor already refuses a token that is too short, and, in the next check, an expiry
    // equal to the present moment.
    EXPECT_EQ(f21Outcome([&] { SingleUseF21Grant("short", scope, now + std::chrono::seconds(5), clock); }),
              "f21 unsafeServerResponse");
    EXPECT_EQ(f21Outcome([&] { SingleUseF21Grant(f21Grant, scope, now, clock); }), "f21 unsafeServerResponse");

    SingleUseF21Grant grant(f21Grant, scope, now + std::chrono::seconds(5), clock);
    F21ActionScope other = scope;
    other.path = "/q";
    // A wrong scope is refused without using up the grant, since the right scope still succeeds on
    // the next line. The third call then fails because the grant has been taken.
    EXPECT_EQ(f21Outcome([&] { grant.consume(other); }), "f21 stateDrift");
    EXPECT_EQ(grant.consume(scope), f21Grant);
    EXPECT_EQ(f21Outcome([&] { grant.consume(scope); }), "f21 stateDrift");

    SingleUseF21Grant expiring(f21Grant, scope, now + std::chrono::seconds(5), clock);
    // Moves the clock exactly to the expiry, which already counts as expired: a grant is valid
    // only strictly before that moment.
    now += std::chrono::seconds(5);
    EXPECT_EQ(f21Outcome([&] { expiring.consume(scope); }), "f21 stateDrift");
}

} // namespace
} // namespace varnel::test
