/*
 * Exercises the DLP exception calls (list, approve, reject, revoke and file) against a scripted
 * HTTP service and checks both sides of each exchange. A test scripts an answer, runs a call
 * through the shared client, and then inspects the returned record, the error kind or the requests
 * the service recorded. Refused input must leave the service with no request at all, while an
 * accepted call must send exact paths, bodies and headers. Answers that disagree with the record
 * held by the caller must turn into a specific error kind. Errors raised by the HTTP channel
 * itself are expected to come through as FirmAPIError rather than as a DLP error.
 */
#include "Dlp/DlpExceptionCalls.h"

#include "Transport/FirmAPIError.h"
#include "Transport/TransportError.h"

#include "DlpFixtures.h"
#include "support/ErrorOf.h"
#include "support/FakeFirmService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <limits>
#include <set>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;
using Kind = DlpExceptionClientError::Kind;

namespace {

constexpr const char *token = "dlp-token-0123456789";
// The acting account in these tests. Decisions need a record requested by somebody else, so those
// fixtures use acct-2; when an exception is filed, this same account becomes the requester that
// the answer has to name.
constexpr const char *reviewer = "acct-1";

// Runs the call and reduces its outcome to an error kind, so that tables can compare it directly.
// A normal return gives nullopt. Any other std::exception also gives nullopt but records a test
// failure first, so it cannot pass for success.
std::optional<Kind> dlpErrorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const DlpExceptionClientError &e) {
        return e.kind();
    } catch (const std::exception &e) {
        ADD_FAILURE() << "another error: " << e.what();
    }
    return std::nullopt;
}

// HTTP header names are case-insensitive, so they are lowered before comparison. The set also
// folds repeated headers into one name, so this shows which headers were sent and not how often.
std::set<std::string> headerNames(const RecordedRequest &request)
{
    std::set<std::string> names;
    for (const auto &[name, value] : request.headers) {
        std::string lower = name;
        // The parameter is unsigned char because std::tolower is undefined for a negative char
        // value other than EOF.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        names.insert(lower);
    }
    return names;
}

// GoogleTest builds a new fixture for each test, so recorded requests and scripted answers do not
// carry over from one test to the next.
class DlpExceptionCallsTest : public ::testing::Test
{
protected:
    void answerDecision(const std::string &path, json body, int status = 200)
    {
        service.answer("POST", path, ScriptedAnswer::json(status, body.dump()));
    }

    // Must stay declared before the client: members are initialised in declaration order, and the
    // client's configuration reads this service's base URL.
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
};

