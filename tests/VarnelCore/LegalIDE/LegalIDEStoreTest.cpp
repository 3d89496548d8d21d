/*
 * Drives the capability store through the real API client and service class against a fake firm
 * service, and checks what the store exposes after each outcome. A test first scripts an answer,
 * then calls load or confirm, waits for the end callback and reads the store's state. The order
 * matters: stage accepts just what a loaded catalogue offers, and confirm sends just what has been
 * staged. Delayed answers hold a request open so that a second call, a clear or a new session can
 * overlap it.
 */
#include "LegalIDE/LegalIDECalls.h"
#include "LegalIDE/LegalIDECapabilityStore.h"

#include "LegalIDEFixtures.h"
#include "support/FakeFirmService.h"
#include "support/TestSignals.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace varnel::test {
namespace {

using namespace std::chrono_literals;

const std::string catalogPath = "/qa/ide/capabilities";
const std::string chatPath = "/qa/chat";

// Describes one complete page: total equals the number of items and the offset is 0, so a load of
// a short catalogue is finished after a single request.
json catalogOf(std::vector<json> items)
{
    const int count = int(items.size());
    return { { "items", items }, { "total", count }, { "limit", 100 }, { "offset", 0 } };
}

class LegalIDEStore : public ::testing::Test
{
protected:
    // A delay keeps the load running long enough for the test to act before the answer arrives.
    // The answer must be scripted before load is called.
    void answerCatalog(std::vector<json> items, std::chrono::milliseconds delay = 0ms)
    {
        ScriptedAnswer answer = ScriptedAnswer::json(200, catalogOf(std::move(items)).dump());
        answer.delay = delay;
        service.answer("GET", catalogPath, answer);
    }

    // Loads and waits until the load has ended.
    void loadAndWait(const FirmProfessionalNativeSession &session = legalIDESession())
    {
        // The callback writes to this local by reference, so the helper has to stay here until the
        // load has reported its end.
        bool ended = false;
        store.load(api, session, [&] { ended = true; });
        ASSERT_TRUE(waitUntil([&] { return ended; }));
    }

    // Uses the default session, the same one loadAndWait uses when no session is given. It returns
    // once the confirmation has ended, whether that was a success, a refusal or an error.
    void confirmAndWait()
    {
        bool ended = false;
        store.confirm(api, legalIDESession(), [&] { ended = true; });
        ASSERT_TRUE(waitUntil([&] { return ended; }));
    }

    // A catalogue holding c.review for cases, and c.review staged on case K-1.
    void stageReview()
    {
        answerCatalog({ capabilityJSON("c.review") });
        loadAndWait();
        // at(0) throws if the catalogue came back empty, so a failed load stops the test here
        // instead of reading past the end.
        store.stage(store.capabilities().at(0), LegalIDEServerContext::legalCase(caseWithID("K-1")));
        ASSERT_TRUE(store.pendingIntent());
    }

    // Counts the requests the service actually received, which is how the tests tell a joined or
    // refused call from one that went out.
    std::size_t count(const std::string &method, const std::string &path) const
    {
        return service.requests(method, path).size();
    }

