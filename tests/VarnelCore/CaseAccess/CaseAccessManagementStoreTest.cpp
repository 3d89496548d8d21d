/*
 * Tests CaseAccessManagementStore end to end: real service, real HTTP client, and FakeFirmService
 * as the server. A test scripts the two list reads, loads a store, triggers writes and waits until
 * the loading or saving flag drops before it reads lists, messages and version. The central path
 * is a 409 on a write: the store empties its lists, asks its owner for the case version through a
 * callback, and reloads only if it gets a usable one. Loads and writes finish asynchronously, so
 * results may be read only after the matching wait helper.
 */
#include "CaseAccess/CaseAccessManagementStore.h"

#include "CaseAccess/FirmCaseAccessService.h"
#include "Transport/BackgroundTask.h"
#include "Transport/StrictJSON.h"

#include "CaseAccessFixtures.h"
#include "support/FakeFirmService.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Compared in full against errorMessage(), so a change of wording in the store has to be repeated
// here.
constexpr const char *recoveredText = "案件或授权版本已变化，已刷新最新状态；本次写操作未重放。";
constexpr const char *unrecoveredText = "案件版本刷新失败，授权状态已清空；请恢复连接后重新进入。";
constexpr const char *invalidContractText = "案件授权服务返回了不符合合同的数据。";
constexpr const char *decodingFailedText = "服务数据解析失败。";

const std::string principalsPath = "/cases/case-1/access-principals";
const std::string assignmentsPath = "/cases/case-1/access-assignments";

// The case version as a workspace read would report it: "version" of case-1 in the case list.
struct WorkspaceCaseVersion
{
    std::optional<std::int64_t> version;

    static WorkspaceCaseVersion fromJSON(const json &body)
    {
        for (const auto &item : strict::requireArrayMember(body, "items")) {
            // The matching case may lack a version; the result is then empty, just as when the
            // case is not listed at all. The store has to treat both as a failed refresh.
            if (strict::requireString(item, "id") == "case-1")
                return { strict::optionalWholeNumber(item, "version") };
        }
        return {};
    }
};

class CaseAccessStoreTest : public ::testing::Test
{
protected:
    // The order of these members matters: client takes its URL from service, and api is built from
    // client. Destruction runs the other way, so the server is the last of them to go.
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    std::shared_ptr<FirmCaseAccessService> api = std::make_shared<FirmCaseAccessService>(client);
    QObject context;

    // Defaults to case-1 at version 3 with no refresh callback. Stores made within one test share
    // api and the fake server, so their requests are recorded together.
    std::unique_ptr<CaseAccessManagementStore> makeStore(CaseAccessManagementStore::RefreshCaseVersion refresh = {},
                                                         std::int64_t caseVersion = 3, std::string caseID = "case-1")
    {
        return std::make_unique<CaseAccessManagementStore>(std::move(caseID), caseVersion, "tok", api,
                                                           std::move(refresh));
    }

    // The owner's refresh as the sheet does it: a real workspace read, then the case's version or nothing.
    CaseAccessManagementStore::RefreshCaseVersion workspaceRefresh(std::function<void()> onCall = {})
    {
        // The returned callback keeps a pointer to the fixture and its own copy of onCall, so it
        // must not run after the fixture is gone. onCall runs first and synchronously, which lets
        // a test look at the store at the moment the refresh is requested.
        return [this, onCall](std::function<void(std::optional<std::int64_t>)> completion) {
            if (onCall)
                onCall();
            // The background function works on its own copy of client and does not touch the
            // fixture's member.
            runInBackground(
                &context, [client = client] { return client.fetch<WorkspaceCaseVersion>("/cases", "tok"); },
                [completion](std::shared_future<WorkspaceCaseVersion> result) {
                    // get() rethrows whatever the read threw. Turning that into nullopt means a
                    // failed read still reaches the store as an answer, and the write does not
                    // stay pending.
                    try {
                        completion(result.get().version);
                    } catch (...) {
                        completion(std::nullopt);
                    }
                });
        };
    }

