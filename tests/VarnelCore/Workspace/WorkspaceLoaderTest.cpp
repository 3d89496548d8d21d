/*
 * Runs loadWorkspace against a scripted substitute service and checks both the snapshot it returns
 * and the requests it sends. The expected flow is one read of the statistics, then the seventeen
 * lists, then the update manifest, at most four at a time, with each list trying its candidate
 * paths until one gives a decodable body. An ordinary failure costs only the list it hits, while a
 * 401, a 403 or an answer that is too large fails the whole load, but only after the other reads
 * have run. Where a test scripts the full workspace, it overrides single paths afterwards, because
 * the later answer for a path has to win.
 */
#include "Workspace/WorkspaceLoader.h"

#include "WorkspaceScript.h"
#include "support/FakeFirmService.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

using namespace varnel;
using namespace varnel::test;
using namespace varnel::test::workspace;
using namespace std::chrono_literals;

namespace {

// Maps a list name from listRoutes() to the snapshot field it fills, through a table of pointers
// to members that is built once. The result refers into the snapshot, so the snapshot must outlive
// it. An unknown name makes at() throw std::out_of_range, and so does "cases", which is left out
// because its elements are not FirmRecord.
const std::vector<FirmRecord> &recordList(const FirmWorkspaceSnapshot &s, const std::string &name)
{
    static const std::map<std::string, std::vector<FirmRecord> FirmWorkspaceSnapshot::*> fields {
        { "clients", &FirmWorkspaceSnapshot::clients },     { "contacts", &FirmWorkspaceSnapshot::contacts },
        { "intakes", &FirmWorkspaceSnapshot::intakes },     { "conflicts", &FirmWorkspaceSnapshot::conflicts },
        { "tasks", &FirmWorkspaceSnapshot::tasks },         { "invoices", &FirmWorkspaceSnapshot::invoices },
        { "approvals", &FirmWorkspaceSnapshot::approvals }, { "evidence", &FirmWorkspaceSnapshot::evidence },
        { "documents", &FirmWorkspaceSnapshot::documents }, { "knowledge", &FirmWorkspaceSnapshot::knowledge },
        { "contracts", &FirmWorkspaceSnapshot::contracts }, { "members", &FirmWorkspaceSnapshot::members },
        { "resources", &FirmWorkspaceSnapshot::resources }, { "archive", &FirmWorkspaceSnapshot::archive },
        { "audit", &FirmWorkspaceSnapshot::audit },         { "reports", &FirmWorkspaceSnapshot::reports },
    };
    return s.*fields.at(name);
}

// Covers the case list as well, which recordList cannot return because of its different element
// type.
std::size_t listSize(const FirmWorkspaceSnapshot &s, const std::string &name)
{
    return name == "cases" ? s.cases.size() : recordList(s, name).size();
}

class WorkspaceLoaderTest : public ::testing::Test
{
protected:
    FakeFirmService service;
    // Declared after the service because its initializer reads service.baseURL(), and members are
    // initialized in declaration order.
    FirmAPIClient client { APIConfiguration { service.baseURL() } };

    // Runs a load that is expected to fail and hands back its error, so that a test can compare
    // kind, status and message in one EXPECT_EQ. A load that succeeds, or that throws another
    // type, is recorded as a failure here.
    FirmAPIError loadError(std::stop_token stop = {})
    {
        try {
            loadWorkspace(client, "tok", stop);
            ADD_FAILURE() << "the load succeeded";
        } catch (const FirmAPIError &e) {
            return e;
        } catch (...) {
            ADD_FAILURE() << "the load threw something other than FirmAPIError";
        }
        // Reached only after ADD_FAILURE, which does not leave the function. The cancellation test
        // expects this same kind, so there it is the recorded failure, not the returned value,
        // that tells a wrong outcome apart.
        return FirmAPIError(FirmAPIError::Kind::invalidResponse);
    }

    std::size_t requestsTo(const std::string &path) const { return service.requests("GET", path).size(); }

    // Scripts one GET path with a status and body. The answer stays in force for later loads until
    // another replaces it, which the missing metrics test uses by scripting its lists once and
    // loading twice.
    void answerAll(const std::string &path, int status, std::string body = R"({"detail":"失败"})")
    {
        service.answer("GET", path, ScriptedAnswer::json(status, std::move(body)));
    }
};

} // namespace

