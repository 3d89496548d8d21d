/*
 * Checks the session store through its whole life: restore at construction, the password step, the
 * code step, sign-out and teardown. Store calls start work and return, so tests poll
 * isRestoring(), isSigningIn() or the error text before they read the outcome. A session is
 * published only once the keychain has taken it, and sign-out overrides a step still running.
 * Besides the real keychain the tests use two fake persistences, one that fails on request and one
 * that blocks until released, to show that keychain trouble neither signs a user in nor hangs the
 * store.
 */
#include "Session/FirmAPIAuthService.h"
#include "Session/SessionPersistence.h"
#include "Session/SessionStore.h"
#include "Transport/ValueForms.h"

#include "support/SignInScript.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>

using namespace varnel;
using namespace varnel::test;
using namespace std::chrono_literals;

namespace {

// A persistence whose calls can be made to fail; counts what reached it.
class ScriptedPersistence : public SessionPersisting
{
public:
    std::optional<AuthenticatedFirmSession> stored;
    bool failLoad = false;
    bool failSave = false;
    bool failClear = false;
    // Atomic because tests read the counts while the store may be calling from another thread.
    std::atomic<int> saves { 0 };
    std::atomic<int> clears { 0 };

    std::optional<AuthenticatedFirmSession> load() override
    {
        if (failLoad)
            throw KeychainSessionError::unhandledStatus(-25293);
        return stored;
    }
    void save(const AuthenticatedFirmSession &session) override
    {
        // Counted before the failure check, so a refused save still shows as an attempt.
        ++saves;
        if (failSave)
            throw KeychainSessionError::unhandledStatus(-1);
        stored = session;
    }
    void clear() override
    {
        ++clears;
        if (failClear)
            throw KeychainSessionError::unhandledStatus(-1);
        stored.reset();
    }
};

// A keychain that does not answer until released, as a stuck Secret Service; the read may answer at once.
class StuckPersistence : public SessionPersisting
{
public:
    // Passing false lets the restore finish at once, so that only save and clear block.
    explicit StuckPersistence(bool stuckLoad = true) : m_stuckLoad(stuckLoad) { }

    std::atomic<int> saves { 0 };
    std::atomic<int> clears { 0 };

    void release()
    {
        {
            // The flag changes under the mutex, or a waiter could test it, miss the notification
            // and then sleep for good.
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        // Several calls may be blocked at once, so all are woken. Release is final: the flag never
        // goes back, and later calls return at once.
        m_wake.notify_all();
    }

    std::optional<AuthenticatedFirmSession> load() override
    {
        if (m_stuckLoad)
            wait();
        return std::nullopt;
    }
    void save(const AuthenticatedFirmSession &) override
    {
        ++saves;
        wait();
    }
    void clear() override
    {
        ++clears;
        wait();
    }

private:
    void wait()
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers spurious wake-ups as well as a release that came before the wait.
        // There is no timeout, so a test that leaves a call blocked here has to call release().
        m_wake.wait(lock, [this] { return m_released; });
    }

    const bool m_stuckLoad;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Fails with a plain exception rather than one of the service's error types, to bring out the
// store's own sign-in failure text.
class FailingAuth : public FirmAuthServicing
{
public:
    AuthenticatedFirmSession signIn(const std::string &, const std::string &, const std::optional<std::string> &,
                                    std::stop_token) override
    {
        throw std::runtime_error("");
    }
};

class SessionStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { SignInScript::install(service); }

    std::shared_ptr<FirmAPIAuthService> auth() const
    {
        return std::make_shared<FirmAPIAuthService>(FirmAPIClient(APIConfiguration { service.baseURL() }));
    }

    // Returns a store whose restore has ended, so tests start from a settled state. It uses EXPECT
    // because gtest's ASSERT macros can't be used in a function that returns a value.
    std::unique_ptr<SessionStore> makeStore(std::shared_ptr<SessionPersisting> persistence,
                                            std::chrono::milliseconds keychainTimeLimit = SessionStore::defaultKeychainTimeLimit)
    {
        auto store = std::make_unique<SessionStore>(auth(), auth(), std::move(persistence), keychainTimeLimit);
        EXPECT_TRUE(waitUntil([&] { return !store->isRestoring(); }));
        return store;
    }

    static bool idle(const SessionStore &store) { return !store.isSigningIn(); }

    // The check right after signIn() shows that the busy flag is set before the call returns;
    // otherwise the wait for idle could pass before any work had begun. A failed ASSERT ends only
    // this helper, not the calling test.
    void signInFirstStep(SessionStore &store)
    {
        store.signIn("zhang.san", "pass", std::nullopt);
        ASSERT_TRUE(store.isSigningIn());
        ASSERT_TRUE(waitUntil([&] { return idle(store); }));
    }