    void scriptLoad(const json &principals, const json &assignments)
    {
        service.answer("GET", principalsPath, ScriptedAnswer::json(200, principals.dump()));
        service.answer("GET", assignmentsPath, ScriptedAnswer::json(200, assignments.dump()));
    }

    // A static void function because ASSERT_TRUE returns from the function it stands in. A timeout
    // therefore ends only this helper; the calling test is marked failed but continues.
    static void loadAndWait(CaseAccessManagementStore &store)
    {
        store.load();
        ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
    }

    // The saving flag covers conflict recovery too: the tests read the refreshed version and the
    // reloaded lists straight after this wait.
    static void waitForWrite(CaseAccessManagementStore &store)
    {
        ASSERT_TRUE(waitUntil([&] { return !store.isSaving(); }));
    }

    // Method and path of every request, in arrival order.
    std::vector<std::string> trace() const
    {
        std::vector<std::string> lines;
        for (const auto &r : service.requests())
            lines.push_back(r.method + " " + r.path);
        return lines;
    }

    std::size_t writeCount() const
    {
        std::size_t count = 0;
        // The comparison adds 1 for a POST or PUT and 0 for a GET.
        for (const auto &r : service.requests())
            count += r.method != "GET";
        return count;
    }
};

// Goes through the same decoder as server data, so the record obeys the contract's rules. It lets
// a test pass the store an assignment that was not taken from its list.
CaseAccessAssignment assignment(const std::string &id, std::int64_t version = 1)
{
    return CaseAccessAssignment::fromJSON(assignmentJSON(id, "case-1", version));
}

} // namespace

TEST_F(CaseAccessStoreTest, LoadPublishesBothListsOnceAtATime)
{
    ScriptedAnswer principals = ScriptedAnswer::json(200, principalListJSON(2).dump());
    // Keeps the first load open long enough for the second load() to arrive while it is running.
    principals.delay = 200ms;
    service.answer("GET", principalsPath, principals);
    // 200 assignments is the largest list the store accepts; the next test shows 201 being
    // refused.
    service.answer("GET", assignmentsPath, ScriptedAnswer::json(200, assignmentArrayJSON(200).dump()));

    auto store = makeStore();
    int changes = 0;
    QObject::connect(store.get(), &CaseAccessManagementStore::changed, [&] { ++changes; });
    store->load();
    // The flag has to be set before load() returns, since the second load() relies on it to do
    // nothing.
    EXPECT_TRUE(store->isLoading());
    store->load();
    ASSERT_TRUE(waitUntil([&] { return !store->isLoading(); }));

    EXPECT_EQ(store->principals().size(), 2u);
    EXPECT_EQ(store->assignments().size(), 200u);
    EXPECT_EQ(store->assignments().front().id, "a0");
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_EQ(store->successMessage(), std::nullopt);
    // A lower bound, because the number of signals between the start and the end of a load is not
    // part of the contract.
    EXPECT_GE(changes, 2);
    // The second load changed nothing: one read of each list.
    EXPECT_EQ(service.requests("GET", principalsPath).size(), 1u);
    EXPECT_EQ(service.requests("GET", assignmentsPath).size(), 1u);
}

