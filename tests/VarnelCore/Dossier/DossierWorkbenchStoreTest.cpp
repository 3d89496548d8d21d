/*
 * Drives the workbench store against a scripted service whose gate can be held shut, so
 * overlapping loads, builds and exports run in a chosen order and the tests can see which answer
 * is published. Each test gets its own service and store: it scripts an answer through the
 * service's handlers, starts an operation, waits for its completion and then reads the store's
 * state. Statement builds need a finished load first, because they are checked against the loaded
 * case and its locators. The tests at the end exercise the one-time code broker alone, without
 * store or service.
 */
#include "Dossier/DossierWorkbenchStore.h"

#include "Dossier/DossierClientError.h"
#include "Dossier/DossierInMemoryTOTPBroker.h"
#include "Transport/FirmAPIError.h"
#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/TransportError.h"

#include "DossierScriptedService.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

using namespace varnel;
using namespace varnel::test;

// The expectations compare whole strings with these texts, so a change of wording in the store has
// to be repeated here.
constexpr const char *fallbackText = "卷宗请求失败，请刷新后重试。";
constexpr const char *stateDriftText = "案件、来源或定位已变化，请刷新后重新验证。";
constexpr const char *invalidContractText = "卷宗服务响应不满足严格合同。";
constexpr const char *invalidInputText = "卷宗输入无效，已失败关闭。";
constexpr const char *mismatchText = "卷宗来源与案件资源不匹配。";

// Puts the status into the message too, so an expected "服务端说明 409" shows that the server's own
// text reached the store's error message and not the general fallback.
FirmProfessionalHTTPError httpError(int status)
{
    return FirmProfessionalHTTPError(status, "firm_professional_http_" + std::to_string(status),
                                     "服务端说明 " + std::to_string(status), std::nullopt);
}

// Makes one item per export template, each with a single row citing every given locator. The
// summary is the part tests vary to get a different fingerprint, and version 7 is the one that
// matches the scripted snapshot.
DossierExportContext exportContext(const std::string &caseID, const std::vector<std::string> &locatorIDs,
                                   const std::string &summary = "甲公司 · 签署", std::int64_t version = 7)
{
    std::vector<DossierExportItem> items;
    for (const auto exportTemplate : allDossierExportTemplates) {
        const std::string wire(toWire(exportTemplate));
        items.emplace_back(exportTemplate, std::vector { DossierExportRow("row-" + wire, "模板", summary, locatorIDs) });
    }
    // The locators get the same case id as the context; an export about another case would need
    // both changed together.
    std::vector<DossierPersistedLocator> locators;
    for (const auto &id : locatorIDs)
        locators.push_back(evidenceLocator(id, caseID));
    return DossierExportContext(caseID, DossierExportRequest(version, std::move(items)), std::move(locators));
}

class DossierWorkbenchStoreTest : public ::testing::Test
{
protected:
    void loadAndWait(const std::string &caseID = "case-1", const FirmProfessionalNativeSession &session = scriptedSession())
    {
        bool done = false;
        store.load(caseID, session, service, [&done] { done = true; });
        ASSERT_TRUE(waitUntil([&done] { return done; }));
    }
    // The start function must hand the given completion on to the store. This also works for
    // refused operations that complete inside the call, since the flag is then already set when
    // the wait begins.
    template <typename Start>
    void runAndWait(Start start)
    {
        bool done = false;
        start([&done] { done = true; });
        ASSERT_TRUE(waitUntil([&done] { return done; }));
    }
    void exportAndWait(const DossierExportContext &context)
    {
        runAndWait([&](auto done) { store.createExport(context, scriptedSession(), service, {}, done); });
    }
    void buildAndWait(const std::vector<std::string> &ids, const std::string &subject = "甲公司",
                      const std::optional<std::string> &object = std::nullopt)
    {
        // Only the subject, the object and the locators vary here; the remaining statement fields
        // are fixed valid values, so a refusal can be traced to one of those three.
        runAndWait([&](auto done) {
            store.buildStatement(subject, "签署", object, std::nullopt, std::nullopt, DossierKnowledgeState::asserted,
                                 DossierStatementPolarity::affirmed, ids, scriptedSession(), service, done);
        });
    }

    // Declared before the store, so the store is destroyed first and this reference to the service
    // outlives it.
    std::shared_ptr<ScriptedDossierService> service = std::make_shared<ScriptedDossierService>();
    DossierWorkbenchStore store;
};

