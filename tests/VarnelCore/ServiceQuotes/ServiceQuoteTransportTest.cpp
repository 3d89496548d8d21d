/*
 * Drives the quote transport against a scripted fake service and checks both directions: the exact
 * request that goes out, and which answers are refused. A test scripts answers by method and path,
 * calls the transport with the fixture's session, then inspects the returned quote, the error text
 * or the recorded requests. Two fixed texts separate a refusal of the caller's input, which must
 * happen before anything is sent, from a refusal of the service's answer. Where answers are
 * scripted as a sequence they are used up in order, so the calls must follow the order of the
 * script.
 */
#include "ServiceQuotes/ServiceQuoteTransport.h"

#include "ServiceQuoteFixtures.h"
#include "support/FakeFirmService.h"

#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <regex>

namespace varnel {
namespace {

using namespace test;
using namespace test::quotes;

// Returns the message of the VarnelError thrown by the call, so a test can compare exact texts. A
// call that returns normally records a non-fatal failure and yields an empty string, which lets a
// table of cases run on to its end. Exceptions of other types pass through to GoogleTest.
std::string errorTextOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const VarnelError &e) {
        return e.message();
    }
    ADD_FAILURE() << "no error";
    return {};
}

const std::string invalidInput = "报价输入不满足严格合同，已停止提交。";
const std::string invalidResponse = "报价服务响应不满足严格合同，已失败关闭。";

class ServiceQuoteTransportTest : public ::testing::Test
{
protected:
    // Must be declared before the transport: members are initialised in declaration order, and the
    // transport's initialiser asks the service for its base URL.
    FakeFirmService service;
    // The base URL gets an extra slash at its end on purpose of coverage: the expected paths, such
    // as /api/v1/service-quotes, hold single slashes, so the join must not double it.
    FirmServiceQuoteTransport transport { FirmAPIClient(APIConfiguration { service.baseURL() + "/" }) };
    FirmProfessionalNativeSession session = nativeSession();

    void answerQuote(const std::string &path, const Json &quote)
    {
        service.answer("POST", path, ScriptedAnswer::json(200, quote.dump()));
    }
};

TEST_F(ServiceQuoteTransportTest, ListSendsTheIdentityHeadersOnlyAndEncodesTheCaseInTheQuery)
{
    // Both answers carry the requested case id, since the list is refused if a quote belongs to
    // another case.
    service.answer("GET", "/service-quotes",
                   ScriptedAnswer::json(200, Json::array({ quoteJSON("q-1", "a&b+c d"), quoteJSON("q-2", "a&b+c d") }).dump()));
    const auto quotes = transport.list("a&b+c d", session);
    ASSERT_EQ(quotes.size(), 2u);
    EXPECT_EQ(quotes[1].id, "q-2");

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto &request = requests.front();
    EXPECT_EQ(request.rawPath, "/api/v1/service-quotes");
    // An unescaped & would end the parameter and a + may be read as a blank, so a&b+c d has to
    // arrive as a%26b%2Bc%20d.
    EXPECT_EQ(request.query, "case_id=a%26b%2Bc%20d");
    HttpHeaders sent;
    // Host depends on where the fake service listens, so it is left out of the comparison.
    for (const auto &[name, value] : request.headers)
        if (name != "Host")
            sent.emplace_back(name, value);
    // Header order does not matter here. Sorting makes the lists comparable, and the expected one
    // is written in sorted order. Comparing whole lists also catches an extra header, such as an
    // idempotency key on a read.
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (HttpHeaders { { "Accept", "application/json" },
                                   { "Cache-Control", "no-store" },
                                   { "X-Tavelin-Client-ID", session.clientID },
                                   { "X-Tavelin-Device-ID", session.deviceID },
                                   { "X-Tavelin-Session-JTI", session.sessionJTI } }));
}

