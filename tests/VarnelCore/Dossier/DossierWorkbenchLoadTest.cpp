/*
 * Loads a whole workbench through the API client against a scripted local service, then checks
 * both the snapshot and the requests that the service recorded. A load first reads the case's
 * quality, evidence list and document list; after these pass their checks, it reads a bundle per
 * source, made of its current version and its locator pages. The tests cover paging by cursor,
 * clearances for document pages, the limits on sources, requests and concurrency, and which
 * failure is reported. Scripts must be installed before the load starts, and a route answered
 * later replaces the one from the case script.
 */
#include "Dossier/DossierAPIClient.h"

#include "DossierFixtures.h"
#include "DossierServiceScript.h"
#include "Transport/TransportError.h"
#include "support/FakeFirmService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace varnel;
using namespace varnel::test;
using namespace varnel::test::dossier;
using namespace std::chrono_literals;

namespace {

class DossierWorkbenchLoadTest : public ::testing::Test
{
protected:
    // Must stay declared before the client, whose configuration takes the base URL from this
    // service: members are initialised in declaration order.
    FakeFirmService service;
    DossierAPIClient client { APIConfiguration { service.baseURL() }, nullptr };
    FirmProfessionalNativeSession session = nativeSession();

    DossierWorkbenchSnapshot load() { return client.loadWorkbench("case-1", session); }
    // Serves the tests that expect a DossierClientError. HTTP and transport failures are other
    // types, and the tests for them catch those around the load themselves.
    std::optional<DossierClientError> loadError()
    {
        return errorOf([&] { load(); });
    }

    // Locator pages of ev-1 whose next cursor after `cursor` (none for the first page) is `next(cursor)`.
    void scriptCursors(std::function<std::optional<std::string>(const std::optional<std::string> &)> next)
    {
        // The case script goes first because it also sets up the locator route, which the next
        // statement then replaces with the cursor function.
        CaseScript { .evidenceIDs = { "ev-1" } }.install(service);
        // The handler holds its own copy of next, as it is called during the load, after this
        // method has returned.
        service.answerWith("GET", "/evidences/ev-1/source-locators", [next](const RecordedRequest &request) {
            return ScriptedAnswer::json(200, pageBody(Json::array(), next(queryValue(request.query, "cursor"))).dump());
        });
    }

    // Counts requests made for single sources. "/source-" covers both source-versions and
    // source-locators, and clearances are matched by their own path, so 0 means that the load
    // ended at the case-level reads.
    std::size_t sourceReads() const
    {
        std::size_t count = 0;
        for (const auto &request : service.requests()) {
            if (request.path.find("/source-") != std::string::npos
                || request.path.find("/representation-preflights") != std::string::npos)
                ++count;
        }
        return count;
    }

    // Renders requests in recorded order as "GET /path?query", dropping the question mark when
    // there is no query, so that a sequence can be compared as plain text.
    std::vector<std::string> requestLines() const
    {
        std::vector<std::string> lines;
        for (const auto &request : service.requests())
            lines.push_back(request.method + " " + request.path + (request.query.empty() ? "" : "?" + request.query));
        return lines;
    }
};

using Observation = DossierCursorObservation;

} // namespace

TEST_F(DossierWorkbenchLoadTest, EmptyCaseTakesThreeReads)
{
    CaseScript {}.install(service);
    const auto snapshot = load();
    EXPECT_EQ(snapshot.caseID(), "case-1");
    ASSERT_TRUE(snapshot.quality().has_value());
    EXPECT_EQ(snapshot.quality()->caseVersion, 7);
    EXPECT_TRUE(snapshot.evidences().empty() && snapshot.documents().empty() && snapshot.sourceIndices().empty()
                && snapshot.locators().empty() && snapshot.cursorObservations().empty());
    // The three reads are quality, evidence list and document list. The client's own count is
    // compared with the service's, which would reveal a request that the snapshot fails to report.
    EXPECT_EQ(snapshot.requestCount(), 3);
    EXPECT_EQ(service.requestCount(), 3u);
    EXPECT_EQ(service.requests("GET", "/evidences").at(0).query, "case_id=case-1");
}