TEST_F(CaseAccessStoreTest, AnyLoadFailureEmptiesBothListsWithItsText)
{
    json unknownKey = principalListJSON(2);
    unknownKey["items"][0]["email"] = "x@y.z";
    json inactive = principalListJSON(2);
    inactive["items"][1]["active"] = false;
    json employee = principalListJSON(2);
    employee["items"][0]["principal_kind"] = "company_employee";
    // The array already holds a0 and a1, so the third entry repeats a0. Every record is valid by
    // itself; only the list is wrong.
    json duplicate = assignmentArrayJSON(2);
    duplicate.push_back(assignmentJSON("a0"));
    // Two records of case-1 followed by one of case-2, which the store must not accept into the
    // list of case-1.
    json otherCase = assignmentArrayJSON(2);
    otherCase.push_back(assignmentJSON("b1", "case-2"));
    // conflict_status stays "cleared" while its evidence is removed, a combination the decoder has
    // to reject.
    json clearedWithoutDigest = assignmentArrayJSON(2);
    clearedWithoutDigest[1].erase("conflict_evidence_sha256");
    // Only the status changes, so the record claims to be revoked without saying when.
    json revokedWithoutDate = assignmentArrayJSON(2);
    revokedWithoutDate[0]["status"] = "revoked";
    json versionAsText = assignmentArrayJSON(1);
    versionAsText[0]["version"] = "3";
    ScriptedAnswer oversize;
    // 1024 × 1024 is 1,048,576, so this is one byte more than 1 MiB.
    oversize.oversizeBytes = 1'048'577;

    const json goodPrincipals = principalListJSON(2);
    const json goodAssignments = assignmentArrayJSON(2);
    auto ok = [](const json &body) { return ScriptedAnswer::json(200, body.dump()); };
    struct Row
    {
        const char *label;
        ScriptedAnswer principals;
        ScriptedAnswer assignments;
        std::string text;
    };
    // Each row spoils one of the two answers and leaves the other good. The text tells where the
    // fault was found: the decoder, the store's checks on the whole list, or the HTTP channel.
    const Row rows[] = {
        // Contract errors inside the channel's decoding arrive as decodingFailed.
        { "principal with unknown key", ok(unknownKey), ok(goodAssignments), decodingFailedText },
        { "inactive principal", ok(inactive), ok(goodAssignments), decodingFailedText },
        { "company employee principal", ok(employee), ok(goodAssignments), decodingFailedText },
        { "201 principals", ok(principalListJSON(201)), ok(goodAssignments), decodingFailedText },
        { "cleared without digest", ok(goodPrincipals), ok(clearedWithoutDigest), decodingFailedText },
        { "revoked without revoked_at", ok(goodPrincipals), ok(revokedWithoutDate), decodingFailedText },
        { "version as text", ok(goodPrincipals), ok(versionAsText), decodingFailedText },
        // The store's own list checks show the feature's text.
        { "duplicate assignment ids", ok(goodPrincipals), ok(duplicate), invalidContractText },
        { "assignment of another case", ok(goodPrincipals), ok(otherCase), invalidContractText },
        { "201 assignments", ok(goodPrincipals), ok(assignmentArrayJSON(201)), invalidContractText },
        // Channel errors, whichever read meets them.
        { "principal read 403", ScriptedAnswer::json(403, R"({"detail":"无权管理该案件"})"), ok(goodAssignments),
          "无权管理该案件" },
        { "oversize principals", oversize, ok(goodAssignments), "服务响应超过客户端安全上限。" },
        { "empty 500 on assignments", ok(goodPrincipals), ScriptedAnswer { 500, "", "" }, "请求失败，状态码 500。" },
    };
    for (const auto &row : rows) {
        service.answer("GET", principalsPath, row.principals);
        service.answer("GET", assignmentsPath, row.assignments);
        // A new store for each row, so a message left by the row before cannot satisfy the check.
        auto store = makeStore();
        loadAndWait(*store);
        // Both lists must be empty although one of the answers was good: a load is published whole
        // or not at all.
        EXPECT_TRUE(store->principals().empty()) << row.label;
        EXPECT_TRUE(store->assignments().empty()) << row.label;
        EXPECT_EQ(store->errorMessage(), row.text) << row.label;
    }
}

TEST_F(CaseAccessStoreTest, FailedPrincipalReadStopsTheAssignmentRead)
{
    service.answer("GET", principalsPath, ScriptedAnswer { 500, "", "" });
    ScriptedAnswer slow = ScriptedAnswer::json(200, assignmentArrayJSON(1).dump());
    // Far beyond the 8 seconds allowed below, so the test passes only if the failed principal read
    // ends the load without waiting for this answer.
    slow.delay = 20s;
    service.answer("GET", assignmentsPath, slow);

    auto store = makeStore();
    const auto started = std::chrono::steady_clock::now();
    loadAndWait(*store);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    EXPECT_EQ(store->errorMessage(), "请求失败，状态码 500。");
}

