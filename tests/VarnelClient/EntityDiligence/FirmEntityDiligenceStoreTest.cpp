/*
 * Drives a real store against a scripted HTTP service and checks what it publishes, what it sends
 * and when it reports. The service class builds default answers from a list of subject ids and
 * lets a test replace single answers by path. The fixture owns that service and the store, and its
 * helpers turn asynchronous loads and writes into waits. Delays and gates hold chosen answers
 * back, so that a test can look at the store while loads or writes overlap.
 */
#include "EntityDiligence/FirmEntityDiligenceStore.h"

#include "EntityDiligenceFixtures.h"
#include "support/FakeFirmService.h"
#include "support/TestSignals.h"

#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>

using namespace varnel;
using namespace varnel::test;
using namespace varnel::test::entity;
using namespace std::chrono_literals;

namespace {

using Status = FirmEntityDiligenceStore::WriteResult::Status;

// A service whose subjects and per-path overrides the test changes as it goes.
class DiligenceService
{
public:
    FakeFirmService service;

    // The handlers read the test's settings at the moment a request arrives, so a change made
    // between two loads affects the second without registering anything again. The mutex covers
    // those settings because a test may change them while requests are being answered.
    DiligenceService()
    {
        service.answerWith("GET", "/entity-diligence/subjects", [this](const RecordedRequest &) {
            std::lock_guard lock(m_mutex);
            // A scripted list answer replaces the whole response, status included, so it can also
            // stand for a failed list read.
            if (m_listAnswer)
                return *m_listAnswer;
            json list = json::array();
            for (const std::string &id : m_ids)
                list.push_back(subjectJSON(id));
            return ScriptedAnswer::json(200, list.dump());
        });
        service.answerPrefix("GET", "/entity-diligence/subjects/", [this](const RecordedRequest &request) {
            std::lock_guard lock(m_mutex);
            // The lookup uses the full path, so one of a subject's reads can fail or lag while the
            // others keep their default answers.
            if (const auto it = m_overrides.find(request.path); it != m_overrides.end())
                return it->second;
            return detailAnswer(request.path);
        });
        // The prefix has no trailing slash, so it covers creating a subject as well as the writes
        // below one. The default body is always a subject, which is why tests that write other
        // records script their own answer.
        service.answerPrefix("POST", "/entity-diligence/subjects", [this](const RecordedRequest &request) {
            std::lock_guard lock(m_mutex);
            if (const auto it = m_overrides.find("POST " + request.path); it != m_overrides.end())
                return it->second;
            return ScriptedAnswer::json(201, subjectJSON("s-new").dump());
        });
    }

    void setSubjects(std::vector<std::string> ids)
    {
        std::lock_guard lock(m_mutex);
        m_ids = std::move(ids);
    }
    // Passing nullopt goes back to the list built from the ids.
    void setListAnswer(std::optional<ScriptedAnswer> answer)
    {
        std::lock_guard lock(m_mutex);
        m_listAnswer = std::move(answer);
    }
    // `key` is a path, or "POST " and a path.
    void override(const std::string &key, ScriptedAnswer answer)
    {
        std::lock_guard lock(m_mutex);
        m_overrides[key] = std::move(answer);
    }

private:
    // Splits the path into a subject id and the part after it. For
    // "/entity-diligence/subjects/s-1/events" the rest is "s-1/events", the id "s-1" and the tail
    // "events". For a bare "s-1" find() returns npos, so the id takes the whole rest, the tail is
    // empty and the subject itself is answered. Record ids are derived from the subject, such as
    // "a-s-1" or "n-s-1", and the tests below rely on these forms.
    static ScriptedAnswer detailAnswer(const std::string &path)
    {
        const std::string rest = path.substr(std::string("/entity-diligence/subjects/").size());
        const std::string id = rest.substr(0, rest.find('/'));
        const std::string tail = rest.size() > id.size() ? rest.substr(id.size() + 1) : std::string();
        json body;
        if (tail.empty())
            body = subjectJSON(id);
        else if (tail == "authorizations")
            body = json::array({ authorizationJSON("a-" + id, id) });
        else if (tail == "snapshots")
            body = json::array({ snapshotJSON("n-" + id, id) });
        else if (tail == "relationships")
            body = json::array({ relationshipJSON("r-" + id, id) });
        else if (tail == "corrections")
            body = json::array({ correctionJSON("c-" + id, id) });
        else if (tail == "events")
            body = eventsJSON(2);
        else
            return ScriptedAnswer::json(404, R"({"detail":"not found"})");
        return ScriptedAnswer::json(200, body.dump());
    }