TEST_F(ServiceQuoteTransportTest, ListRefusesMoreThanAHundredDuplicatesAndAnotherCase)
{
    // Builds count quotes with distinct ids q-0, q-1 and so on, then lets the caller spoil the
    // list, so each refused answer differs from a good one only in the intended way.
    const auto listOf = [](int count, const std::function<void(Json &)> &change = {}) {
        Json list = Json::array();
        for (int i = 0; i < count; ++i)
            list.push_back(quoteJSON("q-" + std::to_string(i)));
        if (change)
            change(list);
        return ScriptedAnswer::json(200, list.dump());
    };
    // Six answers for six calls: 100 quotes and none are accepted, then the four refusals come in
    // the order of the labels in the loop below. Adding or moving an answer means changing the
    // calls too.
    service.answerSequence("GET", "/service-quotes",
                           { listOf(100), listOf(0), listOf(101), listOf(101, [](Json &l) { l[0]["payment_created"] = true; }),
                             listOf(2, [](Json &l) { l[1]["id"] = "q-0"; }),
                             listOf(2, [](Json &l) { l[1]["case_id"] = "case-2"; }) });
    EXPECT_EQ(transport.list("case-1", session).size(), 100u);
    EXPECT_TRUE(transport.list("case-1", session).empty());
    // The cap comes before any record is read: a boundary claim in the first of 101 is still the cap's failure.
    for (const char *label : { "101", "101 with a boundary claim", "duplicate", "other case" })
        EXPECT_EQ(errorTextOf([&] { transport.list("case-1", session); }), invalidResponse) << label;
}