TEST_F(CaseAccessStoreTest, LocalChecksRefuseBeforeAnyWrite)
{
    scriptLoad(principalListJSON(1), json::array({ assignmentJSON("a1", "case-1", 2) }));
    std::string upper = validDigest;
    // Still 64 hex digits; only the case of the first one is wrong.
    upper[0] = 'F';
    const CaseAccessAssignment a1 = assignment("a1", 2);

    struct Row
    {
        const char *label;
        std::int64_t caseVersion;
        std::function<void(CaseAccessManagementStore &)> write;
        std::string text;
    };
    // Each row fails exactly one check. substr(1) leaves 63 characters, and "  退 " is one
    // character once trimmed, below the minimum of 2. Case version 0 does not prevent loading,
    // only the write.
    const Row rows[] = {
        { "upper-case digest", 3,
          [&](auto &s) { s.create("u0", CaseAccessPermission::reader, upper, std::nullopt); },
          "冲突核查证据必须是 64 位小写 SHA-256。" },
        { "63-character digest", 3,
          [&](auto &s) { s.create("u0", CaseAccessPermission::reader, validDigest.substr(1), std::nullopt); },
          "冲突核查证据必须是 64 位小写 SHA-256。" },
        { "empty principal", 3, [&](auto &s) { s.create("", CaseAccessPermission::reader, validDigest, {}); },
          "案件授权标识无效。" },
        { "blank principal", 3, [&](auto &s) { s.create(" \n", CaseAccessPermission::reader, validDigest, {}); },
          "案件授权标识无效。" },
        { "case version 0", 0, [&](auto &s) { s.create("u0", CaseAccessPermission::reader, validDigest, {}); },
          "案件或授权版本无效，请刷新后重试。" },
        { "update with bad digest", 3, [&](auto &s) { s.update(a1, CaseAccessPermission::manager, "x", {}); },
          "冲突核查证据必须是 64 位小写 SHA-256。" },
        { "revoke with one character", 3, [&](auto &s) { s.revoke(a1, "  退 "); }, "撤销理由须为 2 至 1000 个字符。" },
    };
    for (const auto &row : rows) {
        auto store = makeStore({}, row.caseVersion);
        loadAndWait(*store);
        row.write(*store);
        // Checked without waiting: a refusal has to be complete when the call returns, with the
        // message set and no write under way.
        EXPECT_FALSE(store->isSaving()) << row.label;
        EXPECT_EQ(store->errorMessage(), row.text) << row.label;
        EXPECT_EQ(store->successMessage(), std::nullopt) << row.label;
        // A refused write is not a failed load, so the lists stay on show.
        EXPECT_EQ(store->assignments().size(), 1u) << row.label;
        EXPECT_EQ(store->principals().size(), 1u) << row.label;
    }
    // Records are not reset between rows, so this covers all of them.
    EXPECT_EQ(writeCount(), 0u);
}

