/*
 * Runs the catalogue read and the intent submission against a scripted local service. The fixture
 * serves a catalogue of a chosen size, cutting each page from the limit and offset in the query,
 * and the tests then compare the recorded queries, headers and bodies with what is expected.
 * Failures are mostly compared by their message, as that is what distinguishes a parse failure, a
 * size limit and an invalid session here. Records build up in the service, so a test that runs
 * several reads and counts queries resets them in between.
 */
#include "LegalIDE/LegalIDECalls.h"

#include "LegalIDEFixtures.h"
#include "support/FakeFirmService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace varnel::test {
namespace {

const std::string catalogPath = "/qa/ide/capabilities";

// The text of whatever a call throws.
std::string failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::exception &e) {
        return e.what();
    }
    // Reached just when the call returned normally. The failure is not fatal, so the empty text
    // goes back and the caller's comparison fails as well.
    ADD_FAILURE() << "no failure";
    return {};
}

class LegalIDECalls : public ::testing::Test
{
protected:
    // A catalogue of `size` capabilities served in pages as asked for; `total` overrides the total reported.
    void serveCatalog(int size, std::optional<int> total = std::nullopt)
    {
        // The handler runs later, during the requests, so it captures size and total by copy;
        // references to these parameters would dangle by then.
        service.answerWith("GET", catalogPath, [=](const RecordedRequest &request) {
            int limit = 0;
            int offset = 0;
            // Relies on the client writing limit first and offset second. A query in another form
            // leaves one or both numbers at 0.
            std::sscanf(request.query.c_str(), "limit=%d&offset=%d", &limit, &offset);
            // With 250 capabilities, offset 200 and limit 100 this gives 50. At offset 1000 of
            // 1000 it gives 0, and the outer max keeps an offset past the end from giving a
            // negative count.
            const int count = std::max(0, std::min(limit, size - offset));
            return ScriptedAnswer::json(200, pageJSON(offset, count, total.value_or(size), limit, offset).dump());
        });
    }

    std::vector<std::string> queries() const
    {
        std::vector<std::string> all;
        for (const RecordedRequest &request : service.requests("GET", catalogPath))
            all.push_back(request.query);
        return all;
    }

    // The headers the client chose, by name (the substitute records them sorted): the transfer's own Host and
    // Content-Length left out.
    static HttpHeaders chosenHeaders(const RecordedRequest &request)
    {
        // Dropping these two lets a test compare the whole list, so an unexpected extra header
        // fails it.
        HttpHeaders chosen;
        for (const auto &[name, value] : request.headers) {
            if (name != "Host" && name != "Content-Length")
                chosen.emplace_back(name, value);
        }
        std::sort(chosen.begin(), chosen.end());
        return chosen;
    }

    std::vector<LegalIDECapability> load() const { return loadLegalIDECapabilities(client, legalIDESession()); }

    // Declared before the client because the client's initialiser asks the service for its base
    // URL.
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
};

TEST_F(LegalIDECalls, ReadsTheCatalogPageByPage)
{
    struct Row
    {
        const char *label;
        int size;
        std::optional<int> total;
        std::vector<std::string> queries;
        std::size_t returned;
    };
    // Reading stops when the reported total is reached or a page comes back short. 250 takes pages
    // of 100, 100 and 50; 200 stops after two full pages without asking for an empty third; 40
    // items end the read although the total says 300.
    const std::vector<Row> rows {
        { "empty", 0, std::nullopt, { "limit=100&offset=0" }, 0 },
        { "250", 250, std::nullopt, { "limit=100&offset=0", "limit=100&offset=100", "limit=100&offset=200" }, 250 },
        { "200 with total 200", 200, std::nullopt, { "limit=100&offset=0", "limit=100&offset=100" }, 200 },
        { "40 of 300", 40, 300, { "limit=100&offset=0" }, 40 },
    };
    for (const Row &row : rows) {
        // Without the reset, the queries of earlier rows would be counted in this one.
        service.resetRecords();
        serveCatalog(row.size, row.total);
        const auto catalog = load();
        EXPECT_EQ(queries(), row.queries) << row.label;
        ASSERT_EQ(catalog.size(), row.returned) << row.label;
        // The first and last codes show that the pages were joined in order: for 250 they are
        // cap.0 and cap.249.
        if (!catalog.empty()) {
            EXPECT_EQ(catalog.front().code, "cap.0") << row.label;
            EXPECT_EQ(catalog.back().code, "cap." + std::to_string(row.returned - 1)) << row.label;
        }
    }
}

