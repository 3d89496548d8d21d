/*
 * Runs FakeFirmService, the scripted HTTP server that the client tests lean on, over real loopback
 * connections. Each test registers answers on a service of its own, sends requests through fetch
 * and compares the two ends: the Reply the caller got and the requests the service recorded.
 * Answers have to be registered before the request that needs them goes out. The last test
 * destroys its service while a request is still pending, to see that shutting down does not wait.
 */
#include "support/FakeFirmService.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace varnel::test {
namespace {

using namespace std::chrono_literals;

// What one fetch brought back. The code is libcurl's own result and status is the HTTP one, which
// stays 0 when no response arrived.
struct Reply
{
    CURLcode code = CURLE_OK;
    long status = 0;
    HttpHeaders headers;
    std::string body;

    // Gives the first field that matches, so later values of a repeated name are not seen. An
    // absent field is nullopt and an empty one is an empty string, and the Content-Type checks
    // below depend on that difference.
    std::optional<std::string> header(std::string_view name) const
    {
        for (const auto &[key, value] : headers) {
            if (headerNameEquals(key, name))
                return value;
        }
        return std::nullopt;
    }
};

// libcurl may hand over a body in several pieces, so each is appended. Returning any other number
// than the bytes offered would make it abort the transfer.
std::size_t collectBody(char *data, std::size_t size, std::size_t count, void *target)
{
    static_cast<std::string *>(target)->append(data, size * count);
    return size * count;
}

// libcurl calls this for each header line, the status line and the closing blank line included.
// Lines without a colon add no field.
std::size_t collectHeader(char *data, std::size_t size, std::size_t count, void *target)
{
    auto &headers = *static_cast<HttpHeaders *>(target);
    const std::string_view line(data, size * count);
    // An interim answer such as 100 Continue comes through this callback too, with a status line
    // of its own, so each status line starts the list afresh.
    if (line.starts_with("HTTP/"))
        headers.clear();  // only the final answer's fields
    // Only the first colon splits the line, so a URL or a time in the value keeps its own colons.
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        auto value = line.substr(colon + 1);
        // The search gives npos when nothing but spaces is left; min turns that into the whole
        // length, because remove_prefix past the end is undefined.
        value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
        // For " 7\r\n" the space is gone by now and the last character to keep is at 0, so one
        // character remains: "7". When only the line ending is left the search gives npos, and
        // npos + 1 wraps to 0, which leaves an empty value.
        value = value.substr(0, value.find_last_not_of("\r\n") + 1);
        headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
}

// Plain libcurl, sending the path exactly as written, so these tests do not lean on the client under test.
// Pass `reuse` to keep the connection open after the call.
Reply fetch(const std::string &method, const std::string &url, const HttpHeaders &headers = {},
            const std::optional<std::string> &body = std::nullopt, CURL *reuse = nullptr)
{
    static std::once_flag once;
    // Global set-up must be finished before handles are used on several threads, and one test
    // below calls fetch from 16 threads at once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // A handle made here is cleaned up at the end, which closes its connection. One passed in
    // stays the caller's to clean up.
    CURL *curl = reuse ? reuse : curl_easy_init();
    Reply reply;
    curl_slist *fields = nullptr;
    // curl_slist_append copies the text, so the temporary string may go at once. It returns the
    // head of the list, which has to be kept for freeing.
    for (const auto &[name, value] : headers)
        fields = curl_slist_append(fields, (name + ": " + value).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // This replaces only the method word; whether a body is sent depends on the POSTFIELDS options
    // below.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    // Timeouts must not work through signals, since fetch also runs on threads other than the main
    // one.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, fields);
    if (body) {
        // libcurl keeps the pointer and does not copy the body, so the string has to live through
        // curl_easy_perform. The size given separately lets the body hold NUL bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    reply.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // A reused handle lives on after this call, so it must let go of the list before the list is
    // freed.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(fields);
    if (!reuse)
        curl_easy_cleanup(curl);
    return reply;
}

TEST(FakeFirmService, RecordsWhatArrivedUndecodedAndMatchesTheRawPath)
{
    FakeFirmService service;
    // The path holds an escaped slash, an escaped space, a double slash and a dot segment:
    // decoding or tidying any of them would make it miss the registered answer.
    const std::string rawBelow = "/cases/a%2Fb%20c//x/../access-principals";
    service.answer("POST", rawBelow, ScriptedAnswer::json(201, "{}"));

    // The query takes no part in choosing the answer; it is recorded apart from the path, still
    // escaped and without its question mark.
    const Reply reply = fetch("POST", service.baseURL() + rawBelow + "?q=a%20b&next=%2F", {{"X-Trace-Id", "Abc"}},
                              R"({"name":"ä"})");

    ASSERT_EQ(reply.code, CURLE_OK);
    EXPECT_EQ(reply.status, 201);
    const auto recorded = service.requests();
    ASSERT_EQ(recorded.size(), 1u);
    const RecordedRequest &r = recorded.front();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.rawPath, "/api/v1" + rawBelow);
    EXPECT_EQ(r.path, rawBelow);
    EXPECT_EQ(r.query, "q=a%20b&next=%2F");
    EXPECT_EQ(r.body, R"({"name":"ä"})");
    EXPECT_EQ(r.header("x-trace-id"), "Abc");
    const auto spelled = std::find_if(r.headers.begin(), r.headers.end(),
                                      [](const auto &field) { return field.first == "X-Trace-Id"; });
    EXPECT_NE(spelled, r.headers.end()) << "name keeps the client's spelling";
    // The client sent no field with such a name, so one found here would have been added on the
    // server's side.
    for (const auto &[name, value] : r.headers) {
        EXPECT_EQ(name.find("REMOTE_"), std::string::npos) << name;
        EXPECT_EQ(name.find("LOCAL_"), std::string::npos) << name;
    }
    // The filter ignores the case of the method but compares the path undecoded, so the decoded
    // spelling on the next line finds nothing.
    EXPECT_EQ(service.requests("post", rawBelow).size(), 1u);
    EXPECT_TRUE(service.requests("POST", "/cases/a/b c//x/../access-principals").empty());
}

TEST(FakeFirmService, ScriptedAnswersGoOutAsWritten)
{
    FakeFirmService service;
    ScriptedAnswer withHeaders = ScriptedAnswer::json(409, R"({"detail":"conflict"})");
    withHeaders.contentType = "application/problem+json";
    withHeaders.headers = {{"Retry-After", "7"}, {"X-Request-Id", "r-1"}};
    // An empty content type means that no Content-Type header is sent.
    ScriptedAnswer untyped{200, "plain bytes", ""};
    ScriptedAnswer oversize = ScriptedAnswer::json(200, "{}");
    // With oversizeBytes set, the body sent is that many x characters and the "{}" is not used.
    oversize.oversizeBytes = 300'000;

    struct Case
    {
        const char *method;
        const char *path;
        ScriptedAnswer answer;
        std::optional<std::string> contentType;
    };
    // The 204 row is built by json() like its neighbours, yet goes out without a Content-Type.
    const Case cases[] = {
        {"PUT", "/conflict", withHeaders, "application/problem+json"},
        {"GET", "/untyped", untyped, std::nullopt},
        {"GET", "/big", oversize, "application/json"},
        {"DELETE", "/gone", ScriptedAnswer::json(204, ""), std::nullopt},
        {"PATCH", "/patched", ScriptedAnswer::json(200, R"({"ok":true})"), "application/json"},
    };
    // All five answers are in place before the first request, so each fetch also shows that method
    // and path pick the right one.
    for (const Case &c : cases)
        service.answer(c.method, c.path, c.answer);

    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const Reply reply = fetch(c.method, service.baseURL() + c.path);
        ASSERT_EQ(reply.code, CURLE_OK);
        EXPECT_EQ(reply.status, c.answer.status);
        EXPECT_EQ(reply.header("Content-Type"), c.contentType);
        for (const auto &[name, value] : c.answer.headers)
            EXPECT_EQ(reply.header(name), value);
        const std::string expected =
            c.answer.oversizeBytes ? std::string(*c.answer.oversizeBytes, 'x') : c.answer.body;
        EXPECT_EQ(reply.body, expected);
    }
}

TEST(FakeFirmService, ExactBeatsLongestPrefixBeatsFallback)
{
    FakeFirmService service;
    auto echo = [](std::string tag) {
        return [tag](const RecordedRequest &r) { return ScriptedAnswer::json(200, tag + " " + r.path); };
    };
    // The path "/cases/list" fits both this answer and the "/cases" prefix, and "/cases/c1/notes"
    // fits both prefixes. The short prefix is registered before the long one, so a service that
    // took the first match would fail.
    service.answer("GET", "/cases/list", ScriptedAnswer::json(200, "exact"));
    service.answerPrefix("GET", "/cases", echo("short"));
    service.answerPrefix("GET", "/cases/c1/", echo("long"));
    service.answerWith("GET", "/computed", [](const RecordedRequest &r) { return ScriptedAnswer::json(202, r.query); });
    // An exception in a handler has to reach the client as a 500, not bring the service down.
    service.answerWith("GET", "/throws", [](const RecordedRequest &) -> ScriptedAnswer { throw std::runtime_error("x"); });
    // An empty path stands for the base URL itself with nothing after it.
    service.answer("GET", "", ScriptedAnswer::json(200, "base"));

    const std::string origin = "http://127.0.0.1:" + std::to_string(service.port());
    const std::string notFound = R"({"detail":"not found"})";
    struct Case
    {
        const char *method;
        std::string url;
        long status;
        std::string body;
    };
    const Case cases[] = {
        {"GET", service.baseURL() + "/cases/list", 200, "exact"},
        {"GET", service.baseURL() + "/cases/c1/notes", 200, "long /cases/c1/notes"},
        {"GET", service.baseURL() + "/cases/c2", 200, "short /cases/c2"},
        {"GET", service.baseURL() + "/computed?x=%41", 202, "x=%41"},
        {"GET", service.baseURL() + "/throws", 500, ""},
        {"GET", service.baseURL(), 200, "base"},
        {"POST", service.baseURL() + "/cases/list", 404, notFound},    // other method
        {"GET", service.baseURL() + "/unknown", 404, notFound},
        {"GET", origin + "/api/v1x/cases/list", 404, notFound},      // not below the base
        {"GET", origin + "/cases/list", 404, notFound},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.url);
        const Reply reply = fetch(c.method, c.url);
        ASSERT_EQ(reply.code, CURLE_OK);
        EXPECT_EQ(reply.status, c.status);
        // An empty body in a row means that the body is not compared; only the row of the throwing
        // handler uses this.
        if (!c.body.empty()) {
            EXPECT_EQ(reply.body, c.body);
        }
        if (c.status == 404) {
            EXPECT_EQ(reply.header("Content-Type"), "application/json");
        }
    }
    // Requests that matched nothing are recorded too, even those outside the base path: ten rows,
    // ten records.
    EXPECT_EQ(service.requestCount(), std::size(cases));