// Two loads of the same case and session share one service call and one generation, yet both
// callers get their completion.
TEST_F(DossierWorkbenchStoreTest, JoinedLoadsCallOnceAndEveryCompletionRunsOnce)
{
    // The gate must be shut before the first load; otherwise that load could end before the second
    // call arrives, and there would be nothing to join.
    service->close();
    int first = 0;
    int second = 0;
    store.load("case-1", scriptedSession(), service, [&first] { ++first; });
    store.load("case-1", scriptedSession(), service, [&second] { ++second; });
    EXPECT_TRUE(store.isLoading());
    EXPECT_EQ(store.generation(), 1U);
    service->open();
    ASSERT_TRUE(waitUntil([&] { return first == 1 && second == 1; }));
    EXPECT_EQ(service->loads.load(), 1);
    EXPECT_EQ(store.generation(), 1U);
    EXPECT_FALSE(store.isLoading());
    EXPECT_EQ(store.caseID(), "case-1");
    ASSERT_EQ(store.locators().size(), 2U);
    // The load ended: the next one of the same context starts afresh.
    loadAndWait();
    EXPECT_EQ(service->loads.load(), 2);
    EXPECT_EQ(store.generation(), 2U);
    // Still 1 after the third load: the completions of a finished load are not kept and run again.
    EXPECT_EQ(first, 1);
}

// Changing the case or the session counts as a new context. The old data goes at the moment of the
// call, and a late answer for an abandoned context must not bring it back.
TEST_F(DossierWorkbenchStoreTest, AnotherContextClearsAtOnceAndOnlyItsOwnSnapshotShows)
{
    loadAndWait("case-1");
    ASSERT_TRUE(store.caseID());
    service->close();
    bool firstDone = false;
    store.load("case-2", scriptedSession(), service, [&firstDone] { firstDone = true; });
    // Checked with the gate still shut, so it is the call to load itself that empties the store,
    // not the arrival of an answer.
    EXPECT_FALSE(store.caseID());
    EXPECT_TRUE(store.locators().empty());
    bool secondDone = false;
    // Overtakes the held load of case-2. Both completions have to run, but whichever call returns
    // last, the published case must be case-3.
    store.load("case-3", scriptedSession(), service, [&secondDone] { secondDone = true; });
    service->open();
    ASSERT_TRUE(waitUntil([&] { return firstDone && secondDone; }));
    EXPECT_EQ(store.caseID(), "case-3");
    EXPECT_FALSE(store.errorMessage());

    // A new native session is a new context even for the same case.
    service->close();
    store.load("case-3", scriptedSession("jti-another-0123456789"), service);
    EXPECT_FALSE(store.caseID());
    service->open();
    ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
    // The last session id the service recorded shows that the reload used the new session and was
    // not answered from the old one.
    EXPECT_EQ(service->sessionJTIs.back(), "jti-another-0123456789");
    EXPECT_EQ(store.caseID(), "case-3");
}

// A reload of the same context treats data in two ways: the locators and recent exports stay
// visible while it runs, whereas the statement bundle and export results go at once.
TEST_F(DossierWorkbenchStoreTest, SameContextReloadKeepsListsAndDropsBundleAndResults)
{
    loadAndWait();
    buildAndWait({ "loc-1" });
    // Bundle, recent export and result are all put in place before the reload, so their presence
    // or absence afterwards says something.
    ASSERT_TRUE(store.statementBundle());
    runAndWait([&](auto done) { store.recoverRecentExports("case-1", scriptedSession(), service, done); });
    runAndWait([&](auto done) { store.recoverExportResult("case-1", "job-1", scriptedSession(), service, done); });
    ASSERT_EQ(store.exportResults().size(), 1U);

    service->close();
    store.load("case-1", scriptedSession(), service);
    // These four checks run while the gate is shut and describe the state during the reload,
    // before any new snapshot has arrived.
    EXPECT_EQ(store.locators().size(), 2U);
    EXPECT_EQ(store.recentExports().size(), 1U);
    EXPECT_FALSE(store.statementBundle());
    EXPECT_TRUE(store.exportResults().empty());
    service->open();
    ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
}

