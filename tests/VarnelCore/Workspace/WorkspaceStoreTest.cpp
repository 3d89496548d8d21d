/*
 * Checks WorkspaceStore through its public interface. The query tests build a store straight from
 * a snapshot, while the refresh tests load over real HTTP from a FakeFirmService on the loopback
 * interface. Most of these script the answers first, call refresh(), and then wait with waitUntil,
 * because a finished load reaches the store through events on the main thread. Outcomes arrive by
 * callback and are collected in vectors, so a test can check both which outcome came and that none
 * came twice. The last test runs a slow workspace load beside a sign-in to show that neither
 * depends on Qt's global thread pool.
 */
#include "Session/FirmAPIAuthService.h"
#include "Session/SessionStore.h"
#include "Workspace/WorkspaceStore.h"

#include "WorkspaceScript.h"
#include "support/FakeFirmService.h"
#include "support/SignInScript.h"
#include "support/TestSignals.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>

using namespace varnel;
using namespace varnel::test;
using namespace varnel::test::workspace;
using namespace std::chrono_literals;
using Outcome = WorkspaceStore::RefreshOutcome;

namespace {

// The service knows the fake only by its URL, which contains the port bound in the fake's
// constructor, so the fake must already exist and must stay alive while loads run.
std::shared_ptr<FirmWorkspaceServicing> serviceFor(const FakeFirmService &fake)
{
    return std::make_shared<FirmAPIWorkspaceService>(FirmAPIClient(APIConfiguration { fake.baseURL() }));
}

// Finishes its load even after the store has stopped it, so a stale result really arrives late.
class UnstoppableService : public FirmWorkspaceServicing
{
public:
    explicit UnstoppableService(std::shared_ptr<FirmWorkspaceServicing> inner) : m_inner(std::move(inner)) { }
    // The store's stop token is ignored and an empty one is passed on. An empty token never
    // reports a stop request, so the inner load runs to its end.
    FirmWorkspaceSnapshot loadWorkspace(const std::string &token, std::stop_token) override
    {
        // Counting in a destructor also covers a load that throws. The returned snapshot is built
        // before the destructor runs, so the count rises only once the load is over.
        struct Count
        {
            std::atomic<int> &finished;
            ~Count() { ++finished; }
        } count { finished };
        return m_inner->loadWorkspace(token, {});
    }

    // Atomic because the test polls it while loads may be finishing on another thread.
    std::atomic<int> finished { 0 };

private:
    std::shared_ptr<FirmWorkspaceServicing> m_inner;
};

// Lets queued results reach the main thread.
void pumpEvents(std::chrono::milliseconds duration)
{
    // The condition never holds, so the wait lasts the full duration; its false result is expected
    // and ignored.
    waitUntil([] { return false; }, duration);
}

// Every path answers a workspace whose record identifiers start with the token; token "A" answers slowly.
void scriptPerToken(FakeFirmService &fake, std::chrono::milliseconds slowDelay)
{
    fake.answerPrefix("GET", "/", [slowDelay](const RecordedRequest &r) {
        // "Bearer " is seven characters long, so "Bearer B" yields "B". A request without the
        // header yields "?".
        const std::string token = r.header("Authorization").value_or("Bearer ?").substr(7);
        // Record lists are the default body, and the special paths below replace it. For token "B"
        // the first record is "B-0", which shows whose load was published.
        std::string body = recordsBody(1, token);
        if (r.path == statsPath)
            body = R"({"open_cases":1})";
        else if (r.path == manifestPath)
            body = manifestBody();
        else if (r.path.starts_with("/cases"))
            body = casesBody(1);
        ScriptedAnswer answer = ScriptedAnswer::json(200, body);
        // Only token "A" is delayed, so a load for "B" that starts later can still finish first.
        if (token == "A")
            answer.delay = slowDelay;
        return answer;
    });
}

// One nonzero counter with every list empty already counts as data to show, which makes a failed
// refresh leave a note instead of an error text.
FirmWorkspaceSnapshot snapshotWithOneCounter()
{
    FirmWorkspaceSnapshot snapshot;
    snapshot.dashboardStats.pendingInvoices = 1;
    return snapshot;
}

// Role, court, next step and summary are the same in every case. The last two hold texts found
// nowhere else, so searching for them proves that those fields are not searched.
FirmCase makeCase(std::string id, std::string name, std::string caseType, std::string owner, CaseStatusFilter status)
{
    return FirmCase { .id = std::move(id), .name = std::move(name), .caseType = std::move(caseType),
                      .clientRole = "委托人", .status = status, .owner = std::move(owner), .court = "浦东法院",
                      .nextAction = "只在下一步", .summary = "只在摘要" };
}

class WorkspaceStoreTest : public ::testing::Test
{
protected:
    // Must be declared before service, whose initializer reads this fake's URL.
    FakeFirmService fake;
    std::shared_ptr<FirmWorkspaceServicing> service = serviceFor(fake);
    std::vector<Outcome> outcomes;