    FakeFirmService service;
};

} // namespace

TEST_F(SessionStoreTest, TwoStepSignInWithTheRealKeychainAndRestore)
{
    const std::string keychainService = "varnel-test-" + makeLowerUUID();
    auto keychain = std::make_shared<KeychainSessionPersistence>(keychainService, "firm-session");
    auto store = makeStore(keychain);
    EXPECT_FALSE(store->isAuthenticated());
    EXPECT_FALSE(store->errorMessage());

    signInFirstStep(*store);
    EXPECT_TRUE(store->requiresProfessionalMFA());
    EXPECT_FALSE(store->token());
    EXPECT_FALSE(store->account());
    EXPECT_FALSE(store->professionalSession());
    EXPECT_FALSE(store->errorMessage());
    EXPECT_EQ(keychain->load(), std::nullopt) << "nothing is stored before the code step";

    store->completeProfessionalMFA("123456");
    ASSERT_TRUE(waitUntil([&] { return idle(*store); }));
    ASSERT_TRUE(store->isAuthenticated());
    EXPECT_TRUE(store->token()->accessToken == SignInScript::accessToken);
    EXPECT_EQ(store->account()->id, "acct-1");
    ASSERT_TRUE(store->professionalSession());
    EXPECT_NO_THROW(store->professionalSession()->validate());
    EXPECT_FALSE(store->requiresProfessionalMFA());
    ASSERT_TRUE(keychain->load().has_value());
    EXPECT_EQ(keychain->load()->account.id, "acct-1");

    // A new store restores the account session, never the professional one, without asking the service.
    service.resetRecords();
    auto restored = makeStore(keychain);
    EXPECT_TRUE(restored->isAuthenticated());
    EXPECT_FALSE(restored->professionalSession());
    EXPECT_EQ(service.requestCount(), 0u);

    // Sign-out clears memory at once, then the item.
    restored->signOut("登录已过期，请重新登录。");
    EXPECT_FALSE(restored->isAuthenticated());
    EXPECT_EQ(restored->errorMessage(), "登录已过期，请重新登录。");
    // The delete runs after signOut() has returned, so it has to be polled for. The next check
    // shows that a successful delete leaves the caller's text in place.
    ASSERT_TRUE(waitUntil([&] { return !keychain->load().has_value(); }));
    EXPECT_EQ(restored->errorMessage(), "登录已过期，请重新登录。");
}

TEST_F(SessionStoreTest, UnreadableItemKeepsTheStoreSignedOut)
{
    const std::string keychainService = "varnel-test-" + makeLowerUUID();
    writeKeychainItem(keychainService, "firm-session", "not json");
    auto store = makeStore(std::make_shared<KeychainSessionPersistence>(keychainService, "firm-session"));
    EXPECT_FALSE(store->isAuthenticated());
    EXPECT_EQ(store->errorMessage(), "安全存储中的会话无法读取，已保持退出状态。");
    // The fixture has no keychain cleanup of its own, so the test removes the item itself.
    KeychainSessionPersistence(keychainService, "firm-session").clear();
}

TEST_F(SessionStoreTest, RejectedCodeKeepsTheCodeStepAndItsChallenge)
{
    auto persistence = std::make_shared<ScriptedPersistence>();
    auto store = makeStore(persistence);
    signInFirstStep(*store);

    // Served in order: the first code is refused, the second accepted.
    service.answerSequence("POST", "/auth/firm/professional/mfa/verify",
                           { ScriptedAnswer::json(401, R"({"detail":{"code":"invalid_code","message":"验证码错误"}})"),
                             ScriptedAnswer::json(200, nlohmann::json { { "status", "authenticated" },
                                                                        { "transport_kind", "native" },
                                                                        { "session_jti", SignInScript::sessionJTI } }.dump()) });
    store->completeProfessionalMFA("000000");
    ASSERT_TRUE(waitUntil([&] { return idle(*store); }));
    EXPECT_EQ(store->errorMessage(), "验证码错误");
    EXPECT_TRUE(store->requiresProfessionalMFA());
    EXPECT_FALSE(store->isAuthenticated());
    EXPECT_EQ(persistence->saves, 0);

    store->completeProfessionalMFA("123456");
    ASSERT_TRUE(waitUntil([&] { return idle(*store); }));
    EXPECT_TRUE(store->isAuthenticated());
    EXPECT_FALSE(store->errorMessage());
    EXPECT_EQ(service.requests("POST", "/auth/firm/login").size(), 1u) << "no second first step";
    const auto verifies = service.requests("POST", "/auth/firm/professional/mfa/verify");
    ASSERT_EQ(verifies.size(), 2u);
    // The second try reuses the challenge of the first, so a mistyped code doesn't cost the user
    // another password step.
    EXPECT_EQ(nlohmann::json::parse(verifies[0].body)["challenge"], nlohmann::json::parse(verifies[1].body)["challenge"]);
}

