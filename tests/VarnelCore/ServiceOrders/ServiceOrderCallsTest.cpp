/*
 * Checks the calls for local counsel service orders against a fake HTTP service: confirming terms,
 * submitting a milestone delivery, and reading the order queue and an order's events. Both writes
 * first compare the order the caller holds with the server's queue, send, verify a one-time code,
 * read the queue again and resend with the grant. The fixture scripts the answers and counts the
 * code prompts, and outcomeOf turns each call's result into text that the tables compare. The last
 * tests deal with requests refused before sending, strict decoding, and answers at and just over
 * the size cap.
 */
#include "ServiceOrders/LocalCounselServiceOrderCalls.h"

#include "ServiceOrderFixtures.h"
#include "Transport/FirmAPIClient.h"

#include "support/RawSocketServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

namespace varnel::test {
namespace {

const std::string queuePath = "/company/global-legal/professional/local-counsel/v2/service-orders";
// Order and milestone ids become path segments here, which is why the tests below try ids that
// would bend a path.
const std::string confirmPath = queuePath + "/" + orderID + "/confirm-terms";
const std::string deliveryPath = queuePath + "/" + orderID + "/milestones/" + milestoneID + "/deliveries";
const std::string eventsPath = queuePath + "/" + orderID + "/events";
const std::string verifyPath = "/auth/firm/professional/action-step-up/verify";

// Outcomes are compared with these messages character by character, so a reworded message in the
// client has to be changed here too.
const std::string invalidResponse = "服务订单响应不符合严格合同，已失败关闭。";
const std::string invalidRequest = "服务订单请求不符合严格合同。";
const std::string drift = "订单或里程碑版本已变化，请刷新后重试。";
const std::string badCode = "动态验证码必须为 6–8 位数字。";
// The key travels in the body as idempotency_key; the outcome table checks that no Idempotency-Key
// header is sent beside it.
const std::string key = "firm-confirm-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// What the client set: the transport's own Host and Content-Length left out, in name order as recorded.
HttpHeaders sentHeaders(const RecordedRequest &request)
{
    HttpHeaders out;
    for (const auto &header : request.headers)
        if (header.first != "Host" && header.first != "Content-Length")
            out.push_back(header);
    return out;
}

// Takes its argument by value, so the caller's list keeps its order. Needed because the expected
// headers are written in a readable order while the recorded ones come by name.
HttpHeaders sorted(HttpHeaders headers)
{
    std::sort(headers.begin(), headers.end());
    return headers;
}

// Puts a different order in front, so a client that took the first entry instead of searching by
// id would fail.
json queue(const json &order)
{
    return json::array({ orderJSON("another-order"), order });
}

class ServiceOrderWrites : public ::testing::Test
{
protected:
    // Scripts both write paths with the same answers, so one helper serves confirmations and
    // deliveries. As the tests with a single read show, the last answer of a list is used again
    // for later calls.
    void script(std::vector<ScriptedAnswer> reads, std::vector<ScriptedAnswer> writes,
                ScriptedAnswer verification = soGrantAnswer())
    {
        service.answerSequence("GET", queuePath, std::move(reads));
        // Copies the answers; the next line moves them away, so these two lines can't be swapped.
        service.answerSequence("POST", confirmPath, writes);
        service.answerSequence("POST", deliveryPath, std::move(writes));
        service.answer("POST", verifyPath, std::move(verification));
    }

    // The returned function holds a pointer to the fixture for its counter and its own copy of the
    // code, and gives that same code however often it is asked.
    OneTimeCodeProvider provider(std::string code)
    {
        return [this, code](std::stop_token) {
            ++codes;
            return code;
        };
    }

    // The held order is what the caller believes it has, set apart from what the scripted queue
    // returns. Drift tests change the queue and leave this one alone; the checks on order ids
    // change this one.
    std::string confirm(const FirmLocalCounselTermsConfirm &request, std::string code = "123456",
                        const json &held = pendingOrderJSON())
    {
        return outcomeOf([&] {
            confirmLocalCounselServiceOrderTerms(client, FirmLocalCounselServiceOrder::fromJSON(held), request,
                                                 serviceOrderSession(), provider(code));
        });
    }