// Each row first loads case-1 successfully and then lets a reload of the same context fail.
// Without the first load, "cleared" could not be told from "never loaded": a 500 leaves case-1 on
// show beside its message, while a 409 removes it.
TEST_F(DossierWorkbenchStoreTest, FailureTable)
{
    struct Case
    {
        // Held as an exception pointer so that errors of unrelated types fit in one table and are
        // rethrown with their own type.
        std::exception_ptr error;
        bool cleared;
        bool reauthentication;
        bool restricted;
        std::optional<std::string> message;
    };
    // The statuses 401, 403, 404 and 409 clear the case data; 500, transport failures and the
    // client's own budget error do not. Of those four, 401 alone asks for a new login, and 403 and
    // 404 alone mark access as restricted. A 403 with an empty detail still yields a text built
    // from the status.
    const std::vector<Case> cases {
        { std::make_exception_ptr(httpError(401)), true, true, false, "服务端说明 401" },
        { std::make_exception_ptr(httpError(403)), true, false, true, "服务端说明 403" },
        { std::make_exception_ptr(httpError(404)), true, false, true, "服务端说明 404" },
        { std::make_exception_ptr(httpError(409)), true, false, false, "服务端说明 409" },
        { std::make_exception_ptr(httpError(500)), false, false, false, "服务端说明 500" },
        { std::make_exception_ptr(FirmAPIError::httpStatus(403, "")), true, false, true, "请求失败，状态码 403。" },
        { std::make_exception_ptr(TransportError(TransportError::Kind::connection)), false, false, false,
          TransportError::text(TransportError::Kind::connection) },
        // A cancellation ends the load silently.
        { std::make_exception_ptr(TransportError(TransportError::Kind::cancelled)), false, false, false, std::nullopt },
        { std::make_exception_ptr(DossierClientError(DossierClientError::Kind::requestBudgetExceeded)), false, false,
          false, DossierClientError(DossierClientError::Kind::requestBudgetExceeded).message() },
    };
    for (const auto &entry : cases) {
        // A new store for each row, since flags, message and case data left by one row would
        // otherwise show in the next. The service is shared, so its load handler is put back to
        // the default first.
        DossierWorkbenchStore fresh;
        service->onLoad = nullptr;
        bool done = false;
        fresh.load("case-1", scriptedSession(), service, [&done] { done = true; });
        ASSERT_TRUE(waitUntil([&done] { return done; }));
        // The explicit return type is needed because the body only throws, and a deduced type
        // would be void.
        service->onLoad = [&entry](const std::string &) -> DossierWorkbenchSnapshot { std::rethrow_exception(entry.error); };
        done = false;
        fresh.load("case-1", scriptedSession(), service, [&done] { done = true; });
        ASSERT_TRUE(waitUntil([&done] { return done; }));
        // The cancellation row has no message, so it needs a label of its own in the trace.
        SCOPED_TRACE(entry.message.value_or("cancelled"));
        EXPECT_EQ(!fresh.caseID().has_value(), entry.cleared);
        EXPECT_EQ(fresh.locators().empty(), entry.cleared);
        EXPECT_EQ(fresh.requiresSessionReauthentication(), entry.reauthentication);
        EXPECT_EQ(fresh.accessRestricted(), entry.restricted);
        EXPECT_FALSE(fresh.isLoading());
        EXPECT_EQ(fresh.errorMessage(), entry.message);
        if (entry.reauthentication) {
            // A successful load resets both flags.
            service->onLoad = nullptr;
            done = false;
            fresh.load("case-1", scriptedSession(), service, [&done] { done = true; });
            ASSERT_TRUE(waitUntil([&done] { return done; }));
            EXPECT_FALSE(fresh.requiresSessionReauthentication());
            EXPECT_EQ(fresh.caseID(), "case-1");
        }
    }
}

// Translating an error to text is separate from deciding whether to show it. A cancelled load
// shows nothing, yet asking for the text of a cancellation gives the fallback, as does an
// exception of unknown type, whose own "internal" text is not passed on.
TEST_F(DossierWorkbenchStoreTest, MessageTexts)
{
    EXPECT_EQ(DossierWorkbenchStore::message(std::make_exception_ptr(TransportError(TransportError::Kind::timeout))),
              TransportError::text(TransportError::Kind::timeout));
    EXPECT_EQ(DossierWorkbenchStore::message(std::make_exception_ptr(TransportError(TransportError::Kind::cancelled))),
              fallbackText);
    EXPECT_EQ(DossierWorkbenchStore::message(std::make_exception_ptr(std::runtime_error("internal"))), fallbackText);
    // A client error built from a 401 reports no status here, unlike the 401 of the failure table,
    // which is another error type.
    EXPECT_EQ(DossierWorkbenchStore::status(std::make_exception_ptr(
                  DossierClientError::httpStatus(401, "x"))),
              std::nullopt);
}

// A snapshot that arrives without an exception can still be refused. Every row breaks the contract
// in one way and must leave a new store empty, idle and with the same contract message.
TEST_F(DossierWorkbenchStoreTest, RefusedSnapshotsAreNeverPublished)
{
    struct Case
    {
        const char *name;
        std::function<DossierWorkbenchSnapshot()> make;
    };
    // The limit on requests lies between 96 and 97. The cursor rows repeat a page cursor within
    // one list: "p1" twice, then é as one code point and as e with a combining accent, which
    // differ in bytes but count as equal. The other rows have a foreign case id, an old quality
    // version, a foreign locator or no quality at all.
    const std::vector<Case> cases {
        { "97 requests", [] { return snapshotOf("case-1", { "loc-1" }, 97); } },
        { "another case", [] { return snapshotOf("case-9", { "loc-1" }); } },
        { "quality v1",
          [] {
              // Starts from a valid quality and changes just the contract version, so nothing else
              // can cause the refusal.
              DossierQuality quality = qualityOf("case-1");
              quality.contractVersion = "base-dossier-quality.v1";
              return DossierWorkbenchSnapshot("case-1", quality, {}, {}, {}, {}, {}, 3);
          } },
        { "another case's locator",
          [] {
              return DossierWorkbenchSnapshot("case-1", qualityOf("case-1"), {}, {}, {},
                                              { evidenceLocator("loc-1", "case-2") }, {}, 3);
          } },
        { "repeated cursor", [] { return snapshotOf("case-1", { "loc-1" }, 3, { { "p1", "p1" } }); } },
        { "equivalent cursor",
          [] { return snapshotOf("case-1", { "loc-1" }, 3, { { "caf\u00E9", "cafe\u0301" } }); } },
        { "no quality", [] { return DossierWorkbenchSnapshot("case-1", std::nullopt, {}, {}, {}, {}, {}, 3); } },
    };
    // The counterpart to the 97 row: 96 requests are still accepted, which also shows that the
    // helper's snapshot is otherwise valid.
    EXPECT_NO_THROW(DossierWorkbenchStore::validate(snapshotOf("case-1", { "loc-1" }, 96), "case-1"));
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        DossierWorkbenchStore fresh;
        service->onLoad = [&entry](const std::string &) { return entry.make(); };
        bool done = false;
        fresh.load("case-1", scriptedSession(), service, [&done] { done = true; });
        ASSERT_TRUE(waitUntil([&done] { return done; }));
        EXPECT_FALSE(fresh.caseID());
        EXPECT_FALSE(fresh.isLoading());
        EXPECT_EQ(fresh.errorMessage(), invalidContractText);
    }
}