TEST_F(LegalIDECalls, ProbesPastTheCeiling)
{
    // Ten pages of 100 reach the ceiling of 1000. An eleventh request then asks for a single item
    // at offset 1000, and its empty page lets the catalogue through.
    serveCatalog(1000);
    EXPECT_EQ(load().size(), 1000U);
    const auto asked = queries();
    ASSERT_EQ(asked.size(), 11U);
    EXPECT_EQ(asked[9], "limit=100&offset=900");
    EXPECT_EQ(asked[10], "limit=1&offset=1000");

    service.resetRecords();
    // Here the extra request does find an item. The total of 1001 is already in the first page,
    // yet the client still makes all 11 requests before it refuses.
    serveCatalog(1001);
    EXPECT_EQ(failureOf([&] { load(); }), "服务列表超过客户端安全上限。");
    EXPECT_EQ(queries().size(), 11U);

    service.resetRecords();
    // The last request returns no item this time, but a reported total of 1001 is enough to
    // refuse.
    serveCatalog(1000, 1001);
    EXPECT_EQ(failureOf([&] { load(); }), "服务列表超过客户端安全上限。") << "the probe's total says more";
}

TEST_F(LegalIDECalls, RefusesPagesThatDoNotAnswerTheirRequest)
{
    // The arguments of pageJSON are first index, item count, total, limit and offset. The second
    // row has total 15 because 5 + 10 = 15, which leaves the offset as the one thing wrong with
    // it.
    const std::vector<std::pair<const char *, json>> rows {
        { "limit 50 for 100", pageJSON(0, 10, 10, 50, 0) },
        { "offset 5 for 0", pageJSON(0, 10, 15, 100, 5) },
        { "total below the page", pageJSON(0, 10, 9, 100, 0) },
        { "an extra key", [] { json p = pageJSON(0, 1, 1, 100, 0); p["cursor"] = "x"; return p; }() },
        { "a capability with an empty name", [] { json p = pageJSON(0, 1, 1, 100, 0); p["items"][0]["name"] = ""; return p; }() },
        { "duplicate key", json("dup") },
        { "not JSON", json("not-json") },
    };
    for (const auto &[label, body] : rows) {
        // A json value can't hold a repeated key or broken text, so the last two rows carry a
        // marker that is swapped for raw text here.
        std::string text = body.dump();
        if (body == json("dup"))
            text = R"({"items":[],"total":0,"limit":100,"offset":0,"offset":0})";
        if (body == json("not-json"))
            text = "<html>oops</html>";
        service.answer("GET", catalogPath, ScriptedAnswer::json(200, text));
        EXPECT_EQ(failureOf([&] { load(); }), "服务数据解析失败。") << label;
    }
    // The second page's offset checked too.
    service.answerWith("GET", catalogPath, [](const RecordedRequest &request) {
        // The first page is consistent, with 100 items of 250. The second reaches 100 + 100 = 200,
        // which its own total of 150 can't cover.
        const bool first = request.query == "limit=100&offset=0";
        return ScriptedAnswer::json(200, (first ? pageJSON(0, 100, 250, 100, 0) : pageJSON(100, 100, 150, 100, 100)).dump());
    });
    EXPECT_EQ(failureOf([&] { load(); }), "服务数据解析失败。") << "total 150 for offset 100 and 100 items";
}

TEST_F(LegalIDECalls, AFailingPageFailsTheWholeCatalog)
{
    // The first page succeeds and the second is refused, so the client already holds 100
    // capabilities when the error arrives. It must throw and not return that part.
    service.answerWith("GET", catalogPath, [](const RecordedRequest &request) {
        if (request.query == "limit=100&offset=0")
            return ScriptedAnswer::json(200, pageJSON(0, 100, 250, 100, 0).dump());
        return ScriptedAnswer::json(401, R"({"detail":{"code":"native_session_revoked","message":"会话已撤销"}})");
    });
    try {
        load();
        ADD_FAILURE() << "no failure";
    } catch (const FirmProfessionalHTTPError &e) {
        EXPECT_EQ(e.status(), 401);
        // The text comes from the message inside the detail object, not from its code.
        EXPECT_EQ(e.message(), "会话已撤销");
    }
}