TEST_F(SessionStoreTest, KeychainWriteFailureAfterAGoodCodePublishesNothing)
{
    auto failing = std::make_shared<ScriptedPersistence>();
    failing->failSave = true;
    // Its read answers at once, so makeStore() gets through the restore and the block comes at the
    // save.
    auto stuck = std::make_shared<StuckPersistence>(false);
    const std::pair<std::shared_ptr<SessionPersisting>, const char *> rows[] = {
        { failing, "Keychain 操作失败：-1" },
        { stuck, "Keychain 操作失败：7" },  // no answer within the time limit
    };
    for (const auto &[persistence, message] : rows) {
        auto store = makeStore(persistence, 300ms);
        signInFirstStep(*store);
        store->completeProfessionalMFA("123456");
        ASSERT_TRUE(waitUntil([&] { return idle(*store); }));
        EXPECT_EQ(store->errorMessage(), message);
        // Saving comes before publishing: when it fails, token, account and professional session
        // all stay empty although the service accepted the code, and the store remains at the code
        // step.
        EXPECT_FALSE(store->token());
        EXPECT_FALSE(store->account());
        EXPECT_FALSE(store->professionalSession());
        EXPECT_TRUE(store->requiresProfessionalMFA());
    }
    // Frees the save still blocked in the fake, which would otherwise wait forever.
    stuck->release();
}

TEST_F(SessionStoreTest, KeychainCallsEndAtTheirTimeLimit)
{
    auto keychain = std::make_shared<StuckPersistence>();
    // Built directly rather than through makeStore(), so that the restore can be timed. Without a
    // professional service the first step goes straight on to the keychain save.
    SessionStore store(auth(), nullptr, keychain, 300ms);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return !store.isRestoring(); }));
    // Allows 10 ms of tolerance below the 300 ms limit.
    EXPECT_GE(secondsSince(start), 0.29);
    EXPECT_EQ(store.errorMessage(), "安全存储中的会话无法读取，已保持退出状态。");

    // Calls queued behind the stuck read end at their own limit, and never start once it has passed.
    store.signIn("zhang.san", "pass", std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return idle(store); }));
    EXPECT_EQ(store.errorMessage(), "Keychain 操作失败：7");
    EXPECT_FALSE(store.isAuthenticated());
    store.signOut();
    // signOut() without a text clears the earlier error at once, so the next text to appear is
    // that of the failed delete.
    ASSERT_TRUE(waitUntil([&] { return store.errorMessage().has_value(); }));
    EXPECT_EQ(store.errorMessage(), "安全存储中的旧会话删除失败，请勿在当前设备恢复该会话。");

    keychain->release();
    // The counts mean something only after the background work has drained: a call that outlived
    // its limit but still started would show up here.
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_EQ(keychain->saves, 0);
    EXPECT_EQ(keychain->clears, 0);
    EXPECT_FALSE(store.isAuthenticated());
}

TEST_F(SessionStoreTest, TeardownFinishesAskedCallsButNeverWaitsOnAStuckOne)
{
    // A sign-out's delete asked just before the end still happens.
    auto scripted = std::make_shared<ScriptedPersistence>();
    scripted->stored = AuthenticatedFirmSession {};
    // The temporary store is destroyed at the end of this statement, right after signOut(). The
    // checks below don't wait, so the destructor itself must have seen the delete through.
    makeStore(scripted)->signOut();
    EXPECT_EQ(scripted->clears, 1);
    EXPECT_FALSE(scripted->stored);

    // A stuck call holds teardown at most until its time limit, and not at all once that has passed.
    auto keychain = std::make_shared<StuckPersistence>();
    auto fresh = std::make_unique<SessionStore>(auth(), nullptr, keychain, 300ms);
    auto start = std::chrono::steady_clock::now();
    // The restore is still stuck here, so teardown may take up to the 300 ms limit; the bound of
    // one second leaves room for a slow machine.
    fresh.reset();
    EXPECT_LT(secondsSince(start), 1.0);
    // makeStore() returns once the restore has run into its limit, so this teardown has nothing
    // left to wait for and gets a much tighter bound.
    auto late = makeStore(keychain, 300ms);
    start = std::chrono::steady_clock::now();
    late.reset();
    EXPECT_LT(secondsSince(start), 0.1);
    keychain->release();
}