    // The callback keeps a pointer to the fixture. Stores are local to the test bodies and so are
    // gone before the fixture is.
    std::function<void(Outcome)> record()
    {
        return [this](Outcome outcome) { outcomes.push_back(outcome); };
    }

    // Waits for one more outcome than before, not just for a non-empty list, so a test can call
    // this repeatedly. A failed ASSERT here leaves only this helper; the calling test goes on.
    void refreshAndWait(WorkspaceStore &store, const std::string &token)
    {
        const std::size_t before = outcomes.size();
        store.refresh(service, token, record());
        ASSERT_TRUE(waitUntil([&] { return outcomes.size() > before; }));
    }
};

} // namespace

TEST(WorkspaceStoreQueryTest, FilteredCasesAndSelectedCase)
{
    FirmWorkspaceSnapshot snapshot;
    snapshot.cases = {
        makeCase("c1", "张三诉李四", "民事", "王律师", CaseStatusFilter::active),
        makeCase("c2", "Acme Holdings 仲裁", "商事仲裁", "Li Wei", CaseStatusFilter::draft),
        makeCase("c3", "Caf\u00e9 合同纠纷", "民事", "周律师", CaseStatusFilter::completed),
    };
    WorkspaceStore store(snapshot);

    struct Row
    {
        const char *search;
        CaseStatusFilter filter;
        std::vector<std::string> expected;
    };
    // The rows fix the matching rules. Surrounding white space is dropped, including the
    // ideographic space U+3000, and blank text filters nothing. Letter case is ignored, but
    // accents and full-width forms are not. "李四 民事" finds c1 because its name ends in the first
    // word and its type, joined by one space, is the second. The status filter applies together
    // with the text: "民事" fits c1 and c3, but only c3 is completed.
    const Row rows[] = {
        { "", CaseStatusFilter::all, { "c1", "c2", "c3" } },
        { " \n\u3000 ", CaseStatusFilter::all, { "c1", "c2", "c3" } },
        { "李四 民事", CaseStatusFilter::all, { "c1" } },       // across the joining space
        { "只在摘要", CaseStatusFilter::all, {} },              // the summary is not searched
        { "只在下一步", CaseStatusFilter::all, {} },
        { "c1", CaseStatusFilter::all, {} },                    // nor the identifier
        { " acme ", CaseStatusFilter::all, { "c2" } },
        { "LI WEI", CaseStatusFilter::all, { "c2" } },
        { "cafe\u0301", CaseStatusFilter::all, { "c3" } },     // canonically equivalent
        { "cafe", CaseStatusFilter::all, {} },                  // accents count
        { "\uff21cme", CaseStatusFilter::all, {} },            // width counts
        { "民事", CaseStatusFilter::completed, { "c3" } },
        { "", CaseStatusFilter::draft, { "c2" } },
        { "委托人", CaseStatusFilter::active, { "c1" } },
    };
    // One store serves all rows, so both settings are written each time and no row inherits a
    // filter from the one before.
    for (const Row &row : rows) {
        store.setCaseSearchText(row.search);
        store.setCaseStatusFilter(row.filter);
        std::vector<std::string> ids;
        for (const FirmCase &c : store.filteredCases())
            ids.push_back(c.id);
        EXPECT_EQ(ids, row.expected) << row.search;
    }

    store.setCaseSearchText("Acme");
    store.setCaseStatusFilter(CaseStatusFilter::draft);
    EXPECT_EQ(store.selectedCase()->id, "c2");
    // "Acme" matches only c2, which is a draft, so filtering for completed cases leaves nothing.
    // The selection then falls back to the first case of the unfiltered list, c1.
    store.setCaseStatusFilter(CaseStatusFilter::completed);
    EXPECT_TRUE(store.filteredCases().empty());
    EXPECT_EQ(store.selectedCase()->id, "c1");
    // Without any case there is nothing to fall back to, so the selection is empty.
    EXPECT_FALSE(WorkspaceStore(FirmWorkspaceSnapshot::empty()).selectedCase().has_value());
}

