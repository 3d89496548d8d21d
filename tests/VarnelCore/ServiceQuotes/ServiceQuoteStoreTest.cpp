/*
 * Tests how ServiceQuoteStore applies loads, writes and event reads, above all when answers come
 * late, out of order or for a case no longer shown. A store call ends up in HeldQuoteService,
 * where its worker blocks in hold() until the test takes the call with next() and fulfils its
 * promise, so each test picks the order in which calls finish. After an answer the test waits for
 * a visible change in the store, or for background work to end when nothing should change. Two
 * tests run the real transport against a FakeFirmService instead.
 */
#include "ServiceQuotes/ServiceQuoteStore.h"
#include "ServiceQuotes/ServiceQuoteTransport.h"

#include "ServiceQuoteFixtures.h"
#include "support/FakeFirmService.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

namespace varnel {
namespace {

using namespace test;
using namespace test::quotes;

// Both texts are compared word for word. The first goes with input refused before anything is
// sent, the second with an answer that breaks the contract.
const std::string invalidInput = "报价输入不满足严格合同，已停止提交。";
const std::string invalidResponse = "报价服务响应不满足严格合同，已失败关闭。";

// What one held call answers: a value of its kind or an error.
struct Reply
{
    std::vector<ServiceQuote> quotes;
    // Stays empty for lists and events. A write answered without a quote throws from value()
    // instead of returning something made up.
    std::optional<ServiceQuote> quote;
    std::vector<ServiceQuoteEvent> events;
    // Wins over the other members: hold() rethrows it and never returns them.
    std::exception_ptr error;
};

// A quote service whose calls wait until the test answers them, in any order.
class HeldQuoteService final : public ServiceQuoteServicing
{
public:
    // Held through shared_ptr by the blocked worker as well as by the queue or the test, so the
    // promise lives on after the call leaves the queue.
    struct Call
    {
        std::string name;
        std::string argument; // case or quote identifier
        // Can be fulfilled once; a second set_value throws. A call taken with next() is the test's
        // to answer, because releaseAll() no longer finds it in the queue.
        std::promise<Reply> reply;
    };

    // Fails every call still waiting, so no worker outlives a test that ended early.
    void releaseAll()
    {
        std::lock_guard lock(m_mutex);
        for (auto &call : m_calls)
            call->reply.set_value(Reply { {}, {}, {}, std::make_exception_ptr(std::runtime_error("stopped")) });
        // Emptied so that a second releaseAll() does not set the same promises again.
        m_calls.clear();
    }