TEST_F(DlpExceptionCallsTest, RequestsOnTheWire)
{
    // The identifier contains a literal percent sign, which has to be encoded once more in the
    // path: ex%1 becomes ex%251. Sent unescaped, the percent sign would be read as the start of an
    // escape sequence.
    const json pending = pendingDlpJSON("ex%1", "acct-2");
    service.answer("GET", "/dlp-exceptions", ScriptedAnswer::json(200, json::array({ pending }).dump()));
    service.answer("POST", "/dlp-exceptions/ex%251/approve",
                   ScriptedAnswer::json(200, decidedDlpJSON(pending, "approved", reviewer).dump()));
    service.answer("POST", "/dlp-exceptions/ex%251/reject",
                   ScriptedAnswer::json(200, decidedDlpJSON(pending, "rejected", reviewer).dump()));
    service.answer("POST", "/dlp-exceptions/ex%251/revoke",
                   ScriptedAnswer::json(200, decidedDlpJSON(pending, "revoked", reviewer).dump()));
    json created = pendingDlpJSON("dlp-new", reviewer);
    created["preflight_event_id"] = "pf-9";
    service.answer("POST", "/dlp-exceptions", ScriptedAnswer::json(201, created.dump()));

    const auto listed = loadPendingDlpExceptions(client, token, 200);
    ASSERT_EQ(listed.size(), 1u);
    // One held copy serves all three decisions. The calls do not advance it, so each of them sends
    // expected_revision 1, whatever the previous answer said.
    const DlpExceptionRequest held = listed.front();
    // The actor is trimmed before use: the scripted answer names acct-1 as approver, and an answer
    // with a different approver would be refused.
    EXPECT_EQ(approveDlpException(client, held, " acct-1\n", token).status, DlpExceptionStatus::approved);
    EXPECT_EQ(rejectDlpException(client, held, reviewer, "  八个中文字符的理由  ", token).status,
              DlpExceptionStatus::rejected);
    EXPECT_EQ(revokeDlpException(client, held, reviewer, "\t撤销：材料已补齐 \t", token).status, DlpExceptionStatus::revoked);
    // The policy binding does not appear in the expected request body. It is there to be compared
    // with the policy fields of the record that comes back.
    const DlpExceptionRequest filed = requestDlpException(
        client, " pf-9 ", DlpExceptionPolicyBinding("rel-2026-12", "v1.4.2", "global"), reviewer, "需要查看证据原文页", token);
    EXPECT_EQ(filed.id, "dlp-new");

    const auto requests = service.requests();
    // Has to be a fatal assertion, because the loop below uses the request index to read a table
    // of exactly five rows.
    ASSERT_EQ(requests.size(), 5u);
    struct Expected
    {
        const char *method;
        const char *path;
        const char *query;
        const char *body;
    };
    // Bodies are compared as text, so key order and the absence of whitespace count too. The
    // reasons appear here without the surrounding spaces and tabs that were passed in.
    const Expected expected[] = {
        { "GET", "/dlp-exceptions", "status=pending&limit=200", "" },
        { "POST", "/dlp-exceptions/ex%251/approve", "", R"({"expected_revision":1})" },
        { "POST", "/dlp-exceptions/ex%251/reject", "", R"({"expected_revision":1,"reason":"八个中文字符的理由"})" },
        { "POST", "/dlp-exceptions/ex%251/revoke", "", R"({"expected_revision":1,"reason":"撤销：材料已补齐"})" },
        { "POST", "/dlp-exceptions", "", R"({"preflight_event_id":"pf-9","reason":"需要查看证据原文页"})" },
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const RecordedRequest &r = requests[i];
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(r.method, expected[i].method);
        EXPECT_EQ(r.path, expected[i].path);
        EXPECT_EQ(r.query, expected[i].query);
        EXPECT_EQ(r.body, expected[i].body);
        // EXPECT_TRUE reports only the expression on failure, whereas EXPECT_EQ would print the
        // header value, and with it the token.
        EXPECT_TRUE(r.header("Authorization") == "Bearer " + std::string(token)) << "Authorization";
        EXPECT_EQ(r.header("Accept"), "application/json");
        EXPECT_EQ(r.header("Cache-Control"), "no-store");
        const bool write = r.method == std::string("POST");
        // A GET must carry no Content-Type at all, which is why the expected value is nullopt and
        // not an empty string.
        EXPECT_EQ(r.header("Content-Type"), write ? std::optional<std::string>("application/json") : std::nullopt);
        std::set<std::string> names { "accept", "authorization", "cache-control", "host" };
        if (write)
            names.insert({ "content-type", "content-length" });
        // The whole set has to match, so an additional header, for example user-agent, fails the
        // test just as a missing one does.
        EXPECT_EQ(headerNames(r), names);
    }
}