TEST_F(CaseAccessStoreTest, WritesSendExpectedVersionsAndMergeTheAnswer)
{
    // The two start at different versions, a1 at 2 and a2 at 1, so the bodies checked below show
    // that each write sends the version of its own assignment.
    scriptLoad(principalListJSON(2), json::array({ assignmentJSON("a1", "case-1", 2), assignmentJSON("a2") }));
    json created = assignmentJSON("a3");
    json updated = assignmentJSON("a1", "case-1", 3);
    updated["permission"] = "manager";
    json revoked = assignmentJSON("a2", "case-1", 2);
    revoked["status"] = "revoked";
    revoked["revoked_at"] = "2024-06-01T00:00:00Z";
    json stranger = assignmentJSON("a9", "case-1", 5);
    service.answer("POST", assignmentsPath, ScriptedAnswer::json(201, created.dump()));
    service.answer("PUT", assignmentsPath + "/a1", ScriptedAnswer::json(200, updated.dump()));
    service.answer("POST", assignmentsPath + "/a2/revoke", ScriptedAnswer::json(200, revoked.dump()));
    service.answer("PUT", assignmentsPath + "/a9", ScriptedAnswer::json(200, stranger.dump()));

    // Version 4 instead of the default 3, to show that the bodies take the number from the store.
    auto store = makeStore({}, 4);
    loadAndWait(*store);
    // Drops the two reads of the load, so that requests[0] is the first write.
    service.resetRecords();

    // Asks for contributor while the scripted answer says reader; the request body below is
    // checked for contributor.
    store->create("u1", CaseAccessPermission::contributor, validDigest, std::nullopt);
    EXPECT_TRUE(store->isSaving());
    waitForWrite(*store);
    EXPECT_EQ(store->successMessage(), "案件授权已创建。");
    ASSERT_EQ(store->assignments().size(), 3u);
    EXPECT_EQ(store->assignments()[2].id, "a3");

    // A copy, because merging the answer changes the entry in the store's list.
    const CaseAccessAssignment a1 = store->assignments()[0];
    store->update(a1, CaseAccessPermission::manager, validDigest, "2025-01-01T00:00:00Z");
    waitForWrite(*store);
    EXPECT_EQ(store->successMessage(), "案件授权已更新。");
    // The answer replaces the entry with the same id at its old position, so a1 stays at index 0
    // and moves from version 2 to 3.
    EXPECT_EQ(store->assignments()[0].permission, CaseAccessPermission::manager);
    EXPECT_EQ(store->assignments()[0].version, 3);

    const CaseAccessAssignment a2 = store->assignments()[1];
    // 1002 characters as typed, 1000 after trimming: exactly the maximum. It passes only if the
    // length is measured on the trimmed text.
    std::string longReason = " " + std::string(1000, 'r') + "\n";
    store->revoke(a2, longReason);
    waitForWrite(*store);
    EXPECT_EQ(store->successMessage(), "案件授权已撤销。");
    // Revoking does not remove the entry; it stays at its place with the new status.
    EXPECT_EQ(store->assignments()[1].status, CaseAccessAssignmentStatus::revoked);

    // An assignment no longer in the list comes back at the end.
    store->update(assignment("a9", 4), CaseAccessPermission::reader, validDigest, std::nullopt);
    waitForWrite(*store);
    ASSERT_EQ(store->assignments().size(), 4u);
    EXPECT_EQ(store->assignments()[3].id, "a9");
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    // A successful write leaves the case version alone, which is why all the bodies below carry 4.
    EXPECT_EQ(store->caseVersion(), 4);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].body, R"({"principal_user_id":"u1","permission":"contributor","conflict_evidence_sha256":")"
                                    + validDigest + R"(","expected_case_version":4})");
    EXPECT_EQ(requests[1].body, R"({"permission":"manager","conflict_evidence_sha256":")" + validDigest
                                    + R"(","expires_at":"2025-01-01T00:00:00Z","expected_case_version":4,)"
                                      R"("expected_assignment_version":2})");
    EXPECT_EQ(requests[2].path, assignmentsPath + "/a2/revoke");
    EXPECT_EQ(requests[2].body, R"({"reason":")" + std::string(1000, 'r')
                                    + R"(","expected_case_version":4,"expected_assignment_version":1})");
    EXPECT_EQ(requests[3].path, assignmentsPath + "/a9");
}

TEST_F(CaseAccessStoreTest, IgnoredWritesChangeNothing)
{
    json revokedJSON = assignmentJSON("r1");
    revokedJSON["status"] = "revoked";
    // Needed for the record to decode: a revoked assignment without this date fails the whole
    // load.
    revokedJSON["revoked_at"] = "2024-06-01T00:00:00Z";
    scriptLoad(principalListJSON(1), json::array({ assignmentJSON("a1"), revokedJSON }));
    ScriptedAnswer slowCreate = ScriptedAnswer::json(201, assignmentJSON("a3").dump());
    // Holds the first create open while the three writes after it are tried.
    slowCreate.delay = 300ms;
    service.answer("POST", assignmentsPath, slowCreate);

    auto store = makeStore();
    loadAndWait(*store);
    const CaseAccessAssignment revoked = store->assignments()[1];

    // An assignment that is already revoked is ignored silently: no request, no message and no
    // saving flag.
    store->update(revoked, CaseAccessPermission::manager, validDigest, std::nullopt);
    store->revoke(revoked, "人员退出项目组");
    EXPECT_FALSE(store->isSaving());
    EXPECT_EQ(store->errorMessage(), std::nullopt);

    store->create("u0", CaseAccessPermission::reader, validDigest, std::nullopt);
    ASSERT_TRUE(store->isSaving());
    store->create("u0", CaseAccessPermission::reader, validDigest, std::nullopt);
    // The digest "bad" here and the reason "x" below would each set an error if they were
    // validated. No message appears, so the check for a write in progress has to come before
    // validation.
    store->update(store->assignments()[0], CaseAccessPermission::manager, "bad", std::nullopt);
    store->revoke(store->assignments()[0], "x");
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    waitForWrite(*store);

    EXPECT_EQ(writeCount(), 1u);
    // Two loaded entries plus the a3 of the single create that went out.
    EXPECT_EQ(store->assignments().size(), 3u);
    EXPECT_EQ(store->successMessage(), "案件授权已创建。");
}