TEST_F(DossierWorkbenchLoadTest, LoadsEveryResourceWithItsPages)
{
    CaseScript { .evidenceIDs = { "ev-1", "ev-2" }, .documentIDs = { "doc-1" }, .pages = 2, .locatorsPerPage = 2 }
        .install(service);
    const auto snapshot = load();

    EXPECT_EQ(snapshot.evidences().size(), 2u);
    EXPECT_EQ(snapshot.documents().size(), 1u);
    ASSERT_EQ(snapshot.sourceIndices().size(), 3u);
    EXPECT_EQ(snapshot.sourceIndices().at("doc-1").extractionEngine, "stored_document_text");
    // Three sources with two pages of two locators each give 3 * 2 * 2 = 12. The document's come
    // first although evidences were listed first, because the snapshot sorts by locator identifier
    // and "loc-doc" precedes "loc-ev".
    ASSERT_EQ(snapshot.locators().size(), 12u);
    EXPECT_EQ(snapshot.locators().front().id(), "loc-doc-1-0-0");
    EXPECT_EQ(snapshot.locators().front().resource(), DossierResource::document("doc-1", "case-1", 3));
    EXPECT_EQ(snapshot.cursorObservations().size(), 6u);
    // Three case reads, then one version read and two pages for each of three sources, make 12.
    // The two clearance POSTs for the document are not part of this count, though the service does
    // receive them.
    EXPECT_EQ(snapshot.requestCount(), 3 + 3 * 3);

    // One document page: its clearance first, then the page quoting it.
    EXPECT_EQ(service.requests("POST", "/documents/doc-1/representation-preflights").size(), 2u);
    const auto pages = service.requests("GET", "/documents/doc-1/source-locators");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].query, "page_size=100&clearance_id=clr-doc-1-1");
    EXPECT_EQ(pages[1].query, "page_size=100&cursor=p1&clearance_id=clr-doc-1-2");
}

TEST_F(DossierWorkbenchLoadTest, KeepsTheFirstEightOfEachList)
{
    std::vector<std::string> evidences;
    for (int i = 1; i <= 9; ++i)
        evidences.push_back("ev-" + std::to_string(i));
    // Nine evidences are listed and eight kept. The ninth must be dropped before the source reads,
    // not merely left out of the snapshot, so the service may see no request for it.
    CaseScript { .evidenceIDs = evidences }.install(service);
    const auto snapshot = load();
    ASSERT_EQ(snapshot.evidences().size(), 8u);
    EXPECT_EQ(snapshot.evidences().back().id, "ev-8");
    EXPECT_EQ(snapshot.sourceIndices().count("ev-9"), 0u);
    EXPECT_TRUE(service.requests("GET", "/evidences/ev-9/source-versions/current").empty());
    EXPECT_TRUE(service.requests("GET", "/evidences/ev-9/source-locators").empty());
    // Each kept evidence costs a version read and a single locator page: 3 + 8 * 2 = 19.
    EXPECT_EQ(snapshot.requestCount(), 3 + 8 * 2);
}

TEST_F(DossierWorkbenchLoadTest, CursorsAreFollowedUntilTheLastPage)
{
    scriptCursors([](const std::optional<std::string> &cursor) -> std::optional<std::string> {
        if (!cursor)
            return "A";
        if (*cursor == "A")
            return "B";
        return std::nullopt;
    });
    const auto snapshot = load();
    // One observation is stored per page, pairing the cursor sent with the cursor received. The
    // last pair ends in std::nullopt, which is what ends the paging.
    const std::vector<Observation> expected { { std::nullopt, "A" }, { "A", "B" }, { "B", std::nullopt } };
    EXPECT_EQ(snapshot.cursorObservations(), expected);
    std::vector<std::string> queries;
    for (const auto &request : service.requests("GET", "/evidences/ev-1/source-locators"))
        queries.push_back(request.query);
    const std::vector<std::string> expectedQueries { "page_size=100", "page_size=100&cursor=A",
                                                     "page_size=100&cursor=B" };
    EXPECT_EQ(queries, expectedQueries);
    // Three case reads, one version read and three pages: 7 requests.
    EXPECT_EQ(snapshot.requestCount(), 3 + 1 + 3);
}