// Every refusal that must leave before anything is sent.
TEST_F(DlpExceptionCallsTest, RefusalsBeforeSending)
{
    const DlpExceptionRequest own = pendingDlp("dlp-1", reviewer);
    const DlpExceptionRequest other = pendingDlp("dlp-1", "acct-2");
    const DlpExceptionRequest approved =
        DlpExceptionRequest::fromJSON(decidedDlpJSON(pendingDlpJSON(), "approved", "acct-9"));
    const DlpExceptionRequest rejected =
        DlpExceptionRequest::fromJSON(decidedDlpJSON(pendingDlpJSON(), "rejected", "acct-9"));
    // Replaces the identifier on an already decoded record. The decoder refuses an empty or
    // 65-character id, so this is how such values reach the calls' own check.
    auto withID = [&](const std::string &id) {
        DlpExceptionRequest changed = other;
        changed.id = id;
        return changed;
    };
    // Exactly 8 characters, the shortest reason allowed, though it takes 24 bytes in UTF-8. Rows
    // that use it therefore fail for their own cause and not for the reason's length.
    const std::string reason = "理由足够八个字符";
    const DlpExceptionPolicyBinding binding("rel-2026-12", "v1.4.2", "global");

    struct Row
    {
        const char *label;
        std::function<void()> call;
        Kind kind;
    };
    // Length is counted in characters after trimming: the 7-character reason has 9 with its spaces
    // and 23 bytes, yet is refused. The reason with a line break has 9 characters, so only the
    // break can fail it. The requester check compares canonically, so a precomposed é equals e
    // followed by a combining accent. Identifiers "." and ".." are refused because encoding leaves
    // dots alone, and a URL resolver would drop them as path segments: /dlp-exceptions/../approve
    // would become /approve.
    const std::vector<Row> rows {
        { "approve by the requester", [&] { approveDlpException(client, own, reviewer, token); }, Kind::makerCheckerRequired },
        { "reject by the requester, canonically equal",
          [&] { rejectDlpException(client, pendingDlp("dlp-1", "caf\xC3\xA9"), "cafe\xCC\x81", reason, token); },
          Kind::makerCheckerRequired },
        { "approve of an approved record", [&] { approveDlpException(client, approved, reviewer, token); }, Kind::unexpectedStatus },
        { "reject with an invalid actor", [&] { rejectDlpException(client, other, "a/b", reason, token); }, Kind::invalidInput },
        { "reject with 7 characters", [&] { rejectDlpException(client, other, reviewer, " 七个中文字符啊 ", token); }, Kind::invalidInput },
        { "reject with 501 characters", [&] { rejectDlpException(client, other, reviewer, std::string(501, 'r'), token); }, Kind::invalidInput },
        { "reject with a line break inside", [&] { rejectDlpException(client, other, reviewer, "理由足够\n八个字符", token); }, Kind::invalidInput },
        { "revoke of a rejected record", [&] { revokeDlpException(client, rejected, reviewer, reason, token); }, Kind::invalidInput },
        { "token with a trailing newline", [&] { approveDlpException(client, other, reviewer, std::string(token) + "\n"); }, Kind::invalidInput },
        { "identifier of 65 characters", [&] { approveDlpException(client, withID(std::string(65, 'a')), reviewer, token); }, Kind::invalidInput },
        { "identifier \".\"", [&] { approveDlpException(client, withID("."), reviewer, token); }, Kind::invalidInput },
        { "identifier \"..\" after trimming", [&] { revokeDlpException(client, withID(" .. "), reviewer, reason, token); }, Kind::invalidInput },
        { "empty identifier", [&] { approveDlpException(client, withID(""), reviewer, token); }, Kind::invalidInput },
        { "limit 0", [&] { loadPendingDlpExceptions(client, token, 0); }, Kind::invalidInput },
        { "limit 201", [&] { loadPendingDlpExceptions(client, token, 201); }, Kind::invalidInput },
        { "list with an empty token", [&] { loadPendingDlpExceptions(client, "", 100); }, Kind::invalidInput },
        { "filing with a preflight of 101 characters",
          [&] { requestDlpException(client, std::string(101, 'p'), binding, reviewer, reason, token); }, Kind::invalidInput },
    };
    for (const Row &row : rows)
        EXPECT_EQ(dlpErrorOf(row.call), row.kind) << row.label;
    // Counted once after the whole table, so a request sent by any single row fails the test.
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_EQ(dlpDecisionPath("ex 1", "approve"), "/dlp-exceptions/ex%201/approve");
    EXPECT_EQ(dlpDecisionPath("a;b", "revoke"), "/dlp-exceptions/a%3Bb/revoke");
    // Although consumed is a status a record can have, consume is not an action that the path
    // builder accepts.
    EXPECT_EQ(dlpErrorOf([] { dlpDecisionPath("dlp-1", "consume"); }), Kind::invalidInput);
}