TEST(WorkspaceStoreQueryTest, RecordsForEachSection)
{
    FirmWorkspaceSnapshot snapshot;
    // Each list gets one record whose id is the list's own name, so the id a section returns tells
    // which list it reads.
    const std::pair<std::vector<FirmRecord> FirmWorkspaceSnapshot::*, const char *> lists[] = {
        { &FirmWorkspaceSnapshot::clients, "clients" },     { &FirmWorkspaceSnapshot::contacts, "contacts" },
        { &FirmWorkspaceSnapshot::intakes, "intakes" },     { &FirmWorkspaceSnapshot::conflicts, "conflicts" },
        { &FirmWorkspaceSnapshot::tasks, "tasks" },         { &FirmWorkspaceSnapshot::invoices, "invoices" },
        { &FirmWorkspaceSnapshot::approvals, "approvals" }, { &FirmWorkspaceSnapshot::evidence, "evidence" },
        { &FirmWorkspaceSnapshot::documents, "documents" }, { &FirmWorkspaceSnapshot::knowledge, "knowledge" },
        { &FirmWorkspaceSnapshot::contracts, "contracts" }, { &FirmWorkspaceSnapshot::downloads, "downloads" },
        { &FirmWorkspaceSnapshot::members, "members" },     { &FirmWorkspaceSnapshot::resources, "resources" },
        { &FirmWorkspaceSnapshot::archive, "archive" },     { &FirmWorkspaceSnapshot::audit, "audit" },
        { &FirmWorkspaceSnapshot::reports, "reports" },
    };
    for (const auto &[field, name] : lists)
        (snapshot.*field).push_back(FirmRecord { .id = name });
    WorkspaceStore store(snapshot);

    // Several sections share a list: analysis reads evidence, qa, knowledgeGraph and aiRouter read
    // knowledge, and backgroundCheck reads contracts. Schedule and finance read lists with other
    // names, tasks and invoices.
    const std::map<FirmSection, std::string> expected {
        { FirmSection::clients, "clients" },     { FirmSection::contacts, "contacts" },
        { FirmSection::intakes, "intakes" },     { FirmSection::conflicts, "conflicts" },
        { FirmSection::schedule, "tasks" },      { FirmSection::finance, "invoices" },
        { FirmSection::approvals, "approvals" }, { FirmSection::evidence, "evidence" },
        { FirmSection::analysis, "evidence" },   { FirmSection::documents, "documents" },
        { FirmSection::qa, "knowledge" },        { FirmSection::knowledgeGraph, "knowledge" },
        { FirmSection::aiRouter, "knowledge" },  { FirmSection::contracts, "contracts" },
        { FirmSection::backgroundCheck, "contracts" }, { FirmSection::downloads, "downloads" },
        { FirmSection::resources, "resources" }, { FirmSection::archive, "archive" },
        { FirmSection::audit, "audit" },         { FirmSection::reports, "reports" },
        { FirmSection::members, "members" },
    };
    // Walks all sections rather than the map, so a section missing from the map is checked too: it
    // must return no records.
    for (FirmSection section : allFirmSections) {
        const auto &records = store.records(section);
        const auto found = expected.find(section);
        if (found == expected.end()) {
            EXPECT_TRUE(records.empty()) << rawValue(section);
        } else {
            // An ASSERT, because the next line indexes the first element.
            ASSERT_EQ(records.size(), 1u) << rawValue(section);
            EXPECT_EQ(records[0].id, found->second) << rawValue(section);
        }
    }
}