TEST_F(WorkspaceLoaderTest, ReadsTheWholeWorkspace)
{
    scriptFullWorkspace(service, 2);
    const FirmWorkspaceSnapshot snapshot = loadWorkspace(client, "secret-token");

    // The service sends all six numbers, so none may be replaced by a list length: pending tasks
    // stay 4 although the task list holds 2 records.
    EXPECT_EQ(snapshot.dashboardStats, DashboardStats(5, 4, 12, 3, 2, 1));
    ASSERT_EQ(snapshot.cases.size(), 2u);
    EXPECT_EQ(snapshot.cases[1].id, "case-1");
    EXPECT_EQ(snapshot.cases[1].caseVersion, 3);
    for (const ListRoute &r : listRoutes()) {
        if (r.name == "cases")
            continue;
        const auto &records = recordList(snapshot, r.name);
        ASSERT_EQ(records.size(), 2u) << r.name;
        EXPECT_EQ(records[0].id, r.name + "-0");
        // The scripted amount is the text "12800.50", so this also covers reading a number out of
        // a string.
        EXPECT_EQ(records[0].amount, 12800.5);
    }
    ASSERT_EQ(snapshot.downloads.size(), 1u);
    // The manifest becomes a single download record whose identifier joins version 0.2.0 and build
    // 57. Its detail puts the release notes before the labelled download address.
    EXPECT_EQ(snapshot.downloads[0].id, "varnel-0.2.0-57");
    EXPECT_EQ(snapshot.downloads[0].detail,
              "修复同步问题\n下载地址：https://downloads.example.com/varnel-0.2.0.dmg");

    const auto requests = service.requests();
    // One statistics read, seventeen lists and one manifest make 19. Together with the comparison
    // of the path set below, this proves that each path was asked for exactly once and that no
    // list went on past a first candidate that answered.
    ASSERT_EQ(requests.size(), 19u);
    std::set<std::string> paths;
    for (const RecordedRequest &r : requests) {
        SCOPED_TRACE(r.path);
        paths.insert(r.path);
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("Accept"), "application/json");
        EXPECT_EQ(r.header("Cache-Control"), "no-store");
        EXPECT_TRUE(r.body.empty());
        // The manifest request must not carry the bearer token, and it takes no page size.
        if (r.path == manifestPath) {
            EXPECT_FALSE(r.hasHeader("Authorization"));
            EXPECT_EQ(r.query, "");
            continue;
        }
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print the header, token included,
        // when the check fails.
        EXPECT_TRUE(r.header("Authorization") == std::string("Bearer secret-token")) << "authorization";
        EXPECT_EQ(r.query, r.path == statsPath ? "" : "page_size=100");
    }
    std::set<std::string> expected { statsPath, manifestPath };
    for (const ListRoute &r : listRoutes())
        expected.insert(r.paths.front());
    EXPECT_EQ(paths, expected);
}

// Nothing is scripted, so the service answers 404 "not found" to every request and no list can
// stop early. The candidate paths in listRoutes() add up to 50, and the single statistics and
// manifest reads bring the total to 52. Adding or removing a candidate path changes that number.
TEST_F(WorkspaceLoaderTest, EveryPathMissingSpendsTheWholeBudgetAndFailsWithTheStatisticsError)
{
    const FirmAPIError error = loadError();
    EXPECT_EQ(error, FirmAPIError::httpStatus(404, "not found"));
    EXPECT_EQ(service.requestCount(), 52u);
    EXPECT_LE(service.maxInFlight(), 4);

    // Each list walks its candidates in order, each exactly once.
    const auto requests = service.requests();
    for (const ListRoute &r : listRoutes()) {
        std::vector<std::string> walked;
        for (const RecordedRequest &request : requests) {
            // Requests of different lists are interleaved in the log, so they are filtered by path
            // first. This works because no candidate path belongs to two lists. Comparing the
            // whole vector then catches a wrong order, a repeat and a skipped candidate alike.
            if (std::find(r.paths.begin(), r.paths.end(), request.path) != r.paths.end()) {
                walked.push_back(request.path);
                EXPECT_EQ(request.query, "page_size=100");
            }
        }
        EXPECT_EQ(walked, r.paths) << r.name;
    }
}