// Cancelling during a load empties the store at once, and the completion of the cancelled load
// still runs, so a caller waiting for it does not hang.
TEST_F(DossierWorkbenchStoreTest, CancelAndClearMidLoadDropsTheSnapshot)
{
    loadAndWait();
    service->close();
    bool done = false;
    store.load("case-1", scriptedSession(), service, [&done] { done = true; });
    store.cancelAndClear();
    EXPECT_FALSE(store.isLoading());
    EXPECT_FALSE(store.caseID());
    // The two loads raised the count to 2; cancelAndClear does not add to it.
    EXPECT_EQ(store.generation(), 2U);
    // The held call is stopped, so its worker returns without the gate.
    ASSERT_TRUE(waitUntil([&done] { return done; }));
    // Looked at again after the completion, because the worker's return is the moment at which a
    // dropped snapshot could reappear. No error is shown either, as the cancellation was wanted.
    EXPECT_FALSE(store.caseID());
    EXPECT_FALSE(store.errorMessage());
    service->open();
}

// The load's answer comes back under an outdated epoch. It must still lower the loading flag and
// run its completion; otherwise a later load of the same context would join a call that no longer
// ends.
TEST_F(DossierWorkbenchStoreTest, ALoadOvertakenByAStatementBuildStillEnds)
{
    loadAndWait();
    service->close();
    bool loaded = false;
    store.load("case-1", scriptedSession(), service, [&loaded] { loaded = true; });
    // The build moves the shared epoch while the load runs.
    bool built = false;
    // Accepted although a load is running, since a reload of the same context keeps its case and
    // locators, among them loc-1.
    store.buildStatement("甲公司", "签署", std::nullopt, std::nullopt, std::nullopt, DossierKnowledgeState::asserted,
                         DossierStatementPolarity::affirmed, { "loc-1" }, scriptedSession(), service,
                         [&built] { built = true; });
    service->open();
    ASSERT_TRUE(waitUntil([&] { return loaded && built; }));
    EXPECT_FALSE(store.isLoading());
    EXPECT_FALSE(store.isBuildingStatement());
    EXPECT_TRUE(store.statementBundle());
    // Not stuck: the next load of the same context calls the service again.
    const int before = service->loads.load();
    loadAndWait();
    EXPECT_EQ(service->loads.load(), before + 1);
}

