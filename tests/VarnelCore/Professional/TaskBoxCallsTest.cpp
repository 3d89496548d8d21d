/*
 * Runs the professional action client against a fake HTTP service and checks which requests leave
 * it, in what order and with what result. The write goes in steps: read the assignment, send, get
 * a 428 with a challenge, ask for a one-time code, verify it for a grant, read again, then resend
 * with the grant. The fixture scripts the service's answers, runs the action and turns its error
 * into a short text, so a test can compare outcome, request count and code prompts. Later tests
 * cover the failure callbacks of the asynchronous runner and the two assignment reads.
 */
#include "Professional/ProfessionalTaskBox.h"
#include "Transport/StepUpWrite.h"

#include "ProfessionalFixtures.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>

namespace varnel::test {
namespace {

using Kind = BaseProfessionalClientError::Kind;

// Both the scripted answers and the expected request lists are built from these paths, so a client
// that calls another path misses its answer and fails the comparison.
const std::string assignmentPath = std::string("/company/global-legal/professional/assignments/") + assignmentID;
const std::string writePath = assignmentPath + "/opinions";
const std::string verifyPath = "/auth/firm/professional/action-step-up/verify";

// Gives the same values on each call, so two write bodies differ only if the assignment read
// before them differs. Its digests are made from b and a, which keeps them apart from the c and e
// that the digest test looks for.
BaseProfessionalActionDraft opinionDraft()
{
    return ProfessionalOpinionDraft { ProfessionalOpinionDecision::returned,
                                      digest('b'),
                                      std::nullopt,
                                      { ProfessionalSourceReference("PRC-DSL", "2021-09", std::nullopt) },
                                      { ProfessionalEvidenceReference(std::nullopt, digest('a'), std::nullopt) },
                                      "2099-01-01T00:00:00Z" };
}

// The firm's side of one action: two reads, two sends, one verification.
class TaskBoxProtocol : public ::testing::Test
{
protected:
    // Sets up the whole exchange before an action runs. A list shorter than the number of calls is
    // enough, since its last answer serves the later ones: with one read scripted, the happy path
    // still gets both of its GETs answered.
    void script(std::vector<ScriptedAnswer> reads, std::vector<ScriptedAnswer> writes,
                ScriptedAnswer verify = grantAnswer())
    {
        service.answerSequence("GET", assignmentPath, std::move(reads));
        service.answerSequence("POST", writePath, std::move(writes));
        service.answer("POST", verifyPath, std::move(verify));
    }

    // Wraps an assignment as a 200 answer. Without an argument it is the unchanged fixture
    // assignment, so a test passes one only where the two reads must differ.
    static ScriptedAnswer read(const json &item = assignmentJSON())
    {
        return ScriptedAnswer::json(200, item.dump());
    }