TEST_F(WorkspaceStoreTest, ARefreshPublishesWhatArrived)
{
    scriptFullWorkspace(fake, 2);
    // Scripted after the full workspace, since a later answer replaces an earlier one for the same
    // method and path. One list answering 500 must not fail the refresh: it comes out empty while
    // the rest is applied.
    fake.answer("GET", "/documents", ScriptedAnswer::json(500, ""));
    WorkspaceStore store(FirmWorkspaceSnapshot::empty());
    int changes = 0;
    QObject::connect(&store, &WorkspaceStore::changed, [&] { ++changes; });

    store.refresh(service, "tok", record());
    EXPECT_TRUE(store.isRefreshing());
    // The start is announced before refresh() returns, so no waiting is needed here.
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(waitUntil([&] { return !outcomes.empty(); }));

    EXPECT_EQ(outcomes, std::vector<Outcome>({ Outcome::applied }));
    EXPECT_FALSE(store.isRefreshing());
    EXPECT_EQ(store.lastRefreshNote(), "已同步");
    EXPECT_FALSE(store.refreshErrorMessage().has_value());
    EXPECT_FALSE(store.requiresReauthentication());
    EXPECT_EQ(store.cases().size(), 2u);
    EXPECT_EQ(store.tasks().size(), 2u);
    EXPECT_EQ(store.downloads().size(), 1u);
    EXPECT_TRUE(store.documents().empty());
    EXPECT_EQ(store.dashboardStats(), DashboardStats(5, 4, 12, 3, 2, 1));
    // The whole result is published with a single signal: one change for the start and one for the
    // end, however many lists arrived.
    EXPECT_EQ(changes, 2);
}

// Each row runs one failing refresh and checks that the counters stay as they were. With nothing
// to show the user gets an error text, with local data only a note, and a refused login sets the
// flag and its own error text even when there is data.
TEST_F(WorkspaceStoreTest, FailuresKeepTheListsAndSetTheirTexts)
{
    struct Row
    {
        const char *label;
        bool startsWithData;
        std::function<void(FakeFirmService &)> script;
        bool reauth;
        std::optional<std::string> error;
        std::optional<std::string> note;
    };
    const std::optional<std::string> none;
    ScriptedAnswer oversize = ScriptedAnswer::json(200, "");
    // The fake sends this many filler bytes in place of the scripted body.
    oversize.oversizeBytes = 2'000'000;
    const Row rows[] = {
        { "all missing, nothing to show", false, [](FakeFirmService &) {}, false,
          "暂未连接服务，请检查网络或登录状态。", none },
        { "all missing, one counter to show", true, [](FakeFirmService &) {}, false, none, "暂未连接服务，显示本地数据" },
        { "403", true,
          [](FakeFirmService &f) {
              scriptFullWorkspace(f, 1);
              // A single refused path decides the outcome, although all others answer normally.
              f.answer("GET", "/firm/audit", ScriptedAnswer::json(403, ""));
          },
          true, "登录已过期，请重新登录。", none },
        { "list too large is no authentication failure", true,
          [](FakeFirmService &f) {
              scriptFullWorkspace(f, 1);
              // 201 records in one list fail the whole refresh, unlike the 500 for documents
              // above, which only leaves that list empty.
              f.answer("GET", "/firm/clients", ScriptedAnswer::json(200, recordsBody(201, "c")));
          },
          false, none, "暂未连接服务，显示本地数据" },
        { "oversize, nothing to show", false,
          [&](FakeFirmService &f) {
              scriptFullWorkspace(f, 1);
              f.answer("GET", manifestPath, oversize);
          },
          false, "暂未连接服务，请检查网络或登录状态。", none },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // A new fake for each row keeps routes from leaking into the next. An unscripted one
        // answers 404 to everything, which is the "all missing" case.
        FakeFirmService fresh;
        row.script(fresh);
        const FirmWorkspaceSnapshot initial = row.startsWithData ? snapshotWithOneCounter() : FirmWorkspaceSnapshot {};
        WorkspaceStore store(initial);
        // The fixture's list outlives the row; without clearing it, the wait below would end at
        // once on the previous row's outcome.
        outcomes.clear();
        store.refresh(serviceFor(fresh), "tok", record());
        ASSERT_TRUE(waitUntil([&] { return !outcomes.empty(); }));
        EXPECT_EQ(outcomes, std::vector<Outcome>({ Outcome::failed }));
        EXPECT_FALSE(store.isRefreshing());
        EXPECT_EQ(store.requiresReauthentication(), row.reauth);
        EXPECT_EQ(store.refreshErrorMessage(), row.error);
        EXPECT_EQ(store.lastRefreshNote(), row.note);
        EXPECT_EQ(store.dashboardStats(), initial.dashboardStats);
    }
}