    // From here on the fallback takes the place of the built-in 404.
    service.setFallback(ScriptedAnswer::json(418, "teapot"));
    const Reply reply = fetch("DELETE", service.baseURL() + "/unknown");
    EXPECT_EQ(reply.status, 418);
    EXPECT_EQ(reply.body, "teapot");
}

TEST(FakeFirmService, SequenceRepeatsItsLastAnswer)
{
    FakeFirmService service;
    service.answerSequence("POST", "/auth/firm/login",
                           {ScriptedAnswer::json(503, "first"), ScriptedAnswer::json(429, "second"),
                            ScriptedAnswer::json(200, "last")});
    // Three answers serve five calls: the first two go out once each, and calls three to five all
    // get the last.
    std::vector<std::string> bodies;
    for (int i = 0; i < 5; ++i)
        bodies.push_back(fetch("POST", service.baseURL() + "/auth/firm/login", {}, "{}").body);
    EXPECT_EQ(bodies, (std::vector<std::string>{"first", "second", "last", "last", "last"}));
}

TEST(FakeFirmService, DelayedAnswersOverlapAndAreCountedInFlight)
{
    FakeFirmService service;
    ScriptedAnswer slow = ScriptedAnswer::json(200, "{}");
    slow.delay = 600ms;
    service.answer("GET", "/slow", slow);

    constexpr int parallel = 16;
    std::vector<long> statuses(parallel);
    std::vector<std::thread> clients;
    const auto started = std::chrono::steady_clock::now();
    // Each thread writes only its own element and the vector never grows, so no lock is needed;
    // the results are read after the joins.
    for (int i = 0; i < parallel; ++i)
        clients.emplace_back([&, i] { statuses[static_cast<std::size_t>(i)] = fetch("GET", service.baseURL() + "/slow").status; });
    for (std::thread &t : clients)
        t.join();
    const auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(statuses, std::vector<long>(parallel, 200));
    // A request counts as in flight while its delay runs, so all 16 have to be waiting at the same
    // moment.
    EXPECT_EQ(service.maxInFlight(), parallel);
    // One after another would take 16 × 600 ms at least; any overlap ends well before on a busy machine.
    EXPECT_LT(elapsed, 600ms * parallel) << "answers were served one after another";

    service.resetRecords();
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_EQ(service.maxInFlight(), 0);
    // Nothing is registered for this path: an unmatched request is counted in flight as well.
    fetch("GET", service.baseURL() + "/fast");
    EXPECT_EQ(service.maxInFlight(), 1);
}