    // The oldest unanswered call with that name, once it has arrived.
    std::shared_ptr<Call> next(const std::string &name)
    {
        // Stays null if the wait ends without such a call.
        std::shared_ptr<Call> found;
        waitUntil([&] {
            // Locked anew for each check and not across the wait, since hold() needs the same
            // mutex to add the call being waited for.
            std::lock_guard lock(m_mutex);
            for (auto it = m_calls.begin(); it != m_calls.end(); ++it) {
                // Calls with other names stay queued in their order, so a test can answer an event
                // read while a list is still held.
                if ((*it)->name == name) {
                    found = *it;
                    // Erasing invalidates the iterator, so the search must return straight away.
                    m_calls.erase(it);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Counts every call that ever arrived, also those already taken or answered. An equal count
    // before and after an operation therefore shows that nothing was sent.
    int callCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_total;
    }

    // The label must match the name tests pass to next(). No quote exists yet, so the case
    // identifier is kept as the argument.
    ServiceQuote create(const ServiceQuoteDraft &draft, const FirmProfessionalNativeSession &, std::stop_token) const override
    {
        return hold("create", draft.caseID).quote.value();
    }
    std::vector<ServiceQuote> list(const std::string &caseID, const FirmProfessionalNativeSession &, std::stop_token) const override
    {
        return hold("list", caseID).quotes;
    }
    // The stop token is ignored here and in the other operations: a call the store has given up on
    // still waits for its answer, which lets a test deliver that answer late.
    ServiceQuote submit(const std::string &id, std::int64_t, const FirmProfessionalNativeSession &, std::stop_token) const override
    {
        return hold("submit", id).quote.value();
    }
    // Just the name and quote identifier are recorded; the version, decision, note and digests are
    // not kept for tests to inspect.
    ServiceQuote review(const std::string &id, std::int64_t, ServiceQuoteReviewDecision, const std::string &,
                        const std::string &, const std::string &, const FirmProfessionalNativeSession &,
                        std::stop_token) const override
    {
        return hold("review", id).quote.value();
    }
    ServiceQuote issue(const std::string &id, std::int64_t, const std::string &, const FirmProfessionalNativeSession &,
                       std::stop_token) const override
    {
        return hold("issue", id).quote.value();
    }
    ServiceQuote recordExternalDecision(const std::string &id, std::int64_t, ServiceQuoteExternalDecision,
                                        const std::string &, Instant, const FirmProfessionalNativeSession &,
                                        std::stop_token) const override
    {
        return hold("external", id).quote.value();
    }
    ServiceQuote withdraw(const std::string &id, std::int64_t, const std::string &, const std::string &,
                          const FirmProfessionalNativeSession &, std::stop_token) const override
    {
        return hold("withdraw", id).quote.value();
    }
    std::vector<ServiceQuoteEvent> events(const std::string &id, const FirmProfessionalNativeSession &,
                                          std::stop_token) const override
    {
        return hold("events", id).events;
    }

private:
    // Registers the call and blocks the calling thread until the test answers, so the store must
    // run it off the test's own thread.
    Reply hold(const std::string &name, const std::string &argument) const
    {
        auto call = std::make_shared<Call>();
        call->name = name;
        call->argument = argument;
        std::future<Reply> future = call->reply.get_future();
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(call);
            ++m_total;
        }
        // Waits outside the lock. With the mutex still held, next() could not reach the call and
        // both sides would wait for each other.
        Reply reply = future.get();
        // Thrown on the worker, so the store meets the error as if its transport had raised it.
        if (reply.error)
            std::rethrow_exception(reply.error);
        return reply;
    }

    // Mutable because the service interface is const while every call has to be recorded.
    mutable std::mutex m_mutex;
    mutable std::deque<std::shared_ptr<Call>> m_calls;
    mutable int m_total = 0;
};

// Takes the case last, unlike quoteJSON, so tests that stay on case-1 can leave it out.
ServiceQuote q(const std::string &id, const std::string &status = "draft", std::int64_t version = 1,
               const std::string &updatedAt = "2026-05-01T08:00:00Z", const std::string &caseID = "case-1")
{
    return quote(quoteJSON(id, caseID, status, version, updatedAt));
}

Reply quotesReply(std::vector<ServiceQuote> quotes)
{
    return Reply { std::move(quotes), {}, {}, {} };
}

Reply quoteReply(ServiceQuote value)
{
    return Reply { {}, std::move(value), {}, {} };
}

// Passes the chain through the transport's own decoder as text, so the store receives events in
// the form a real read would give.
Reply eventsReply(int count)
{
    return Reply { {}, {}, FirmServiceQuoteTransport::decodeEvents(eventsJSON(count).dump()), {} };
}

Reply errorReply(std::exception_ptr error)
{
    return Reply { {}, {}, {}, std::move(error) };
}

// The service is declared before the store because the store is built from it.
class ServiceQuoteStoreTest : public ::testing::Test
{
protected:
    std::shared_ptr<HeldQuoteService> service = std::make_shared<HeldQuoteService>();
    ServiceQuoteStore store { service };
    FirmProfessionalNativeSession session = nativeSession();

    // The body runs before the members are destroyed, so workers still queued in hold() are let go
    // while the store exists.
    ~ServiceQuoteStoreTest() override { service->releaseAll(); }

    // Loads case-1 with the given list and waits for it to apply.
    void loaded(std::vector<ServiceQuote> quotes, const std::string &caseID = "case-1")
    {
        // Version 4 is also the case_version_snapshot that quoteJSON writes.
        store.load(caseID, 4, session);
        service->next("list")->reply.set_value(quotesReply(std::move(quotes)));
        // Works because load() raises the flag before it returns; otherwise the wait could pass
        // before the list was applied. A failed ASSERT leaves just this helper, not the test that
        // called it.
        ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
    }

    // Runs a write to its answer; the event read after it is answered by `events`.
    std::optional<bool> written(const std::function<void(ServiceQuoteStore::Completion)> &start, const std::string &name,
                                Reply reply, std::optional<Reply> events = eventsReply(2))
    {
        std::optional<bool> answer;
        start([&](bool result) { answer = result; });
        // A refused write answers before start() returns. Nothing was sent, so waiting for a call
        // would be in vain.
        if (answer)
            return answer;
        service->next(name)->reply.set_value(std::move(reply));
        // Pass nullopt for a write whose answer the store rejects, as no event read follows it.
        if (events) {
            if (auto call = service->next("events"))
                call->reply.set_value(std::move(*events));
        }
        waitUntil([&] { return answer.has_value(); });
        return answer;
    }
};

// tie-a and tie-b are the same instant, since 16:00+08:00 is 08:00Z. Sorting the raw text newest
// first would put tie-b ahead; comparing instants leaves them equal, and tie-a stays in front as
// in the answer.
TEST_F(ServiceQuoteStoreTest, LoadAgainstTheServiceSortsNewestFirstAndSelectsTheFirst)
{
    FakeFirmService firm;
    firm.answer("GET", "/service-quotes",
                ScriptedAnswer::json(200, Json::array({ quoteJSON("old", "case-1", "draft", 1, "2026-05-01T08:00:00Z"),
                                                        quoteJSON("tie-a", "case-1", "draft", 1, "2026-05-02T08:00:00Z"),
                                                        quoteJSON("tie-b", "case-1", "draft", 1, "2026-05-02T16:00:00+08:00"),
                                                        quoteJSON("new", "case-1", "draft", 1, "2026-05-03T08:00:00Z") })
                                              .dump()));
    ServiceQuoteStore real(std::make_shared<FirmServiceQuoteTransport>(FirmAPIClient(APIConfiguration { firm.baseURL() })));
    real.load("case-1", 4, session);
    EXPECT_TRUE(real.isLoading());
    ASSERT_TRUE(waitUntil([&] { return !real.isLoading(); }));
    std::vector<std::string> order;
    for (const auto &quote : real.quotes())
        order.push_back(quote.id);
    EXPECT_EQ(order, (std::vector<std::string> { "new", "tie-a", "tie-b", "old" }));
    EXPECT_EQ(real.selectedQuoteID(), std::optional<std::string>("new"));
    EXPECT_EQ(real.errorMessage(), std::nullopt);
    // The case identifier is the whole query; the case version is not part of it.
    EXPECT_EQ(firm.requests().front().query, "case_id=case-1");
}

// An empty message and an HTML page both fall back to the status code. The last row has a success
// status but an object where a list is due, so it gets the contract text instead.
TEST_F(ServiceQuoteStoreTest, ARefusalWithoutWordsShowsItsStatus)
{
    FakeFirmService firm;
    ServiceQuoteStore real(std::make_shared<FirmServiceQuoteTransport>(FirmAPIClient(APIConfiguration { firm.baseURL() })));
    struct Row
    {
        ScriptedAnswer answer;
        std::string text;
    };
    const Row rows[] = {
        { ScriptedAnswer::json(403, R"({"detail":{"code":"forbidden","message":""}})"), "专业请求失败，状态码 403。" },
        { ScriptedAnswer { 502, "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head></html>", "text/html" },
          "专业请求失败，状态码 502。" },
        { ScriptedAnswer::json(200, "{}"), invalidResponse },
    };
    for (const auto &row : rows) {
        firm.answer("GET", "/service-quotes", row.answer);
        // One store runs all rows, so each load has to replace the text left by the row before.
        real.load("case-1", 4, session);
        ASSERT_TRUE(waitUntil([&] { return !real.isLoading(); }));
        EXPECT_EQ(real.errorMessage(), std::optional<std::string>(row.text)) << row.answer.status;
    }
}

// A blank identifier and version 0 are refused before the store binds the case, so the loaded list
// and case-1 stay in place.
TEST_F(ServiceQuoteStoreTest, RefusedLoadInputChangesNothing)
{
    loaded({ q("a") });
    for (const auto &[caseID, version] : std::vector<std::pair<std::string, std::int64_t>> { { " \t", 4 }, { "case-1", 0 } }) {
        store.load(caseID, version, session);
        EXPECT_EQ(store.errorMessage(), invalidInput);
        EXPECT_FALSE(store.isLoading());
        EXPECT_EQ(store.boundCaseID(), std::optional<std::string>("case-1"));
        EXPECT_EQ(store.quotes().size(), 1u);
    }
    // The one call is the list read made by loaded().
    EXPECT_EQ(service->callCount(), 1);
}

TEST_F(ServiceQuoteStoreTest, StaleLoadsAndLoadsAfterClearAreDropped)
{
    store.load("case-1", 4, session);
    auto first = service->next("list");
    store.load("case-1", 5, session);
    auto second = service->next("list");
    // The newer load is answered first, and the older one then fails. Neither the older result nor
    // its error may replace what the newer one showed.
    second->reply.set_value(quotesReply({ q("second") }));
    ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
    first->reply.set_value(errorReply(std::make_exception_ptr(ServiceQuoteClientError(ServiceQuoteClientError::Kind::invalidResponse))));
    // Nothing should change here, so there is no state to wait for; the check has to follow the
    // end of the background work instead.
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_EQ(store.quotes().front().id, "second");
    EXPECT_EQ(store.errorMessage(), std::nullopt);

    store.load("case-1", 5, session);
    // clear() must lower the loading flag itself, because the answer still on its way will be
    // dropped.
    store.clear();
    EXPECT_FALSE(store.isLoading());
    service->next("list")->reply.set_value(quotesReply({ q("late") }));
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_TRUE(store.quotes().empty());
    EXPECT_EQ(store.boundCaseID(), std::nullopt);
}

TEST_F(ServiceQuoteStoreTest, ACaseSwitchEmptiesAtOnceAndASameCaseReloadKeepsTheSelection)
{
    // a is newer and would be selected by default, so b is chosen by hand to tell a kept selection
    // from the default one.
    loaded({ q("a", "draft", 1, "2026-05-03T08:00:00Z"), q("b", "draft", 1, "2026-05-01T08:00:00Z") });
    store.select("b");
    store.load("case-1", 4, session);
    EXPECT_EQ(store.quotes().size(), 2u); // shown during the reload
    service->next("list")->reply.set_value(quotesReply({ q("a"), q("b"), q("c") }));
    ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
    EXPECT_EQ(store.selectedQuoteID(), std::optional<std::string>("b"));

    store.load("case-1", 4, session);
    // b is missing from this list, so the selection falls back to the first quote.
    service->next("list")->reply.set_value(quotesReply({ q("c") }));
    ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
    EXPECT_EQ(store.selectedQuoteID(), std::optional<std::string>("c"));

    // Another case empties the list before any answer, so quotes of case-1 are never shown under
    // case-2.
    store.load("case-2", 1, session);
    EXPECT_TRUE(store.quotes().empty());
    EXPECT_EQ(store.selectedQuote(), nullptr);
    // A failed load leaves case-2 bound and shows the message the service sent.
    service->next("list")->reply.set_value(errorReply(std::make_exception_ptr(
        FirmProfessionalHTTPError(401, "unauthorized", "会话已失效", std::nullopt))));
    ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
    EXPECT_EQ(store.errorMessage(), std::optional<std::string>("会话已失效"));
    EXPECT_EQ(store.boundCaseID(), std::optional<std::string>("case-2"));
}

// Each row pairs a status with an operation. Admitted rows must reach the service; the others must
// be refused at once with no call.
TEST_F(ServiceQuoteStoreTest, AdmissionTable)
{
    struct Row { const char *status; const char *operation; bool admitted; };
    const Row rows[] = {
        { "draft", "submit", true },           { "pending_review", "submit", false },
        { "pending_review", "review", true },  { "approved", "review", false },
        { "approved", "issue", true },         { "issued", "issue", false },
        { "issued", "external", true },        { "accepted", "external", false },
        { "approved", "withdraw", true },      { "rejected", "withdraw", false },
        { "withdrawn", "withdraw", false },    { "declined", "withdraw", false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.status) + " " + row.operation);
        const ServiceQuote listed = q("a", row.status, 3);
        // A fresh load per row, so each starts from a listed quote that matches in identifier and
        // version.
        loaded({ listed });
        const int before = service->callCount();
        std::optional<bool> answer;
        const auto done = [&](bool result) { answer = result; };
        const std::string operation = row.operation;
        if (operation == "submit")
            store.submit(listed, session, done);
        else if (operation == "review")
            store.review(listed, ServiceQuoteReviewDecision::approve, "说明", hex64('c'), hex64('d'), session, done);
        else if (operation == "issue")
            store.issue(listed, hex64('1'), session, done);
        else if (operation == "external")
            store.recordExternalDecision(listed, ServiceQuoteExternalDecision::accepted, hex64('e'), Instant {}, session, done);
        else
            store.withdraw(listed, "撤回原因", hex64('f'), session, done);
        if (row.admitted) {
            auto call = service->next(operation);
            ASSERT_TRUE(call);
            // Even admitted writes are answered with a conflict. That ends them without an event
            // read, and its text shows that the answer came from the service.
            call->reply.set_value(errorReply(std::make_exception_ptr(FirmProfessionalHTTPError(409, "conflict", "版本冲突", std::nullopt))));
            ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
            EXPECT_EQ(store.errorMessage(), std::optional<std::string>("版本冲突"));
        } else {
            // Checked without waiting: a refusal has to call back before the operation returns.
            EXPECT_EQ(answer, std::optional<bool>(false));
            EXPECT_EQ(store.errorMessage(), invalidInput);
            EXPECT_EQ(service->callCount(), before);
        }
        // False in both branches, so the error text and the call count are what tell a refusal
        // from a failed write.
        EXPECT_EQ(answer, std::optional<bool>(false));
        EXPECT_FALSE(store.isMutating());
    }

    // A quote held from before a reload (another version), or not listed at all, is refused unsent.
    loaded({ q("a", "draft", 2) });
    const int before = service->callCount();
    std::optional<bool> answer;
    store.submit(q("a", "draft", 1), session, [&](bool result) { answer = result; });
    EXPECT_EQ(answer, std::optional<bool>(false));
    store.submit(q("zzz"), session, [&](bool result) { answer = result; });
    EXPECT_EQ(store.errorMessage(), invalidInput);
    EXPECT_EQ(service->callCount(), before);
}

TEST_F(ServiceQuoteStoreTest, WriteMergesInPlaceSelectsAndReadsTheChain)
{
    // The first quote, a, is selected after the load, so b being selected later is the work of the
    // write.
    loaded({ q("a", "draft", 1, "2026-05-03T08:00:00Z"), q("b", "pending_review", 2, "2026-05-01T08:00:00Z") });
    const ServiceQuote listed = store.quotes()[1];
    const auto answer = written(
        [&](auto done) { store.review(listed, ServiceQuoteReviewDecision::reject, "说明", hex64('c'), hex64('d'), session, done); },
        "review", quoteReply(q("b", "rejected", 3, "2026-05-09T08:00:00Z")));
    EXPECT_EQ(answer, std::optional<bool>(true));
    // The answer is dated 9 May, later than a's 3 May. Sorting again would move b to the top, so
    // index 1 shows that it was replaced in place.
    EXPECT_EQ(store.quotes()[1].status, ServiceQuoteStatus::rejected); // keeps its place
    EXPECT_EQ(store.selectedQuoteID(), std::optional<std::string>("b"));
    EXPECT_EQ(store.successMessage(), std::optional<std::string>("异人复核已驳回。"));
    EXPECT_EQ(store.events().size(), 2u);
    EXPECT_FALSE(store.isMutating());

    // A created draft goes on top and is selected.
    const ServiceQuoteDraft draft = ServiceQuoteDraft::make("case-1", 4, ServiceQuoteType::litigation, "标题",
                                                            ServiceQuoteFeeMethod::fixed, "CNY", "5", true, { "a" },
                                                            { "b" }, { "c" }, { "d" }, "12345678", 30, hex64('a'));
    EXPECT_EQ(written([&](auto done) { store.create(draft, session, done); }, "create", quoteReply(q("new"))),
              std::optional<bool>(true));
    // The new quote is dated 1 May, older than both others, so its first place comes from being
    // inserted there and not from the sort order.
    EXPECT_EQ(store.quotes().front().id, "new");
    EXPECT_EQ(store.selectedQuoteID(), std::optional<std::string>("new"));
    EXPECT_EQ(store.successMessage(), std::optional<std::string>("报价草稿已保存；当前不具约束力。"));

    // A draft of another case version is refused unsent.
    ServiceQuoteDraft stale = draft;
    stale.expectedCaseVersion = 3;
    const int before = service->callCount();
    // The prepared reply is never used, since written() returns on the immediate refusal.
    EXPECT_EQ(written([&](auto done) { store.create(stale, session, done); }, "create", quoteReply(q("x"))),
              std::optional<bool>(false));
    EXPECT_EQ(store.errorMessage(), invalidInput);
    EXPECT_EQ(service->callCount(), before);
}

// The answer tells whether the write took effect, not whether the chain could be read afterwards.
// With false, a caller would take an issued quote for one that was not.
TEST_F(ServiceQuoteStoreTest, FailedPostWriteReadStillAnswersTrueWithBothTexts)
{
    loaded({ q("a", "approved", 3) });
    const auto answer = written([&](auto done) { store.issue(store.quotes()[0], hex64('1'), session, done); }, "issue",
                                quoteReply(q("a", "issued", 4)),
                                errorReply(std::make_exception_ptr(ServiceQuoteClientError(ServiceQuoteClientError::Kind::eventChainInvalid))));
    EXPECT_EQ(answer, std::optional<bool>(true));
    EXPECT_EQ(store.successMessage(), std::optional<std::string>("报价已出具；系统未自动外发。"));
    // A prefix saying the state was updated, followed by the same text a plain event read shows
    // for this error.
    EXPECT_EQ(store.errorMessage(), std::optional<std::string>("状态已更新，但事件链读取失败：报价事件链不连续或摘要无效，已停止展示。"));
    EXPECT_EQ(store.quotes()[0].status, ServiceQuoteStatus::issued);
}

TEST_F(ServiceQuoteStoreTest, BusyWriteIsSilentAndClearHandsTheFlagToTheNewestRun)
{
    loaded({ q("a", "draft", 1), q("b", "draft", 1) });
    std::optional<bool> first, second, third;
    store.submit(store.quotes()[0], session, [&](bool r) { first = r; });
    // Taken from the queue but left unanswered, which keeps the first write running while the
    // second is tried.
    auto firstCall = service->next("submit");
    store.submit(store.quotes()[1], session, [&](bool r) { second = r; });
    // A write that meets a running one answers false at once and leaves both texts empty, unlike a
    // refusal for bad input.
    EXPECT_EQ(second, std::optional<bool>(false));
    EXPECT_EQ(store.errorMessage(), std::nullopt);
    EXPECT_EQ(store.successMessage(), std::nullopt);

    // After clear() a new write may start; the older one ending later leaves the newer one's flag alone.
    store.clear();
    EXPECT_FALSE(store.isMutating());
    loaded({ q("c", "draft", 1, "2026-05-01T08:00:00Z", "case-2") }, "case-2");
    store.submit(store.quotes()[0], session, [&](bool r) { third = r; });
    // From here two writes are open, and the flag belongs to the third one.
    EXPECT_TRUE(store.isMutating());
    auto thirdCall = service->next("submit");
    firstCall->reply.set_value(quoteReply(q("a", "pending_review", 2)));
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    EXPECT_EQ(first, std::optional<bool>(false)); // its case is no longer bound: not shown, no text either
    EXPECT_EQ(store.errorMessage(), std::nullopt);
    // Were the flag lowered by whichever write ends first, another write could start while the
    // third is still running.
    EXPECT_TRUE(store.isMutating());
    EXPECT_EQ(store.quotes().size(), 1u);
    thirdCall->reply.set_value(quoteReply(q("c", "pending_review", 2, "2026-05-01T08:00:00Z", "case-2")));
    // The write completes after its event read, so third stays empty until this is answered.
    service->next("events")->reply.set_value(eventsReply(1));
    ASSERT_TRUE(waitUntil([&] { return third.has_value(); }));
    EXPECT_EQ(third, std::optional<bool>(true));
    EXPECT_FALSE(store.isMutating());
}

TEST_F(ServiceQuoteStoreTest, AWriteAnsweredForAnotherCaseChangesNothingOnTheCaseNowShown)
{
    // Accepted by the service after the panel moved on: no text and no quote on the other case.
    loaded({ q("a", "draft", 1) });
    std::optional<bool> accepted;
    store.submit(store.quotes()[0], session, [&](bool r) { accepted = r; });
    auto submitCall = service->next("submit");
    // Loading another case does not end the write, which is still waiting for its answer.
    loaded({ q("c", "draft", 1, "2026-05-01T08:00:00Z", "case-2") }, "case-2");
    submitCall->reply.set_value(quoteReply(q("a", "pending_review", 2)));
    ASSERT_TRUE(waitUntil([&] { return accepted.has_value(); }));
    // False here means that the result was not applied, although the service accepted the write.
    EXPECT_EQ(accepted, std::optional<bool>(false));
    EXPECT_EQ(store.errorMessage(), std::nullopt);
    EXPECT_EQ(store.successMessage(), std::nullopt);
    ASSERT_EQ(store.quotes().size(), 1u);
    EXPECT_EQ(store.quotes()[0].id, "c");
    EXPECT_FALSE(store.isMutating());

    // A refusal answered late is not shown on the other case either.
    std::optional<bool> refused;
    store.submit(store.quotes()[0], session, [&](bool r) { refused = r; });
    auto refusedCall = service->next("submit");
    // Switches back to case-1 while the write for case-2 is still open.
    loaded({ q("a", "pending_review", 2) });
    refusedCall->reply.set_value(errorReply(std::make_exception_ptr(FirmProfessionalHTTPError(409, "conflict", "版本已变化。", std::nullopt))));
    ASSERT_TRUE(waitUntil([&] { return refused.has_value(); }));
    EXPECT_EQ(store.errorMessage(), std::nullopt);

    // Back on the case the write was for, the load shows the service's state.
    EXPECT_EQ(store.quotes()[0].status, ServiceQuoteStatus::pendingReview);

    // A post-write chain read that fails after the panel moved on leaves no text behind.
    std::optional<bool> issued;
    loaded({ q("b", "approved", 3) });
    store.issue(store.quotes()[0], hex64('1'), session, [&](bool r) { issued = r; });
    // Answered while case-1 is still shown, so the write is applied and goes on to its event read;
    // the switch comes after that.
    service->next("issue")->reply.set_value(quoteReply(q("b", "issued", 4)));
    auto eventsCall = service->next("events");
    loaded({ q("c", "draft", 1, "2026-05-01T08:00:00Z", "case-2") }, "case-2");
    eventsCall->reply.set_value(
        errorReply(std::make_exception_ptr(ServiceQuoteClientError(ServiceQuoteClientError::Kind::eventChainInvalid))));
    ASSERT_TRUE(waitUntil([&] { return issued.has_value(); }));
    EXPECT_EQ(store.errorMessage(), std::nullopt);

    // While the write's case is still shown, an answer naming another case is a broken contract.
    loaded({ q("a", "draft", 1) });
    // The answer names case-2 while case-1 is bound. In the earlier steps the shown case had
    // changed and the answer was dropped quietly; here it is the answer that does not fit, so the
    // contract text appears. No event read follows, hence nullopt.
    const auto answer = written([&](auto done) { store.submit(store.quotes()[0], session, done); }, "submit",
                                quoteReply(q("a", "pending_review", 2, "2026-05-01T08:00:00Z", "case-2")), std::nullopt);
    EXPECT_EQ(answer, std::optional<bool>(false));
    EXPECT_EQ(store.errorMessage(), invalidResponse);
}

TEST_F(ServiceQuoteStoreTest, EventReadsApplyOnlyWhileTheirQuoteIsStillSelected)
{
    loaded({ q("a", "draft", 1, "2026-05-03T08:00:00Z"), q("b", "rejected", 2, "2026-05-01T08:00:00Z") });
    store.loadEvents(store.quotes()[1], session); // not selected: the answer is dropped
    // Taken before the second read starts, because both carry the same name and could not be told
    // apart by it.
    auto dropped = service->next("events");
    store.loadEvents(store.quotes()[0], session);
    auto kept = service->next("events");
    kept->reply.set_value(eventsReply(2));
    ASSERT_TRUE(waitUntil([&] { return store.events().size() == 2; }));
    // Three events against the two already shown, so the size tells which answer was applied.
    dropped->reply.set_value(eventsReply(3));
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_EQ(store.events().size(), 2u);

    // A read that ends after a reload is dropped silently, its failure too.
    store.loadEvents(store.quotes()[0], session);
    auto afterReload = service->next("events");
    // a stays selected through this reload, so it is the reload and not a change of selection that
    // makes the open read stale.
    store.load("case-1", 4, session);
    service->next("list")->reply.set_value(quotesReply({ q("a"), q("b", "rejected", 2) }));
    ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
    afterReload->reply.set_value(errorReply(std::make_exception_ptr(ServiceQuoteClientError(ServiceQuoteClientError::Kind::eventChainInvalid))));
    ASSERT_TRUE(waitForBackgroundWork());
    // The two events shown before are gone as well, since the reload empties the chain.
    EXPECT_TRUE(store.events().empty());
    EXPECT_EQ(store.errorMessage(), std::nullopt);

    // A failed current read shows its text and keeps the list; a quote not listed reads nothing.
    store.loadEvents(store.quotes()[0], session);
    service->next("events")->reply.set_value(errorReply(std::make_exception_ptr(ServiceQuoteClientError(ServiceQuoteClientError::Kind::eventChainInvalid))));
    // Waits for the text, because a failed read adds no events to look for.
    ASSERT_TRUE(waitUntil([&] { return store.errorMessage().has_value(); }));
    EXPECT_EQ(store.errorMessage(), std::optional<std::string>("报价事件链不连续或摘要无效，已停止展示。"));
    const int before = service->callCount();
    store.loadEvents(q("zzz"), session);
    // Listed, but at version 1 and not 9, so it counts as unknown just like zzz.
    store.loadEvents(q("a", "draft", 9), session);
    EXPECT_EQ(service->callCount(), before);

    // Selecting (even the selected quote) empties the chain.
    store.select("a");
    EXPECT_TRUE(store.events().empty());
    // An identifier that is not listed leaves the selection as it was.
    store.select("nope");
    EXPECT_EQ(store.selectedQuoteID(), std::optional<std::string>("a"));
}

} // namespace
} // namespace varnel