// Goes through the refusals that happen before any request, then the normalised request, then two
// failures after an answer. The order matters, as each part relies on the state left by the one
// before.
TEST_F(DossierWorkbenchStoreTest, StatementBuildRulesAndOutcome)
{
    // No case has been loaded yet, so even a well-formed statement is refused as drifted and not
    // as invalid input.
    buildAndWait({ "loc-1" });
    EXPECT_EQ(store.errorMessage(), stateDriftText);
    EXPECT_EQ(service->statements.load(), 0);

    loadAndWait();
    buildAndWait({});
    EXPECT_EQ(store.errorMessage(), invalidInputText);
    // With a case loaded the input itself is judged: no locators, a locator that was not loaded
    // and a subject with a leading space are each refused. The call count stays 0 throughout.
    buildAndWait({ "loc-9" });
    EXPECT_EQ(store.errorMessage(), invalidInputText);
    buildAndWait({ "loc-1" }, " 甲公司");
    EXPECT_EQ(store.errorMessage(), invalidInputText);
    EXPECT_EQ(service->statements.load(), 0);
    EXPECT_FALSE(store.isBuildingStatement());

    // Filled by the handler, so the test can look at the draft as it reaches the service and not
    // as the caller passed it.
    std::optional<DossierStatementDraft> sent;
    service->onStatement = [&sent](std::int64_t version, const std::vector<DossierStatementDraft> &drafts) {
        EXPECT_EQ(version, 7);
        sent = drafts.front();
        return bundleOf("case-1", drafts.front().sourceLocatorIDs());
    };
    // Locators are sent sorted and without repeats: loc-2, loc-1, loc-2 becomes loc-1, loc-2. An
    // object made of blanks and a line break is sent as no object, whereas the subject's leading
    // space above was an error.
    buildAndWait({ "loc-2", "loc-1", "loc-2" }, "甲公司", "  \n");
    ASSERT_TRUE(sent);
    EXPECT_FALSE(sent->object());
    EXPECT_EQ(sent->sourceLocatorIDs(), (std::vector<std::string> { "loc-1", "loc-2" }));
    ASSERT_TRUE(store.statementBundle());
    EXPECT_FALSE(store.isBuildingStatement());
    EXPECT_FALSE(store.errorMessage());

    // A bundle citing an unloaded locator is refused; the earlier one stays.
    service->onStatement = [](std::int64_t, const std::vector<DossierStatementDraft> &) {
        return bundleOf("case-1", { "loc-1", "loc-x" });
    };
    // A copy, so the comparison after the refused build is with the old content and not with the
    // store's current value.
    const auto earlier = store.statementBundle();
    buildAndWait({ "loc-1" });
    EXPECT_EQ(store.errorMessage(), mismatchText);
    EXPECT_EQ(store.statementBundle(), earlier);

    // A 409: case data cleared.
    service->onStatement = [](std::int64_t, const std::vector<DossierStatementDraft> &) -> DossierStatementBundle {
        throw httpError(409);
    };
    // Unlike the mismatch above, which kept case and bundle, a 409 from a build removes both, just
    // as it does from a load.
    buildAndWait({ "loc-1" });
    EXPECT_FALSE(store.caseID());
    EXPECT_FALSE(store.statementBundle());
    EXPECT_EQ(store.errorMessage(), "服务端说明 409");
}

// A second build replaces the first one in flight. The different subjects and locators make it
// visible whose bundle ends up in the store.
TEST_F(DossierWorkbenchStoreTest, TwoBuildsPublishOnlyTheSecond)
{
    loadAndWait();
    service->close();
    std::atomic<int> calls = 0;
    service->onStatement = [&calls](std::int64_t, const std::vector<DossierStatementDraft> &drafts) {
        ++calls;
        return bundleOf("case-1", drafts.front().sourceLocatorIDs());
    };
    bool first = false;
    store.buildStatement("甲公司", "签署", std::nullopt, std::nullopt, std::nullopt, DossierKnowledgeState::asserted,
                         DossierStatementPolarity::affirmed, { "loc-1" }, scriptedSession(), service,
                         [&first] { first = true; });
    bool second = false;
    store.buildStatement("乙公司", "签署", std::nullopt, std::nullopt, std::nullopt, DossierKnowledgeState::asserted,
                         DossierStatementPolarity::affirmed, { "loc-2" }, scriptedSession(), service,
                         [&second] { second = true; });
    // The gate is still shut, so the first build can only have ended because the second one
    // stopped it. Its completion must not lower the building flag, which now belongs to the
    // second.
    ASSERT_TRUE(waitUntil([&first] { return first; }));
    EXPECT_TRUE(store.isBuildingStatement());
    service->open();
    ASSERT_TRUE(waitUntil([&second] { return second; }));
    ASSERT_TRUE(store.statementBundle());
    EXPECT_EQ(store.statementBundle()->statements.front().sourceLocatorIDs, (std::vector<std::string> { "loc-2" }));
    EXPECT_FALSE(store.isBuildingStatement());
}

