/*
 * Drives the dossier client against servers that run inside the test and checks what it sends,
 * what it accepts and which error it raises. A test scripts an answer for a method and path, calls
 * the client, then compares the error with the expected one and looks at the requests the service
 * recorded. An empty optional stands for a call that raised no error. Two tests use a raw socket
 * instead, where the order of headers or a reply outside HTTP matters. The tests at the end need
 * no server: they cover request encoding, list decoding, the request budget and the token rule.
 */
#include "Dossier/DossierAPIClient.h"
#include "Dossier/DossierClientRecords.h"
#include "Dossier/DossierPerformance.h"
#include "Dossier/StrictDossier.h"

#include "DossierFixtures.h"
#include "DossierServiceScript.h"
#include "support/FakeFirmService.h"
#include "support/RawSocketServer.h"

#include <gtest/gtest.h>

#include <functional>

using namespace varnel;
using namespace varnel::test;
using namespace varnel::test::dossier;

namespace {

// The header lines of every request head whose request line starts with `prefix`, Host left out.
std::vector<std::vector<std::string>> headerLines(const RawSocketServer &server, const std::string &prefix)
{
    std::vector<std::vector<std::string>> matching;
    for (const std::string &head : server.requestHeads()) {
        if (!head.starts_with(prefix))
            continue;
        std::vector<std::string> lines;
        // Begins just past the CRLF of the request line and steps over two bytes after each line,
        // so every line of the head must end in CRLF.
        for (std::size_t start = head.find("\r\n") + 2; start < head.size();) {
            const std::size_t end = head.find("\r\n", start);
            std::string line = head.substr(start, end - start);
            // The blank line that closes a head comes out as an empty string and is dropped. Host
            // goes too, since it depends on where the test server listens and could not match a
            // fixed list.
            if (!line.empty() && !line.starts_with("Host: "))
                lines.push_back(std::move(line));
            start = end + 2;
        }
        matching.push_back(std::move(lines));
    }
    return matching;
}

// GoogleTest builds a new object for each test, so scripted answers and recorded requests do not
// leak from one test to the next; loops inside one test have to reset them. The service is
// declared before the client, whose configuration takes the service's base URL.
class DossierAPIClientTest : public ::testing::Test
{
protected:
    FakeFirmService service;
    DossierAPIClient client { APIConfiguration { service.baseURL() }, nullptr };
    FirmProfessionalNativeSession session = nativeSession();

    // Answers the quality read with `body` and returns what the read made of it.
    std::optional<DossierClientError> qualityError(ScriptedAnswer answer, const std::string &caseID = "case-1")
    {
        service.answer("GET", "/cases/" + percentEncodePath(caseID) + "/dossier/quality", std::move(answer));
        return errorOf([&] { client.loadQuality(caseID, session); });
    }

    // Catches the HTTP error, a type apart from DossierClientError, so a test can compare status,
    // code, message and step-up challenge together. Another exception type leaves this method and
    // fails the test.
    FirmProfessionalHTTPError qualityHTTPError(ScriptedAnswer answer)
    {
        service.answer("GET", "/cases/case-1/dossier/quality", std::move(answer));
        try {
            client.loadQuality("case-1", session);
        } catch (const FirmProfessionalHTTPError &error) {
            return error;
        }
        // ADD_FAILURE records the failure but does not stop the function, so a value must still be
        // returned; status 0 equals none of the statuses the tests expect.
        ADD_FAILURE() << "no FirmProfessionalHTTPError";
        return { 0, "", "", std::nullopt };
    }
};

// Whitespace after the JSON brings the body to exactly `size` bytes.
std::string paddedTo(const Json &value, std::size_t size)
{
    std::string body = value.dump();
    // The size must be at least the length of the dump, because resize would otherwise cut the
    // JSON short.
    body.resize(size, ' ');
    return body;
}

} // namespace

