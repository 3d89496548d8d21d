/*
 * Runs the store that loads pending DLP exceptions and approves or rejects them against a fake
 * firm service, and checks its list, its error text and the requests that really went out. A load
 * replaces the list or, on failure, empties it; a decision removes its record on success and
 * leaves the list alone on failure. Both finish asynchronously, so tests wait for the loading flag
 * or the active request to clear before they judge. Delayed answers keep one operation in flight
 * while a second call, a new token or the store's destruction overtakes it.
 */
#include "Dlp/DlpExceptionLifecycleStore.h"

#include "Transport/VarnelError.h"

#include "DlpReviewTestSupport.h"

using namespace varnel;
using namespace varnel::test;
using namespace std::chrono_literals;

namespace {

constexpr const char *token = "dlp-token-0123456789";
// Has to differ from the records' requester, acct-2, because the store refuses a reviewer who is
// also the requester before it sends anything.
constexpr const char *reviewer = "acct-1";
constexpr const char *reason = "材料已补齐，可以驳回";

class DlpStoreTest : public ::testing::Test
{
protected:
    // Only the service is prepared here; the store stays empty until a test loads.
    void SetUp() override
    {
        records = { pendingDlpJSON("a"), pendingDlpJSON("b"), pendingDlpJSON("c") };
        answerList(records);
    }

    // The new answer serves later reads too, until it is replaced. A delay holds the load open
    // long enough to call something else during it.
    void answerList(const std::vector<json> &items, std::chrono::milliseconds delay = {})
    {
        ScriptedAnswer answer = ScriptedAnswer::json(200, listBody(items));
        answer.delay = delay;
        service.answer("GET", "/dlp-exceptions", answer);
    }

    void loadAndWait()
    {
        store.load(token);
        // A failed ASSERT here leaves only this helper, not the test. The wait ends on failed
        // loads as well, so callers check the list or the error text themselves.
        ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
    }

    void waitForDecision()
    {
        // No active request also holds when a decision was refused before sending, in which case
        // this returns at once.
        ASSERT_TRUE(waitUntil([&] { return !store.activeRequestID(); }));
    }

    // Declared before the store, whose initialiser needs the service's base URL. Members are
    // destroyed in reverse order, so the service outlives the store.
    FakeFirmService service;
    DlpExceptionLifecycleStore store { FirmAPIClient { APIConfiguration { service.baseURL() } } };
    std::vector<json> records;
};

TEST_F(DlpStoreTest, LoadsWithTheLimitAndShowsTheServiceOrder)
{
    loadAndWait();
    EXPECT_EQ(ids(store.requests()), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_FALSE(store.errorMessage());
    const auto reads = service.requests("GET", "/dlp-exceptions");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].query, "status=pending&limit=100");

    // A failed load empties the list; the next load clears the text when it starts.
    service.answer("GET", "/dlp-exceptions", ScriptedAnswer::json(500, R"({"detail":"<b>服务维护中</b>"})"));
    loadAndWait();
    EXPECT_TRUE(store.requests().empty());
    EXPECT_EQ(store.errorMessage(), "<b>服务维护中</b>");
    // The delay keeps the load running, so the two checks after it see the state at its start and
    // not its result.
    answerList(records, 300ms);
    store.load(token);
    EXPECT_TRUE(store.isLoading());
    EXPECT_FALSE(store.errorMessage());
}

// The one-at-a-time rules: nothing leaves for a call the guards drop.
TEST_F(DlpStoreTest, Guards)
{
    loadAndWait();
    // A copy, because the store's list is replaced or shortened on each round while the same
    // records are passed in again.
    const auto held = store.requests();
    // Both decisions get an answer, so if a guard let the second call through, it would complete
    // and show up in the count. The 300 ms keep the first decision in flight when the second call
    // comes.
    answerDecision(service, records[0], "approve", reviewer, 300ms);
    answerDecision(service, records[1], "reject", reviewer, 300ms);

    struct Row
    {
        const char *label;
        std::function<void()> second;
        // Includes the read made by loadAndWait(), which resetRecords() wipes before the count.
        // The check therefore expects gets - 1: here 1 - 1 = 0 reads.
        std::size_t gets;
        std::size_t posts;
    };
    const std::vector<Row> rows {
        { "approve, then approve the same", [&] { store.approveDlpException(held[0], reviewer, token); }, 1, 1 },
        { "approve, then reject another", [&] { store.rejectDlpException(held[1], reviewer, reason, token); }, 1, 1 },
        { "approve, then load", [&] { store.load(token); }, 1, 1 },
    };
    for (const Row &row : rows) {
        // Brings "a" back, which the previous round's approval took off the list.
        loadAndWait();
        service.resetRecords();
        store.approveDlpException(held[0], reviewer, token);
        row.second();
        // The dropped call leaves no error text; it is ignored, not reported.
        EXPECT_FALSE(store.errorMessage()) << row.label;
        waitForDecision();
        EXPECT_EQ(service.requests("GET", "/dlp-exceptions").size(), row.gets - 1) << row.label;
        EXPECT_EQ(decisions(service).size(), row.posts) << row.label;
        EXPECT_EQ(ids(store.requests()), (std::vector<std::string> { "b", "c" })) << row.label;
    }

    // A decision may start during a load; a load during a load sends nothing.
    answerList(records, 300ms);
    service.resetRecords();
    store.load(token);
    store.load(token);
    // Rejects "b", whose delayed answer was set up above. The load and the decision may end in
    // either order, so both are waited for before counting.
    store.rejectDlpException(held[1], reviewer, reason, token);
    waitForDecision();
    ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
    EXPECT_EQ(service.requests("GET", "/dlp-exceptions").size(), 1u);
    EXPECT_EQ(decisions(service).size(), 1u);
}