TEST_F(WorkspaceStoreTest, ASuccessAfterARefusedTokenClearsTheFlag)
{
    scriptFullWorkspace(fake, 2);
    WorkspaceStore store(FirmWorkspaceSnapshot::empty());
    refreshAndWait(store, "tok");

    // Only the statistics are refused now; the other paths keep their earlier answers.
    fake.answer("GET", statsPath, ScriptedAnswer::json(401, ""));
    refreshAndWait(store, "tok");
    EXPECT_EQ(outcomes.back(), Outcome::failed);
    EXPECT_TRUE(store.requiresReauthentication());
    EXPECT_EQ(store.refreshErrorMessage(), "登录已过期，请重新登录。");
    // The note left by the first success must be gone, while the cases it loaded stay.
    EXPECT_FALSE(store.lastRefreshNote().has_value());
    EXPECT_EQ(store.cases().size(), 2u);

    // An empty object is enough for the statistics to count as a success, which must clear both
    // the flag and the error text.
    fake.answer("GET", statsPath, ScriptedAnswer::json(200, "{}"));
    refreshAndWait(store, "tok");
    EXPECT_EQ(outcomes.back(), Outcome::applied);
    EXPECT_FALSE(store.requiresReauthentication());
    EXPECT_FALSE(store.refreshErrorMessage().has_value());
    EXPECT_EQ(store.lastRefreshNote(), "已同步");
}

TEST_F(WorkspaceStoreTest, RefreshesWithOneTokenShareOneLoad)
{
    // The 60 ms delay keeps the first load open while the next two calls arrive.
    scriptFullWorkspace(fake, 1, 60ms);
    FakeFirmService unused;
    WorkspaceStore store(FirmWorkspaceSnapshot::empty());
    store.refresh(service, "tok", record());
    // Calls are joined by token, not by service: this one names another service, yet its fake must
    // never be contacted.
    store.refresh(serviceFor(unused), "tok", record());
    store.refresh(service, "tok");
    // Three calls but two outcomes, because the third passes no callback.
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes, std::vector<Outcome>({ Outcome::applied, Outcome::applied }));
    // 19 requests make up one load of the whole workspace, so a second load would push the count
    // higher.
    EXPECT_EQ(fake.requestCount(), 19u);
    EXPECT_EQ(unused.requestCount(), 0u);
}