TEST(FakeFirmService, StoppingCutsPendingDelaysAndIdleConnectionsShort)
{
    auto service = std::make_unique<FakeFirmService>();
    ScriptedAnswer stuck = ScriptedAnswer::json(200, "late");
    stuck.delay = 30s;
    service->answer("GET", "/stuck", stuck);
    const std::string url = service->baseURL();

    // A finished exchange whose connection the client keeps open.
    CURL *keptOpen = curl_easy_init();
    // No answer is registered for "/warm", but a 404 is also a finished exchange. Since the handle
    // is passed in, fetch leaves its connection open.
    ASSERT_EQ(fetch("GET", url + "/warm", {}, std::nullopt, keptOpen).code, CURLE_OK);

    Reply pending;
    std::thread client([&] { pending = fetch("GET", url + "/stuck"); });
    // Recorded on arrival, before the delay runs out.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The service must not be stopped before the request has reached it, or the test would see a
    // refused connection in place of a pending delay. The deadline keeps a failure from looping
    // for ever.
    while (service->requests("GET", "/stuck").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(service->requests("GET", "/stuck").size(), 1u);

    const auto stopping = std::chrono::steady_clock::now();
    // Destroying the service has to end the running delay and must not wait for the idle
    // connection. The client is joined afterwards, and only then may pending be read on this
    // thread.
    service.reset();
    client.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 10s) << "not after the 30 s delay";
    // The delay is cut short but the answer is not dropped: the client still gets the whole of it.
    EXPECT_EQ(pending.code, CURLE_OK);
    EXPECT_EQ(pending.body, "late");
    curl_easy_cleanup(keptOpen);
}

} // namespace
} // namespace varnel::test