TEST_F(ServiceQuoteTransportTest, SubmitSendsItsExactBodyWithAFreshKeyEachTime)
{
    // The same answer serves both calls. Each sends expected version 1, so version 2 counts as the
    // required rise both times.
    answerQuote("/service-quotes/q-1/submit", quoteJSON("q-1", "case-1", "pending_review", 2));
    EXPECT_EQ(transport.submit("q-1", 1, session).status, ServiceQuoteStatus::pendingReview);
    EXPECT_EQ(transport.submit("q-1", 1, session).version, 2);

    const auto requests = service.requests("POST", "/service-quotes/q-1/submit");
    ASSERT_EQ(requests.size(), 2u);
    // Compared as text, so key order and the absence of blanks are fixed as well as the values.
    EXPECT_EQ(requests[0].body, R"({"expected_version":1,"confirm_scope_frozen":true})");
    EXPECT_EQ(requests[0].header("Content-Type"), std::optional<std::string>("application/json"));
    const std::regex keyForm("service-quote\\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    // A missing header becomes an empty string, which then fails the pattern instead of throwing.
    const auto first = requests[0].header("Idempotency-Key").value_or("");
    const auto second = requests[1].header("Idempotency-Key").value_or("");
    EXPECT_TRUE(std::regex_match(first, keyForm)) << first;
    EXPECT_TRUE(std::regex_match(second, keyForm)) << second;
    // The two calls have equal arguments, so a key derived from the arguments alone would fail
    // here.
    EXPECT_NE(first, second);
}

TEST_F(ServiceQuoteTransportTest, ArgumentsAreCheckedBeforeTheSessionAndNothingIsSent)
{
    // Differs from the good session only in its assurance level, so the session error further down
    // can have no other cause.
    FirmProfessionalNativeSession broken = session;
    broken.assuranceLevel = "password";
    // Each row breaks one argument, and the first also passes the bad session: getting the input
    // text there shows that arguments are checked first. 2147483648 is one above the largest
    // signed 32-bit value. As path segments, . and .. would be resolved away, turning
    // /service-quotes/../events into /events. The note has four characters but only one once
    // trimmed. The digest with g has the full 64 characters, so its length cannot be the reason.
    const std::pair<const char *, std::function<void()>> refused[] = {
        { "version 0 with a bad session", [&] { transport.submit("q-1", 0, broken); } },
        { "version 2^31", [&] { transport.submit("q-1", 2147483648LL, session); } },
        { "id with a trailing blank", [&] { transport.submit("q-1 ", 1, session); } },
        { "id of 129", [&] { transport.submit(std::string(129, 'q'), 1, session); } },
        { "id '.'", [&] { transport.submit(".", 1, session); } },
        { "id '..'", [&] { transport.events("..", session); } },
        { "note of one after cleaning",
          [&] { transport.review("q-1", 1, ServiceQuoteReviewDecision::approve, "  字 ", hex64('c'), hex64('d'), session); } },
        { "digest with g", [&] { transport.issue("q-1", 1, std::string(63, 'a') + "g", session); } },
        { "upper-case digest", [&] { transport.recordExternalDecision("q-1", 1, ServiceQuoteExternalDecision::accepted,
                                                                      hex64('E'), Instant {}, session); } },
        { "reason of 501", [&] { transport.withdraw("q-1", 1, std::string(501, 'r'), hex64('f'), session); } },
        { "blank case id", [&] { transport.list(" ", session); } },
    };
    for (const auto &[label, call] : refused)
        EXPECT_EQ(errorTextOf(call), invalidInput) << label;
    // With valid arguments the same bad session is reported with its own text.
    EXPECT_EQ(errorTextOf([&] { transport.submit("q-1", 1, broken); }), "当前原生专业会话无效，已失败关闭。");
    // Covers every call above, including the one stopped by the session check.
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(ServiceQuoteTransportTest, QuoteIdentifierIsOnePathSegment)
{
    // The slash, semicolon, percent sign and question mark of the id are all escaped. A bare slash
    // would add a path segment and a bare question mark would start the query.
    answerQuote("/service-quotes/a%2Fb%3Bc%25%3F/review", quoteJSON("a/b;c%?", "case-1", "rejected", 8));
    // The outer tab and blank are dropped and each inner run of white space becomes one blank, so
    // the note is sent as three words with single blanks. Expected version 7 is met by version 8
    // in the answer.
    const ServiceQuote q = transport.review("a/b;c%?", 7, ServiceQuoteReviewDecision::reject, "\t说明  三个\t词 ",
                                            hex64('c'), hex64('d'), session);
    EXPECT_EQ(q.status, ServiceQuoteStatus::rejected);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Checked on the raw path, where the escapes are still visible.
    EXPECT_EQ(requests[0].rawPath, "/api/v1/service-quotes/a%2Fb%3Bc%25%3F/review");
    EXPECT_EQ(requests[0].body, R"({"expected_version":7,"decision":"reject","review_note":"说明 三个 词",)"
                                R"("conflict_check_reference_sha256":")" + hex64('c')
                                    + R"(","fee_policy_reference_sha256":")" + hex64('d')
                                    + R"(","confirm_fee_policy_checked":true})");
}