    // Declaration order is significant: the client needs the service's base URL, and api is built
    // from the client. Members are destroyed in reverse, so the store goes first, while the
    // service it talks to still exists.
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    std::shared_ptr<const LegalIDECapabilityServicing> api = std::make_shared<FirmAPILegalIDEService>(client);
    LegalIDECapabilityStore store;
};

TEST_F(LegalIDEStore, JoinsALoadForTheSameSession)
{
    answerCatalog({ capabilityJSON("c.one"), capabilityJSON("c.two") }, 200ms);
    // Counts change signals that arrive with loading finished and a filled catalogue. A final
    // value of 1 shows that the joined load did not publish the same result a second time.
    int published = 0;
    QObject::connect(&store, &LegalIDECapabilityStore::changed, [&] {
        if (!store.isLoading() && !store.capabilities().empty())
            ++published;
    });
    bool firstEnded = false;
    bool secondEnded = false;
    store.load(api, legalIDESession(), [&] { firstEnded = true; });
    EXPECT_TRUE(store.isLoading());
    // This second call falls within the 200 ms delay of the first and carries an equal session, so
    // it must wait for the running request instead of sending its own. Both callbacks still fire.
    store.load(api, legalIDESession(), [&] {
        secondEnded = true;
        EXPECT_EQ(store.capabilities().size(), 2U) << "the joiner resumes after the owner published";
    });
    ASSERT_TRUE(waitUntil([&] { return firstEnded && secondEnded; }));
    EXPECT_EQ(count("GET", catalogPath), 1U);
    EXPECT_EQ(published, 1);
    EXPECT_FALSE(store.isLoading());
}

TEST_F(LegalIDEStore, ALaterSessionSupersedesTheEarlierLoad)
{
    // The answer depends on the session header: A is held for 300 ms and then gets 401, while B
    // gets 200 at once. A's refusal therefore arrives after B's catalogue, and if it were applied
    // it would empty that catalogue and raise the reauthentication flag.
    service.answerWith("GET", catalogPath, [](const RecordedRequest &request) {
        const bool first = request.header("X-Tavelin-Session-JTI") == "session-A-0123456789";
        if (first)
            std::this_thread::sleep_for(300ms);
        return ScriptedAnswer::json(first ? 401 : 200, catalogOf({ capabilityJSON("c.b") }).dump());
    });
    bool aEnded = false;
    bool bEnded = false;
    store.load(api, legalIDESession("session-A-0123456789"), [&] { aEnded = true; });
    store.load(api, legalIDESession("session-B-0123456789"), [&] { bEnded = true; });
    ASSERT_TRUE(waitUntil([&] { return aEnded && bEnded; }));
    ASSERT_EQ(store.capabilities().size(), 1U);
    EXPECT_EQ(store.capabilities()[0].code, "c.b");
    EXPECT_FALSE(store.requiresReauthentication()) << "A's outcome changes nothing";
    EXPECT_FALSE(store.errorMessage());
}

TEST_F(LegalIDEStore, CancelAndClearDropsTheRunningLoad)
{
    // Starts from a filled catalogue and a staged intent, so the checks after the clear show that
    // both were really removed and not merely absent from the start.
    stageReview();
    answerCatalog({ capabilityJSON("c.late") }, 200ms);
    bool ended = false;
    store.load(api, legalIDESession("session-other-0123456789"), [&] { ended = true; });
    // The clear takes effect at once: the state is checked before any waiting. The abandoned load
    // still calls its end callback later, and the checks are repeated then because that is when a
    // late answer could slip in.
    store.cancelAndClear();
    EXPECT_FALSE(store.isLoading());
    EXPECT_TRUE(store.capabilities().empty());
    EXPECT_FALSE(store.pendingIntent());
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_TRUE(store.capabilities().empty()) << "the late answer is not published";
    EXPECT_FALSE(store.isLoading());
}

TEST_F(LegalIDEStore, FailuresKeepTheCatalogExceptUnauthenticated)
{
    stageReview();
    // The status is 200 but the body has no total, limit or offset, so it is reported as a
    // decoding failure. The one entry loaded by stageReview survives, even though this load
    // belongs to a different session.
    service.answer("GET", catalogPath, ScriptedAnswer::json(200, R"({"items":[]})"));
    loadAndWait(legalIDESession("session-second-0123456789"));
    EXPECT_EQ(store.capabilities().size(), 1U);
    EXPECT_EQ(store.errorMessage(), "服务数据解析失败。");
    EXPECT_FALSE(store.requiresReauthentication());

    // When the error body carries a message, that text is shown as it stands.
    service.answer("GET", catalogPath, ScriptedAnswer::json(403, R"({"detail":{"code":"forbidden","message":"无权使用 IDE"}})"));
    loadAndWait(legalIDESession("session-third-0123456789"));
    EXPECT_EQ(store.errorMessage(), "无权使用 IDE");
    EXPECT_EQ(store.capabilities().size(), 1U);
    EXPECT_TRUE(store.pendingIntent()) << "403 keeps catalogue and intent";
    EXPECT_FALSE(store.requiresReauthentication());

    // A refusal without words is still a refusal: its status text, never the decoding text.
    service.answer("GET", catalogPath, ScriptedAnswer::json(403, R"({"detail":{"code":"forbidden","message":""}})"));
    loadAndWait(legalIDESession("session-empty-0123456789"));
    EXPECT_EQ(store.errorMessage(), "专业请求失败，状态码 403。");

    // Unlike the failures above, 401 drops both catalogue and intent and asks for a new sign-in.
    // The body has no message, so the text is built from the status code.
    service.answer("GET", catalogPath, ScriptedAnswer::json(401, "{}"));
    loadAndWait(legalIDESession("session-fourth-0123456789"));
    EXPECT_TRUE(store.capabilities().empty());
    EXPECT_FALSE(store.pendingIntent());
    EXPECT_TRUE(store.requiresReauthentication());
    EXPECT_EQ(store.errorMessage(), "专业请求失败，状态码 401。");

    answerCatalog({ capabilityJSON("c.review") });
    loadAndWait();
    EXPECT_FALSE(store.requiresReauthentication()) << "a successful load clears the flag";
    EXPECT_FALSE(store.errorMessage());
}

TEST_F(LegalIDEStore, StagesOnlyWhatTheCatalogOffers)
{
    // Three entries for three refusals: c.review is stageable on a case, c.paused accepts cases
    // but is not available, and c.lit accepts documents while the context offered is a case.
    answerCatalog({ capabilityJSON("c.review"), capabilityJSON("c.paused", { "case" }, "cases", true, "paused"),
                    capabilityJSON("c.lit", { "document" }, "litigation") });
    loadAndWait();
    const auto onCase = LegalIDEServerContext::legalCase(caseWithID("K-1"));
    const auto stray = capability("c.stray");
    EXPECT_THROW(store.stage(stray, onCase), LegalIDEClientError) << "not in the catalogue";
    EXPECT_THROW(store.stage(store.capabilities()[1], onCase), LegalIDEClientError);
    EXPECT_THROW(store.stage(store.capabilities()[2], onCase), LegalIDEClientError) << "matches only by surface";
    EXPECT_FALSE(store.pendingIntent());
    // A catalogue entry that the caller's stale copy still calls available is refused after a reload.
    const LegalIDECapability staleCopy = store.capabilities()[0];
    answerCatalog({ capabilityJSON("c.review", { "case" }, "cases", true, "maintenance") });
    loadAndWait(legalIDESession("session-second-0123456789"));
    EXPECT_THROW(store.stage(staleCopy, onCase), LegalIDEClientError);
}

TEST_F(LegalIDEStore, ConfirmPublishesTheTrimmedAnswerAndVerdict)
{
    stageReview();
    // The answer has spaces before it and a line break after it. Both are trimmed, then a blank
    // line and the verdict follow, the verdict using the registry's as_of value and its count of
    // 3.
    service.answer("POST", chatPath,
                   ScriptedAnswer::json(200, json({ { "answer", "  结论\n" }, { "legal_source_registry", currentRegistryJSON() } }).dump()));
    confirmAndWait();
    EXPECT_EQ(store.submissionMessage(), "结论\n\n法源版本已核验 · 截至 2025-01-01T00:00:00Z · 3 项");
    EXPECT_FALSE(store.pendingIntent());
    EXPECT_FALSE(store.isSubmitting());

    // The successful confirmation cleared the intent, so each further round has to stage again
    // before it can confirm.
    store.stage(store.capabilities()[0], LegalIDEServerContext::legalCase(caseWithID("K-1")));
    EXPECT_FALSE(store.submissionMessage()) << "staging clears the answer";
    // Whitespace alone trims to an empty string, and with no registry in the body no verdict is
    // appended. The message is then present but empty, which differs from the unset message seen
    // after staging.
    service.answer("POST", chatPath, ScriptedAnswer::json(200, R"({"answer":" \n "})"));
    confirmAndWait();
    EXPECT_EQ(store.submissionMessage(), "") << "an empty answer is the empty text, not none";

    store.stage(store.capabilities()[0], LegalIDEServerContext::legalCase(caseWithID("K-1")));
    service.answer("POST", chatPath, ScriptedAnswer::json(500, R"({"detail":{"code":"x","message":"服务繁忙"}})"));
    confirmAndWait();
    EXPECT_EQ(store.errorMessage(), "服务繁忙");
    EXPECT_TRUE(store.pendingIntent()) << "kept for a retry";
    // Cancelling removes the intent alone. The error from the failed attempt stays readable.
    store.cancelPendingIntent();
    EXPECT_EQ(store.errorMessage(), "服务繁忙");
    EXPECT_FALSE(store.pendingIntent());
}

TEST_F(LegalIDEStore, OneConfirmationAtATime)
{
    stageReview();
    ScriptedAnswer slow = ScriptedAnswer::json(200, R"({"answer":"结论"})");
    slow.delay = 200ms;
    service.answer("POST", chatPath, slow);
    bool firstEnded = false;
    store.confirm(api, legalIDESession(), [&] { firstEnded = true; });
    bool secondEnded = false;
    // The first confirmation is still waiting for its delayed answer, so this one is refused
    // inside the call: its callback has run before confirm returns, which is why secondEnded is
    // checked without waiting. The refusal does not disturb the first, whose answer is still
    // published.
    store.confirm(api, legalIDESession(), [&] { secondEnded = true; });
    EXPECT_TRUE(secondEnded);
    EXPECT_EQ(store.errorMessage(), "该能力当前不可执行。");
    ASSERT_TRUE(waitUntil([&] { return firstEnded; }));
    EXPECT_EQ(count("POST", chatPath), 1U);
    EXPECT_EQ(store.submissionMessage(), "结论");

    // The success above left nothing staged. This refusal is immediate too, and the request count
    // stays at 1.
    store.confirm(api, legalIDESession());
    EXPECT_EQ(store.errorMessage(), "该能力当前不可执行。") << "nothing staged";
    EXPECT_EQ(count("POST", chatPath), 1U);
}

TEST_F(LegalIDEStore, AConfirmedAnswerIsPublishedWhateverWasStagedMeanwhile)
{
    stageReview();
    ScriptedAnswer slow = ScriptedAnswer::json(200, R"({"answer":"K-1 的结论"})");
    slow.delay = 200ms;
    service.answer("POST", chatPath, slow);
    bool ended = false;
    store.confirm(api, legalIDESession(), [&] { ended = true; });
    // Staging is allowed while K-1's confirmation is in flight. No second request is sent for K-2,
    // and K-1's success removes the K-2 intent as well, so K-2 would have to be staged again.
    store.stage(store.capabilities().at(0), LegalIDEServerContext::legalCase(caseWithID("K-2")));
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(store.submissionMessage(), "K-1 的结论") << "the answer the service produced is shown";
    EXPECT_FALSE(store.pendingIntent()) << "a success clears whatever is staged";
    EXPECT_FALSE(store.isSubmitting());
    EXPECT_EQ(count("POST", chatPath), 1U);
}

TEST_F(LegalIDEStore, AConfirmationOutlivedByAClearPublishesNothing)
{
    stageReview();
    // The same status that signs the user out in an ordinary confirmation is used here, so any
    // leak of the late result would show in the flag or the error text.
    ScriptedAnswer refused = ScriptedAnswer::json(401, "{}");
    refused.delay = 200ms;
    service.answer("POST", chatPath, refused);
    bool ended = false;
    store.confirm(api, legalIDESession(), [&] { ended = true; });
    EXPECT_TRUE(store.isSubmitting());
    store.cancelAndClear();
    // Clearing does not end the submission: isSubmitting stays true until the request has actually
    // finished, and its result is then discarded.
    EXPECT_TRUE(store.isSubmitting());
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_FALSE(store.isSubmitting());
    EXPECT_FALSE(store.requiresReauthentication()) << "the next session is never signed out by it";
    EXPECT_FALSE(store.errorMessage());
    EXPECT_FALSE(store.submissionMessage());
}

TEST_F(LegalIDEStore, UnauthenticatedConfirmationClearsAndRaisesTheFlag)
{
    stageReview();
    // The 401 carries a message, so that text is shown in place of the status text. Catalogue and
    // intent are dropped just as they are when a load gets 401.
    service.answer("POST", chatPath, ScriptedAnswer::json(401, R"({"detail":{"code":"x","message":"会话失效"}})"));
    confirmAndWait();
    EXPECT_TRUE(store.requiresReauthentication());
    EXPECT_FALSE(store.pendingIntent());
    EXPECT_TRUE(store.capabilities().empty());
    EXPECT_EQ(store.errorMessage(), "会话失效");
}

} // namespace
} // namespace varnel::test