    std::mutex m_mutex;
    std::vector<std::string> m_ids { "s-1", "s-2" };
    std::optional<ScriptedAnswer> m_listAnswer;
    // Entries last for the whole test: a second override of the same key replaces the first, but
    // nothing removes one.
    std::map<std::string, ScriptedAnswer> m_overrides;
};

ScriptedAnswer delayed(ScriptedAnswer answer, std::chrono::milliseconds delay)
{
    answer.delay = delay;
    return answer;
}

// Builds the expected text through the client's own error type, so a test fixes the status and
// detail but not the wording around them.
std::string failureText(int status, const std::string &detail)
{
    return FirmAPIError::httpStatus(status, detail).message();
}

// The service is declared before the store because the store needs its base URL, and members are
// destroyed in reverse, so the store goes first.
class FirmEntityDiligenceStoreTest : public ::testing::Test
{
protected:
    DiligenceService fake;
    std::unique_ptr<FirmEntityDiligenceStore> store = std::make_unique<FirmEntityDiligenceStore>(
        FirmAPIClient(APIConfiguration { fake.service.baseURL() }), "T");

    // Waits for loads and writes alike, since an accepted write is followed by a reload. A failed
    // ASSERT leaves only this helper, so after a timeout the test is marked failed but its
    // remaining lines still run.
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return !store->isLoading() && !store->isSubmitting(); }));
    }
    void refreshed()
    {
        store->refresh();
        settle();
    }
    // Tells whose detail is published. The fake gives each authorization the subject id from the
    // request path, so the first one is enough, and an empty string means that no detail is shown.
    std::string detailOwner() const
    {
        return store->authorizations().empty() ? std::string() : store->authorizations().front().subjectID;
    }

    // Runs a write to its report.
    template <typename Start>
    FirmEntityDiligenceStore::WriteResult written(Start start)
    {
        std::optional<FirmEntityDiligenceStore::WriteResult> result;
        start([&](const FirmEntityDiligenceStore::WriteResult &r) { result = r; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        // After a timeout the default result is returned, so the failed expectation is reported
        // instead of an exception from an empty optional.
        return result.value_or(FirmEntityDiligenceStore::WriteResult {});
    }
    // Returns the text of the error a write reported, or an empty string if it carries none. An
    // exception that is not a VarnelError escapes and fails the test.
    static std::string errorMessage(const FirmEntityDiligenceStore::WriteResult &result)
    {
        try {
            if (result.error)
                std::rethrow_exception(result.error);
        } catch (const VarnelError &error) {
            return error.message();
        }
        return {};
    }
    std::size_t posts() const { return fake.service.requests().size() - reads(); }
    std::size_t reads() const
    {
        std::size_t count = 0;
        for (const auto &request : fake.service.requests())
            count += request.method == "GET";
        return count;
    }
};

EntitySubjectCreate subjectCommand()
{
    return EntitySubjectCreate::make("company", "华东实业", "CN", digest(), "9131****", {}, true);
}

EntityAuthorizationRevoke revokeCommand() { return EntityAuthorizationRevoke::make(3, "到期", digest(), true); }

TEST_F(FirmEntityDiligenceStoreTest, FirstRefreshSelectsTheFirstSubjectAndPublishesItsDetail)
{
    int notifications = 0;
    QObject::connect(store.get(), &FirmEntityDiligenceStore::changed, [&] { ++notifications; });
    refreshed();
    // One list read, then six for the detail: the subject, its authorizations, snapshots,
    // relationships, corrections and events.
    EXPECT_EQ(fake.service.requestCount(), 7u);
    EXPECT_EQ(store->selectedSubjectID(), "s-1");
    EXPECT_EQ(store->subjects().size(), 2u);
    EXPECT_EQ(detailOwner(), "s-1");
    EXPECT_EQ(store->snapshots().size(), 1u);
    EXPECT_EQ(store->events().size(), 2u);
    EXPECT_EQ(store->message(), std::nullopt);
    // Only the presence of a signal is checked, so the store may group or split its notifications.
    EXPECT_GT(notifications, 0);
}

TEST_F(FirmEntityDiligenceStoreTest, ListLoadsKeepOrMoveTheSelectionAndFailuresKeepTheSubjects)
{
    refreshed();
    store->select("s-2");
    settle();
    // The kept subject is deliberately not the first one, otherwise keeping the selection would
    // look the same as falling back to the first entry.
    fake.setSubjects({ "s-3", "s-2" });
    refreshed();
    EXPECT_EQ(store->selectedSubjectID(), "s-2") << "a list that still holds it keeps it";
    // Now the selected subject is gone from the list, so the selection moves to the first entry
    // and that subject's detail is loaded.
    fake.setSubjects({ "s-4" });
    refreshed();
    EXPECT_EQ(store->selectedSubjectID(), "s-4");
    EXPECT_EQ(detailOwner(), "s-4");

    // A failed list read keeps the subjects and the selection but empties the detail, and the
    // service's detail text reaches the message.
    fake.setListAnswer(ScriptedAnswer::json(401, R"({"detail":"会话已过期"})"));
    refreshed();
    EXPECT_EQ(store->subjects().size(), 1u);
    EXPECT_EQ(store->selectedSubjectID(), "s-4");
    EXPECT_TRUE(store->authorizations().empty() && store->events().empty() && store->corrections().empty());
    EXPECT_EQ(store->message(), failureText(401, "会话已过期"));
    EXPECT_EQ(store->messageKind(), FirmEntityDiligenceStore::MessageKind::failure);

    // An empty list leaves nothing selected and clears the stale failure.
    fake.setListAnswer(std::nullopt);
    fake.setSubjects({});
    refreshed();
    EXPECT_EQ(store->selectedSubjectID(), std::nullopt);
    EXPECT_EQ(store->message(), std::nullopt);
    // Looks back over every request of this test, so the token given to the store must be on list
    // and detail reads alike, including those around the failure.
    for (const auto &request : fake.service.requests())
        EXPECT_EQ(request.header("Authorization"), "Bearer T");
}

TEST_F(FirmEntityDiligenceStoreTest, ADetailLoadPublishesWholeOrNotAtAll)
{
    refreshed();
    // Only one of the six detail reads fails. The other five succeed, yet none of their records
    // may appear, and those of s-1 must be gone too.
    fake.override("/entity-diligence/subjects/s-2/events", ScriptedAnswer::json(500, R"({"detail":"事件失败"})"));
    store->select("s-2");
    settle();
    EXPECT_EQ(store->selectedSubjectID(), "s-2");
    EXPECT_TRUE(store->authorizations().empty() && store->snapshots().empty() && store->relationships().empty()
                && store->corrections().empty() && store->events().empty());
    EXPECT_EQ(store->message(), failureText(500, "事件失败"));

    // Of several failures, the first in read order wins, whichever answers first.
    fake.override("/entity-diligence/subjects/s-2/snapshots",
                  delayed(ScriptedAnswer::json(500, R"({"detail":"快照失败"})"), 200ms));
    // The events override still stands, so two reads now fail: events at once and snapshots 200 ms
    // later. Snapshots come first in read order, so their text must win although it arrives last.
    // Selecting the subject that is already selected loads its detail again.
    store->select("s-2");
    settle();
    EXPECT_EQ(store->message(), failureText(500, "快照失败"));

    // A subject read that names another subject still publishes.
    fake.override("/entity-diligence/subjects/s-1", ScriptedAnswer::json(200, subjectJSON("s-x").dump()));
    store->select("s-1");
    settle();
    EXPECT_EQ(detailOwner(), "s-1");
    // The entry in the list keeps its own id; the "s-x" from the detail read does not replace it.
    EXPECT_EQ(store->subjects()[0].id, "s-1");
    EXPECT_EQ(store->message(), std::nullopt);
}

TEST_F(FirmEntityDiligenceStoreTest, OnlyTheNewestLoadPublishes)
{
    // A selection made while a refresh's list read runs voids that refresh.
    fake.setListAnswer(delayed(ScriptedAnswer::json(200, json::array({ subjectJSON("s-9") }).dump()), 300ms));
    store->refresh();
    // No list has been published yet, so this also shows that a subject can be selected by id
    // before it is listed.
    store->select("s-2");
    settle();
    EXPECT_TRUE(store->subjects().empty());
    EXPECT_EQ(detailOwner(), "s-2");
    // The detail of s-2 can settle before the 300 ms of the list read are over. The test therefore
    // waits until the background work has ended and looks again, so that a late "s-9" would be
    // noticed.
    ASSERT_TRUE(waitUntil([&] { return fake.service.requests("GET", "/entity-diligence/subjects").size() == 1; }));
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_TRUE(store->subjects().empty());

    // Of two quick selections only the second publishes, and loading lasts until it ends.
    fake.setListAnswer(std::nullopt);
    ScriptedAnswer heldEvents = ScriptedAnswer::json(200, eventsJSON(1).dump());
    // A gate holds the answer until the test opens it, so the checks in between do not depend on
    // timing, as they would with a delay.
    heldEvents.gate = std::make_shared<AnswerGate>();
    fake.override("/entity-diligence/subjects/s-2/events", heldEvents);
    // The selection above already read the events of s-2. Without the reset that count would reach
    // two, and the wait for exactly one would never succeed.
    fake.service.resetRecords();
    store->select("s-1");
    store->select("s-2");
    ASSERT_TRUE(waitUntil([&] {
        return fake.service.requests("GET", "/entity-diligence/subjects/s-1/events").size() == 1
            && fake.service.requests("GET", "/entity-diligence/subjects/s-2/events").size() == 1;
    }));
    // The argument allows one piece of work to remain, which is the gated read. All reads for s-1
    // have ended by then, so its detail would be showing if a superseded load could publish.
    ASSERT_TRUE(waitForBackgroundWork(1)) << "everything but the held read has ended";
    EXPECT_TRUE(store->isLoading());
    EXPECT_EQ(detailOwner(), "s-2") << "the earlier detail stays until the new one publishes";
    heldEvents.gate->open();
    settle();
    // The held answer has one event and the default has two, so this tells the new detail of s-2
    // from the earlier one, which has the same owner.
    EXPECT_EQ(store->events().size(), 1u);
}

TEST_F(FirmEntityDiligenceStoreTest, WritesNeedASubjectAndRunOneAtATime)
{
    // Creating a subject needs no selection, unlike the authorization below, which is written
    // under the selected subject.
    const auto create = [&](auto done) { store->createSubject(subjectCommand(), done); };
    const auto authorize = [&](auto done) {
        store->createAuthorization(EntityAuthorizationCreate::make("p", "b", "说明", { "x" }, digest(), "n",
                                                                   "2026-01-01T00:00:00Z", "2027-01-01T00:00:00Z",
                                                                   "2028-01-01T00:00:00Z", true),
                                   done);
    };
    // Nothing has been refreshed or selected, so the store has no subject to write under. It
    // reports the failure itself, without sending a request and without staying in the submitting
    // state.
    auto result = written(authorize);
    EXPECT_EQ(result.status, Status::failed);
    EXPECT_EQ(errorMessage(result), "主体资信资源标识无效。");
    EXPECT_EQ(fake.service.requestCount(), 0u);
    EXPECT_FALSE(store->isSubmitting());

    // The delay keeps the first write running long enough for a second one to be tried.
    fake.override("POST /entity-diligence/subjects", delayed(ScriptedAnswer::json(201, subjectJSON("s-new").dump()), 300ms));
    std::optional<FirmEntityDiligenceStore::WriteResult> first;
    store->createSubject(subjectCommand(), [&](const auto &r) { first = r; });
    // The second write is turned away rather than queued, which the single POST counted at the end
    // confirms. Its refusal must not end the submitting state of the first.
    EXPECT_EQ(written(create).status, Status::notAccepted);
    EXPECT_TRUE(store->isSubmitting());

    // The success text stands while the reload runs, and the reload's detail load replaces it.
    fake.setListAnswer(delayed(ScriptedAnswer::json(200, json::array({ subjectJSON("s-1") }).dump()), 300ms));
    // Once the list request has arrived, the reload is running but held for 300 ms. That is the
    // window in which the success text and both flags can be seen together.
    ASSERT_TRUE(waitUntil([&] { return fake.service.requests("GET", "/entity-diligence/subjects").size() == 1; }));
    EXPECT_EQ(store->message(), "写入已提交并通过严格响应校验。");
    EXPECT_EQ(store->messageKind(), FirmEntityDiligenceStore::MessageKind::writeSuccess);
    EXPECT_TRUE(store->isSubmitting() && store->isLoading());
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    EXPECT_EQ(first->status, Status::done);
    // The report arrives after the reload, so the store is no longer submitting and the success
    // text has already been replaced.
    EXPECT_FALSE(store->isSubmitting());
    EXPECT_EQ(store->message(), std::nullopt);
    EXPECT_EQ(fake.service.requests("POST", "/entity-diligence/subjects").size(), 1u);
}

TEST_F(FirmEntityDiligenceStoreTest, AFailedWriteLeavesTheStateAndTheNextAttemptGetsANewKey)
{
    refreshed();
    fake.override("POST /entity-diligence/subjects", ScriptedAnswer::json(409, R"({"detail":"版本冲突"})"));
    // The count is taken after the refresh, so only what the failed writes cause is measured.
    const auto before = fake.service.requestCount();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto result = written([&](auto done) { store->createSubject(subjectCommand(), done); });
        EXPECT_EQ(result.status, Status::failed);
        EXPECT_EQ(errorMessage(result), failureText(409, "版本冲突"));
    }
    const auto writes = fake.service.requests("POST", "/entity-diligence/subjects");
    ASSERT_EQ(writes.size(), 2u);
    // Both attempts send the same content, but a new key marks the second as a request of its own
    // and not as a repeat of the first.
    EXPECT_NE(writes[0].header("Idempotency-Key"), writes[1].header("Idempotency-Key"));
    // The two extra requests are the POSTs themselves; only a write that succeeds is followed by a
    // reload.
    EXPECT_EQ(fake.service.requestCount(), before + 2) << "nothing reloaded";
    // The failure goes to the caller through the result and does not appear as the store's
    // message, and the published detail stays.
    EXPECT_EQ(store->message(), std::nullopt);
    EXPECT_EQ(detailOwner(), "s-1");
}