TEST_F(CaseAccessStoreTest, ConflictRecoversThroughTheWorkspaceAndNeverReplays)
{
    service.answer("GET", principalsPath, ScriptedAnswer::json(200, principalListJSON(1).dump()));
    // The first answer serves the initial load, the second the reload after the conflict. The
    // lists differ in length, so the count tells which one is shown.
    service.answerSequence("GET", assignmentsPath,
                           { ScriptedAnswer::json(200, json::array({ assignmentJSON("a1") }).dump()),
                             ScriptedAnswer::json(200, assignmentArrayJSON(2).dump()) });
    // The 409 meets the first create; the 201 is left for the separate create at the end. A replay
    // would use it up early.
    service.answerSequence("POST", assignmentsPath,
                           { ScriptedAnswer::json(409, R"({"detail":"案件版本冲突"})"),
                             ScriptedAnswer::json(201, assignmentJSON("a5").dump()) });
    service.answer("GET", "/cases", ScriptedAnswer::json(200, R"({"items":[{"id":"case-1","version":7}]})"));

    // Declared before it is filled because the callback reads this variable. It runs only on a
    // conflict, long after the assignment below.
    std::unique_ptr<CaseAccessManagementStore> store;
    bool emptiedAndSavingAtRefresh = false;
    store = makeStore(workspaceRefresh([&] {
        // When the owner is asked, the outdated lists must already be gone and the store must
        // still count as saving, so no other write can start during recovery.
        emptiedAndSavingAtRefresh = store->principals().empty() && store->assignments().empty() && store->isSaving();
    }));
    loadAndWait(*store);
    ASSERT_EQ(store->assignments().size(), 1u);

    store->create("u0", CaseAccessPermission::reader, validDigest, std::nullopt);
    waitForWrite(*store);
    EXPECT_TRUE(emptiedAndSavingAtRefresh);
    EXPECT_EQ(store->errorMessage(), recoveredText);
    EXPECT_EQ(store->successMessage(), std::nullopt);
    EXPECT_EQ(store->caseVersion(), 7);
    EXPECT_EQ(store->principals().size(), 1u);
    EXPECT_EQ(store->assignments().size(), 2u);
    EXPECT_FALSE(store->isLoading());

    // One write, then the workspace read, then both access reads again; the write is not sent twice.
    auto lines = trace();
    // Two reads for the load, the POST, the workspace read and two reads for the reload.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], "POST " + assignmentsPath);
    EXPECT_EQ(lines[3], "GET /cases");
    // The two reload reads may arrive in either order, so only they are sorted; the first four
    // keep their real order. "access-assignments" sorts before "access-principals".
    std::sort(lines.begin() + 4, lines.end());
    EXPECT_EQ(lines[4], "GET " + assignmentsPath);
    EXPECT_EQ(lines[5], "GET " + principalsPath);

    // The next write carries the version learned.
    store->create("u0", CaseAccessPermission::reader, validDigest, std::nullopt);
    waitForWrite(*store);
    const auto posts = service.requests("POST", assignmentsPath);
    ASSERT_EQ(posts.size(), 2u);
    // expected_case_version is the last key of a create body, so the closing brace makes the
    // number match whole: 3 would not match 30.
    EXPECT_NE(posts[0].body.find(R"("expected_case_version":3})"), std::string::npos);
    EXPECT_NE(posts[1].body.find(R"("expected_case_version":7})"), std::string::npos);
    EXPECT_EQ(store->successMessage(), "案件授权已创建。");
}