// Follows one key through the possible outcomes of an export. After a lost connection or a 503 the
// server may or may not have accepted the job, so a retry repeats the key and can be recognised as
// the same export. The other outcomes in the table end the key, and the next attempt gets a new
// one.
TEST_F(DossierWorkbenchStoreTest, IdempotencyKeyLife)
{
    loadAndWait();
    const auto context = exportContext("case-1", { "loc-1" });
    // The case id between two dots, followed by a lower-case UUID in its 8-4-4-4-12 form.
    const QRegularExpression keyForm(QStringLiteral("^dossier\\.case-1\\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

    struct Step
    {
        const char *name;
        std::function<DossierExportJobStatus()> answer;
        // Whether an immediate second export of the same content must carry the key of the first.
        bool sameKeyNext;
    };
    const std::vector<Step> steps {
        { "network", [] () -> DossierExportJobStatus { throw TransportError(TransportError::Kind::connection); }, true },
        { "503", [] () -> DossierExportJobStatus { throw httpError(503); }, true },
        { "token 503", [] () -> DossierExportJobStatus { throw FirmAPIError::httpStatus(503, ""); }, true },
        { "500", [] () -> DossierExportJobStatus { throw httpError(500); }, false },
        { "cancelled prompt", [] () -> DossierExportJobStatus { throw TransportError(TransportError::Kind::cancelled); },
          false },
        { "success", [] { return jobOf("job-1"); }, false },
    };
    // The steps share one store and one content. This works because the second export of each step
    // is answered with a 500, which ends the key, so the following step starts without one.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        service->onExport = [&step](const std::string &, const DossierTOTPRequest &) { return step.answer(); };
        exportAndWait(context);
        // Copied now, because the second export appends its own key and changes what back()
        // returns.
        const std::string first = service->keys.back();
        EXPECT_TRUE(keyForm.match(QString::fromStdString(first)).hasMatch()) << first;
        service->onExport = [](const std::string &, const DossierTOTPRequest &) -> DossierExportJobStatus {
            throw httpError(500);
        };
        exportAndWait(context);
        EXPECT_EQ(service->keys.back() == first, step.sameKeyNext);
        EXPECT_FALSE(store.isExporting());
    }
    EXPECT_EQ(store.errorMessage(), "服务端说明 500");

    // A 409 drops the key and the case.
    service->onExport = [](const std::string &, const DossierTOTPRequest &) -> DossierExportJobStatus {
        throw httpError(409);
    };
    exportAndWait(context);
    EXPECT_FALSE(store.caseID());
    EXPECT_EQ(store.idempotencyKeyCount(), 0U);

    // A reload between two attempts gives a new key.
    loadAndWait();
    // Both attempts get this same failure and the same content, so the reload between them is the
    // one difference that can explain a changed key.
    service->onExport = [](const std::string &, const DossierTOTPRequest &) -> DossierExportJobStatus {
        throw TransportError(TransportError::Kind::timeout);
    };
    exportAndWait(context);
    const std::string beforeReload = service->keys.back();
    loadAndWait();
    exportAndWait(context);
    EXPECT_NE(service->keys.back(), beforeReload);
}

// Remembered keys are limited to eight contents. A ninth does not push out the oldest one: the
// whole set is dropped and just the ninth remains.
TEST_F(DossierWorkbenchStoreTest, NineFailingContentsKeepOneKey)
{
    loadAndWait();
    service->onExport = [](const std::string &, const DossierTOTPRequest &) -> DossierExportJobStatus {
        throw TransportError(TransportError::Kind::connection);
    };
    // Summaries 0 to 7 give eight fingerprints. Each export fails on the connection, which keeps
    // its key, so eight are held.
    for (int i = 0; i < 8; ++i)
        exportAndWait(exportContext("case-1", { "loc-1" }, "摘要 " + std::to_string(i)));
    EXPECT_EQ(store.idempotencyKeyCount(), 8U);
    const auto ninth = exportContext("case-1", { "loc-1" }, "摘要 8");
    exportAndWait(ninth);
    // One and not eight or nine, and the check by fingerprint shows that the survivor is the key
    // just sent.
    EXPECT_EQ(store.idempotencyKeyCount(), 1U);
    EXPECT_EQ(store.idempotencyKey(ninth.fingerprint()), service->keys.back());
}

// Covers a key the client refuses, a context that no longer fits the loaded case, and a second
// press while an export is running.
TEST_F(DossierWorkbenchStoreTest, ExportPreconditionsAndSingleFlight)
{
    // A case id of 84 characters makes a key over 128: the client refuses it and the key goes.
    const std::string longCase(84, 'c');
    // Plays the client's length limit. The key is "dossier." with 8 characters, the case id with
    // 84, a dot and a UUID of 36, together 129, which is one over 128.
    service->onExport = [](const std::string &key, const DossierTOTPRequest &) -> DossierExportJobStatus {
        if (key.size() > 128)
            throw DossierClientError(DossierClientError::Kind::invalidInput);
        return jobOf("job-1");
    };
    loadAndWait(longCase);
    exportAndWait(exportContext(longCase, { "loc-1" }));
    EXPECT_EQ(store.errorMessage(), invalidInputText);
    EXPECT_EQ(store.idempotencyKeyCount(), 0U);

    // Another case version than the loaded one: nothing sent, case data cleared.
    loadAndWait();
    // The long key above has already been counted as an export, so the later checks are relative
    // to this number.
    const int sent = service->exports.load();
    exportAndWait(exportContext("case-1", { "loc-1" }, "甲公司 · 签署", 8));
    EXPECT_EQ(service->exports.load(), sent);
    EXPECT_FALSE(store.caseID());
    EXPECT_EQ(store.errorMessage(), stateDriftText);

    // Pressed twice: one call; a job listed already moves to the front once.
    loadAndWait();
    runAndWait([&](auto done) { store.recoverRecentExports("case-1", scriptedSession(), service, done); });
    // Puts job-1 second in the list, so its move to the front after the export can be seen.
    service->onList = [] { return std::vector { jobOf("job-0"), jobOf("job-1") }; };
    runAndWait([&](auto done) { store.recoverRecentExports("case-1", scriptedSession(), service, done); });
    // Returns to the service's default answer, which names job-1, a job already listed.
    service->onExport = nullptr;
    service->close();
    bool first = false;
    bool second = false;
    const auto context = exportContext("case-1", { "loc-1" });
    store.createExport(context, scriptedSession(), service, {}, [&first] { first = true; });
    store.createExport(context, scriptedSession(), service, {}, [&second] { second = true; });
    // True without any wait: the second press is turned away inside the call and still gets its
    // completion, while the first export goes on.
    EXPECT_TRUE(second);
    EXPECT_TRUE(store.isExporting());
    service->open();
    ASSERT_TRUE(waitUntil([&first] { return first; }));
    EXPECT_EQ(service->exports.load(), sent + 1);
    // Two and not three: the existing entry of job-1 is moved to the front, not added again.
    ASSERT_EQ(store.recentExports().size(), 2U);
    EXPECT_EQ(store.recentExports()[0].jobID, "job-1");
    EXPECT_EQ(store.recentExports()[1].jobID, "job-0");
}

// The export was started for case-1, so its job must not turn up in the list of case-2, even
// though the service answered normally.
TEST_F(DossierWorkbenchStoreTest, ExportDroppedWhenTheCaseChangesMeanwhile)
{
    loadAndWait();
    service->close();
    bool done = false;
    store.createExport(exportContext("case-1", { "loc-1" }), scriptedSession(), service, {}, [&done] { done = true; });
    store.load("case-2", scriptedSession(), service);
    service->open();
    // Export and load may end in either order once the gate opens, so both are awaited before the
    // state is read.
    ASSERT_TRUE(waitUntil([&] { return done && !store.isLoading(); }));
    EXPECT_FALSE(store.isExporting());
    EXPECT_TRUE(store.recentExports().empty());
    EXPECT_EQ(store.caseID(), "case-2");
}

// Recent exports and results are each held to eight entries, and answers about the wrong job or
// case are refused without losing the loaded case.
TEST_F(DossierWorkbenchStoreTest, RecoveryCapsPruningAndDrift)
{
    loadAndWait();
    service->onList = [] {
        std::vector<DossierExportJobStatus> jobs;
        // Ten jobs arrive, job-0 to job-9; the first eight are kept in the service's order, so
        // job-7 is last.
        for (int i = 0; i < 10; ++i)
            jobs.push_back(jobOf("job-" + std::to_string(i), true));
        return jobs;
    };
    runAndWait([&](auto done) { store.recoverRecentExports("case-1", scriptedSession(), service, done); });
    ASSERT_EQ(store.recentExports().size(), 8U);
    EXPECT_EQ(store.recentExports().back().jobID, "job-7");

    // A job not yet listed goes to the front and pushes the last one out, leaving job-x followed
    // by job-0 to job-6.
    runAndWait([&](auto done) { store.recoverExportStatus("case-1", "job-x", scriptedSession(), service, done); });
    ASSERT_EQ(store.recentExports().size(), 8U);
    EXPECT_EQ(store.recentExports().front().jobID, "job-x");
    EXPECT_EQ(store.recentExports().back().jobID, "job-6");

    // Nine results for eight places. The other eight belong to the jobs now listed; old-1 was
    // fetched first and is not among them, and it is the one that goes.
    for (const char *job : { "old-1", "job-x", "job-0", "job-1", "job-2", "job-3", "job-4", "job-5", "job-6" })
        runAndWait([&](auto done) { store.recoverExportResult("case-1", job, scriptedSession(), service, done); });
    EXPECT_EQ(store.exportResults().size(), 8U);
    EXPECT_FALSE(store.exportResults().contains("old-1"));
    EXPECT_TRUE(store.exportResults().contains("job-6"));

    // A status or result naming another job or case.
    service->onStatus = [](const std::string &) { return jobOf("job-other"); };
    runAndWait([&](auto done) { store.recoverExportStatus("case-1", "job-0", scriptedSession(), service, done); });
    EXPECT_EQ(store.errorMessage(), mismatchText);
    // The job id is right and just the case is foreign, the reverse of the status answer above;
    // either is enough for a mismatch.
    service->onResult = [](const std::string &jobID) { return resultOf(jobID, "case-9"); };
    runAndWait([&](auto done) { store.recoverExportResult("case-1", "job-0", scriptedSession(), service, done); });
    EXPECT_EQ(store.errorMessage(), mismatchText);
    EXPECT_EQ(store.caseID(), "case-1");

    // Another case than the published one: refused before any request.
    const int before = service->recoveries.load();
    runAndWait([&](auto done) { store.recoverRecentExports("case-2", scriptedSession(), service, done); });
    EXPECT_EQ(service->recoveries.load(), before);
    EXPECT_EQ(store.errorMessage(), stateDriftText);
}

// The letter é can be one code point or e plus a combining accent. Comparing identifiers byte by
// byte would refuse an answer that differs just in this.
TEST_F(DossierWorkbenchStoreTest, CanonicallyEquivalentIdentifiersAreTheSame)
{
    // What the client accepted as the same case or job, the store does not refuse.
    const std::string composed = "caf\u00E9";
    const std::string decomposed = "cafe\u0301";
    EXPECT_NO_THROW(DossierWorkbenchStore::validate(snapshotOf(decomposed, { "loc-1" }), composed));

    service->onLoad = [&](const std::string &) { return snapshotOf(decomposed, { "loc-1" }); };
    loadAndWait(composed);
    ASSERT_FALSE(store.errorMessage());
    service->onStatus = [&](const std::string &) { return jobOf("job-" + decomposed); };
    runAndWait([&](auto done) { store.recoverExportStatus(composed, "job-" + composed, scriptedSession(), service, done); });
    EXPECT_FALSE(store.errorMessage());
    ASSERT_FALSE(store.recentExports().empty());
    // The list keeps the job id as the service spelled it, not as the caller asked for it.
    EXPECT_EQ(store.recentExports().front().jobID, "job-" + decomposed);
    service->onResult = [&](const std::string &) { return resultOf("job-" + decomposed, decomposed); };
    runAndWait([&](auto done) { store.recoverExportResult(composed, "job-" + composed, scriptedSession(), service, done); });
    EXPECT_FALSE(store.errorMessage());
    EXPECT_EQ(store.exportResults().size(), 1U);
}

// With nothing loaded there is no case to contradict, so a recovery is accepted and fills the
// list. A statement build in the same state is refused.
TEST_F(DossierWorkbenchStoreTest, RecoveryWithoutContextAdoptsOne)
{
    runAndWait([&](auto done) { store.recoverRecentExports("case-1", scriptedSession(), service, done); });
    EXPECT_EQ(store.recentExports().size(), 1U);
    EXPECT_FALSE(store.errorMessage());
}

// Covers how typed text is reduced to a code, what counts as a valid one, and that one request at
// a time can wait for it.
TEST(DossierInMemoryTOTPBroker, CodeRuleAndSecondRequest)
{
    EXPECT_EQ(DossierInMemoryTOTPBroker::filtered(QStringLiteral("12a3456")), QStringLiteral("123456"));
    // The blank and the invisible direction mark go, while full-width and Arabic digits count as
    // digits and keep their form. The result is cut after six digits, so 789 is lost.
    EXPECT_EQ(DossierInMemoryTOTPBroker::filtered(QStringLiteral(" 1\u200F2３4٥6789")), QStringLiteral("12３4٥6"));
    EXPECT_TRUE(DossierInMemoryTOTPBroker::isValidCode(QStringLiteral("12３4٥6")));
    EXPECT_FALSE(DossierInMemoryTOTPBroker::isValidCode(QStringLiteral("12345")));
    EXPECT_FALSE(DossierInMemoryTOTPBroker::isValidCode(QStringLiteral("12345a")));

    DossierInMemoryTOTPBroker broker;
    auto first = broker.requestCode();
    // A half-typed code, there to show that the refused second request leaves the user's input
    // alone.
    broker.setCode(QStringLiteral("123"));
    // The refusal comes through the returned future, so the call itself does not throw and get()
    // does.
    auto second = broker.requestCode();
    try {
        second.get();
        FAIL() << "a second request must fail";
    } catch (const DossierClientError &error) {
        EXPECT_EQ(error.kind(), DossierClientError::Kind::secondStepUpRejected);
    }
    EXPECT_EQ(broker.code(), QStringLiteral("123"));
    EXPECT_TRUE(broker.isPresented());
    // Ends the request that was still waiting with a transport error and empties the field, which
    // the second request had not done.
    broker.cancel();
    EXPECT_THROW(first.get(), TransportError);
    EXPECT_TRUE(broker.code().isEmpty());
}

// Submitting is a no-op until the field holds exactly six digits; a valid code completes the
// waiting request and closes the prompt.
TEST(DossierInMemoryTOTPBroker, SubmitHandsOverOnlyAValidCodeAndAnIdleCancelEmptiesTheField)
{
    DossierInMemoryTOTPBroker broker;
    auto request = broker.requestCode();
    // Too short, a letter in it, too long. The text stays as it was set, seven digits included, so
    // setCode itself does not shorten it.
    for (const QString &invalid : { QStringLiteral("12345"), QStringLiteral("12345a"), QStringLiteral("1234567") }) {
        broker.setCode(invalid);
        broker.submit();
        EXPECT_TRUE(broker.isWaiting()) << invalid.toStdString();
        EXPECT_TRUE(broker.isPresented());
        EXPECT_EQ(broker.code(), invalid);
    }
    broker.setCode(QStringLiteral("12３4٥6"));
    broker.submit();
    // A wait of zero seconds shows that submit completed the future directly, and keeps get() from
    // blocking the test if it did not.
    ASSERT_EQ(request.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(request.get(), QStringLiteral("12３4٥6").toStdString());
    EXPECT_FALSE(broker.isPresented());

    // No request is waiting any more, yet cancel must still remove what was typed.
    broker.setCode(QStringLiteral("98"));
    broker.cancel();
    EXPECT_TRUE(broker.code().isEmpty());
    EXPECT_FALSE(broker.isPresented());
}

} // namespace