    // Runs the action; returns its error, if any.
    std::exception_ptr perform(std::string code = "123456")
    {
        // Catching everything keeps the typed error alive in the pointer, so that describe can
        // tell an HTTP error from a client error afterwards.
        try {
            performProfessionalAction(client, assignmentID, opinionDraft(), nativeSession(), [&, code](std::stop_token) {
                // Counts the prompts, not the codes accepted: a code that is then refused for its
                // format still counts as one.
                ++codeRequests;
                return code;
            });
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // Lists method and path in the order received and leaves out the query, which tests compare
    // separately where it matters.
    std::vector<std::string> sequence() const
    {
        std::vector<std::string> steps;
        for (const auto &request : service.requests())
            steps.push_back(request.method + " " + request.path);
        return steps;
    }

    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    // Atomic, so the count holds whichever thread the client calls the code provider on. Tests
    // that run several actions must set it back to zero themselves.
    std::atomic<int> codeRequests = 0;
};

// Reduces an outcome to one comparable string: a null pointer gives "success", a 409 answer gives
// "http 409", and a client error gives its own message. The std::exception handler has to stay
// last, or it would take typed errors that derive from it and their status or message would be
// lost.
std::string describe(const std::exception_ptr &error)
{
    if (!error)
        return "success";
    try {
        // An exception_ptr can't be inspected directly; rethrowing it is what lets the handlers
        // below pick by type.
        std::rethrow_exception(error);
    } catch (const FirmProfessionalHTTPError &e) {
        return "http " + std::to_string(e.status());
    } catch (const BaseProfessionalClientError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return e.what();
    }
}

TEST_F(TaskBoxProtocol, HappyPathIsFiveRequestsWithTheGrantOnlyOnTheResend)
{
    script({ read() }, { stepUpDemand(), ScriptedAnswer::json(201, "{}") });
    EXPECT_EQ(describe(perform()), "success");
    const std::vector<std::string> expected = { "GET " + assignmentPath, "POST " + writePath, "POST " + verifyPath,
                                                "GET " + assignmentPath, "POST " + writePath };
    // Stops the test on a mismatch, because the checks below index up to requests[4] and need all
    // five to be there.
    ASSERT_EQ(sequence(), expected);
    const auto requests = service.requests();
    // Both reads returned the same assignment, so the body built after the second read must equal
    // the first one byte for byte.
    EXPECT_EQ(requests[1].body, requests[4].body);
    EXPECT_FALSE(requests[1].hasHeader("X-Step-Up-Grant"));
    EXPECT_EQ(requests[4].header("X-Step-Up-Grant"), std::optional<std::string>(grantText));
    // Compared as text, so the order of the two keys is pinned as well as their values.
    EXPECT_EQ(requests[2].body, std::string(R"({"challenge":")") + challengeText + R"(","code":"123456"})");
    // These headers must hold on all five requests, the verification included, so the loop doesn't
    // pick out the writes.
    for (const auto &request : requests) {
        EXPECT_FALSE(request.hasHeader("Authorization"));
        EXPECT_FALSE(request.hasHeader("Idempotency-Key"));
        EXPECT_EQ(request.header("X-Tavelin-Session-JTI"), std::optional<std::string>(nativeSession().sessionJTI));
        EXPECT_EQ(request.header("Cache-Control"), std::optional<std::string>("no-store"));
    }
    EXPECT_EQ(requests[4].header("Content-Type"), std::optional<std::string>("application/json"));
    EXPECT_EQ(codeRequests, 1);
}

TEST_F(TaskBoxProtocol, EveryWayOffThePathStopsWhereItShould)
{
    // The variants below each change one thing against the fixture assignment. Served as the
    // second read, they show which differences stop the resend and with which message.
    json newVersion = assignmentJSON();
    newVersion["version"] = 5;
    json newResource = assignmentJSON();
    newResource["resource_version"] = 8;
    json noAction = assignmentJSON("");
    json foreign = assignmentJSON();
    foreign["id"] = "9e6d2f0b-4a1c-4d5e-8f6a-0b1c2d3e4f5a";
    // One scenario: the scripted answers, the code the user types, and the outcome expected. The
    // two counts place the stop: 2 requests with 0 codes means the first write's answer ended it,
    // while 2 with 1 means the code was asked for but refused before verification.
    struct Row
    {
        const char *label;
        std::vector<ScriptedAnswer> reads;
        std::vector<ScriptedAnswer> writes;
        ScriptedAnswer verify;
        std::string code;
        std::string outcome;
        std::size_t requests;
        int codes;
    };
    const auto ok = ScriptedAnswer::json(200, "{}");
    // The request count follows the path: 1 is the read, 2 adds the first write, 3 the
    // verification, 4 the second read and 5 the resend. Version drift thus ends at 4, with a code
    // used but nothing resent. Challenges of 15 and of 2049 characters are both refused, as is a
    // grant of 2049. Six fullwidth digits pass although they take 18 bytes in UTF-8, so the code's
    // length is counted in characters.
    const std::vector<Row> rows = {
        { "2xx first write", { read() }, { ok }, grantAnswer(), "123456", "服务端未返回资源绑定的 step-up challenge。", 2, 0 },
        { "428 with another code", { read() }, { stepUpDemand(challengeText, "other") }, grantAnswer(), "123456", "http 428", 2, 0 },
        { "428 without challenge", { read() }, { stepUpDemand("") }, grantAnswer(), "123456", "http 428", 2, 0 },
        { "15-character challenge", { read() }, { stepUpDemand("challenge-15chr") }, grantAnswer(), "123456", "http 428", 2, 0 },
        { "spaced challenge", { read() }, { stepUpDemand("challenge with a space") }, grantAnswer(), "123456", "http 428", 2, 0 },
        { "2049-character challenge", { read() }, { stepUpDemand(std::string(2049, 'c')) }, grantAnswer(), "123456", "http 428", 2, 0 },
        { "five digits", { read() }, { stepUpDemand() }, grantAnswer(), "12345", "动态验证码格式无效。", 2, 1 },
        { "nine digits", { read() }, { stepUpDemand() }, grantAnswer(), "123456789", "动态验证码格式无效。", 2, 1 },
        { "leading space", { read() }, { stepUpDemand() }, grantAnswer(), " 123456", "动态验证码格式无效。", 2, 1 },
        { "a letter", { read() }, { stepUpDemand() }, grantAnswer(), "12345a", "动态验证码格式无效。", 2, 1 },
        { "fullwidth digits", { read() }, { stepUpDemand(), ok }, grantAnswer(), "１２３４５６", "success", 5, 1 },
        { "assignment version drift", { read(), read(newVersion) }, { stepUpDemand() }, grantAnswer(), "123456",
          "分派或资源状态已变化，请刷新后重试。", 4, 1 },
        { "resource version drift", { read(), read(newResource) }, { stepUpDemand() }, grantAnswer(), "123456",
          "分派或资源状态已变化，请刷新后重试。", 4, 1 },
        { "action no longer issued", { read(), read(noAction) }, { stepUpDemand() }, grantAnswer(), "123456",
          "服务端未签发该专业动作或前置条件已漂移。", 4, 1 },
        { "foreign id on the re-read", { read(), read(foreign) }, { stepUpDemand() }, grantAnswer(), "123456",
          "专业服务响应不满足严格合同。", 4, 1 },
        { "second 428", { read() }, { stepUpDemand(), stepUpDemand() }, grantAnswer(), "123456",
          "一次验证后仍要求 step-up，客户端已停止重试。", 5, 1 },
        { "409 on first write", { read() }, { professionalError(409) }, grantAnswer(), "123456", "http 409", 2, 0 },
        { "401 on first write", { read() }, { professionalError(401) }, grantAnswer(), "123456", "http 401", 2, 0 },
        { "403 on first write", { read() }, { professionalError(403) }, grantAnswer(), "123456", "http 403", 2, 0 },
        { "409 on verify", { read() }, { stepUpDemand() }, professionalError(409), "123456", "http 409", 3, 1 },
        { "401 on verify", { read() }, { stepUpDemand() }, professionalError(401), "123456", "http 401", 3, 1 },
        { "grant with CR LF", { read() }, { stepUpDemand() }, grantAnswer(300, "grant-0123456789\r\nX-Evil: 1"), "123456",
          "专业服务响应不满足严格合同。", 3, 1 },
        { "grant of 2049", { read() }, { stepUpDemand() }, grantAnswer(300, std::string(2049, 'g')), "123456",
          "专业服务响应不满足严格合同。", 3, 1 },
        { "409 on resend", { read() }, { stepUpDemand(), professionalError(409) }, grantAnswer(), "123456", "http 409", 5, 1 },
        { "401 on resend", { read() }, { stepUpDemand(), professionalError(401) }, grantAnswer(), "123456", "http 401", 5, 1 },
        { "403 on resend", { read() }, { stepUpDemand(), professionalError(403) }, grantAnswer(), "123456", "http 403", 5, 1 },
        { "401 on first read", { professionalError(401) }, { ok }, grantAnswer(), "123456", "http 401", 1, 0 },
    };
    for (const auto &row : rows) {
        // Clears the requests of the previous row; without it the count checked below would add up
        // over the rows.
        service.resetRecords();
        codeRequests = 0;
        // Replaces the previous row's answers. The rows are const, so the answers are copied and
        // the table stays intact.
        script(row.reads, row.writes, row.verify);
        EXPECT_EQ(describe(perform(row.code)), row.outcome) << row.label;
        EXPECT_EQ(service.requestCount(), row.requests) << row.label;
        EXPECT_EQ(codeRequests, row.codes) << row.label;
        for (const auto &request : service.requests()) {
            for (const auto &[name, value] : request.headers)
                EXPECT_EQ(value.find('\n'), std::string::npos) << row.label;
        }
    }
}

TEST_F(TaskBoxProtocol, RedirectedResendFailsAndTheGrantLeavesOnce)
{
    // A service that sends the granted write on to its login page: following it would read the page as success
    // and hand the single-use grant (and on 307/308 the body) over a second time.
    service.answer("GET", "/login", ScriptedAnswer { 200, "<!DOCTYPE html><html></html>", "text/html" });
    // The login page answers both methods because a client that follows a 303 switches to GET,
    // while 307 and 308 keep POST and its body. Either way a followed redirect would end in a 200.
    service.answer("POST", "/login", ScriptedAnswer { 200, "<!DOCTYPE html><html></html>", "text/html" });
    for (const int status : { 301, 302, 303, 307, 308 }) {
        service.resetRecords();
        ScriptedAnswer moved { status, "", "text/html" };
        // Points back at the same fake service, so a followed redirect would show up among the
        // recorded requests.
        moved.headers = { { "Location", service.baseURL() + "/login" } };
        script({ read() }, { stepUpDemand(), moved });
        EXPECT_EQ(describe(perform()), "http " + std::to_string(status)) << status;
        // Counts over all requests, whatever their path: the resend accounts for one, and a second
        // would mean the grant had travelled on to the redirect target.
        int grants = 0;
        for (const auto &request : service.requests())
            grants += request.hasHeader("X-Step-Up-Grant") ? 1 : 0;
        EXPECT_EQ(grants, 1) << status;
        EXPECT_TRUE(service.requests("GET", "/login").empty()) << status;
        EXPECT_TRUE(service.requests("POST", "/login").empty()) << status;
    }
}

// The two reads differ in the snapshot digest but not in version or resource version, and the
// action goes through. The second body must therefore be built from the second read, not kept from
// the first.
TEST_F(TaskBoxProtocol, DigestOnlyChangeIsNoDriftAndTheResendCarriesIt)
{
    json changed = assignmentJSON();
    changed["resource_input_snapshot_sha256"] = digest('e');
    script({ read(), read(changed) }, { stepUpDemand(), ScriptedAnswer::json(200, "{}") });
    EXPECT_EQ(describe(perform()), "success");
    const auto writes = service.requests("POST", writePath);
    ASSERT_EQ(writes.size(), 2u);
    // The fixture assignment carries the digest made from c, so the first write holds c and the
    // resend e.
    EXPECT_NE(writes[0].body.find(digest('c')), std::string::npos);
    EXPECT_NE(writes[1].body.find(digest('e')), std::string::npos);
}

TEST_F(TaskBoxProtocol, FailureHandlersRunOnTheMainThreadBeforeTheCallerSeesTheError)
{
    struct Row
    {
        const char *label;
        std::vector<ScriptedAnswer> writes;
        ScriptedAnswer verify;
        int unauthenticated;
        int conflicts;
    };
    // Not used by the rows; it serves the drift case after the loop, as the second read.
    json drifted = assignmentJSON();
    drifted["version"] = 9;
    const std::vector<Row> rows = {
        { "409 on resend", { stepUpDemand(), professionalError(409) }, grantAnswer(), 0, 1 },
        { "401 on verify", { stepUpDemand() }, professionalError(401), 1, 0 },
        { "403 on first write", { professionalError(403) }, grantAnswer(), 0, 0 },
        { "invalid code", { stepUpDemand() }, grantAnswer(), 0, 0 },
    };
    QObject context;
    for (const auto &row : rows) {
        script({ read() }, row.writes, row.verify);
        // Fresh counters for each row. The callbacks hold them by reference, so the row waits for
        // completion before these go out of scope.
        int unauthenticated = 0;
        int conflicts = 0;
        std::string seen;
        // The label doubles as a switch: the row called "invalid code" types 12, the others a
        // valid code. Renaming that label changes what the row tests.
        const std::string code = std::string(row.label) == "invalid code" ? "12" : "123456";
        // The first callback is for a lost session, the second for a conflict. A 403 and a badly
        // formed code must trigger neither, as their rows expect 0 and 0.
        ProfessionalFailureHandlers handlers { [&] { ++unauthenticated; }, [&] { ++conflicts; } };
        bool done = false;
        runProfessionalWrite(
            &context,
            [this, code] {
                performProfessionalAction(client, assignmentID, opinionDraft(), nativeSession(),
                                          [code](std::stop_token) { return code; });
            },
            handlers,
            [&](auto future) {
                // The handler has already run when the caller gets the error.
                seen = std::to_string(unauthenticated) + "/" + std::to_string(conflicts);
                // The work's exception travels inside the future, and get() throws it here on the
                // caller's side.
                EXPECT_ANY_THROW(future.get()) << row.label;
                // Set last, so the wait below can't end before the counters have been copied into
                // seen.
                done = true;
            });
        ASSERT_TRUE(waitUntil([&] { return done; })) << row.label;
        // The copy taken inside the callback is compared, not the counters themselves, because a
        // handler that ran too late would still leave the right totals. A 409 on the resend must
        // read "0/1".
        EXPECT_EQ(seen, std::to_string(row.unauthenticated) + "/" + std::to_string(row.conflicts)) << row.label;
    }
    // Drift between the reads: onConflict once, no resend.
    service.resetRecords();
    // No 409 is sent here: the client finds the change itself when version 9 comes back on the
    // second read, and it must still count as a conflict.
    script({ read(), read(drifted) }, { stepUpDemand() });
    int conflicts = 0;
    bool done = false;
    runProfessionalWrite(
        &context,
        [this] {
            performProfessionalAction(client, assignmentID, opinionDraft(), nativeSession(),
                                      [](std::stop_token) { return std::string("123456"); });
        },
        ProfessionalFailureHandlers { [] { }, [&] { ++conflicts; } }, [&](auto) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(conflicts, 1);
    // The one POST is the first write, answered with the 428; a second would mean the drifted
    // assignment had been written to.
    EXPECT_EQ(service.requests("POST", writePath).size(), 1u);
}

TEST_F(TaskBoxProtocol, ListingClampsAndDecodesStrictly)
{
    const std::string listPath = "/company/global-legal/professional/assignments";
    service.answer("GET", listPath, ScriptedAnswer::json(200, json::array({ assignmentJSON(), assignmentJSON("") }).dump()));
    struct Row
    {
        std::int64_t limit;
        std::int64_t offset;
        std::optional<BaseProfessionalResourceType> type;
        std::string query;
    };
    // Limits are held to 1 through 200 and offsets to 0 through 10000: 0 and -5 go out as 1 and 0,
    // 500 and 20000 as 200 and 10000. The resource type adds a parameter when given and leaves no
    // trace in the query otherwise.
    for (const Row &row : std::vector<Row> {
             { 0, -5, std::nullopt, "status=active&limit=1&offset=0" },
             { 500, 20000, std::nullopt, "status=active&limit=200&offset=10000" },
             { 200, 0, BaseProfessionalResourceType::ipAsset, "status=active&limit=200&offset=0&resource_type=ip_asset" } }) {
        service.resetRecords();
        const auto list = loadProfessionalAssignments(client, nativeSession(), row.type, "active", row.limit, row.offset);
        EXPECT_EQ(list.size(), 2u);
        ASSERT_EQ(service.requestCount(), 1u);
        EXPECT_EQ(service.requests().front().query, row.query);
    }
    // Neither a list wrapped in an object nor a list with one bad entry is accepted. The good
    // entry beside the bad one isn't returned on its own; the whole answer fails.
    for (const json &bad : { json { { "items", json::array({ assignmentJSON() }) } },
                             json::array({ assignmentJSON(), assignmentJSON("bogus") }) }) {
        service.answer("GET", listPath, ScriptedAnswer::json(200, bad.dump()));
        EXPECT_EQ(clientErrorKind([&] { loadProfessionalAssignments(client, nativeSession(), std::nullopt, "active", 200, 0); }),
                  Kind::invalidServerResponse);
    }
}

TEST_F(TaskBoxProtocol, ReadingOneAssignmentChecksTheIdentifierAndTheAnswer)
{
    EXPECT_EQ(clientErrorKind([&] { loadProfessionalAssignment(client, "not-a-uuid", nativeSession()); }), Kind::invalidDraft);
    FirmProfessionalNativeSession broken = nativeSession();
    broken.assuranceLevel = "password";
    EXPECT_EQ(clientErrorKind([&] { loadProfessionalAssignment(client, assignmentID, broken); }), Kind::invalidNativeSession);
    // Covers both calls above: a malformed identifier and an unsuitable session are refused before
    // anything is sent.
    EXPECT_EQ(service.requestCount(), 0u);
    // Upper-case request, lower-case answer: the same assignment.
    std::string upper = assignmentID;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char can hold.
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Matched by prefix, so the answer comes whichever letter case the client puts into the path.
    service.answerPrefix("GET", "/company/global-legal/professional/assignments/",
                         [](const RecordedRequest &) { return ScriptedAnswer::json(200, assignmentJSON().dump()); });
    EXPECT_EQ(loadProfessionalAssignment(client, upper, nativeSession()).id, assignmentID);
}

} // namespace
} // namespace varnel::test
