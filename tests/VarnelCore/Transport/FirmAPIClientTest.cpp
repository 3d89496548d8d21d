/*
 * Runs FirmAPIClient against a scripted FakeFirmService and checks what goes over the wire, how
 * replies become values or errors, and how requests are stopped. A test registers an answer, calls
 * fetch, send or sendDecoding, and then looks at the returned value or the thrown error and at
 * what the service recorded. FirmAPIError stands for a reply that was received but not accepted,
 * TransportError for a request that was refused, stopped or could not connect. The final test puts
 * reads on threads of their own to time their stops against connections that are all in use.
 */
#include "Transport/FirmAPIClient.h"
#include "Transport/StrictJSON.h"
#include "Transport/TransportError.h"

#include "support/ErrorOf.h"
#include "support/FakeFirmService.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <thread>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

namespace {

// A type with one required field, so that valid JSON without an id can show a failure of decoding.
struct Item
{
    std::string id;
    static Item fromJSON(const json &j) { return { strict::requireString(j, "id") }; }
};

// Takes any JSON as it is, so an error seen while fetching it comes from the client's own checks
// and not from the type.
struct Raw
{
    json value;
    static Raw fromJSON(const json &j) { return { j }; }
};

// Each test gets a fresh service and a client aimed at it, so answers and records never carry over
// from one test to the next.
class FirmAPIClientTest : public ::testing::Test
{
protected:
    // The service must be declared before the client: members are initialised in this order, and
    // the client's base URL comes from the running service.
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };

    template <typename T>
    T get(const std::string &path)
    {
        return client.fetch<T>(path, "tok");
    }

};

std::string itemsArray(int count)
{
    json array = json::array();
    // The inner braces form a pair of name and value, which nlohmann reads as an object. A count
    // of 2 gives [{"id":"0"},{"id":"1"}].
    for (int i = 0; i < count; ++i)
        array.push_back({ { "id", std::to_string(i) } });
    return array.dump();
}

} // namespace