TEST_F(LegalIDECalls, CapsEveryBody)
{
    // Exactly the cap is accepted: a page padded with spaces to 1,048,576 bytes.
    std::string page = pageJSON(0, 1, 1, 100, 0).dump();
    // Spaces after the closing brace are still valid JSON, so the page grows to the exact size
    // without changing its content.
    page.append(1'048'576 - page.size(), ' ');
    service.answer("GET", catalogPath, ScriptedAnswer::json(200, page));
    EXPECT_EQ(load().size(), 1U);

    // One more space makes 1,048,577 bytes, and the same content is refused for its size alone.
    page.push_back(' ');
    service.answer("GET", catalogPath, ScriptedAnswer::json(200, page));
    EXPECT_EQ(failureOf([&] { load(); }), "服务响应超过客户端安全上限。");

    ScriptedAnswer huge { 200, "" };
    huge.oversizeBytes = 2 * 1024 * 1024;
    service.answer("GET", catalogPath, huge);
    EXPECT_EQ(failureOf([&] { load(); }), "服务响应超过客户端安全上限。");

    // With an error status the size no longer decides: the caller gets the HTTP error with a
    // general text naming the status, not the size message.
    huge.status = 500;
    service.answer("GET", catalogPath, huge);
    try {
        load();
        ADD_FAILURE() << "no failure";
    } catch (const FirmProfessionalHTTPError &e) {
        EXPECT_EQ(e.status(), 500);
        EXPECT_EQ(e.message(), "专业请求失败，状态码 500。");
    }
}

TEST_F(LegalIDECalls, SendsOnlyTheNativeHeadersAndTheCanonicalIntent)
{
    serveCatalog(1);
    load();
    const auto read = service.requests("GET", catalogPath).at(0);
    const auto session = legalIDESession();
    HttpHeaders expected { { "Accept", "application/json" },
                           { "X-Tavelin-Session-JTI", session.sessionJTI },
                           { "X-Tavelin-Client-ID", session.clientID },
                           { "X-Tavelin-Device-ID", session.deviceID },
                           { "Cache-Control", "no-store" } };
    // Both sides are sorted because the comparison is of whole lists, and the order of headers
    // carries no meaning.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(chosenHeaders(read), expected);

    // The model key is not part of the receipt and is ignored. The answer must come back with its
    // spaces and line break untouched.
    service.answer("POST", "/qa/chat",
                   ScriptedAnswer::json(200, json({ { "answer", "  结论\n" }, { "legal_source_registry", nullptr },
                                                    { "model", "x" } }).dump()));
    const LegalIDEPendingIntent intent(capability("c.review"), LegalIDEServerContext::legalCase(caseWithID("K-1")));
    const auto receipt = submitLegalIDEIntent(client, intent, session);
    EXPECT_EQ(receipt.answer, "  结论\n");
    EXPECT_FALSE(receipt.legalSourceRegistry);
    const auto chat = service.requests("POST", "/qa/chat").at(0);
    // The POST adds Content-Type to the headers of the GET and nothing else. Appending breaks the
    // sorting, so the list is sorted again.
    expected.emplace_back("Content-Type", "application/json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(chosenHeaders(chat), expected);
    // Compared as raw text, which fixes the key order and the lack of spaces as well as the
    // values.
    EXPECT_EQ(chat.body,
              R"({"action_intent":{"code":"ide.capability.execute","capability_code":"c.review","context":{"kind":"case","source_id":"K-1"}}})");
    EXPECT_FALSE(chat.hasHeader("Authorization"));

    service.answer("POST", "/qa/chat", ScriptedAnswer::json(200, R"({"text":"no answer"})"));
    EXPECT_EQ(failureOf([&] { submitLegalIDEIntent(client, intent, session); }), "服务数据解析失败。");
}

TEST_F(LegalIDECalls, AnInvalidSessionSendsNothing)
{
    // The catalogue is there to be read, so the refusal comes from the session and not from a
    // failed request.
    serveCatalog(3);
    auto session = legalIDESession();
    session.assuranceLevel = "password";
    EXPECT_EQ(failureOf([&] { loadLegalIDECapabilities(client, session); }), "当前原生专业会话无效，已失败关闭。");
    // The intent itself is valid and builds without error, which leaves the changed assurance
    // level as the reason for the refusal.
    const LegalIDEPendingIntent intent(capability("c.review"), LegalIDEServerContext::legalCase(caseWithID("K-1")));
    EXPECT_EQ(failureOf([&] { submitLegalIDEIntent(client, intent, session); }), "当前原生专业会话无效，已失败关闭。");
    // Both calls check the session before they open a request.
    EXPECT_EQ(service.requestCount(), 0U);
}

} // namespace
} // namespace varnel::test