TEST_F(DossierWorkbenchLoadTest, ACursorThatDoesNotAdvanceStopsTheLoad)
{
    const std::string composed = "caf\u00E9";
    const std::string decomposed = "cafe\u0301";
    using Next = std::function<std::optional<std::string>(const std::optional<std::string> &)>;
    const struct
    {
        const char *label;
        Next next;
    } rows[] = {
        { "the same bytes", [](const std::optional<std::string> &) -> std::optional<std::string> { return "A"; } },
        // Canonically equivalent texts are the same cursor, whatever their bytes.
        { "composed, then decomposed",
          [&composed, &decomposed](const std::optional<std::string> &cursor) -> std::optional<std::string> {
              // The first request has no cursor, so the comparison is false and the composed form
              // is returned. The second request carries that form and gets the decomposed one,
              // which has different bytes but is the same text, so the load must stop there.
              return cursor == "caf%C3%A9" ? decomposed : composed; // the query carries it percent-encoded
          } },
    };
    for (const auto &row : rows) {
        // Clears the requests of the previous row; otherwise the second row would find four
        // locator reads instead of two.
        service.resetRecords();
        scriptCursors(row.next);
        const auto error = loadError();
        ASSERT_EQ(error, DossierClientError(DossierClientError::Kind::cursorDidNotAdvance)) << row.label;
        EXPECT_EQ(error->message(), "卷宗游标没有前进，已停止加载。");
        // Two reads are the minimum for noticing the problem: the first obtains the cursor, the
        // second gets it back. A third would mean that the repeated cursor had been followed.
        EXPECT_EQ(service.requests("GET", "/evidences/ev-1/source-locators").size(), 2u) << row.label;
    }
}

TEST_F(DossierWorkbenchLoadTest, ACursorCycleRunsUntilTheBudgetEndsIt)
{
    scriptCursors([](const std::optional<std::string> &cursor) -> std::optional<std::string> {
        // Cursors run A, B, A, B and so on. Neighbouring ones always differ, so the check for a
        // cursor that does not advance never applies, and only the request budget ends the loop.
        return cursor == "A" ? "B" : "A";
    });
    const auto error = loadError();
    ASSERT_EQ(error, DossierClientError(DossierClientError::Kind::requestBudgetExceeded));
    EXPECT_EQ(error->message(), "卷宗请求超过客户端安全预算。");
    // The budget is 96 requests, here 3 case reads, 1 version read and 92 pages. The request that
    // would exceed it is refused before it reaches the service.
    EXPECT_EQ(service.requestCount(), 96u);
}

TEST_F(DossierWorkbenchLoadTest, EveryDocumentPageGetsItsOwnClearance)
{
    CaseScript { .documentIDs = { "doc-1" }, .pages = 4 }.install(service);
    const auto snapshot = load();
    // Four pages bring four clearances, yet the count is 3 + 1 + 4 = 8: as above, clearance POSTs
    // are left out of it.
    EXPECT_EQ(snapshot.requestCount(), 3 + 1 + 4);
    std::vector<std::string> sequence;
    for (const auto &line : requestLines()) {
        // Leaves out the version read, so the expected list shows only the strict alternation of
        // clearance and page. A clearance serves one page: its number rises from 1 to 4 with the
        // pages.
        if (line.find("/documents/doc-1/") != std::string::npos && line.find("/source-versions/") == std::string::npos)
            sequence.push_back(line);
    }
    const std::vector<std::string> expected {
        "POST /documents/doc-1/representation-preflights",
        "GET /documents/doc-1/source-locators?page_size=100&clearance_id=clr-doc-1-1",
        "POST /documents/doc-1/representation-preflights",
        "GET /documents/doc-1/source-locators?page_size=100&cursor=p1&clearance_id=clr-doc-1-2",
        "POST /documents/doc-1/representation-preflights",
        "GET /documents/doc-1/source-locators?page_size=100&cursor=p2&clearance_id=clr-doc-1-3",
        "POST /documents/doc-1/representation-preflights",
        "GET /documents/doc-1/source-locators?page_size=100&cursor=p3&clearance_id=clr-doc-1-4",
    };
    EXPECT_EQ(sequence, expected);
}

TEST_F(DossierWorkbenchLoadTest, AtMostFourBundlesAreInFlight)
{
    std::vector<std::string> evidences;
    for (int i = 1; i <= 8; ++i)
        evidences.push_back("ev-" + std::to_string(i));
    // The delay keeps requests open long enough to overlap. With instant answers the service might
    // never see four at once, and the exact comparison below would fail.
    CaseScript { .evidenceIDs = evidences, .pages = 2, .delay = 30ms }.install(service);
    load();
    // Equality checks both directions: more than 4 would break the limit, fewer would mean that
    // bundles are not loaded side by side.
    EXPECT_EQ(service.maxInFlight(), 4);
}