TEST_F(CaseAccessStoreTest, ConflictWithoutAUsableVersionClearsAndStops)
{
    // Answers from the event loop, after the refresh call has returned. The row "owner answers at
    // once" covers the other order, with the completion run inside the call.
    auto later = [](std::optional<std::int64_t> version) {
        return [version](std::function<void(std::optional<std::int64_t>)> completion) {
            QTimer::singleShot(0, [completion, version] { completion(version); });
        };
    };
    service.answer("GET", "/cases", ScriptedAnswer::json(200, R"({"items":[{"id":"case-1"}]})"));
    // Five ways to end without a usable version. 0 counts as unusable, in line with the local
    // check that refuses writes at case version 0. The last row passes an empty std::function,
    // which throws if called, so the store has to test it first.
    const std::pair<const char *, CaseAccessManagementStore::RefreshCaseVersion> rows[] = {
        { "refresh learned nothing", later(std::nullopt) },
        { "refresh gave version 0", later(0) },
        { "refreshed workspace lists the case without version", workspaceRefresh() },
        { "owner answers at once", [](auto completion) { completion(std::nullopt); } },
        { "no refresh given", {} },
    };
    for (const auto &[label, refresh] : rows) {
        // The counts at the end of the round are per row, so earlier requests must be dropped.
        service.resetRecords();
        scriptLoad(principalListJSON(1), json::array({ assignmentJSON("a1") }));
        service.answer("PUT", assignmentsPath + "/a1", ScriptedAnswer { 409, "", "" });
        auto store = makeStore(refresh, 5);
        loadAndWait(*store);
        store->update(store->assignments()[0], CaseAccessPermission::manager, validDigest, std::nullopt);
        waitForWrite(*store);

        EXPECT_EQ(store->errorMessage(), unrecoveredText) << label;
        EXPECT_TRUE(store->principals().empty()) << label;
        EXPECT_TRUE(store->assignments().empty()) << label;
        // The old version is kept; neither nullopt nor 0 may overwrite it.
        EXPECT_EQ(store->caseVersion(), 5) << label;
        // Nothing is read again after the write.
        QCoreApplication::processEvents();
        EXPECT_EQ(service.requests("GET", principalsPath).size(), 1u) << label;
        EXPECT_EQ(service.requests("GET", assignmentsPath).size(), 1u) << label;
        EXPECT_EQ(service.requests("PUT", assignmentsPath + "/a1").size(), 1u) << label;
    }
}

TEST_F(CaseAccessStoreTest, ConflictTextStandsEvenWhenTheReloadFails)
{
    service.answer("GET", principalsPath, ScriptedAnswer::json(200, principalListJSON(1).dump()));
    // The load succeeds and the reload meets the 503, so recovery gets a version but no lists.
    service.answerSequence("GET", assignmentsPath,
                           { ScriptedAnswer::json(200, json::array({ assignmentJSON("a1") }).dump()),
                             ScriptedAnswer::json(503, R"({"detail":"维护中"})") });
    service.answer("POST", assignmentsPath + "/a1/revoke", ScriptedAnswer { 409, "", "" });
    auto store = makeStore([](auto completion) { QTimer::singleShot(0, [completion] { completion(7); }); });
    loadAndWait(*store);
    store->revoke(store->assignments()[0], "人员退出项目组");
    waitForWrite(*store);

    // The reload's own error text must not replace this one: the user has to learn that the write
    // was not repeated.
    EXPECT_EQ(store->errorMessage(), recoveredText);
    // The version learned from the owner is kept although the reload failed.
    EXPECT_EQ(store->caseVersion(), 7);
    // The principal read of the reload succeeded, yet both lists stay empty, as after any failed
    // load.
    EXPECT_TRUE(store->principals().empty());
    EXPECT_TRUE(store->assignments().empty());
}