// The substitute service reports header fields sorted, so the order is read from a raw peer.
TEST(DossierAPIClientRecipe, HeadersInOrderOnGetAndPostWithoutAuthorization)
{
    // Loading the workbench sends several kinds of request, and this handler tells them apart by a
    // fragment of the request line. A request that matches none of them gets an empty page.
    RawSocketServer server([](const std::string &head) {
        const std::string requestLine = head.substr(0, head.find("\r\n"));
        std::string body = pageBody(Json::array(), std::nullopt).dump();
        if (requestLine.find("/dossier/quality") != std::string::npos)
            body = qualityBody("case-1").dump();
        else if (requestLine.find("/documents/case/") != std::string::npos)
            body = listBody(Json::array({ documentItem("doc-1", "case-1") })).dump();
        else if (requestLine.find("/evidences?") != std::string::npos)
            body = listBody(Json::array()).dump();
        else if (requestLine.find("/source-versions/current") != std::string::npos)
            body = sourceIndexBody(true).dump();
        else if (requestLine.find("/representation-preflights") != std::string::npos)
            body = clearanceBody("clr-1", "source:3:locators").dump();
        // Connection: close tells the client not to reuse the connection, so the next request
        // arrives on a new one with its own head.
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                   "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return std::vector<RawSocketServer::Step> { { .bytes = answer } };
    });
    const DossierAPIClient client(APIConfiguration { server.baseURL() }, nullptr);
    client.loadWorkbench("case-1", nativeSession());

    const std::vector<std::string> identity { "Accept: application/json",
                                              "X-Tavelin-Session-JTI: jti-0123456789abcdef",
                                              "X-Tavelin-Client-ID: com.morvale.tavelin.varnel",
                                              "X-Tavelin-Device-ID: v1.device-0123456789",
                                              "Cache-Control: no-store" };
    // The space after the path ends the request target, so a longer path or one with a query does
    // not match.
    const auto gets = headerLines(server, "GET /api/v1/cases/case-1/dossier/quality ");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0], identity);

    const auto posts = headerLines(server, "POST /api/v1/documents/doc-1/representation-preflights ");
    ASSERT_EQ(posts.size(), 1u);
    auto expected = identity;
    expected.push_back("Content-Type: application/json");
    // The body is {"representation":"source_locator_list"}, which is 40 bytes: 16 for the quoted
    // name, 21 for the quoted value, and 3 for the braces and colon.
    expected.push_back("Content-Length: 40");
    EXPECT_EQ(posts[0], expected);
}

TEST(DossierAPIClient, UsesTheGivenHttpSessionElseItsOwn)
{
    const auto shared = std::make_shared<HttpSession>(true);
    // Nothing is sent in this test, so the address needs no listener.
    const APIConfiguration configuration { "http://127.0.0.1:1/api/v1" };
    EXPECT_EQ(DossierAPIClient(configuration, shared).httpSession(), shared);
    const DossierAPIClient own(configuration, nullptr);
    ASSERT_NE(own.httpSession(), nullptr);
    // A copied client shares the session of its source instead of making another.
    EXPECT_EQ(DossierAPIClient(own).httpSession(), own.httpSession());
    EXPECT_EQ(own.configuration(), configuration);
}