TEST_F(FirmAPIClientTest, TokenChannelWireIsExact)
{
    service.answer("GET", "/cases", ScriptedAnswer::json(200, R"({"id":"c1"})"));
    // The caller's Cache-Control is there to lose: the service has to see no-store in its place,
    // while X-Extra goes through unchanged.
    const auto item = client.fetch<Item>("/cases", "secret-token", { { "page_size", "100" } },
                                         { { "Cache-Control", "max-age=5" }, { "X-Extra", "1" } });
    EXPECT_EQ(item.id, "c1");

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto &r = requests[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/cases");
    EXPECT_EQ(r.query, "page_size=100");
    // EXPECT_TRUE keeps the header's actual value out of a failure report.
    EXPECT_TRUE(r.header("Authorization") == std::string("Bearer secret-token"));
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
    EXPECT_EQ(r.header("X-Extra"), "1");
    // Nothing libcurl would add by itself; only what HTTP itself needs besides ours.
    std::set<std::string> names;
    // Names are put in lower case because the spelling on the wire does not matter here. The whole
    // set is compared, so one extra header fails the test as surely as a missing one.
    for (const auto &[name, value] : r.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        names.insert(lower);
    }
    EXPECT_EQ(names, (std::set<std::string> { "accept", "authorization", "cache-control", "host", "x-extra" }));
}

TEST_F(FirmAPIClientTest, JSONWriteCarriesOnlyItsHeaders)
{
    service.answer("POST", "/things", ScriptedAnswer::json(201, R"({"id":"t"})"));
    // The client's own builder supplies the base URL, so the request is aimed at the service of
    // this test.
    HttpRequest request = client.builder().makeAuthorizedJSONRequest("/things", "tok", "POST", std::string(R"({"a":1})"));
    EXPECT_EQ(client.send<Item>(request).id, "t");
    const auto r = service.requests().at(0);
    EXPECT_EQ(r.body, R"({"a":1})");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // These names are checked one by one and not as a whole set as for the read above, since a
    // request with a body also needs a Content-Length.
    EXPECT_FALSE(r.hasHeader("Expect"));
    EXPECT_FALSE(r.hasHeader("User-Agent"));
    EXPECT_FALSE(r.hasHeader("Accept-Encoding"));
}

TEST_F(FirmAPIClientTest, BodyCapComesBeforeStatusAndDecoding)
{
    ScriptedAnswer exact;
    // A 500 of exactly the largest size is still reported by its status.
    exact.oversizeBytes = FirmAPIClient::maximumResponseBytes;
    exact.status = 500;
    service.answer("GET", "/exact500", exact);
    EXPECT_EQ(apiErrorOf([&] { get<Raw>("/exact500"); }).kind(), FirmAPIError::Kind::httpStatus);

    // The copy keeps the status 500, so one more byte is the only difference, and it changes the
    // error to responseTooLarge: the size is judged before the status.
    ScriptedAnswer over = exact;
    over.oversizeBytes = FirmAPIClient::maximumResponseBytes + 1;
    service.answer("GET", "/over500", over);
    EXPECT_EQ(apiErrorOf([&] { get<Raw>("/over500"); }).kind(), FirmAPIError::Kind::responseTooLarge);

    // Exactly at the cap is accepted and decoded.
    std::string body = "\"" + std::string(FirmAPIClient::maximumResponseBytes - 2, 'x') + "\"";
    service.answer("GET", "/exact200", ScriptedAnswer::json(200, body));
    // The two quotation marks count towards the cap, so the decoded string is two characters
    // shorter.
    EXPECT_EQ(get<Raw>("/exact200").value.get<std::string>().size(), FirmAPIClient::maximumResponseBytes - 2);
}

TEST_F(FirmAPIClientTest, StatusErrorsCarryTheServerMessage)
{
    // The body is judged by its bytes: the Content-Type a gateway puts on it changes nothing.
    struct Row { int status; std::string body; std::string contentType; std::string text; };
    const std::string owner = R"({"detail":"只有案件所有者可以授权"})";
    // A detail that is a string with something visible in it becomes the message by itself. Other
    // JSON is given whole, so {"detail":{"code":"x"}} stays as it is, and plain text is kept too.
    // Where nothing readable is left, as with an empty detail, an HTML page or invalid UTF-8, the
    // text falls back to the sentence that names the status: a 401 with an empty detail ends in
    // 401. The 304 row shows that this holds outside the 4xx and 5xx range too.
    const Row rows[] = {
        { 400, R"({"detail":"账号或密码错误"})", "application/json", "账号或密码错误" },
        { 403, owner, "text/html", "只有案件所有者可以授权" },
        { 403, owner, "Text/HTML; charset=utf-8", "只有案件所有者可以授权" },
        { 403, owner, "text/plain", "只有案件所有者可以授权" },
        { 403, owner, "", "只有案件所有者可以授权" },
        { 401, R"({"detail":""})", "application/json", "请求失败，状态码 401。" },
        // Any other JSON is the service's reason all the same: its whole body text is the message.
        { 403, R"({"detail":{"code":"forbidden","message":"只有案件所有者可以授权"}})", "application/json",
          R"({"detail":{"code":"forbidden","message":"只有案件所有者可以授权"}})" },
        { 403, R"({"detail":{"code":"forbidden","message":""}})", "application/json",
          R"({"detail":{"code":"forbidden","message":""}})" },
        { 403, R"({"detail":{"code":"x"}})", "text/plain", R"({"detail":{"code":"x"}})" },
        { 404, R"({"detail":[1]})", "application/json", R"({"detail":[1]})" },
        { 409, R"({"detail":7})", "", R"({"detail":7})" },
        { 409, R"({"detail":null})", "application/json", R"({"detail":null})" },
        { 409, R"({"message":"冲突"})", "application/json", R"({"message":"冲突"})" },
        { 422, "[{\"detail\":\"字段无效\"}]\n", "application/json", "[{\"detail\":\"字段无效\"}]\n" },
        { 422, "[]", "text/html", "[]" },
        { 429, "42", "application/json", "42" },
        // A gateway's HTML page is markup, not a message, whatever its label.
        { 502, "<html><body>Bad gateway</body></html>", "text/html", "请求失败，状态码 502。" },
        { 502, "<!DOCTYPE html><html><body>Bad gateway</body></html>", "application/json", "请求失败，状态码 502。" },
        { 505, "<!DOCTYPE html><html><head><title>505</title></head></html>", "text/plain", "请求失败，状态码 505。" },
        { 506, " \r\n\t<HTML><body>x</body></HTML>", "", "请求失败，状态码 506。" },
        // Plain text keeps its words, labelled HTML or not.
        { 504, "Gateway timeout", "Text/HTML; charset=utf-8", "Gateway timeout" },
        { 507, "<p>not a document</p>", "text/plain", "<p>not a document</p>" },
        { 508, R"({"detail":"<html>故障</html>"})", "application/json", "<html>故障</html>" },
        { 509, "网关维护中", "text/plain", "网关维护中" },
        { 509, "网关维护中", "", "网关维护中" },
        { 500, "", "", "请求失败，状态码 500。" },
        { 500, "", "text/html", "请求失败，状态码 500。" },
        { 503, std::string("\xff\xfe bad", 6), "text/plain", "请求失败，状态码 503。" },
        { 304, "", "", "请求失败，状态码 304。" },
        // A byte-order mark is the body's encoding signature: the text after it is the message.
        { 520, "\xEF\xBB\xBF服务维护中", "text/plain", "服务维护中" },
        { 521, "\xEF\xBB\xBF", "text/plain", "请求失败，状态码 521。" },
        { 522, "\xEF\xBB\xBF{\"detail\":\"限流\"}", "text/html", "限流" },
        { 522, "\xEF\xBB\xBF<!doctype html><p>x</p>", "application/json", "请求失败，状态码 522。" },
        { 523, "\xED\xA0\x80 surrogate", "text/plain", "请求失败，状态码 523。" },
        { 524, "\xEF\xBF\xBD", "text/plain", "\xEF\xBF\xBD" },
        // Words that show nothing are no message: white space, control, format and default-ignorable characters
        // (fillers, selectors, the grapheme joiner) and the blank braille pattern only.
        { 401, "   ", "text/plain", "请求失败，状态码 401。" },
        { 401, "\n\t", "", "请求失败，状态码 401。" },
        { 401, "\u3000\u00A0\u3000", "text/plain", "请求失败，状态码 401。" },
        { 401, "\u200B\u200C\u200D\u2060\u200E\u202E\u2066\uFEFF", "text/plain", "请求失败，状态码 401。" },
        { 401, R"({"detail":"  "})", "application/json", "请求失败，状态码 401。" },
        { 401, R"({"detail":"\u200b"})", "application/json", "请求失败，状态码 401。" },
        { 401, R"({"detail":"\u3164\u3164"})", "application/json", "请求失败，状态码 401。" },
        { 401, "\u115F\u1160 \uFFA0", "text/plain", "请求失败，状态码 401。" },
        { 401, "\uFE0F\u034F\u2800", "text/plain", "请求失败，状态码 401。" },
        { 409, "\u2764\uFE0F", "text/plain", "\u2764\uFE0F" },
        // A page is judged by its first tag, past declarations, doctypes and comments.
        { 502, R"(<?xml version="1.0"?><html><body>Bad gateway</body></html>)", "text/xml", "请求失败，状态码 502。" },
        { 502, "<head><title>502</title></head><body>Bad gateway</body>", "text/plain", "请求失败，状态码 502。" },
        { 502, "<!-- x --><!DOCTYPE html><html><body>Bad gateway</body></html>", "", "请求失败，状态码 502。" },
        { 400, "请勿在正文中提交 <html> 标记。", "text/plain", "请勿在正文中提交 <html> 标记。" },
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row &row = rows[i];
        // A path for each row keeps the answers of earlier rows from being picked.
        const std::string path = "/s" + std::to_string(i);
        // The answer is filled in directly and not through json(), so that each row sets its own
        // content type, the empty one included.
        service.answer("GET", path, ScriptedAnswer { row.status, row.body, row.contentType });
        const FirmAPIError error = apiErrorOf([&] { get<Raw>(path); });
        // The expected error borrows the message from the error just caught, so this line checks
        // the kind and the status but cannot notice a wrong message. The next line compares the
        // text.
        EXPECT_EQ(error, FirmAPIError::httpStatus(row.status, error.serverMessage())) << "row " << i;
        EXPECT_EQ(error.message(), row.text) << "row " << i;
    }
}

TEST_F(FirmAPIClientTest, DecodingFailuresAndPassThrough)
{
    // A 204 is a success status, but its empty body is not JSON, so asking for a value from it
    // fails in decoding.
    service.answer("GET", "/empty", ScriptedAnswer::json(204, ""));
    EXPECT_EQ(apiErrorOf([&] { get<Raw>("/empty"); }), FirmAPIError(FirmAPIError::Kind::decodingFailed));
    // This body parses, but the required id is missing. The failure raised inside fromJSON comes
    // out as the same kind as unreadable JSON.
    service.answer("GET", "/missing", ScriptedAnswer::json(200, "{}"));
    EXPECT_EQ(apiErrorOf([&] { get<Item>("/missing"); }), FirmAPIError(FirmAPIError::Kind::decodingFailed));

    service.answer("GET", "/raise", ScriptedAnswer::json(200, "{}"));
    // The service answers 200 with valid JSON, so the 418 can come only from the decoder. A
    // FirmAPIError thrown there has to reach the caller unchanged and not be turned into
    // decodingFailed.
    const auto raised = apiErrorOf([&] {
        client.sendDecoding(client.makeFetchRequest("/raise", "tok", {}, {}),
                            [](const json &) -> int { throw FirmAPIError::httpStatus(418, "own"); });
    });
    EXPECT_EQ(raised, FirmAPIError::httpStatus(418, "own"));
}

TEST_F(FirmAPIClientTest, FlexibleListResponse)
{
    using List = FlexibleListResponse<Item>;
    // The count is compared only in rows without an error.
    struct Row { std::string body; int count; std::optional<FirmAPIError::Kind> error; };
    // The limit is 200 items, bare or wrapped: 200 pass and 201 are refused. In an object, items
    // comes before data: an empty items array still wins, a null is passed over so that data is
    // read, and a string is an error. An object with no known key gives an empty list, while one
    // element without an id fails the whole list.
    const std::vector<Row> rows = {
        { "[]", 0, std::nullopt },
        { itemsArray(200), 200, std::nullopt },
        { itemsArray(201), 0, FirmAPIError::Kind::listTooLarge },
        { R"({"items":[],"data":[{"id":"1"}]})", 0, std::nullopt },
        { R"({"items":null,"data":[{"id":"1"},{"id":"2"}]})", 2, std::nullopt },
        { R"({"results":[{"id":"1"}]})", 1, std::nullopt },
        { R"({"records":[{"id":"1"}]})", 1, std::nullopt },
        { R"({"list":[{"id":"1"}]})", 1, std::nullopt },
        { R"({"other":[{"id":"1"}]})", 0, std::nullopt },
        { "{\"data\":" + itemsArray(201) + "}", 0, FirmAPIError::Kind::listTooLarge },
        { R"({"items":"x","data":[{"id":"1"}]})", 0, FirmAPIError::Kind::decodingFailed },
        { R"("x")", 0, FirmAPIError::Kind::decodingFailed },
        { "3", 0, FirmAPIError::Kind::decodingFailed },
        { R"([{"id":"1"},{"name":"no id"}])", 0, FirmAPIError::Kind::decodingFailed },
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string path = "/list" + std::to_string(i);
        service.answer("GET", path, ScriptedAnswer::json(200, rows[i].body));
        if (rows[i].error) {
            EXPECT_EQ(apiErrorOf([&] { get<List>(path); }).kind(), *rows[i].error) << "row " << i;
        } else {
            EXPECT_EQ(get<List>(path).items.size(), static_cast<std::size_t>(rows[i].count)) << "row " << i;
        }
    }
}

TEST_F(FirmAPIClientTest, TransportFailuresAndCancellation)
{
    ScriptedAnswer slow = ScriptedAnswer::json(200, R"({"id":"late"})");
    // The delay is far longer than the test allows, so only the stop can end the request in time.
    // The service need not sit it out either, as shutting it down cuts delays short.
    slow.delay = std::chrono::seconds(20);
    service.answer("GET", "/slow", slow);

    std::stop_source stop;
    // fetch blocks this thread, so the stop has to come from another. The pause of 200 ms is there
    // to let the request get under way first.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    try {
        client.fetch<Item>("/slow", "tok", {}, {}, stop.get_token());
        ADD_FAILURE() << "a stopped request returned";
    } catch (const TransportError &e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::cancelled);
        EXPECT_EQ(e.message(), "操作已取消。");
    }
    // The thread uses stop by reference and has to be joined before stop goes out of scope.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

    // Nothing listens on the port of a stopped service.
    int deadPort = 0;
    {
        // The service is created only to be given a port; leaving the block stops it, so a
        // connection to that port is then refused.
        FakeFirmService gone;
        deadPort = gone.port();
    }
    FirmAPIClient offline(APIConfiguration { "http://127.0.0.1:" + std::to_string(deadPort) + "/api/v1" });
    try {
        offline.fetch<Item>("/x", "tok");
        ADD_FAILURE() << "no error";
    } catch (const TransportError &e) {
        // With no reply there is no status to report, so this is a TransportError and not a
        // FirmAPIError.
        EXPECT_EQ(e.kind(), TransportError::Kind::connection);
    }
}