TEST_F(ServiceQuoteTransportTest, EachWriteChecksItsAnswer)
{
    // One write: the answer scripted for its path, the call to make, and whether the transport
    // should accept that answer.
    struct Row { const char *label; std::string path; Json answer; std::function<ServiceQuote()> call; bool passes; };
    const auto submit = [&] { return transport.submit("q-1", 1, session); };
    const auto approve = [&] {
        return transport.review("q-1", 1, ServiceQuoteReviewDecision::approve, "说明", hex64('c'), hex64('d'), session);
    };
    const auto reject = [&] {
        return transport.review("q-1", 1, ServiceQuoteReviewDecision::reject, "说明", hex64('c'), hex64('d'), session);
    };
    const auto issue = [&] { return transport.issue("q-1", 1, hex64('1'), session); };
    const auto accept = [&] {
        return transport.recordExternalDecision("q-1", 1, ServiceQuoteExternalDecision::accepted, hex64('e'), Instant {}, session);
    };
    const auto withdraw = [&] { return transport.withdraw("q-1", 1, "撤回原因", hex64('f'), session); };
    // The draft names case-1 and snapshot 4. The plain fixture quote agrees with both, which is
    // why the create row passes with it.
    const auto create = [&] {
        return transport.create(ServiceQuoteDraft::make("case-1", 4, ServiceQuoteType::litigation, "标题",
                                                        ServiceQuoteFeeMethod::fixed, "CNY", "5", true, { "a" }, { "b" },
                                                        { "c" }, { "d" }, "12345678", 30, hex64('a')),
                                session);
    };
    const std::string base = "/service-quotes/q-1/";
    // Three answers to create, each one change away from the accepted quote: version 2 instead of
    // a first version, snapshot 5 against the draft's 4, and case-2 against case-1.
    Json createdV2 = quoteJSON();
    createdV2["version"] = 2;
    Json otherSnapshot = quoteJSON();
    otherSnapshot["case_version_snapshot"] = 5;
    Json otherCase = quoteJSON("q-1", "case-2");
    // The calls on an existing quote send expected version 1. An answer passes with version 2, the
    // same quote id and the status that the action leads to; a refused row misses one of these.
    // For a review the status depends on the decision, so approved is right for approve and wrong
    // for reject.
    const std::vector<Row> rows = {
        { "submit", base + "submit", quoteJSON("q-1", "case-1", "pending_review", 2), submit, true },
        { "submit without a rise", base + "submit", quoteJSON("q-1", "case-1", "pending_review", 1), submit, false },
        { "submit to approved", base + "submit", quoteJSON("q-1", "case-1", "approved", 2), submit, false },
        { "submit of another quote", base + "submit", quoteJSON("q-2", "case-1", "pending_review", 2), submit, false },
        { "approve", base + "review", quoteJSON("q-1", "case-1", "approved", 2), approve, true },
        { "reject answered approved", base + "review", quoteJSON("q-1", "case-1", "approved", 2), reject, false },
        { "issue", base + "issue", quoteJSON("q-1", "case-1", "issued", 2), issue, true },
        { "accept", base + "external-decisions", quoteJSON("q-1", "case-1", "accepted", 2), accept, true },
        { "accept answered declined", base + "external-decisions", quoteJSON("q-1", "case-1", "declined", 2), accept, false },
        { "withdraw", base + "withdraw", quoteJSON("q-1", "case-1", "withdrawn", 2), withdraw, true },
        { "create", "/service-quotes", quoteJSON(), create, true },
        { "create at version 2", "/service-quotes", createdV2, create, false },
        { "create with another snapshot", "/service-quotes", otherSnapshot, create, false },
        { "create in another case", "/service-quotes", otherCase, create, false },
    };
    for (const auto &row : rows) {
        // Scripted again for each row because several rows share a path and the newest answer has
        // to take effect.
        answerQuote(row.path, row.answer);
        if (row.passes)
            EXPECT_NO_THROW(row.call()) << row.label;
        else
            EXPECT_EQ(errorTextOf([&] { row.call(); }), invalidResponse) << row.label;
    }
}

TEST_F(ServiceQuoteTransportTest, BodyCapIsOneMebibyteCountedWhileReading)
{
    // Pad the list with white space to exactly the cap; one byte more is refused unread.
    const std::string list = Json::array({ quoteJSON() }).dump();
    // A list of n bytes gets the cap minus n blanks. White space after a JSON value is legal, so
    // the padded body still parses and only its size is tested.
    const std::string exact = list + std::string(FirmServiceQuoteTransport::maximumResponseBytes - list.size(), ' ');
    service.answerSequence("GET", "/service-quotes",
                           { ScriptedAnswer::json(200, exact), ScriptedAnswer::json(200, exact + " ") });
    EXPECT_EQ(transport.list("case-1", session).size(), 1u);
    EXPECT_EQ(errorTextOf([&] { transport.list("case-1", session); }), invalidResponse);
}