// The answer checks, in the order the calls apply them.
TEST_F(DlpExceptionCallsTest, AnswersThatAreNotTheDecisionAsked)
{
    const json pending = pendingDlpJSON("dlp-1", "acct-2");
    const json approvedByReviewer = decidedDlpJSON(pending, "approved", reviewer);
    // Takes the record by value, so each row alters one field of its own copy and the shared
    // approved answer stays intact.
    auto changed = [](json record, const char *key, json value) {
        record[key] = value;
        return record;
    };
    struct Row
    {
        const char *label;
        json answer;
        std::optional<Kind> kind;
    };
    // The held record is at revision 1, so an answer at revision 3 has skipped one and is refused.
    // Fields that a decision must not touch are compared as text: 17:00 at +08:00 is the same
    // instant as 09:00Z, but the different spelling still counts as a mismatch. The approver named
    // in the answer must be the account that made the call.
    const std::vector<Row> rows {
        { "the expected answer", approvedByReviewer, std::nullopt },
        { "another status", decidedDlpJSON(pending, "rejected", reviewer), Kind::unexpectedStatus },
        { "revision + 2", changed(approvedByReviewer, "revision", 3), Kind::revisionMismatch },
        { "another preflight", changed(approvedByReviewer, "preflight_event_id", "pf-other"), Kind::resourceBindingMismatch },
        { "the same instant written differently", changed(approvedByReviewer, "expires_at", "2026-12-20T17:00:00+08:00"),
          Kind::resourceBindingMismatch },
        { "a changed release version", changed(approvedByReviewer, "policy_release_version", "v1.4.3"),
          Kind::policyBindingMismatch },
        { "another approver", decidedDlpJSON(pending, "approved", "acct-9"), Kind::resourceBindingMismatch },
    };
    const DlpExceptionRequest held = DlpExceptionRequest::fromJSON(pending);
    for (const Row &row : rows) {
        answerDecision("/dlp-exceptions/dlp-1/approve", row.answer);
        if (row.kind)
            EXPECT_EQ(dlpErrorOf([&] { approveDlpException(client, held, reviewer, token); }), row.kind) << row.label;
        else
            EXPECT_NO_THROW(approveDlpException(client, held, reviewer, token)) << row.label;
    }

    // A held revision at the largest value has no successor: a failure, never an overflow.
    DlpExceptionRequest atMaximum = DlpExceptionRequest::fromJSON(decidedDlpJSON(pending, "approved", "acct-9"));
    // Set after decoding, on the copy only. Adding 1 to this value would overflow a signed
    // integer, which is undefined behaviour in C++.
    atMaximum.revision = std::numeric_limits<std::int64_t>::max();
    // Built from the held record, so everything except the status and the revocation pair agrees
    // with it. That leaves the revision as the one thing to refuse.
    json answer = atMaximum.toJSON();
    answer["status"] = "revoked";
    answer["revoked_by_actor_id"] = reviewer;
    answer["revoked_at"] = "2026-12-12T11:00:00Z";
    answerDecision("/dlp-exceptions/dlp-1/revoke", answer);
    EXPECT_EQ(dlpErrorOf([&] { revokeDlpException(client, atMaximum, reviewer, "理由足够八个字符", token); }),
              Kind::revisionMismatch);
}

TEST_F(DlpExceptionCallsTest, FilingChecksTheNewRecord)
{
    const DlpExceptionPolicyBinding binding("rel-2026-12", "v1.4.2", "global");
    // Builds the record a correct service would return for this filing, then overrides one field.
    // A null key means no override, and the value is then ignored.
    auto answer = [](const char *key, json value) {
        json record = pendingDlpJSON("dlp-new", reviewer);
        record["preflight_event_id"] = "pf-9";
        if (key)
            record[key] = value;
        return record;
    };
    struct Row
    {
        const char *label;
        json answer;
        std::optional<Kind> kind;
    };
    // A new record must be pending, and must repeat the preflight, the requester and the policy
    // binding given to the call. The approved row is derived from the correct record, so its
    // preflight and requester still match and the status decides.
    const std::vector<Row> rows {
        { "pending at revision 1", answer(nullptr, nullptr), std::nullopt },
        { "approved", decidedDlpJSON(answer(nullptr, nullptr), "approved", "acct-9"), Kind::unexpectedStatus },
        { "another preflight", answer("preflight_event_id", "pf-8"), Kind::resourceBindingMismatch },
        { "another requester", answer("requested_by_actor_id", "acct-9"), Kind::resourceBindingMismatch },
        { "another release", answer("policy_release_id", "rel-other"), Kind::policyBindingMismatch },
    };
    for (const Row &row : rows) {
        service.answer("POST", "/dlp-exceptions", ScriptedAnswer::json(201, row.answer.dump()));
        auto call = [&] { requestDlpException(client, "pf-9", binding, reviewer, "需要查看证据原文页", token); };
        if (row.kind)
            EXPECT_EQ(dlpErrorOf(call), row.kind) << row.label;
        else
            EXPECT_NO_THROW(call()) << row.label;
    }
}