TEST_F(FirmAPIClientTest, HeaderInjectionIsRefusedBeforeSending)
{
    // The NUL case passes its length, because a string built from the pointer alone would end
    // after the "t". Each value is used as the token and so would land in the Authorization
    // header.
    for (const std::string &bad : { std::string("tok\r\nX-Evil: 1"), std::string("tok\n"), std::string("t\0k", 3) }) {
        try {
            client.fetch<Item>("/x", bad);
            ADD_FAILURE() << "sent a header with a line break or NUL";
        } catch (const TransportError &e) {
            EXPECT_EQ(e.kind(), TransportError::Kind::invalidRequest);
        }
    }
    // The refusal has to come before anything is sent. Nothing is registered for "/x", so a
    // request that did get out would also show as a FirmAPIError, which the catch above does not
    // take.
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(FirmAPIClientTest, RedirectsStayOnTheOrigin)
{
    FakeFirmService elsewhere;
    // This answer would succeed if the redirect were followed, so a leaked request could not go
    // unnoticed as a plain 404.
    elsewhere.answer("GET", "/steal", ScriptedAnswer::json(200, R"({"id":"stolen"})"));

    ScriptedAnswer sameOrigin { 302, "", "" };
    sameOrigin.headers = { { "Location", service.baseURL() + "/target" } };
    service.answer("GET", "/moved", sameOrigin);
    service.answer("GET", "/target", ScriptedAnswer::json(200, R"({"id":"here"})"));
    EXPECT_EQ(get<Item>("/moved").id, "here");
    // On the same origin the token goes along to the new address.
    EXPECT_TRUE(service.requests("GET", "/target").at(0).header("Authorization") == std::string("Bearer tok"));

    ScriptedAnswer crossOrigin { 307, "", "" };
    crossOrigin.headers = { { "Location", elsewhere.baseURL() + "/steal" } };
    service.answer("GET", "/away", crossOrigin);
    EXPECT_EQ(apiErrorOf([&] { get<Item>("/away"); }).statusCode(), 307);
    EXPECT_EQ(elsewhere.requestCount(), 0u);

    // The same origin with user information in the Location: returned as the 3xx, never followed.
    ScriptedAnswer withUser { 301, "", "" };
    // Scheme, host and port all match here, so the user information alone is what stops the
    // redirect.
    withUser.headers = { { "Location", "http://u:p@127.0.0.1:" + std::to_string(service.port()) + "/api/v1/other" } };
    service.answer("GET", "/login-moved", withUser);
    EXPECT_EQ(apiErrorOf([&] { get<Item>("/login-moved"); }).statusCode(), 301);
    EXPECT_TRUE(service.requests("GET", "/other").empty());
}

TEST_F(FirmAPIClientTest, PathIsSentAsBuilt)
{
    // libcurl would normally resolve "/../" before sending, so an answer under the unresolved path
    // proves that the client keeps it from doing so.
    service.answer("GET", "/a/../b//c%2Fd", ScriptedAnswer::json(200, R"({"id":"raw"})"));
    EXPECT_EQ(get<Item>("/a/../b//c%2Fd").id, "raw");
    EXPECT_EQ(service.requests().at(0).rawPath, "/api/v1/a/../b//c%2Fd");
}

TEST_F(FirmAPIClientTest, AtMostFourConnectionsPerHost)
{
    ScriptedAnswer slow = ScriptedAnswer::json(200, R"({"id":"s"})");
    // Each answer is held long enough for the ten reads to pile up; with four connections at most
    // they need three rounds.
    slow.delay = std::chrono::milliseconds(150);
    service.answer("GET", "/slow", slow);
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i)
        threads.emplace_back([this] { get<Item>("/slow"); });
    for (auto &t : threads)
        t.join();
    // The limit makes requests wait but does not drop any.
    EXPECT_EQ(service.requestCount(), 10u);
    EXPECT_LE(service.maxInFlight(), 4);
    // At least two at once shows that requests do run side by side, without asking a slow machine
    // to fill all four connections.
    EXPECT_GE(service.maxInFlight(), 2);
}