TEST_F(DlpStoreTest, AFailedDecisionKeepsTheListAndShowsItsText)
{
    loadAndWait();
    service.answer("POST", "/dlp-exceptions/b/approve", ScriptedAnswer::json(409, R"({"detail":"修订冲突，请刷新"})"));
    store.approveDlpException(store.requests()[1], reviewer, token);
    waitForDecision();
    EXPECT_EQ(ids(store.requests()), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(store.errorMessage(), "修订冲突，请刷新");

    // The requester is refused before anything is sent.
    service.resetRecords();
    // Passes the requester's own account as the reviewer. The refusal comes from the store, as the
    // request count of 0 shows.
    store.rejectDlpException(store.requests()[0], "acct-2", reason, token);
    waitForDecision();
    EXPECT_EQ(store.errorMessage(), "申请人与复核人必须不同，当前账号不能复核自己的例外申请。");
    EXPECT_EQ(service.requestCount(), 0u);
}

// What the reviewer reads for each kind of answer the checks refuse.
TEST_F(DlpStoreTest, OutcomeTexts)
{
    const json held = records[0];
    auto decided = [&](const std::string &actor) { return decidedDlpJSON(held, "approved", actor); };
    // Takes the record by value, so a changed field stays in that one row and does not leak into
    // the next.
    auto with = [](json record, const char *key, json value) {
        record[key] = value;
        return record;
    };
    struct Row
    {
        const char *label;
        json answer;
        const char *text;
    };
    // These answers come with status 200, so the refusal is the client's own check of the reply
    // against the record it held. The held revision is 1 and a decision may raise it only to 2, so
    // a reply with 3 is refused.
    const std::vector<Row> rows {
        { "revision + 2", with(decided(reviewer), "revision", 3), "DLP 例外修订已变化，请刷新待复核列表。" },
        { "another deciding actor", decided("acct-9"), "DLP 例外的申请人、预检或作用域绑定不匹配。" },
        { "a changed policy version", with(decided(reviewer), "policy_release_version", "v2.0.0"),
          "DLP 策略发布绑定已变化，请重新预检。" },
        { "a record that breaks the contract", with(decided(reviewer), "approved_at", nullptr), "服务数据解析失败。" },
    };
    for (const Row &row : rows) {
        // Reloads so that each row starts with three records and no error text left by the row
        // before.
        loadAndWait();
        service.answer("POST", "/dlp-exceptions/a/approve", ScriptedAnswer::json(200, row.answer.dump()));
        store.approveDlpException(store.requests()[0], reviewer, token);
        waitForDecision();
        EXPECT_EQ(store.errorMessage(), row.text) << row.label;
        EXPECT_EQ(store.requests().size(), 3u) << row.label;
    }

    // Lists the checks refuse leave nothing half-applied.
    std::vector<json> overLimit;
    // One more than the limit of 100 sent with the read. The identifiers are all different, so
    // only the number of items is wrong.
    for (int n = 0; n < 101; ++n)
        overLimit.push_back(pendingDlpJSON("x" + std::to_string(n)));
    std::string illFormed = listBody({ pendingDlpJSON("a\xC3\xA9") });
    // The body is built with valid text and damaged afterwards. C3 opens a two-byte sequence and
    // needs a byte from 80 to BF next; 28 is not one. Three bytes replace three, so the rest of
    // the JSON stays intact.
    illFormed.replace(illFormed.find("a\xC3\xA9"), 3, "a\xC3\x28");
    struct ListRow
    {
        const char *label;
        std::string body;
        const char *text;
    };
    const std::vector<ListRow> lists {
        { "a non-pending item", listBody({ records[0], decidedDlpJSON(records[1], "approved", "acct-9") }),
          "DLP 例外返回了当前动作不允许的状态，未授予任何访问。" },
        { "101 items", listBody(overLimit), "DLP 例外响应不满足严格字段与状态合同，已失败关闭。" },
        { "a repeated id", listBody({ records[0], records[0] }), "DLP 例外响应不满足严格字段与状态合同，已失败关闭。" },
        { "a wrong type", R"([{"id":1}])", "服务数据解析失败。" },
        { "ill-formed UTF-8 in an id", illFormed, "服务数据解析失败。" },
    };
    for (const ListRow &row : lists) {
        loadAndWait();
        // Proves that the list was full, so finding it empty below is the work of the refused
        // answer.
        ASSERT_EQ(store.requests().size(), 3u);
        service.answer("GET", "/dlp-exceptions", ScriptedAnswer::json(200, row.body));
        loadAndWait();
        EXPECT_EQ(store.errorMessage(), row.text) << row.label;
        EXPECT_TRUE(store.requests().empty()) << row.label;
        // Restores the good list, which the next round's first load relies on.
        answerList(records);
    }

    // An error of the program's own type without any words, to show that the fixed text also
    // covers that type.
    class Silent : public VarnelError
    {
    public:
        Silent() : VarnelError(std::string()) { }
    };
    EXPECT_EQ(DlpExceptionLifecycleStore::message(std::make_exception_ptr(Silent())), "DLP 例外操作失败，未授予任何访问。");
    // A foreign error with words shows them; only one without any gets the fixed text.
    EXPECT_EQ(DlpExceptionLifecycleStore::message(std::make_exception_ptr(std::runtime_error("x"))), "x");
    EXPECT_EQ(DlpExceptionLifecycleStore::message(std::make_exception_ptr(std::runtime_error(""))),
              "DLP 例外操作失败，未授予任何访问。");
}

// A previous account's list never lands: the load for the new token follows instead.
TEST_F(DlpStoreTest, ALoadOvertakenByANewTokenIsDropped)
{
    // Picks the answer by the token in the request. The old token's list is the slow one, so the
    // new token is set while that read is still open.
    service.answerWith("GET", "/dlp-exceptions", [&](const RecordedRequest &request) {
        const bool old = request.header("Authorization") == std::string("Bearer old-token-0123456789");
        ScriptedAnswer answer = ScriptedAnswer::json(200, listBody(old ? std::vector<json> { pendingDlpJSON("old") }
                                                                        : std::vector<json> { pendingDlpJSON("new") }));
        answer.delay = old ? 300ms : 0ms;
        return answer;
    });
    store.setSessionToken("old-token-0123456789");
    store.load("old-token-0123456789");
    store.setSessionToken("new-token-0123456789");
    store.load("new-token-0123456789");
    // Waits for the second request as well as for the flag: idle alone could be seen before the
    // new token's read has gone out.
    ASSERT_TRUE(waitUntil([&] { return service.requests("GET", "/dlp-exceptions").size() == 2 && !store.isLoading(); }));
    EXPECT_EQ(ids(store.requests()), (std::vector<std::string> { "new" }));

    // Signed out meanwhile: the late list is dropped and nothing follows.
    service.resetRecords();
    store.setSessionToken("old-token-0123456789");
    store.load("old-token-0123456789");
    store.setSessionToken(std::nullopt);
    // Set while the old read is still open. The late result must neither fill the list nor replace
    // this text.
    store.showUnavailable("当前会话不可用，未读取或批准任何 DLP 例外。");
    ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
    // Gives a result that is still queued the chance to arrive before the list is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(store.requests().empty());
    EXPECT_EQ(store.errorMessage(), "当前会话不可用，未读取或批准任何 DLP 例外。");
    EXPECT_EQ(service.requestCount(), 1u);
}

TEST_F(DlpStoreTest, AResultForADestroyedStoreIsDropped)
{
    answerList(records, 200ms);
    {
        // A store of its own, so that it dies at the end of this block while its delayed read is
        // still open; the fixture's store lives until the test ends.
        DlpExceptionLifecycleStore shortLived { FirmAPIClient { APIConfiguration { service.baseURL() } } };
        shortLived.load(token);
    }
    // The read's outcome (its answer, or its cancellation by the dying store) is handed back after the store is
    // gone: were it delivered to the store, ASan would report a use after free here.
    ASSERT_TRUE(waitForBackgroundWork());
}

} // namespace