TEST_F(DlpExceptionCallsTest, PendingListRules)
{
    json approved = decidedDlpJSON(pendingDlpJSON("b"), "approved", "acct-9");
    json malformed = pendingDlpJSON("b");
    // A pending record is valid only at revision 1, so this one fails to decode. The approved
    // record above is well formed and merely has the wrong status for this list, which is why the
    // two end in different errors.
    malformed["revision"] = 2;
    struct Row
    {
        const char *label;
        int limit;
        std::string body;
        std::optional<Kind> kind;
        std::size_t count;
    };
    // The limit also binds the answer: three records for limit 2 break the contract, and the list
    // is not cut down to two. A repeated id fails the whole list as well, even though each record
    // is valid alone.
    const std::vector<Row> rows {
        { "empty", 100, "[]", std::nullopt, 0 },
        { "two for limit 2", 2, json::array({ pendingDlpJSON("a"), pendingDlpJSON("b") }).dump(), std::nullopt, 2 },
        { "three for limit 2", 2, json::array({ pendingDlpJSON("a"), pendingDlpJSON("b"), pendingDlpJSON("c") }).dump(),
          Kind::invalidContract, 0 },
        { "a repeated id", 100, json::array({ pendingDlpJSON("a"), pendingDlpJSON("a") }).dump(), Kind::invalidContract, 0 },
        { "an approved item", 100, json::array({ pendingDlpJSON("a"), approved }).dump(), Kind::unexpectedStatus, 0 },
    };
    for (const Row &row : rows) {
        service.answer("GET", "/dlp-exceptions", ScriptedAnswer::json(200, row.body));
        if (row.kind) {
            EXPECT_EQ(dlpErrorOf([&] { loadPendingDlpExceptions(client, token, row.limit); }), row.kind) << row.label;
        } else {
            const auto records = loadPendingDlpExceptions(client, token, row.limit);
            EXPECT_EQ(records.size(), row.count) << row.label;
        }
    }

    // Failures of the channel keep its own texts.
    for (const std::string &body : { json::array({ pendingDlpJSON("a"), malformed }).dump(), std::string("{\"items\":[]}"),
                                     std::string("[") }) {
        // The three bodies fail at different depths: a bad record inside a good array, an object
        // where an array is expected, and text that is not complete JSON. All of them must give
        // the same error kind and message.
        service.answer("GET", "/dlp-exceptions", ScriptedAnswer::json(200, body));
        const FirmAPIError error = apiErrorOf([&] { loadPendingDlpExceptions(client, token, 100); });
        EXPECT_EQ(error.kind(), FirmAPIError::Kind::decodingFailed) << body;
        EXPECT_EQ(error.message(), "服务数据解析失败。");
    }
    service.answer("GET", "/dlp-exceptions", ScriptedAnswer::json(409, R"({"detail":"修订冲突"})"));
    EXPECT_TRUE(apiErrorOf([&] { loadPendingDlpExceptions(client, token, 100); }).isHTTPStatus(409));
    ScriptedAnswer oversize = ScriptedAnswer::json(500, "");
    // One byte over the limit, the smallest size that must be refused. The status is 500 as well,
    // so the expected kind shows that the size error takes precedence over the HTTP status.
    oversize.oversizeBytes = FirmAPIClient::maximumResponseBytes + 1;
    service.answer("GET", "/dlp-exceptions", oversize);
    EXPECT_EQ(apiErrorOf([&] { loadPendingDlpExceptions(client, token, 100); }).kind(),
              FirmAPIError::Kind::responseTooLarge);
}

} // namespace