    // A valid request for the default pending order: version 1 matches it, so what happens next
    // depends on the scripted answers and the code.
    std::string confirm(std::string code = "123456") { return confirm({ 1, key, hex('4') }, std::move(code)); }

    // The order is fixed and the milestone is passed in, so a test can pair the order with a
    // milestone that doesn't belong to it.
    std::string deliver(const FirmLocalCounselMilestoneDelivery &request, const json &heldMilestone)
    {
        return outcomeOf([&] {
            const auto order = FirmLocalCounselServiceOrder::fromJSON(orderJSON());
            submitLocalCounselServiceOrderDelivery(client, order,
                                                   FirmLocalCounselServiceMilestone::fromJSON(heldMilestone), request,
                                                   serviceOrderSession(), provider("123456"));
        });
    }

    // Leaves the query out, so both queue reads look alike; the queries are checked where they
    // matter.
    std::vector<std::string> steps() const
    {
        std::vector<std::string> out;
        for (const auto &request : service.requests())
            out.push_back(request.method + " " + request.path);
        return out;
    }

    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    // Atomic because the client decides on which thread the provider runs. It isn't reset between
    // rows unless the test does so.
    std::atomic<int> codes = 0;
};

TEST_F(ServiceOrderWrites, ConfirmationIsFiveRequestsByteForByte)
{
    // The answer to the resend: the same order one version on, from 1 to 2. The returned object
    // must come from this answer, as the version check after the call shows.
    json confirmed = pendingOrderJSON(orderID, 2);
    confirmed["status"] = "active";
    confirmed["firm_confirmed_by_user_id"] = "firm-user-1";
    confirmed["firm_confirmed_at"] = "2026-12-13T00:00:00Z";
    script({ soOK(queue(pendingOrderJSON())) }, { soStepUp(), soOK(confirmed) });

    FirmLocalCounselServiceOrder updated;
    ASSERT_EQ(outcomeOf([&] {
                  updated = confirmLocalCounselServiceOrderTerms(
                      client, FirmLocalCounselServiceOrder::fromJSON(pendingOrderJSON()), { 1, key, hex('4') },
                      serviceOrderSession(), provider("123456"));
              }),
              "ok");
    EXPECT_EQ(updated.version, 2);
    EXPECT_EQ(codes, 1);

    const auto requests = service.requests();
    // The checks below index up to requests[4], so the test ends here if a request is missing.
    ASSERT_EQ(requests.size(), 5u);
    const std::vector<std::string> expectedSteps = { "GET " + queuePath, "POST " + confirmPath, "POST " + verifyPath,
                                                     "GET " + queuePath, "POST " + confirmPath };
    EXPECT_EQ(steps(), expectedSteps);
    // Spelled out as text to pin the key order and the lack of spaces. Both sends must match it,
    // so the grant may not alter the body.
    const std::string body = R"({"expected_order_version":1,"idempotency_key":")" + key
        + R"(","terms_bundle_sha256":")" + hex('4') + "\"}";
    // The headers common to reads and writes. A write adds the content type and the resend the
    // grant on top, and since whole lists are compared, an unexpected extra header fails too.
    const HttpHeaders identity = { { "Accept", "application/json" },
                                   { "X-Tavelin-Session-JTI", "session-jti-0123456789abcdef" },
                                   { "X-Tavelin-Client-ID", FirmProfessionalNativeSession::macOSClientID },
                                   { "X-Tavelin-Device-ID", "device-0123456789abcdef" },
                                   { "Cache-Control", "no-store" } };
    HttpHeaders write = identity;
    write.emplace_back("Content-Type", "application/json");
    HttpHeaders resend = write;
    resend.emplace_back("X-Step-Up-Grant", soGrant);
    // Positions 0 and 3 are the two queue reads, before the first send and after the verification.
    for (const std::size_t read : { 0u, 3u }) {
        EXPECT_EQ(requests[read].query, "limit=200&offset=0");
        EXPECT_EQ(sentHeaders(requests[read]), sorted(identity));
        EXPECT_EQ(requests[read].body, "");
    }
    EXPECT_EQ(sentHeaders(requests[1]), sorted(write));
    EXPECT_EQ(requests[1].body, body);
    EXPECT_EQ(sentHeaders(requests[4]), sorted(resend));
    EXPECT_EQ(requests[4].body, body);
    // Parsed before comparing, so the verification body may order its keys freely, unlike the two
    // writes.
    EXPECT_EQ(json::parse(requests[2].body), (json { { "challenge", soChallenge }, { "code", "123456" } }));
}

TEST_F(ServiceOrderWrites, OutcomesAndTheRequestsEachSent)
{
    // The held order has version 1, so finding it at version 2 in the queue counts as drift.
    json bumped = pendingOrderJSON(orderID, 2);
    // Carries the version a confirmed order would have but the wrong id, so it is the id that
    // makes this answer fail.
    json otherID = pendingOrderJSON("order-elsewhere", 2);
    json extraKey = pendingOrderJSON(orderID, 2);
    extraKey["note"] = "x";
    // One scenario with the exact requests it may send. The verification answer comes last and has
    // a default, so most rows can leave it out.
    struct Row
    {
        const char *label;
        std::vector<ScriptedAnswer> reads;
        std::vector<ScriptedAnswer> writes;
        std::string code;
        std::string outcome;
        std::vector<std::string> sent;
        int codesAsked;
        ScriptedAnswer verification = soGrantAnswer();
    };
    const auto held = soOK(queue(pendingOrderJSON()));
    // R is the queue read, W the write and V the verification; a full run is R, W, V, R, W.
    const std::string R = "GET " + queuePath, W = "POST " + confirmPath, V = "POST " + verifyPath;
    const std::string http428 = "http 428: 需要 step-up 验证。";
    // The queue is compared twice: drift at the first read sends nothing more and asks for no
    // code, while drift at the second has used a code but stops before the resend. Six
    // Arabic-Indic digits pass although they take 12 bytes in UTF-8, so the limit of 6 to 8 counts
    // characters. A 428 on the resend ends the run even with no challenge and another error code,
    // so the client can't loop through verifications.
    const std::vector<Row> rows = {
        { "drift before the first send", { soOK(queue(bumped)) }, { soStepUp() }, "123456", drift, { R }, 0 },
        { "drift after the verification", { held, soOK(queue(bumped)) }, { soStepUp() }, "123456", drift, { R, W, V, R }, 1 },
        { "order no longer in the queue", { soOK(json::array({ orderJSON("another-order") })) }, { soStepUp() }, "123456",
          "当前服务端队列中找不到该订单，请刷新。", { R }, 0 },
        { "queue read refused", { soError(503, "维护中。") }, { soStepUp() }, "123456", "http 503: 维护中。", { R }, 0 },
        { "2xx first send", { held }, { soOK(pendingOrderJSON()) }, "123456", "服务端未返回资源绑定的 step-up challenge。",
          { R, W }, 0 },
        { "428 without challenge", { held }, { soStepUp("") }, "123456", http428, { R, W }, 0 },
        { "15-byte challenge", { held }, { soStepUp("challenge-15byt") }, "123456", http428, { R, W }, 0 },
        { "space in challenge", { held }, { soStepUp("challenge with a space") }, "123456", http428, { R, W }, 0 },
        { "tab in challenge", { held }, { soStepUp("challenge\twith-a-tab") }, "123456", http428, { R, W }, 0 },
        { "428 of another code", { held }, { soStepUp(soChallenge, "other") }, "123456", http428, { R, W }, 0 },
        { "first send 409", { held }, { soError(409, "版本冲突。") }, "123456", "http 409: 版本冲突。", { R, W }, 0 },
        { "five digits", { held }, { soStepUp() }, "12345", badCode, { R, W }, 1 },
        { "nine digits", { held }, { soStepUp() }, "123456789", badCode, { R, W }, 1 },
        { "a letter", { held }, { soStepUp() }, "12345a", badCode, { R, W }, 1 },
        { "a trailing space", { held }, { soStepUp() }, "123456 ", badCode, { R, W }, 1 },
        { "six Arabic-Indic digits", { held }, { soStepUp(), soOK(pendingOrderJSON(orderID, 2)) },
          "\u0660\u0661\u0662\u0663\u0664\u0665", "ok", { R, W, V, R, W }, 1 },
        { "verification refused", { held }, { soStepUp() }, "123456", "http 403: 验证码错误。", { R, W, V }, 1,
          soError(403, "验证码错误。") },
        { "resend 428", { held }, { soStepUp(), soStepUp("", "other") }, "123456",
          "一次验证后仍要求 step-up，客户端已停止重试。", { R, W, V, R, W }, 1 },
        { "resend 409", { held }, { soStepUp(), soError(409, "订单已被他人处理。") }, "123456", "http 409: 订单已被他人处理。",
          { R, W, V, R, W }, 1 },
        { "resend answers another order", { held }, { soStepUp(), soOK(otherID) }, "123456", invalidResponse,
          { R, W, V, R, W }, 1 },
        { "resend answers an extra key", { held }, { soStepUp(), soOK(extraKey) }, "123456", invalidResponse,
          { R, W, V, R, W }, 1 },
    };
    for (const auto &row : rows) {
        // Requests and prompts both pile up over the rows unless cleared here, and the comparisons
        // below expect one row's worth.
        service.resetRecords();
        codes = 0;
        script(row.reads, row.writes, row.verification);
        EXPECT_EQ(confirm(row.code), row.outcome) << row.label;
        EXPECT_EQ(steps(), row.sent) << row.label;
        EXPECT_EQ(codes, row.codesAsked) << row.label;
        for (const auto &request : service.requests()) {
            EXPECT_FALSE(request.hasHeader("Authorization")) << row.label;
            EXPECT_FALSE(request.hasHeader("Idempotency-Key")) << row.label;
            // A grant on the confirm path is allowed only in rows that expect five requests, that
            // is, those that get as far as the resend.
            if (request.path == confirmPath && request.hasHeader("X-Step-Up-Grant")) {
                EXPECT_EQ(row.sent.size(), 5u) << row.label << ": a grant went out";
            }
        }
    }
}

TEST_F(ServiceOrderWrites, DeliveryChecksTheMilestoneVersion)
{
    json moved = orderJSON();
    // The order's own version stays as it was; the milestone alone moves from 1 to 2, and that
    // must be enough to stop the delivery.
    moved["milestones"][1]["version"] = 2;
    json vanished = orderJSON();
    // The order is still in the queue but the milestone's id is gone from it. The client reports
    // this as drift too, not as a missing order.
    vanished["milestones"][1]["id"] = "milestone-9";
    const json milestone = orderJSON()["milestones"][1];
    // The first two numbers are the expected versions of the order and of the milestone. The last
    // digest is in upper case on purpose, for the check at the end of this test.
    const FirmLocalCounselMilestoneDelivery request { 3, 1, "firm-delivery-key-1", hex('c'), hex('D') };
    const std::string R = "GET " + queuePath, W = "POST " + deliveryPath, V = "POST " + verifyPath;

    script({ soOK(queue(moved)) }, { soStepUp() });
    EXPECT_EQ(deliver(request, milestone), drift);
    EXPECT_EQ(steps(), (std::vector<std::string> { R }));

    service.resetRecords();
    script({ soOK(queue(vanished)) }, { soStepUp() });
    EXPECT_EQ(deliver(request, milestone), drift);

    // Needed because steps() lists everything recorded, and the earlier deliveries have left their
    // reads there.
    service.resetRecords();
    script({ soOK(queue(orderJSON())) }, { soStepUp(), soOK(orderJSON(orderID, 4)) });
    EXPECT_EQ(deliver(request, milestone), "ok");
    EXPECT_EQ(steps(), (std::vector<std::string> { R, W, V, R, W }));
    // The digest goes out as the caller gave it, with its upper-case letters kept.
    EXPECT_EQ(json::parse(service.requests("POST", deliveryPath).back().body)["evidence_bundle_sha256"], hex('D'));
}

TEST_F(ServiceOrderWrites, PreChecksSendNothing)
{
    // Good answers are ready although none should be fetched, so a request that slips through is
    // answered and then counted by the check below.
    script({ soOK(queue(pendingOrderJSON())) }, { soStepUp() });
    const std::string ok = hex('4');
    struct Row
    {
        const char *label;
        FirmLocalCounselTermsConfirm request;
    };
    // Each row breaks one rule and keeps the rest valid. Lengths sit just past the limit: a key of
    // 161 is refused here while 160 passes at the end of the test, and a digest of 63 is one short
    // of the 64 hex digits of a SHA-256.
    const std::vector<Row> terms = {
        { "version 0", { 0, key, ok } },
        { "version other than the order's", { 2, key, ok } },
        { "key of 7", { 1, "abcdefg", ok } },
        { "key of 161", { 1, std::string(161, 'k'), ok } },
        { "key with a slash", { 1, "firm/confirm-1", ok } },
        { "key with a space", { 1, "firm confirm-1", ok } },
        { "digest of 63", { 1, key, std::string(63, 'a') } },
        { "digest with g", { 1, key, std::string(63, 'a') + "g" } },
    };
    for (const auto &row : terms)
        EXPECT_EQ(confirm(row.request), invalidRequest) << row.label;
    // As path segments, dots are folded away when a URL is resolved: with ".." the path
    // service-orders/../confirm-terms becomes confirm-terms one level up, and an empty id leaves a
    // double slash. Such ids are refused before a path is used.
    for (const char *id : { "", ".", ".." })
        EXPECT_EQ(confirm({ 1, key, ok }, "123456", pendingOrderJSON(id)), invalidRequest) << "order id " << id;

    const json milestone = orderJSON()["milestones"][1];
    // Right in itself but naming another order as its owner, so pairing it with the fixture's
    // order must fail.
    json foreign = milestone;
    foreign["order_id"] = "another-order";
    json dotted = milestone;
    dotted["id"] = "..";
    EXPECT_EQ(deliver({ 3, 1, "firm-delivery-key-1", hex('c'), hex('d') }, foreign), invalidRequest);
    EXPECT_EQ(deliver({ 3, 1, "firm-delivery-key-1", hex('c'), hex('d') }, dotted), invalidRequest);
    // The request expects milestone version 2 while the held milestone has 1; the two must agree
    // before the server is asked.
    EXPECT_EQ(deliver({ 3, 2, "firm-delivery-key-1", hex('c'), hex('d') }, milestone), invalidRequest);
    EXPECT_EQ(deliver({ 3, 1, "firm-delivery-key-1", hex('c'), "" }, milestone), invalidRequest);
    // One check at the end covers all the refusals above, as the records aren't cleared in this
    // test.
    EXPECT_EQ(service.requestCount(), 0u);

    // Letters and numbers of any script pass the key rule, and upper-case hex the digest rule.
    EXPECT_TRUE(isLocalCounselIdempotencyKey("确认键-٠١٢:a_b.c"));
    EXPECT_TRUE(isLocalCounselIdempotencyKey(std::string(160, 'k')));
}

TEST_F(ServiceOrderWrites, ReadsQueueAndEvents)
{
    // The same id twice with versions 3 and 5. Reading the queue must keep both entries and not
    // merge them.
    json duplicate = json::array({ orderJSON(orderID, 3), orderJSON(orderID, 5) });
    service.answer("GET", queuePath, soOK(duplicate));
    std::vector<FirmLocalCounselServiceOrder> orders;
    EXPECT_EQ(outcomeOf([&] { orders = loadLocalCounselServiceOrders(client, serviceOrderSession(), 0, -5); }), "ok");
    ASSERT_EQ(orders.size(), 2u);
    // A limit of 0 is raised to 1 and an offset of -5 to 0.
    EXPECT_EQ(service.requests().back().query, "limit=1&offset=0");

    // Integral numbers written with a fraction part read as integers: such an order no longer fails the queue.
    json whole = duplicate;
    whole[1]["version"] = 5.0;
    whole[1]["total_amount_minor"] = 1000.0;
    whole[1]["milestones"][0]["sequence"] = 1.0;
    service.answer("GET", queuePath, soOK(whole));
    EXPECT_EQ(outcomeOf([&] { orders = loadLocalCounselServiceOrders(client, serviceOrderSession(), 200, 0); }), "ok");
    ASSERT_EQ(orders.size(), 2u);
    // Compared with the order parsed from plain integers, so 5.0 must give the very same value as
    // 5 in all three fields changed above.
    EXPECT_EQ(orders[1], FirmLocalCounselServiceOrder::fromJSON(duplicate[1]));

    // One order that breaks the contract, placed after a good one, must fail the whole queue.
    json oneBad = duplicate;
    oneBad[1]["payment_settled"] = true;
    for (const auto &[label, body] : std::vector<std::pair<std::string, std::string>> {
             { "not an array", R"({"items":[]})" }, { "one invalid order", oneBad.dump() }, { "garbage", "<html>" } }) {
        service.answer("GET", queuePath, ScriptedAnswer::json(200, body));
        EXPECT_EQ(outcomeOf([&] { loadLocalCounselServiceOrders(client, serviceOrderSession(), 500, 20000); }),
                  invalidResponse)
            << label;
    }
    // Looks at the last request of the loop above, so it has to come before the next read. The
    // limit of 500 is cut to 200 and the offset of 20000 to 10000.
    EXPECT_EQ(service.requests().back().query, "limit=200&offset=10000");
    service.answer("GET", queuePath, soError(401, "会话失效。"));
    EXPECT_EQ(outcomeOf([&] { loadLocalCounselServiceOrders(client, serviceOrderSession(), 200, 0); }),
              "http 401: 会话失效。");

    // Each event names the digest of the one before it: the first has none, the second points to
    // the digest made from 1.
    const json chained = json::array({ eventJSON(1, "", '1'), eventJSON(2, hex('1'), '2') });
    service.answer("GET", eventsPath, soOK(chained));
    std::vector<FirmLocalCounselOrderEvent> events;
    EXPECT_EQ(outcomeOf([&] { events = loadLocalCounselServiceOrderEvents(client, orderID, serviceOrderSession(), 200, 0); }),
              "ok");
    EXPECT_EQ(events.size(), 2u);
    // The second event now points to a digest made from 9, which matches no earlier event. Each
    // event is well formed by itself, so it is the link that fails the list.
    const json broken = json::array({ eventJSON(1, "", '1'), eventJSON(2, hex('9'), '2') });
    service.answer("GET", eventsPath, soOK(broken));
    EXPECT_EQ(outcomeOf([&] { loadLocalCounselServiceOrderEvents(client, orderID, serviceOrderSession(), 200, 0); }),
              invalidResponse);
    service.answer("GET", eventsPath, soError(404, "订单不存在。"));
    EXPECT_EQ(outcomeOf([&] { loadLocalCounselServiceOrderEvents(client, orderID, serviceOrderSession(), 200, 0); }),
              "http 404: 订单不存在。");

    // Earlier reads in this test are already recorded, so the count is compared with this value
    // and not with zero.
    const std::size_t before = service.requestCount();
    for (const char *id : { "", ".", ".." })
        EXPECT_EQ(outcomeOf([&] { loadLocalCounselServiceOrderEvents(client, id, serviceOrderSession(), 200, 0); }),
                  invalidRequest);
    EXPECT_EQ(service.requestCount(), before);
    FirmProfessionalNativeSession lapsed = serviceOrderSession();
    lapsed.assuranceLevel = "password";
    EXPECT_EQ(outcomeOf([&] { loadLocalCounselServiceOrderEvents(client, orderID, lapsed, 200, 0); }),
              "当前原生专业会话无效，已失败关闭。");

    // This server accepts the connection and gives back nothing. The call must report that as an
    // invalid response, like an answer that can't be parsed.
    RawSocketServer dropping(std::vector<RawSocketServer::Step> { { std::chrono::milliseconds(0), "" } });
    const FirmAPIClient dropped { APIConfiguration { dropping.baseURL() } };
    EXPECT_EQ(outcomeOf([&] { loadLocalCounselServiceOrderEvents(dropped, orderID, serviceOrderSession(), 200, 0); }),
              invalidResponse);
}

// A valid answer as large as the cap allows still reads; one byte more reads as too large, not as a broken
// contract, on each of the service-order answers.
TEST_F(ServiceOrderWrites, AnswersPastTheCapReadAsTooLarge)
{
    const std::string tooLarge = "服务响应超过客户端安全上限。";
    // Fills the body with trailing spaces, which JSON allows after a value, so its size changes
    // but its meaning doesn't. The body must be shorter than the size asked for, or resize would
    // cut it off.
    const auto paddedTo = [](std::string body, std::size_t size) {
        body.resize(size, ' ');
        return ScriptedAnswer::json(200, std::move(body));
    };
    const std::size_t cap = FirmAPIClient::nativeMaximumResponseBytes;
    const std::string orders = json::array({ orderJSON() }).dump();
    const std::string events = json::array({ eventJSON(1, "", '1'), eventJSON(2, hex('1'), '2') }).dump();
    const std::string brokenChain = json::array({ eventJSON(1, "", '1'), eventJSON(2, hex('9'), '2') }).dump();
    const auto readQueue = [&] { loadLocalCounselServiceOrders(client, serviceOrderSession(), 200, 0); };
    const auto readEvents = [&] { loadLocalCounselServiceOrderEvents(client, orderID, serviceOrderSession(), 200, 0); };
    struct Row
    {
        const char *label;
        std::string path;
        ScriptedAnswer answer;
        std::function<void()> read;
        std::string outcome;
    };
    // The cap itself is allowed and one byte more is not. The rows with bad content at exactly the
    // cap show that the two errors stay apart: size is reported only when it is exceeded, and a
    // broken answer that fits is still a broken answer.
    const std::vector<Row> rows = {
        { "queue at the cap", queuePath, paddedTo(orders, cap), readQueue, "ok" },
        { "queue past the cap", queuePath, paddedTo(orders, cap + 1), readQueue, tooLarge },
        { "queue not an array at the cap", queuePath, paddedTo("{}", cap), readQueue, invalidResponse },
        { "events at the cap", eventsPath, paddedTo(events, cap), readEvents, "ok" },
        { "events past the cap", eventsPath, paddedTo(events, cap + 1), readEvents, tooLarge },
        { "broken chain at the cap", eventsPath, paddedTo(brokenChain, cap), readEvents, invalidResponse },
    };
    for (const Row &row : rows) {
        service.answer("GET", row.path, row.answer);
        EXPECT_EQ(outcomeOf(row.read), row.outcome) << row.label;
    }

    // Placed as the second write's answer, so the reads, the first send and the verification
    // succeed and the cap is met on the resend.
    ScriptedAnswer oversized;
    oversized.oversizeBytes = cap + 1;
    script({ soOK(queue(pendingOrderJSON())) }, { soStepUp(), oversized });
    EXPECT_EQ(confirm(), tooLarge) << "the written order's answer";
}

} // namespace
} // namespace varnel::test