TEST_F(WorkspaceStoreTest, AnotherTokenSupersedesAndTheLateResultIsDropped)
{
    scriptPerToken(fake, 150ms);
    auto unstoppable = std::make_shared<UnstoppableService>(service);
    WorkspaceStore store(FirmWorkspaceSnapshot::empty());
    std::vector<Outcome> forA;
    store.refresh(unstoppable, "A", [&](Outcome o) { forA.push_back(o); });
    store.refresh(unstoppable, "B", record());
    // The superseded callback runs inside the second refresh() call, so it is checked without
    // waiting.
    EXPECT_EQ(forA, std::vector<Outcome>({ Outcome::superseded }));
    EXPECT_TRUE(store.isRefreshing());

    ASSERT_TRUE(waitUntil([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, std::vector<Outcome>({ Outcome::applied }));
    ASSERT_EQ(store.clients().size(), 1u);
    EXPECT_EQ(store.clients()[0].id, "B-0");

    // A's load completes long after; it must change nothing.
    ASSERT_TRUE(waitUntil([&] { return unstoppable->finished == 2; }));
    // The counter rises when the load returns, before its result can have reached the main thread.
    // Pumping gives a wrongly accepted result the time to show up.
    pumpEvents(100ms);
    EXPECT_EQ(store.clients()[0].id, "B-0");
    EXPECT_FALSE(store.isRefreshing());
    EXPECT_EQ(forA.size(), 1u);
    EXPECT_EQ(outcomes.size(), 1u);
}

TEST_F(WorkspaceStoreTest, ClearingEmptiesAtOnceAndALateResultChangesNothing)
{
    scriptPerToken(fake, 100ms);
    auto unstoppable = std::make_shared<UnstoppableService>(service);
    // Data, section, search text and filter all start away from their defaults, so that each reset
    // below is visible.
    FirmWorkspaceSnapshot initial = snapshotWithOneCounter();
    initial.cases = { makeCase("c1", "案", "民事", "王", CaseStatusFilter::active) };
    WorkspaceStore store(initial);
    store.setSelectedSection(FirmSection::cases);
    store.setCaseSearchText("案");
    store.setCaseStatusFilter(CaseStatusFilter::draft);

    store.refresh(unstoppable, "A", record());
    store.cancelRefreshAndClear();
    // The waiting callback hears of the cancellation before the call returns.
    EXPECT_EQ(outcomes, std::vector<Outcome>({ Outcome::cancelled }));
    EXPECT_FALSE(store.isRefreshing());
    EXPECT_TRUE(store.cases().empty());
    EXPECT_EQ(store.dashboardStats(), DashboardStats());
    EXPECT_EQ(store.selectedSection(), FirmSection::dashboard);
    EXPECT_EQ(store.caseSearchText(), "");
    EXPECT_EQ(store.caseStatusFilter(), CaseStatusFilter::all);
    // Plain clearing does not ask for a new login; clearSensitiveContext() does.
    EXPECT_FALSE(store.requiresReauthentication());

    ASSERT_TRUE(waitUntil([&] { return unstoppable->finished == 1; }));
    pumpEvents(100ms);
    EXPECT_TRUE(store.clients().empty());
    EXPECT_FALSE(store.lastRefreshNote().has_value());
    EXPECT_FALSE(store.refreshErrorMessage().has_value());
    EXPECT_EQ(outcomes.size(), 1u);
}

TEST_F(WorkspaceStoreTest, ClearingTheSensitiveContextAsksForANewLogin)
{
    scriptFullWorkspace(fake, 2);
    WorkspaceStore store(FirmWorkspaceSnapshot::empty());
    refreshAndWait(store, "tok");
    store.setSelectedSection(FirmSection::reports);
    store.setCaseSearchText("x");
    store.setCaseStatusFilter(CaseStatusFilter::completed);

    // Resets the view and drops the data as cancelRefreshAndClear() does, but also raises the
    // login flag with its text. The successful refresh before it ensures there is a note and data
    // to remove.
    store.clearSensitiveContext();
    EXPECT_EQ(store.selectedSection(), FirmSection::dashboard);
    EXPECT_EQ(store.caseSearchText(), "");
    EXPECT_EQ(store.caseStatusFilter(), CaseStatusFilter::all);
    EXPECT_TRUE(store.cases().empty());
    EXPECT_TRUE(store.reports().empty());
    EXPECT_TRUE(store.downloads().empty());
    EXPECT_TRUE(store.requiresReauthentication());
    EXPECT_EQ(store.refreshErrorMessage(), "登录已过期，请重新登录。");
    EXPECT_FALSE(store.lastRefreshNote().has_value());
}

TEST_F(WorkspaceStoreTest, ADestroyedStoreStopsItsLoadAndCallsNobody)
{
    scriptFullWorkspace(fake, 1, 30s);
    auto store = std::make_unique<WorkspaceStore>(FirmWorkspaceSnapshot::empty());
    store->refresh(service, "tok", record());
    // Four requests make up the first wave. Waiting for them ensures the load is truly in flight
    // when the store goes away.
    ASSERT_TRUE(waitUntil([&] { return fake.requestCount() == 4; }));
    const auto destroyedAt = std::chrono::steady_clock::now();
    store.reset();
    // The first wave's answers are 30 s away; a stopped load gives up on them at once and sends nothing more.
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_EQ(fake.requestCount(), 4u);
    // Destruction is silent: the callback does not even hear of a cancellation.
    EXPECT_TRUE(outcomes.empty());
    // Ten seconds leaves room for a slow machine, yet is far below the 30 s a load that waited for
    // its answers would need.
    EXPECT_LT(std::chrono::steady_clock::now() - destroyedAt, 10s);
}

TEST(BlockingCalls, ASlowWorkspaceLoadHoldsNoSignInStepBehindIt)
{
    // Qt's global pool as a one-CPU machine has it, its one thread taken: no network call may need it.
    struct OneBusyThread
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        // Read before the constructor body lowers the limit, so the destructor can restore it for
        // other tests in the same process.
        const int threads = pool->maxThreadCount();
        std::promise<void> release;
        OneBusyThread()
        {
            pool->setMaxThreadCount(1);
            // A shared_future can be copied, which keeps the closure copyable too; a plain future
            // would make it move-only.
            pool->start([held = release.get_future().share()] { held.wait(); });
        }
        ~OneBusyThread()
        {
            // The blocker must be released before waitForDone(), which would otherwise wait
            // forever for it. Since busy is declared first, it is destroyed last, and the pool
            // stays blocked for the whole test.
            release.set_value();
            pool->waitForDone();
            pool->setMaxThreadCount(threads);
        }
    } busy;

    FakeFirmService fake;
    scriptFullWorkspace(fake);
    ScriptedAnswer slowStats = ScriptedAnswer::json(200, R"({"open_cases":1})");
    // Only the statistics are slow, which is enough to keep the whole load open during the
    // sign-in.
    slowStats.delay = 30s;
    fake.answer("GET", statsPath, slowStats);
    SignInScript::install(fake);

    WorkspaceStore workspace(FirmWorkspaceSnapshot::empty());
    workspace.refresh(serviceFor(fake), "token");
    SessionStore session(std::make_shared<FirmAPIAuthService>(FirmAPIClient(APIConfiguration { fake.baseURL() })),
                         nullptr, nullptr);
    const auto start = std::chrono::steady_clock::now();
    session.signIn("zhang.san", "pass", std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !session.isSigningIn(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "not behind the 30 s answer";
    EXPECT_TRUE(session.isAuthenticated());
    // Proves that the two really overlapped; had the load already ended, the quick sign-in would
    // show nothing.
    EXPECT_TRUE(workspace.isRefreshing()) << "the load still waits for its slow answer";

    ASSERT_TRUE(waitUntil([&] { return !workspace.isRefreshing(); }));
    EXPECT_EQ(workspace.lastRefreshNote(), "已同步");
    // This value comes from the delayed body, so the slow answer did arrive and was used.
    EXPECT_EQ(workspace.dashboardStats().openCases, 1);
}