TEST_F(SessionStoreTest, ContextGuardsAndSignOutMessages)
{
    auto persistence = std::make_shared<ScriptedPersistence>();
    auto store = makeStore(persistence);

    // No first step has run, so there is no challenge to answer, and the call fails without a
    // request.
    store->completeProfessionalMFA("123456");
    EXPECT_EQ(store->errorMessage(), "原生专业登录上下文已失效，请重新登录。");
    EXPECT_EQ(service.requestCount(), 0u);

    signInFirstStep(*store);
    store->signOut();
    EXPECT_FALSE(store->errorMessage());
    EXPECT_FALSE(store->requiresProfessionalMFA());
    // Sign-out has dropped the challenge, so a code entered afterwards is refused like one entered
    // before any sign-in.
    store->completeProfessionalMFA("123456");
    EXPECT_EQ(store->errorMessage(), "原生专业登录上下文已失效，请重新登录。");

    persistence->failClear = true;
    store->signOut("登录已过期，请重新登录。");
    // The first clear belongs to the sign-out above, the second to this one. The count rises
    // before the failure gets back to the store, hence the separate wait for the text to change.
    ASSERT_TRUE(waitUntil([&] { return persistence->clears == 2; }));
    ASSERT_TRUE(waitUntil([&] { return store->errorMessage() != std::optional<std::string>("登录已过期，请重新登录。"); }));
    EXPECT_EQ(store->errorMessage(), "安全存储中的旧会话删除失败，请勿在当前设备恢复该会话。");

    persistence->failLoad = true;
    auto unreadable = makeStore(persistence);
    EXPECT_EQ(unreadable->errorMessage(), "安全存储中的会话无法读取，已保持退出状态。");
}

TEST_F(SessionStoreTest, FirstStepFailuresClearEverything)
{
    // Here detail is a plain string rather than an object with code and message; its text reaches
    // the user as it stands.
    service.answer("POST", "/auth/firm/login", ScriptedAnswer::json(401, R"({"detail":"账号或密码错误"})"));
    auto store = makeStore(std::make_shared<ScriptedPersistence>());
    signInFirstStep(*store);
    EXPECT_EQ(store->errorMessage(), "账号或密码错误");
    EXPECT_FALSE(store->requiresProfessionalMFA());

    SessionStore silent(std::make_shared<FailingAuth>(), nullptr, nullptr);
    silent.signIn("u", "p", std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return idle(silent); }));
    EXPECT_EQ(silent.errorMessage(), "登录失败，请检查账号、密码或律所名称。");
}

TEST_F(SessionStoreTest, EveryFirstStepUsesAFreshDeviceIdentifier)
{
    auto store = makeStore(nullptr);
    signInFirstStep(*store);
    // A second password step may begin while the first still waits for its code.
    signInFirstStep(*store);
    const auto logins = service.requests("POST", "/auth/firm/professional/login");
    ASSERT_EQ(logins.size(), 2u);
    const std::regex form("v1\\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    const auto first = logins[0].header("X-Tavelin-Device-ID").value_or("");
    const auto second = logins[1].header("X-Tavelin-Device-ID").value_or("");
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_TRUE(std::regex_match(second, form)) << second;
    EXPECT_NE(first, second);
}

TEST_F(SessionStoreTest, SignOutDuringARunningStepWinsOverItsOutcome)
{
    auto persistence = std::make_shared<ScriptedPersistence>();
    auto store = makeStore(persistence);
    signInFirstStep(*store);

    ScriptedAnswer slowIdentity = ScriptedAnswer::json(200, SignInScript::identity().dump());
    // Holds back the identity answer for 300 ms so that signOut() lands while the code step is
    // still running.
    slowIdentity.delay = std::chrono::milliseconds(300);
    service.answer("GET", "/auth/firm/professional/me", slowIdentity);
    store->completeProfessionalMFA("123456");
    store->signOut();
    ASSERT_TRUE(waitUntil([&] { return idle(*store); }));
    // Delivers events still queued on this thread, so that a late result would show in the checks
    // below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(store->isAuthenticated());
    EXPECT_FALSE(store->professionalSession());
    EXPECT_EQ(persistence->saves, 0) << "a step outrun by sign-out must not write the keychain";
}

TEST_F(SessionStoreTest, WithoutAProfessionalServiceTheFirstStepSignsIn)
{
    auto persistence = std::make_shared<ScriptedPersistence>();
    auto auth = std::make_shared<FirmAPIAuthService>(FirmAPIClient(APIConfiguration { service.baseURL() }));
    // With no professional service there is no code step: the password alone signs in, and the
    // session is saved once.
    SessionStore store(auth, nullptr, persistence);
    ASSERT_TRUE(waitUntil([&] { return !store.isRestoring(); }));
    store.signIn("u", "p", std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return idle(store); }));
    EXPECT_TRUE(store.isAuthenticated());
    EXPECT_FALSE(store.professionalSession());
    EXPECT_EQ(persistence->saves, 1);
}