TEST_F(CaseAccessStoreTest, OtherWriteErrorsKeepListsAndVersion)
{
    struct Row
    {
        ScriptedAnswer answer;
        std::string text;
    };
    // In the third row detail is an object and not a string, so the raw body becomes the message.
    // The last row is a success status whose record lacks nearly every field, so it fails in
    // decoding.
    const Row rows[] = {
        { ScriptedAnswer::json(401, R"({"detail":"登录已过期"})"), "登录已过期" },
        { ScriptedAnswer { 403, "", "" }, "请求失败，状态码 403。" },
        { ScriptedAnswer::json(500, R"({"detail":{"code":"x"}})"), R"({"detail":{"code":"x"}})" },
        { ScriptedAnswer::json(201, R"({"id":"a7"})"), decodingFailedText },
    };
    int refreshCalls = 0;
    for (const auto &row : rows) {
        scriptLoad(principalListJSON(1), json::array({ assignmentJSON("a1") }));
        service.answer("POST", assignmentsPath, row.answer);
        // Counts calls and does not answer. If one of these errors did ask for a refresh, the
        // write would stay pending and the count would show it.
        auto store = makeStore([&](auto) { ++refreshCalls; });
        loadAndWait(*store);
        store->create("u0", CaseAccessPermission::reader, validDigest, std::nullopt);
        waitForWrite(*store);
        EXPECT_EQ(store->errorMessage(), row.text);
        // Only a conflict proves the lists outdated; after other errors they and the version stay
        // as loaded.
        EXPECT_EQ(store->assignments().size(), 1u) << row.text;
        EXPECT_EQ(store->principals().size(), 1u) << row.text;
        EXPECT_EQ(store->caseVersion(), 3) << row.text;
    }
    EXPECT_EQ(refreshCalls, 0);
}

TEST_F(CaseAccessStoreTest, HostileIdentifiersAreRefusedWithoutARequest)
{
    // With this case id even the reads are refused, so the load ends with the identifier message
    // and an empty request log.
    auto dotCase = makeStore({}, 3, "..");
    loadAndWait(*dotCase);
    EXPECT_EQ(dotCase->errorMessage(), "案件授权标识无效。");
    EXPECT_EQ(service.requestCount(), 0u);

    // "." passes the record's identifier rule, so it can arrive in a list; it still never becomes a path.
    scriptLoad(principalListJSON(1), json::array({ assignmentJSON(".") }));
    auto store = makeStore();
    loadAndWait(*store);
    ASSERT_EQ(store->assignments().size(), 1u);
    store->revoke(store->assignments()[0], "人员退出项目组");
    waitForWrite(*store);
    EXPECT_EQ(store->errorMessage(), "案件授权标识无效。");
    // Counts writes and not all requests, because the load of this second store made its two
    // reads.
    EXPECT_EQ(writeCount(), 0u);
}

TEST_F(CaseAccessStoreTest, DestroyedStoreDropsItsWork)
{
    ScriptedAnswer slow = ScriptedAnswer::json(200, principalListJSON(1).dump());
    // Slow enough that the first store is destroyed while its load is still running.
    slow.delay = 300ms;
    service.answer("GET", principalsPath, slow);
    service.answer("GET", assignmentsPath, ScriptedAnswer::json(200, assignmentArrayJSON(1).dump()));
    service.answer("POST", assignmentsPath, ScriptedAnswer { 409, "", "" });

    auto loading = makeStore();
    loading->load();
    loading.reset();

    std::function<void(std::optional<std::int64_t>)> heldCompletion;
    // Keeps the completion instead of calling it, so the test decides when the owner answers and
    // can destroy the store first.
    auto store = makeStore([&](auto completion) { heldCompletion = completion; });
    loadAndWait(*store);
    store->create("u0", CaseAccessPermission::reader, validDigest, std::nullopt);
    // Waits until the 409 has reached the refresh step; before that there is no completion to
    // hold.
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(heldCompletion); }));
    const std::size_t readsBefore = service.requests("GET", principalsPath).size();
    store.reset();
    // 9 is a usable version, so a living store would reload now. The completion has to notice that
    // its store is gone and do nothing.
    heldCompletion(9);
    // Lets background work finish first, so that a reload started by mistake would already be in
    // the count below.
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_EQ(service.requests("GET", principalsPath).size(), readsBefore);
}