TEST_F(FirmEntityDiligenceStoreTest, SubjectBoundWritesGoUnderTheSelectedSubjectOnly)
{
    refreshed();
    // The scripted body has to be an authorization, because the fake's default answer to a POST is
    // a subject.
    fake.override("POST /entity-diligence/subjects/s-1/authorizations/a-s-1/revoke",
                  ScriptedAnswer::json(200, authorizationJSON("a-s-1").dump()));
    // A copy, since the successful revoke reloads the detail. The fake's records do not change, so
    // this copy still matches a listed one afterwards.
    const EntityDiligenceAuthorization listed = store->authorizations().front();
    auto result = written([&](auto done) { store->revokeAuthorization(listed, revokeCommand(), done); });
    EXPECT_EQ(result.status, Status::done) << errorMessage(result);
    EXPECT_EQ(fake.service.requests("POST", "/entity-diligence/subjects/s-1/authorizations/a-s-1/revoke").size(), 1u);

    // Each of the next records breaks one condition. The first keeps its listed id but names
    // another subject, while the other two keep their subject but have an id that s-1 does not
    // list.
    EntityDiligenceAuthorization foreign = listed;
    foreign.subjectID = "s-2";
    EntityDiligenceAuthorization unlisted = listed;
    unlisted.id = "a-s-2";
    EntityDiligenceCorrection otherCorrection = store->corrections().front();
    otherCorrection.id = "c-s-2";
    const auto resolve = EntityCorrectionResolve::make(1, "accept", "已核实", digest(), std::nullopt, true);
    // In this fake s-1 lists only "a-s-1" and "n-s-1", so the ids "a-s-2" and "n-s-2" used in
    // these commands are absent from the shown detail.
    const auto unlistedSnapshot = EntitySnapshotCreate::make("a-s-2", "registration", "extract", "登记机关", digest('c'),
                                                             digest('d'), digest('e'), "2026-01-01T00:00:00Z",
                                                             std::nullopt, "2027-01-01T00:00:00Z", "verified",
                                                             "从登记机关取得副本", true);
    const auto unlistedSource = EntityCorrectionCreate::make("n-s-2", "inaccurate", "登记地址已经变更", digest(), true);
    // Mixes a listed authorization with an unlisted snapshot, so only the snapshot id is out of
    // place.
    const auto relationship = EntityRelationshipCreate::make("a-s-1", "n-s-2", "s-2", std::nullopt, "某股东",
                                                             "shareholder", 2500, std::nullopt, std::nullopt, true);
    const auto before = fake.service.requestCount();
    for (const auto &start : std::vector<std::function<void(FirmEntityDiligenceStore::WriteCompletion)>> {
             [&](auto done) { store->revokeAuthorization(foreign, revokeCommand(), done); },
             [&](auto done) { store->revokeAuthorization(unlisted, revokeCommand(), done); },
             [&](auto done) { store->resolveCorrection(otherCorrection, resolve, done); },
         }) {
        result = written(start);
        EXPECT_EQ(result.status, Status::failed);
        EXPECT_EQ(errorMessage(result), "主体资信资源标识无效。");
    }
    // The count has not moved, so the records were compared with the selection and the lists
    // before anything was sent.
    EXPECT_EQ(fake.service.requestCount(), before);

    // A command naming an authorization or snapshot that is no longer listed is sent as chosen: the service
    // decides.
    fake.override("POST /entity-diligence/subjects/s-1/snapshots", ScriptedAnswer::json(201, snapshotJSON().dump()));
    fake.override("POST /entity-diligence/subjects/s-1/corrections", ScriptedAnswer::json(201, correctionJSON().dump()));
    fake.override("POST /entity-diligence/subjects/s-1/relationships",
                  ScriptedAnswer::json(201, relationshipJSON().dump()));
    for (const auto &start : std::vector<std::function<void(FirmEntityDiligenceStore::WriteCompletion)>> {
             [&](auto done) { store->createSnapshot(unlistedSnapshot, done); },
             [&](auto done) { store->createCorrection(unlistedSource, done); },
             [&](auto done) { store->createRelationship(relationship, done); },
         }) {
        result = written(start);
        EXPECT_EQ(result.status, Status::done) << errorMessage(result);
        // Lets loads and writes come to rest, so that the next command is not tried while the
        // store is still busy.
        settle();
    }
    // The request went under s-1, the selected subject, and its body still carries the id the
    // caller chose.
    EXPECT_EQ(json::parse(fake.service.requests("POST", "/entity-diligence/subjects/s-1/snapshots").at(0).body)
                  .at("authorization_id"),
              "a-s-2");
    EXPECT_EQ(json::parse(fake.service.requests("POST", "/entity-diligence/subjects/s-1/corrections").at(0).body)
                  .at("source_snapshot_id"),
              "n-s-2");
    EXPECT_EQ(json::parse(fake.service.requests("POST", "/entity-diligence/subjects/s-1/relationships").at(0).body)
                  .at("source_snapshot_id"),
              "n-s-2");

    // While another subject's detail is still shown, its records go nowhere.
    fake.override("/entity-diligence/subjects/s-2/events", delayed(ScriptedAnswer::json(200, "[]"), 300ms));
    // The selection moves at once, but the slowed events read keeps the detail of s-1 on show. The
    // copied authorization belongs to s-1, so revoking it now must fail instead of going out under
    // s-2.
    store->select("s-2");
    result = written([&](auto done) { store->revokeAuthorization(listed, revokeCommand(), done); });
    EXPECT_EQ(errorMessage(result), "主体资信资源标识无效。");
    // Lets the slowed load finish before the fixture is taken down.
    settle();
}

TEST_F(FirmEntityDiligenceStoreTest, ADestroyedStoreDropsItsOutcomes)
{
    refreshed();
    fake.override("POST /entity-diligence/subjects", delayed(ScriptedAnswer::json(201, subjectJSON().dump()), 200ms));
    bool reported = false;
    store->createSubject(subjectCommand(), [&](const auto &) { reported = true; });
    // Now a write and a load are both under way when the store is destroyed.
    store->refresh();
    store.reset();
    // The wait outlasts the delayed answer, so a completion that could still run would have had
    // its chance. The flag it would set is still alive here.
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_FALSE(reported);
}

} // namespace