TEST_F(DossierAPIClientTest, InvalidSessionSendsNothing)
{
    CaseScript { .caseID = "case-1", .evidenceIDs = { "ev-1" }, .documentIDs = { "doc-1" } }.install(service);
    auto broken = session;
    broken.deviceID = "short";
    EXPECT_THROW(client.loadQuality("case-1", broken), BaseProfessionalClientError);
    EXPECT_THROW(client.loadCurrentSource(DossierResource::evidence("ev-1", "case-1"), broken),
                 BaseProfessionalClientError);
    try {
        client.loadWorkbench("case-1", broken);
        ADD_FAILURE() << "loaded with an invalid session";
    } catch (const BaseProfessionalClientError &error) {
        EXPECT_EQ(error.kind(), BaseProfessionalClientError::Kind::invalidNativeSession);
    }
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(DossierAPIClientTest, CaseIdentifiersAreCheckedBeforeAnyRequest)
{
    struct Row
    {
        std::string caseID;
        std::optional<std::string> sentPath;  // nothing: refused before sending
    };
    const std::string longest(128, 'a');
    // Length is limited to 128: the first row is the longest identifier taken, the second is one
    // over. In the last row each Chinese character is three UTF-8 bytes, escaped one by one, while
    // the digit 1 goes as it is.
    const Row rows[] = {
        { longest, "/cases/" + longest + "/dossier/quality" },
        { std::string(129, 'a'), std::nullopt },
        { "", std::nullopt },
        { "-a", std::nullopt },
        { ".a", std::nullopt },
        { "a/b", std::nullopt },
        { "a b", std::nullopt },
        { "a ", std::nullopt },
        { "案件1", "/cases/%E6%A1%88%E4%BB%B61/dossier/quality" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.caseID);
        service.resetRecords();
        // The fallback answers whichever path is asked for, so a wrongly built path shows up in
        // the comparison with sentPath and not as a missing answer.
        service.setFallback(ScriptedAnswer::json(200, qualityBody(row.caseID).dump()));
        const auto error = errorOf([&] { client.loadQuality(row.caseID, session); });
        if (row.sentPath) {
            EXPECT_EQ(error, std::nullopt);
            ASSERT_EQ(service.requestCount(), 1u);
            EXPECT_EQ(service.requests().at(0).path, *row.sentPath);
        } else {
            EXPECT_EQ(error, invalidInput());
            // The workbench applies the same check, and the count of zero below covers both calls.
            EXPECT_EQ(errorOf([&] { client.loadWorkbench(row.caseID, session); }), invalidInput());
            EXPECT_EQ(service.requestCount(), 0u);
        }
    }
}

TEST_F(DossierAPIClientTest, BodiesAreCappedAtTheLimit)
{
    const std::size_t limit = DossierAPIClient::maximumResponseBytes;
    // The limit is inclusive. Trailing spaces are valid JSON whitespace, so the two bodies differ
    // in size alone and the extra byte is what turns success into a contract error.
    EXPECT_EQ(qualityError(ScriptedAnswer::json(200, paddedTo(qualityBody("case-1"), limit))), std::nullopt);
    const auto over = qualityError(ScriptedAnswer::json(200, paddedTo(qualityBody("case-1"), limit + 1)));
    ASSERT_EQ(over, invalidContract());
    EXPECT_EQ(over->message(), "卷宗服务响应不满足严格合同。");
    ScriptedAnswer filler = ScriptedAnswer::json(200, "");
    filler.oversizeBytes = 8 * limit;
    EXPECT_EQ(qualityError(filler), invalidContract());

    // Error bodies: the envelope counts only within the limit; status and challenge always reach the caller.
    const Json envelope = { { "detail", { { "code", "dossier_busy" }, { "message", "卷宗服务繁忙" } } } };
    const HttpHeaders challenge { { "X-Step-Up-Challenge", "challenge-0123456789" } };
    ScriptedAnswer small { 500, envelope.dump() };
    small.headers = challenge;
    EXPECT_EQ(qualityHTTPError(small),
              FirmProfessionalHTTPError(500, "dossier_busy", "卷宗服务繁忙", std::string("challenge-0123456789")));
    // One byte over the limit, the envelope's code and message are ignored and generic ones are
    // built from status 500; the challenge comes from a header, so it survives.
    ScriptedAnswer padded { 500, paddedTo(envelope, limit + 1) };
    padded.headers = challenge;
    EXPECT_EQ(qualityHTTPError(padded),
              FirmProfessionalHTTPError(500, "firm_professional_http_500", "专业请求失败，状态码 500。",
                                        std::string("challenge-0123456789")));
    ScriptedAnswer huge { 500, "" };
    huge.oversizeBytes = 8 * limit;
    EXPECT_EQ(qualityHTTPError(huge).status(), 500);
    EXPECT_EQ(qualityHTTPError(ScriptedAnswer::json(404, envelope.dump())).status(), 404);
}

TEST(DossierAPIClientAnswers, AReplyThatIsNotHTTPIsAnInvalidServerResponse)
{
    // A banner of another protocol has no HTTP status line, so there is no status to report, and
    // the error comes from the shared base client type instead of the dossier one.
    RawSocketServer server({ { .bytes = "SSH-2.0-OpenSSH_9.0\r\n" } });
    const DossierAPIClient client(APIConfiguration { server.baseURL() }, nullptr);
    try {
        client.loadQuality("case-1", nativeSession());
        ADD_FAILURE() << "loaded";
    } catch (const BaseProfessionalClientError &error) {
        EXPECT_EQ(error.kind(), BaseProfessionalClientError::Kind::invalidServerResponse);
    }
}

TEST_F(DossierAPIClientTest, AnswersMustBelongToWhatWasAsked)
{
    // The body is well formed but names case-2 while case-1 was asked for, which is a mismatch and
    // not a contract failure.
    EXPECT_EQ(qualityError(ScriptedAnswer::json(200, qualityBody("case-2").dump())), resourceMismatch());
    // Canonically equivalent texts are one case.
    EXPECT_EQ(qualityError(ScriptedAnswer::json(200, qualityBody("cafe\u0301").dump()), "caf\u00e9"),
              std::nullopt);

    const auto document = DossierResource::document("doc-1", "case-1", 3);
    const auto evidence = DossierResource::evidence("ev-1", "case-1");
    struct Row
    {
        const char *label;
        DossierResource resource;
        std::function<void(Json &)> change;
        std::optional<DossierClientError> expected;
    };
    // Each row starts from the document form of the index. The accepted pairs are an untouched
    // index for a document and the evidence form for evidence; a wrong pagination kind or engine
    // is a mismatch. An unknown key breaks the contract itself, so it is reported as that.
    const Row rows[] = {
        { "document index", document, [](Json &) {}, std::nullopt },
        { "evidence index", evidence, [](Json &index) { index = sourceIndexBody(false); }, std::nullopt },
        { "document in physical pages", document, set("pagination_kind", "physical"), resourceMismatch() },
        { "document from another engine", document, set("extraction_engine", "ocr-engine"), resourceMismatch() },
        { "evidence in logical sections", evidence, set("pagination_kind", "logical_sections"), resourceMismatch() },
        { "an extra key", document, set("extra", 1), invalidContract() },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        Json index = sourceIndexBody(true);
        row.change(index);
        const bool isDocument = row.resource.kind() == DossierResourceKind::document;
        service.answer("GET", resourcePath(row.resource.id(), isDocument) + "/source-versions/current",
                       ScriptedAnswer::json(200, index.dump()));
        EXPECT_EQ(errorOf([&] { client.loadCurrentSource(row.resource, session); }), row.expected);
    }
    // Clears the loop's requests first, so the zero count shows that document version 0 is refused
    // before sending.
    service.resetRecords();
    EXPECT_EQ(errorOf([&] { client.loadCurrentSource(DossierResource::document("doc-1", "case-1", 0), session); }),
              invalidInput());
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(DossierAPIClientTest, DocumentPagesAreClearedForThisActorAndSelector)
{
    struct Row
    {
        const char *label;
        Json clearance;
        std::optional<DossierClientError> expected;
    };
    // A clearance passes when its recipient is this actor and its selector is source:3:locators,
    // which holds the document version and what is to be read. A selector for version 4 or for
    // page 1 therefore mismatches. A blocked clearance passes if its exception is approved;
    // otherwise the error carries the clearance id.
    const Row rows[] = {
        { "approved", clearanceBody("clr-1", "source:3:locators"), std::nullopt },
        { "blocked with an approved exception",
          clearanceBody("clr-1", "source:3:locators", actorUserID, true, "approved"), std::nullopt },
        { "another recipient", clearanceBody("clr-1", "source:3:locators", "someone-else"), resourceMismatch() },
        { "another selector", clearanceBody("clr-1", "source:3:page:1"), resourceMismatch() },
        { "another document version", clearanceBody("clr-1", "source:4:locators"), resourceMismatch() },
        { "blocked", clearanceBody("clr9", "source:3:locators", actorUserID, true),
          DossierClientError::documentRepresentationApprovalRequired("clr9") },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        service.resetRecords();
        CaseScript { .documentIDs = { "doc-1" } }.install(service);
        service.answer("POST", "/documents/doc-1/representation-preflights",
                       ScriptedAnswer::json(200, row.clearance.dump()));
        const auto error = errorOf([&] { client.loadWorkbench("case-1", session); });
        EXPECT_EQ(error, row.expected);

        // Clearance is asked for once whatever the outcome. The locator pages are read only after
        // it passes, and their query repeats the id from the answer, here clr-1.
        const auto clearances = service.requests("POST", "/documents/doc-1/representation-preflights");
        ASSERT_EQ(clearances.size(), 1u);
        EXPECT_EQ(clearances[0].body, R"({"representation":"source_locator_list"})");
        const auto pages = service.requests("GET", "/documents/doc-1/source-locators");
        if (row.expected) {
            EXPECT_TRUE(pages.empty());
        } else {
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_EQ(pages[0].query, "page_size=100&clearance_id=clr-1");
        }
    }
    // Uses the case script that the last row left installed, and checks the text for a blocked
    // clearance, which must contain its id.
    const auto blocked = errorOf([&] {
        const Json clearance = clearanceBody("clr9", "source:3:locators", actorUserID, true);
        service.answer("POST", "/documents/doc-1/representation-preflights",
                       ScriptedAnswer::json(200, clearance.dump()));
        client.loadWorkbench("case-1", session);
    });
    ASSERT_TRUE(blocked.has_value());
    EXPECT_EQ(blocked->message(), "文书正文命中数据出口策略（预检 clr9）；必须在脱敏例外中心完成异人复核后重新执行。");
}

TEST(DossierDocumentRepresentationPreflightRequest, LeavesAbsentMembersOut)
{
    using R = DossierDocumentRepresentation;
    // An empty optional is left out of the JSON, not written as null. Members keep a fixed order
    // with representation first, which an alphabetical order would not give: locator_id would come
    // before it.
    const std::pair<DossierDocumentRepresentationPreflightRequest, const char *> rows[] = {
        { { R::sourceLocatorList, std::nullopt, std::nullopt, std::nullopt },
          R"({"representation":"source_locator_list"})" },
        { { R::sourcePageText, 3, 12, std::nullopt },
          R"({"representation":"source_page_text","source_version":3,"page_number":12})" },
        { { R::sourceLocatorResolve, std::nullopt, std::nullopt, "loc-1" },
          R"({"representation":"source_locator_resolve","locator_id":"loc-1"})" },
    };
    for (const auto &[request, expected] : rows)
        EXPECT_EQ(encodeDossierJSON(request.toJSON()), expected);
}

TEST(DossierLists, StrictShapeAndTotal)
{
    const Json items = Json::array({ evidenceItem("ev-1", "case-1"), evidenceItem("ev-2", "case-1") });
    // The last field says whether the changed list decodes. The unchanged list has two items and a
    // total of 5; the total may exceed the items but not fall below them, and 10000 is the highest
    // accepted. A whole float such as 5.0 reads as an integer, and 5.5 does not.
    const std::vector<Mutation> mutations {
        { "valid", [](Json &) {}, true },
        { "total 10000", set("total", 10000), true },
        { "total equal to the items", set("total", 2), true },
        { "total below the items", set("total", 1), false },
        { "total 10001", set("total", 10001), false },
        { "total negative", set("total", -1), false },
        { "total as text", set("total", "5"), false },
        { "total as a whole float", set("total", 5.0), true },
        { "total with a fraction", set("total", 5.5), false },
        { "total null", set("total", nullptr), false },
        { "no total", [](Json &list) { list.erase("total"); }, false },
        { "extra key", set("next", nullptr), false },
        { "items null", set("items", nullptr), false },
        { "a bad item", [](Json &list) { list["items"][1]["id"] = "-x"; }, false },
    };
    expectMutations<DossierEvidenceList>(listBody(items, 5), mutations);
    expectMutations<DossierDocumentList>(listBody(Json::array({ documentItem("doc-1", "case-1") }), 0),
                                         { { "total below the items", [](Json &) {}, false } });
}

TEST(DossierRequestBudget, The97thReadIsRefused)
{
    DossierRequestBudget budget;
    for (int i = 0; i < 96; ++i)
        budget.consume();
    EXPECT_EQ(budget.count(), 96);
    const auto error = errorOf([&] { budget.consume(); });
    ASSERT_EQ(error, DossierClientError(DossierClientError::Kind::requestBudgetExceeded));
    EXPECT_EQ(error->message(), "卷宗请求超过客户端安全预算。");
    // The refused read is not counted, so the count stays at 96.
    EXPECT_EQ(budget.count(), 96);
    EXPECT_EQ(DossierRequestLimiter().available(), 4);
}

TEST(StrictDossier, OpaqueTokensFollowTheProfessionalRule)
{
    EXPECT_TRUE(StrictDossier::isOpaque(std::string(16, 'x')));
    EXPECT_FALSE(StrictDossier::isOpaque(std::string(15, 'x')));
    // At 21 characters this is long enough, so the space is the reason for the refusal.
    EXPECT_FALSE(StrictDossier::isOpaque("challenge-0123 456789"));
}