// In read order the statistics, cases, clients and contacts form the first wave of four, and
// intakes opens the second. Contacts is made to take 400 ms against 40 ms for the others, so a
// loader that refilled free slots at once would ask for intakes long before contacts had answered.
TEST_F(WorkspaceLoaderTest, AtMostFourInFlightAndASlowReadHoldsBackTheNextWave)
{
    scriptFullWorkspace(service, 1, 40ms);
    // Atomic because the scripted functions may run on a different thread from the one that reads
    // the times below.
    std::atomic<std::chrono::steady_clock::time_point> slowAnswered {};
    std::atomic<std::chrono::steady_clock::time_point> waveTwoStarted {};
    service.answerWith("GET", "/firm/contacts", [&](const RecordedRequest &) {
        std::this_thread::sleep_for(400ms);
        // Taken just before the answer is handed over, so the second wave can start only at or
        // after this moment if it waits for the whole first wave.
        slowAnswered = std::chrono::steady_clock::now();
        return ScriptedAnswer::json(200, recordsBody(1, "contacts"));
    });
    service.answerWith("GET", "/firm/intakes", [&](const RecordedRequest &) {
        waveTwoStarted = std::chrono::steady_clock::now();
        return ScriptedAnswer::json(200, recordsBody(1, "intakes"));
    });

    const FirmWorkspaceSnapshot snapshot = loadWorkspace(client, "tok");
    EXPECT_EQ(snapshot.contacts.size(), 1u);
    EXPECT_EQ(service.maxInFlight(), 4);
    EXPECT_GE(waveTwoStarted.load(), slowAnswered.load());
}

// Three lists fail in different ways while the others succeed. Documents runs out of candidates,
// evidence recovers on its third path, and clients gets a 422, then text that is not JSON, then a
// record whose identifier is a number. A list that runs out is left empty and does not fail the
// load.
TEST_F(WorkspaceLoaderTest, PartialSuccessKeepsWhatArrived)
{
    scriptFullWorkspace(service, 2);
    answerAll("/documents", 500);                         // then "/documents/" is unscripted: 404
    answerAll("/evidences", 404);
    answerAll("/evidence", 200, recordsBody(3, "from-evidence"));
    answerAll("/firm/clients", 422);
    answerAll("/firm/practice/clients", 200, "not json");
    answerAll("/clients", 200, R"([{"id":1}])");

    const FirmWorkspaceSnapshot snapshot = loadWorkspace(client, "tok");
    EXPECT_TRUE(snapshot.documents.empty());
    EXPECT_TRUE(snapshot.clients.empty());
    ASSERT_EQ(snapshot.evidence.size(), 3u);
    EXPECT_EQ(snapshot.evidence[0].id, "from-evidence-0");
    for (const char *name : { "cases", "contacts", "tasks", "knowledge", "reports" })
        EXPECT_EQ(listSize(snapshot, name), 2u) << name;
    EXPECT_EQ(snapshot.downloads.size(), 1u);

    EXPECT_EQ(requestsTo("/documents/"), 1u);
    EXPECT_EQ(requestsTo("/evidences/"), 1u);
    // The third evidence candidate answered, so the fourth must stay untouched.
    EXPECT_EQ(requestsTo("/firm/evidence"), 0u);
    EXPECT_EQ(requestsTo("/clients"), 1u);
    // On top of the 19 first requests come one more for documents, two for evidence and two for
    // clients, which gives 24.
    EXPECT_EQ(service.requestCount(), 19u + 1 + 2 + 2);
}