TEST_F(DossierWorkbenchLoadTest, ListsAreCheckedBeforeAnySourceRead)
{
    struct Row
    {
        const char *label;
        Json evidences;
        Json documents;
        DossierClientError expected;
    };
    const Json oneEvidence = Json::array({ evidenceItem("ev-1", "case-1") });
    const Json none = Json::array();
    // Identifiers must be unique across both lists together, compared by canonical equivalence,
    // and every item must belong to the case that was asked for. An item of another case is a
    // resource mismatch; the other rows break the contract of the lists themselves.
    const Row rows[] = {
        { "total below the items", listBody(oneEvidence, 0), listBody(none), invalidContract() },
        { "total over 10000", listBody(none), listBody(none, 10001), invalidContract() },
        { "evidence of another case", listBody(Json::array({ evidenceItem("ev-1", "case-2") })), listBody(none),
          resourceMismatch() },
        { "document of another case", listBody(none), listBody(Json::array({ documentItem("doc-1", "case-2") })),
          resourceMismatch() },
        { "an evidence and a document with one identifier", listBody(oneEvidence),
          listBody(Json::array({ documentItem("ev-1", "case-1") })), invalidContract() },
        { "one evidence twice",
          listBody(Json::array({ evidenceItem("ev-1", "case-1"), evidenceItem("ev-1", "case-1") })), listBody(none),
          invalidContract() },
        { "canonically equal identifiers",
          listBody(Json::array({ evidenceItem("caf\u00e9", "case-1"), evidenceItem("cafe\u0301", "case-1") })),
          listBody(none), invalidContract() },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        service.resetRecords();
        // Installs answers for the sources as well, so that a premature source read would succeed
        // and show up in the count instead of failing for want of an answer.
        CaseScript { .evidenceIDs = { "ev-1" }, .documentIDs = { "doc-1" } }.install(service);
        service.answer("GET", "/evidences", ScriptedAnswer::json(200, row.evidences.dump()));
        service.answer("GET", "/documents/case/case-1", ScriptedAnswer::json(200, row.documents.dump()));
        EXPECT_EQ(loadError(), row.expected);
        EXPECT_EQ(sourceReads(), 0u);
    }
}

// Failures are reported by a fixed order of quality, evidences, documents, not by arrival. The
// later reads fail first on purpose: a load that reported whichever error came first would name
// the wrong one.
TEST_F(DossierWorkbenchLoadTest, TheFirstCaseReadInOrderNamesTheFailure)
{
    CaseScript { .evidenceIDs = { "ev-1" } }.install(service);
    ScriptedAnswer slowQualityFailure { 500, R"({"detail":{"code":"quality_down","message":"质量基线不可用"}})" };
    // The evidence list's 403 is back long before this 500, yet the 500 must be reported, so the
    // load has to wait for the quality read before it settles on an error.
    slowQualityFailure.delay = 150ms;
    service.answer("GET", "/cases/case-1/dossier/quality", slowQualityFailure);
    service.answer("GET", "/evidences", ScriptedAnswer::json(403, R"({"detail":{"code":"denied","message":"无权"}})"));
    try {
        load();
        // Without this line a load that raised nothing would pass, since the expectations sit in
        // the catch block.
        ADD_FAILURE() << "loaded";
    } catch (const FirmProfessionalHTTPError &error) {
        EXPECT_EQ(error.status(), 500);
        EXPECT_EQ(error.code(), "quality_down");
    }
    EXPECT_EQ(sourceReads(), 0u);

    // Quality has to succeed now, as its failure would hide the two that follow. Of these, the
    // slow 403 for evidences must win over the immediate 500 for documents.
    service.answer("GET", "/cases/case-1/dossier/quality", ScriptedAnswer::json(200, qualityBody("case-1").dump()));
    ScriptedAnswer slowEvidenceFailure { 403, "{}" };
    slowEvidenceFailure.delay = 150ms;
    service.answer("GET", "/evidences", slowEvidenceFailure);
    service.answer("GET", "/documents/case/case-1", ScriptedAnswer::json(500, "{}"));
    try {
        load();
        ADD_FAILURE() << "loaded";
    } catch (const FirmProfessionalHTTPError &error) {
        EXPECT_EQ(error.status(), 403);
    }
}