namespace {

// A read on its own thread, started at once, with a stop of its own.
class Read
{
public:
    // The thread works on its own copy of client but reaches the stop and the promise through
    // this, so a Read has to stay at one address while it runs. That is why the vector below holds
    // pointers to them.
    Read(const FirmAPIClient &client, std::string path)
        : m_thread([this, client, path = std::move(path)] {
              // Either way the promise is set once: with "answered", or with the text of the
              // exception, which for a stopped read is the cancellation message. An exception must
              // not leave the thread function, as that would end the process.
              try {
                  client.fetch<Item>(path, "tok", {}, {}, m_stop.get_token());
                  m_outcome.set_value("answered");
              } catch (const std::exception &e) {
                  m_outcome.set_value(e.what());
              }
          })
    {
    }

    void stop() { m_stop.request_stop(); }
    // How it ended; "still running" when it has not within `limit`.
    std::string outcome(std::chrono::seconds limit = std::chrono::seconds(10))
    {
        // The limited wait turns a hanging read into a failed comparison instead of a test that
        // never ends.
        if (m_ended.wait_for(limit) != std::future_status::ready)
            return "still running";
        return m_ended.get();
    }

private:
    std::stop_source m_stop;
    std::promise<std::string> m_outcome;
    // A promise hands out its future only once, so it is taken here; the shared form lets outcome
    // be asked again.
    std::shared_future<std::string> m_ended = m_outcome.get_future().share();
    // Declared last on purpose: the thread starts only when the members it uses exist, and on
    // destruction it is joined before they go. The join does not request m_stop, so destroying a
    // Read waits until its request has ended.
    std::jthread m_thread;
};

} // namespace