TEST_F(ServiceQuoteTransportTest, EventsAreCappedAndChained)
{
    const auto answer = [](const Json &events) { return ScriptedAnswer::json(200, events.dump()); };
    // The third event is given a previous digest that does not match the second event, which
    // breaks the chain at its last link while the number of events stays acceptable.
    Json broken = eventsJSON(3);
    broken[2]["previous_event_sha256"] = digestOf(1);
    service.answerSequence("GET", "/service-quotes/q-1/events",
                           { answer(eventsJSON(100)), answer(eventsJSON(101)), answer(broken), answer(Json::array()) });
    EXPECT_EQ(transport.events("q-1", session).size(), 100u);
    // Too many events is a contract failure, whereas the broken chain on the next call has its own
    // text.
    EXPECT_EQ(errorTextOf([&] { transport.events("q-1", session); }), invalidResponse);
    EXPECT_EQ(errorTextOf([&] { transport.events("q-1", session); }), "报价事件链不连续或摘要无效，已停止展示。");
    // An empty history is valid and not a broken chain.
    EXPECT_TRUE(transport.events("q-1", session).empty());
    EXPECT_FALSE(service.requests("GET", "/service-quotes/q-1/events").front().hasHeader("Idempotency-Key"));
}

TEST_F(ServiceQuoteTransportTest, ARedirectedWriteIsItsStatusError)
{
    // The redirect target would pass every check of the write's answer: only the status may decide.
    answerQuote("/elsewhere", quoteJSON("q-1", "case-1", "pending_review", 2));
    service.answer("GET", "/elsewhere", ScriptedAnswer::json(200, quoteJSON("q-1", "case-1", "pending_review", 2).dump()));
    for (const int status : { 301, 302, 303, 307, 308 }) {
        // Clears the records so that the count at the end of the loop belongs to this status
        // alone.
        service.resetRecords();
        ScriptedAnswer moved { status, "", "text/html" };
        moved.headers = { { "Location", service.baseURL() + "/elsewhere" } };
        service.answer("POST", "/service-quotes/q-1/submit", moved);
        try {
            transport.submit("q-1", 1, session);
            ADD_FAILURE() << status << " was followed";
        } catch (const FirmProfessionalHTTPError &e) {
            EXPECT_EQ(e.status(), status);
            EXPECT_EQ(e.message(), "专业请求失败，状态码 " + std::to_string(status) + "。");
        }
        // One request means that the location was not visited and the write was not repeated.
        EXPECT_EQ(service.requestCount(), 1u) << status;
    }
}

TEST_F(ServiceQuoteTransportTest, RefusalsAreTheServicesTextAndNothingIsRepeated)
{
    // When the detail object has a code and a message, both reach the caller unchanged.
    service.answer("POST", "/service-quotes/q-1/submit",
                   ScriptedAnswer::json(409, R"({"detail":{"code":"quote_version_conflict","message":"报价已被他人更新。"}})"));
    try {
        transport.submit("q-1", 1, session);
        ADD_FAILURE() << "no error";
    } catch (const FirmProfessionalHTTPError &e) {
        EXPECT_EQ(e.status(), 409);
        EXPECT_EQ(e.code(), "quote_version_conflict");
        EXPECT_EQ(e.message(), "报价已被他人更新。");
    }
    // A step-up demand also surfaces as an ordinary error with the service's message, even though
    // a challenge header comes with it.
    service.answer("POST", "/service-quotes/q-1/issue",
                   ScriptedAnswer { 428, R"({"detail":{"code":"firm_professional_step_up_required","message":"需要验证"}})",
                                    "application/json", { { "X-Step-Up-Challenge", std::string(32, 'c') } } });
    EXPECT_EQ(errorTextOf([&] { transport.issue("q-1", 1, hex64('1'), session); }), "需要验证");
    // This body is not JSON and offers no message, so the text is built from the status.
    service.answer("GET", "/service-quotes", ScriptedAnswer { 500, "<html>oops</html>", "text/html" });
    EXPECT_EQ(errorTextOf([&] { transport.list("case-1", session); }), "专业请求失败，状态码 500。");
    // Three calls and three requests: neither the conflict, the step-up demand nor the server
    // error led to a retry.
    EXPECT_EQ(service.requestCount(), 3u);
}

} // namespace
} // namespace varnel