TEST_F(DossierWorkbenchLoadTest, LocatorsAreBoundToTheirResource)
{
    CaseScript { .evidenceIDs = { "ev-1" }, .pages = 2 }.install(service);
    // The second page repeats the first page's locator: skipped, not an error.
    service.answerWith("GET", "/evidences/ev-1/source-locators", [](const RecordedRequest &request) {
        const bool first = !queryValue(request.query, "cursor");
        return ScriptedAnswer::json(
            200, pageBody(Json::array({ locatorItem("loc-1", "ev-1", false) }),
                          first ? std::optional<std::string>("p1") : std::nullopt)
                     .dump());
    });
    EXPECT_EQ(load().locators().size(), 1u);

    // A locator naming ev-2 inside the answer for ev-1 fails the whole load; it is not skipped as
    // the repeated locator was.
    service.answer("GET", "/evidences/ev-1/source-locators",
                   ScriptedAnswer::json(200, pageBody(Json::array({ locatorItem("loc-1", "ev-2", false) }),
                                                      std::nullopt).dump()));
    EXPECT_EQ(loadError(), resourceMismatch());
    // The resource identifier is the right one this time and the locator is still refused, so a
    // matching identifier alone does not bind it to the resource.
    service.answer("GET", "/evidences/ev-1/source-locators",
                   ScriptedAnswer::json(200, pageBody(Json::array({ locatorItem("loc-1", "ev-1", true) }),
                                                      std::nullopt).dump()));
    EXPECT_EQ(loadError(), resourceMismatch());
}

TEST_F(DossierWorkbenchLoadTest, TheFirstFailureStopsEveryOtherRead)
{
    std::vector<std::string> evidences;
    for (int i = 1; i <= 8; ++i)
        evidences.push_back("ev-" + std::to_string(i));
    CaseScript { .evidenceIDs = evidences }.install(service);
    // Whichever source read arrives first fails soon; the others would take far longer than any busy machine.
    auto arrivals = std::make_shared<std::atomic<int>>(0);
    for (const auto &id : evidences) {
        service.answerWith("GET", "/evidences/" + id + "/source-versions/current", [arrivals](const RecordedRequest &) {
            // The increment and the comparison act on one atomic result, so exactly one request
            // sees 1 and gets the 503, whichever evidence it belongs to.
            ScriptedAnswer answer = ++*arrivals == 1 ? ScriptedAnswer::json(503, "{}")
                                                     : ScriptedAnswer::json(200, sourceIndexBody(false).dump());
            // The 100 ms give the other admitted bundles a chance to send their reads, so that
            // there is something in flight to stop.
            answer.delay = answer.status == 503 ? 100ms : 30s;
            return answer;
        });
    }

    const auto started = std::chrono::steady_clock::now();
    try {
        load();
        ADD_FAILURE() << "loaded";
    } catch (const FirmProfessionalHTTPError &error) {
        EXPECT_EQ(error.status(), 503);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "not after the 30 s answers";
    // The (at most four) admitted bundles were stopped and the queued ones never started, nor does anything start
    // later. An admitted bundle may be stopped before its read went out when the machine is busy.
    std::this_thread::sleep_for(200ms);
    const int arrived = arrivals->load();
    EXPECT_GE(arrived, 1);
    EXPECT_LE(arrived, 4);
    // Three case reads plus the version reads that arrived. An exact match also shows that no
    // bundle went on to its locator pages.
    EXPECT_EQ(service.requestCount(), 3u + static_cast<std::size_t>(arrived));
}

TEST_F(DossierWorkbenchLoadTest, StoppingTheCallerEndsTheLoadAtOnce)
{
    std::vector<std::string> evidences;
    for (int i = 1; i <= 8; ++i)
        evidences.push_back("ev-" + std::to_string(i));
    CaseScript { .evidenceIDs = evidences }.install(service);
    for (int i = 1; i <= 8; ++i) {
        ScriptedAnswer slow = ScriptedAnswer::json(200, sourceIndexBody(false).dump());
        slow.delay = 30s;
        service.answer("GET", "/evidences/ev-" + std::to_string(i) + "/source-versions/current", slow);
    }
    std::stop_source stop;
    // The task uses client, session and stop by reference. The future from std::async waits in its
    // destructor and is declared after stop, so the task has ended before any of them is
    // destroyed.
    auto running = std::async(std::launch::async, [&] { client.loadWorkbench("case-1", session, stop.get_token()); });
    // Seven requests are the 3 case reads and the version reads of the 4 admitted bundles.
    // Stopping only then makes sure that the stop meets reads already waiting for their 30 s
    // answers.
    while (service.requests().size() < 7)
        std::this_thread::sleep_for(5ms);
    const auto started = std::chrono::steady_clock::now();
    stop.request_stop();
    try {
        // get() rethrows the exception raised in the other thread; a stop by the caller must
        // surface as a cancelled transport error, not as a partial snapshot.
        running.get();
        ADD_FAILURE() << "loaded";
    } catch (const TransportError &error) {
        EXPECT_EQ(error.kind(), TransportError::Kind::cancelled);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "not after the 30 s answers";
}