// Four reads the service holds take every connection to the host and a fifth waits for one. Stopped, it ends at
// once, before any connection frees up, and is never sent. Reads stopped one after another while the connections
// are held: what the first stopped gives back carries none whose stop is still to come.
TEST_F(FirmAPIClientTest, AReadStoppedWhileWaitingForAConnectionIsNeverSent)
{
    const std::string cancelled = "操作已取消。";
    const auto gate = std::make_shared<AnswerGate>();
    ScriptedAnswer held = ScriptedAnswer::json(200, R"({"id":"held"})");
    held.gate = gate;
    service.answer("GET", "/held", held);
    service.answer("GET", "/waiting", ScriptedAnswer::json(200, R"({"id":"waiting"})"));
    // Fills every connection and returns once the service has seen all the requests. The records
    // are cleared first so that the count covers only this round. The caller has to keep the reads
    // and let them end, by the gate or by a stop.
    const auto holdEveryConnection = [&] {
        service.resetRecords();
        std::vector<std::unique_ptr<Read>> reads;
        for (int i = 0; i < HttpSession::maximumConnectionsPerHost; ++i)
            reads.push_back(std::make_unique<Read>(client, "/held"));
        // This has to be EXPECT and not ASSERT, since ASSERT returns without a value and the
        // lambda returns the reads.
        EXPECT_TRUE(waitUntil([&] { return service.requestCount() == reads.size(); }));
        return reads;
    };

    {
        auto holding = holdEveryConnection();
        Read waiting(client, "/waiting");
        // Nothing waits for the read to get as far as queueing, so the stop may also come before
        // that; the result has to be the same.
        waiting.stop();
        // The gate is still closed, so no connection can have become free: the read ended because
        // of its stop alone.
        EXPECT_EQ(waiting.outcome(), cancelled);
        gate->open();
        for (auto &read : holding)
            EXPECT_EQ(read->outcome(), "answered");
        // Looked up only after the held reads have finished and their connections are free, when a
        // request left in the queue would have been sent.
        EXPECT_EQ(service.requests("GET", "/waiting").size(), 0u);
    }

    const auto gateAgain = std::make_shared<AnswerGate>();
    // The first gate is open by now and would hold nothing back, so the answer is registered again
    // with a closed one.
    held.gate = gateAgain;
    service.answer("GET", "/held", held);
    {
        auto holding = holdEveryConnection();
        Read waiting(client, "/waiting");
        // Stopping the held reads frees their connections one by one, and without this hold the
        // waiting read could be sent on one of them before its own stop arrives.
        std::shared_ptr<void> hold = HttpSession::holdConnections(client.httpSession());
        for (auto &read : holding) {
            read->stop();
            // Waiting for each outcome before the next stop keeps the stops strictly one after
            // another.
            EXPECT_EQ(read->outcome(), cancelled);
        }
        // Every connection is free now; the waiting read's stop comes last.
        waiting.stop();
        EXPECT_EQ(waiting.outcome(), cancelled);
        hold.reset();
        // The four reads have ended on the client's side, but the service still holds their
        // answers at the gate; opening it lets them go.
        gateAgain->open();
        EXPECT_EQ(service.requests("GET", "/waiting").size(), 0u);

        // A read that is not stopped goes on once the hold ends.
        hold = HttpSession::holdConnections(client.httpSession());
        Read later(client, "/waiting");
        hold.reset();
        EXPECT_EQ(later.outcome(), "answered");
    }
}