// Checks which errors end the load and which one is reported when there are two. The decision
// follows the order of the reads, not the time of arrival or the kind of error: statistics are
// read 1, cases read 2 and audit read 17, so a 403 on cases beats an oversized audit answer but
// loses to an oversized statistics answer.
TEST_F(WorkspaceLoaderTest, StoppingErrorsFailTheWholeLoadInReadOrder)
{
    struct Row
    {
        const char *label;
        std::function<void(FakeFirmService &)> script;
        FirmAPIError expected;
        const char *neverRequested;  // a later candidate of the failing list, or nullptr
    };
    const std::string tooMany = recordsBody(201, "many");
    ScriptedAnswer oversize = ScriptedAnswer::json(200, "");
    // One byte more than 1 MiB, which is 1,048,576 bytes.
    oversize.oversizeBytes = 1'048'577;
    // A stopping error also ends the walk through the candidates of its own list, which
    // neverRequested checks. The statistics and the manifest have a single path each, so rows
    // where only they fail hold nullptr. The lambdas capture tooMany and oversize by reference, so
    // both must be declared before this table and outlive it.
    const Row rows[] = {
        { "401 in the last wave", [](FakeFirmService &s) { s.answer("GET", "/firm/reports", ScriptedAnswer::json(401, "")); },
          FirmAPIError::httpStatus(401, ""), "/firm/practice/reports" },
        { "401 on the statistics", [](FakeFirmService &s) { s.answer("GET", statsPath, ScriptedAnswer::json(401, R"({"detail":"过期"})")); },
          FirmAPIError::httpStatus(401, "过期"), nullptr },
        { "403 on the manifest", [](FakeFirmService &s) { s.answer("GET", manifestPath, ScriptedAnswer::json(403, "")); },
          FirmAPIError::httpStatus(403, ""), nullptr },
        { "201 items", [&](FakeFirmService &s) { s.answer("GET", "/firm/clients", ScriptedAnswer::json(200, tooMany)); },
          FirmAPIError(FirmAPIError::Kind::listTooLarge), "/firm/practice/clients" },
        { "oversize before 403: read order, not kind",
          [&](FakeFirmService &s) {
              s.answer("GET", statsPath, oversize);
              s.answer("GET", "/cases", ScriptedAnswer::json(403, ""));
          },
          FirmAPIError(FirmAPIError::Kind::responseTooLarge), "/cases/" },
        { "403 before oversize",
          [&](FakeFirmService &s) {
              s.answer("GET", "/cases", ScriptedAnswer::json(403, ""));
              s.answer("GET", "/firm/audit", oversize);
          },
          FirmAPIError::httpStatus(403, ""), "/firm/practice/audit" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // A new service for each row keeps answers and request logs from leaking into the next
        // one, since the checks below count requests.
        FakeFirmService fresh;
        scriptFullWorkspace(fresh, 2);
        row.script(fresh);
        try {
            loadWorkspace(FirmAPIClient(APIConfiguration { fresh.baseURL() }), "tok");
            ADD_FAILURE() << "the load succeeded";
        } catch (const FirmAPIError &e) {
            EXPECT_EQ(e, row.expected);
        }
        // Every read still ran before the decision.
        EXPECT_EQ(fresh.requests("GET", manifestPath).size(), 1u);
        EXPECT_EQ(fresh.requests("GET", "/firm/reports").size(), 1u);
        if (row.neverRequested) {
            EXPECT_TRUE(fresh.requests("GET", row.neverRequested).empty());
        }
    }
}

// The manifest alone does not make a load successful. With every list at 404 and the statistics at
// 500, the statistics error is reported although the manifest arrived. The next test shows the
// opposite: statistics alone are enough.
TEST_F(WorkspaceLoaderTest, OnlyTheManifestDoesNotCount)
{
    answerAll(manifestPath, 200, manifestBody());
    answerAll(statsPath, 500, R"({"detail":"统计不可用"})");
    EXPECT_EQ(loadError(), FirmAPIError::httpStatus(500, "统计不可用"));
}

TEST_F(WorkspaceLoaderTest, MissingMetricsComeFromTheListLengths)
{
    answerAll(statsPath, 200, "{}");
    const FirmWorkspaceSnapshot onlyStats = loadWorkspace(client, "tok");
    // The six-argument constructor marks the three optional metrics as known and the comparison
    // includes those marks, so the zeros counted from empty lists must be marked as known too.
    EXPECT_EQ(onlyStats.dashboardStats, DashboardStats(0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(onlyStats.downloads.empty());

    answerAll(statsPath, 200, R"({"pending_tasks":3})");
    answerAll("/cases", 200, casesBody(4));
    answerAll("/firm/schedule/tasks", 200, recordsBody(7, "t"));
    answerAll("/contracts/", 200, recordsBody(2, "k"));
    answerAll("/invoices", 200, recordsBody(5, "i"));
    const FirmWorkspaceSnapshot counted = loadWorkspace(client, "tok");
    // Pending tasks keep the 3 sent by the service although the list holds 7, while contracts and
    // invoices, which it did not send, become 2 and 5. Open cases stay 0 despite four cases,
    // because that number is not filled from a list.
    EXPECT_EQ(counted.dashboardStats, DashboardStats(0, 3, 0, 0, 2, 5));

    // Without the statistics at all, the counts still come from the lists.
    answerAll(statsPath, 404);
    EXPECT_EQ(loadWorkspace(client, "tok").dashboardStats, DashboardStats(0, 7, 0, 0, 2, 5));
}

TEST_F(WorkspaceLoaderTest, AnyListBodyDecodesOrFallsThrough)
{
    // 20,000 nested arrays are well-formed JSON, yet the load must treat them as a failed body and
    // must not exhaust the stack.
    std::string deep(20000, '[');
    deep += std::string(20000, ']');
    struct Row
    {
        std::string body;
        int records;  // -1: the body fails and the next candidate answers
    };
    // A missing list key counts as an empty list, but a list key holding an object or text is a
    // failure. One bad element fails the whole body: 1e818 does not fit a double, and the byte
    // 0xff is not valid UTF-8.
    const Row rows[] = {
        { "[]", 0 },
        { recordsBody(2, "x"), 2 },
        { R"({"data":[{"id":"a"},{}]})", 2 },
        { R"({"items":null,"results":[{"id":"a"}]})", 1 },
        { R"({"records":[],"items":[{"id":"a"}]})", 1 },
        { R"({"list":[]})", 0 },
        { R"({"unrelated":[{"id":"a"}]})", 0 },
        // Workspace records stay tolerant of repeated keys: the last one wins.
        { R"({"items":[{"id":"a","id":"b"}],"items":[{"id":"c"},{"id":"d"}]})", 2 },
        { R"({"items":{}})", -1 },
        { R"({"items":"x"})", -1 },
        { "42", -1 },
        { R"("text")", -1 },
        { "null", -1 },
        { "", -1 },
        { "not json", -1 },
        { "[{\"title\":\"\xff\"}]", -1 },
        { R"([{"id":1}])", -1 },
        { R"([{"id":"a","amount":1e818}])", -1 },
        { R"([{"id":"a"},5])", -1 },
        { R"([[{"id":"a"}]])", -1 },
        { R"([{"meta":{"nested":true}}])", -1 },
        { deep, -1 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.body.substr(0, 60));
        FakeFirmService fresh;
        scriptFullWorkspace(fresh, 2);
        fresh.answer("GET", "/firm/clients", ScriptedAnswer::json(200, row.body));
        // Three records with their own prefix, a number no row yields itself, so the size alone
        // shows which path supplied the list.
        fresh.answer("GET", "/firm/practice/clients", ScriptedAnswer::json(200, recordsBody(3, "next")));
        const FirmWorkspaceSnapshot snapshot = loadWorkspace(FirmAPIClient(APIConfiguration { fresh.baseURL() }), "tok");
        if (row.records < 0) {
            ASSERT_EQ(snapshot.clients.size(), 3u);
            EXPECT_EQ(snapshot.clients[0].id, "next-0");
        } else {
            EXPECT_EQ(snapshot.clients.size(), static_cast<std::size_t>(row.records));
            // Even an empty list counts as an answer and must not send the loader to the next
            // candidate.
            EXPECT_TRUE(fresh.requests("GET", "/firm/practice/clients").empty());
        }
        EXPECT_EQ(snapshot.contacts.size(), 2u);
    }
}

TEST_F(WorkspaceLoaderTest, AStoppedTokenEndsTheLoadPromptly)
{
    scriptFullWorkspace(service, 1, 30s);
    std::stop_source stop;
    auto pending = std::async(std::launch::async, [&] { return loadError(stop.get_token()); });
    // Waits for a first request so that the stop reaches a load already in progress and not one
    // that has yet to begin.
    ASSERT_TRUE(waitUntil([&] { return service.requestCount() > 0; }));
    const auto stoppedAt = std::chrono::steady_clock::now();
    stop.request_stop();
    // The timeout reports a load that ignores the token, but the future from std::async still
    // blocks in its destructor until the load ends. The future is declared after the stop source,
    // so it is destroyed first and the source outlives the running load.
    ASSERT_EQ(pending.wait_for(20s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 10s) << "not after the 30 s answers";
    // A cancelled request is judged like any other failure, never as a stopping error.
    EXPECT_EQ(pending.get(), FirmAPIError(FirmAPIError::Kind::invalidResponse));
}
