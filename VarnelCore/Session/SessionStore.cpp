/*
 * Holds the signed-in state on the main thread while network and keychain work runs in the
 * background, and announces changes through changed(). A sign-in fetches the account session and,
 * with a professional service set, a challenge; the session then stays pending until a code is
 * accepted. With persistence set, a new session is published only once the keychain save has
 * succeeded. Keychain calls run one at a time under a time limit. Callbacks carry the sign-out
 * epoch from when their work began, so results overtaken by a signOut are not applied.
 */
#include "Session/SessionStore.h"

#include "Session/AccountSignIn.h"
#include "Session/SessionPersistence.h"
#include "Transport/BackgroundTask.h"
#include "Transport/ValueForms.h"

#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

namespace varnel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *unreadableSessionText = "安全存储中的会话无法读取，已保持退出状态。";
constexpr const char *contextLostText = "原生专业登录上下文已失效，请重新登录。";
constexpr const char *deleteFailedText = "安全存储中的旧会话删除失败，请勿在当前设备恢复该会话。";
constexpr const char *fallbackText = "登录失败，请检查账号、密码或律所名称。";

// Serves both ways to run out of time: a call that never got its turn, and one that got no answer.
KeychainSessionError keychainTimeout()
{
    return KeychainSessionError::unhandledStatus(keychainTimeoutStatus);
}

} // namespace

// What the first background call brings back. The challenge is empty when no professional service
// was set.
struct SessionStore::FirstStep
{
    AuthenticatedFirmSession session;
    std::optional<FirmProfessionalLoginChallenge> challenge;
};

// Runs calls one at a time, in order, on the blocking pool. It owns no thread, so nothing has to wait for a call
// that never returns: the calls behind it just never get their turn.
class SessionStore::KeychainQueue : public std::enable_shared_from_this<KeychainQueue>
{
public:
    explicit KeychainQueue(std::chrono::milliseconds timeLimit) : m_timeLimit(timeLimit) { }

    void start(std::function<void()> call)
    {
        std::lock_guard lock(m_mutex);
        // The deadline counts from queueing, not from the start of the call, so time spent behind
        // other calls uses it up.
        m_calls.push_back({ std::move(call), Clock::now() + m_timeLimit });
        // One drain at a time keeps the calls in order. A running drain picks up the new call by
        // itself.
        if (m_draining)
            return;
        m_draining = true;
        // Set here because drain may not have begun yet, and waitUnlessStuck needs a valid
        // deadline as soon as m_draining is true.
        m_currentDeadline = m_calls.front().deadline;
        // The captured pointer keeps the queue alive until drain returns, even after the store is
        // gone. The queue must therefore be owned by a shared_ptr.
        blockingPool()->start([self = shared_from_this()] { self->drain(); });
    }

    // Until every call has run, or the one whose turn it is has outlived its time limit.
    void waitUnlessStuck()
    {
        std::unique_lock lock(m_mutex);
        // The deadline is read again after each wake, as drain moves it on. With a limit of 10 s
        // and calls queued at 0 s and 4 s, the wait ends at 10 s if the first hangs; if it
        // finishes at 6 s, the wait may last until 14 s.
        while (m_draining && Clock::now() < m_currentDeadline)
            m_changed.wait_until(lock, m_currentDeadline);
    }

private:
    struct Call
    {
        std::function<void()> run;
        Clock::time_point deadline;
    };

    void drain()
    {
        std::unique_lock lock(m_mutex);
        while (!m_calls.empty()) {
            Call call = std::move(m_calls.front());
            m_calls.pop_front();
            m_currentDeadline = call.deadline;
            m_changed.notify_all();
            // Unlocked while the call runs, so start never has to wait on a slow keychain.
            lock.unlock();
            call.run();
            lock.lock();
        }
        // Cleared under the same lock that saw the queue empty. A start that comes later finds
        // false and launches a new drain, so no call is left behind.
        m_draining = false;
        m_changed.notify_all();
    }

    const std::chrono::milliseconds m_timeLimit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Call> m_calls;
    bool m_draining = false;
    Clock::time_point m_currentDeadline;
};

// Runs work on the keychain queue and passes its outcome to done on the main thread, at most once:
// the answer or the time limit, whichever comes first. Both arrive as a future, so done handles a
// timeout like any other exception from get().
template <typename Work, typename Done>
void SessionStore::runKeychainCall(Work work, Done done)
{
    using Result = std::invoke_result_t<Work &>;
    struct Turn
    {
        Clock::time_point deadline;
        std::atomic<bool> claimed = false;  // by the call starting or by the time limit, whichever comes first
        bool answered = false;              // main thread
    };
    auto turn = std::make_shared<Turn>();
    turn->deadline = Clock::now() + m_keychainTimeLimit;
    auto answer = std::make_shared<Done>(std::move(done));

    runInBackground(
        this, m_keychainQueue.get(),
        [turn, work = std::move(work)]() mutable -> Result {
            // A call that is too late must not touch the keychain. Otherwise a save already
            // reported as timed out could still write its session.
            if (Clock::now() >= turn->deadline || turn->claimed.exchange(true))
                throw keychainTimeout();
            return work();
        },
        [turn, answer](std::shared_future<Result> result) {
            if (std::exchange(turn->answered, true))
                return;
            (*answer)(std::move(result));
        });
    // With the store as context object, the timer does nothing once the store is destroyed.
    QTimer::singleShot(m_keychainTimeLimit, this, [turn, answer] {
        if (std::exchange(turn->answered, true))
            return;
        // Stops work that hasn't begun. Work already running goes on to its end, and the answered
        // flag drops its result.
        turn->claimed = true;
        std::promise<Result> late;
        late.set_exception(std::make_exception_ptr(keychainTimeout()));
        (*answer)(late.get_future().share());
    });
}

std::string signInMessage(const std::exception_ptr &error)
{
    return errorText(error, fallbackText);
}

SessionStore::SessionStore(std::shared_ptr<FirmAuthServicing> authService,
                           std::shared_ptr<FirmProfessionalNativeAuthServicing> professionalAuthService,
                           std::shared_ptr<SessionPersisting> persistence, QObject *parent)
    : SessionStore(std::move(authService), std::move(professionalAuthService), std::move(persistence),
                   defaultKeychainTimeLimit, parent)
{
}

SessionStore::SessionStore(std::shared_ptr<FirmAuthServicing> authService,
                           std::shared_ptr<FirmProfessionalNativeAuthServicing> professionalAuthService,
                           std::shared_ptr<SessionPersisting> persistence, std::chrono::milliseconds keychainTimeLimit,
                           QObject *parent)
    : QObject(parent), m_authService(std::move(authService)),
      m_professionalAuthService(std::move(professionalAuthService)), m_persistence(std::move(persistence)),
      m_keychainTimeLimit(keychainTimeLimit), m_keychainQueue(std::make_shared<KeychainQueue>(keychainTimeLimit))
{
    restore();
}

SessionStore::~SessionStore()
{
    // Asks running sign-in requests to stop. Keychain calls don't take the token, so the wait
    // below gives a queued save or clear the chance to finish.
    m_stop.request_stop();
    m_keychainQueue->waitUnlessStuck();
}

void SessionStore::restore()
{
    if (!m_persistence)
        return;
    m_isRestoring = true;
    const unsigned epoch = m_signOutEpoch;
    // The work holds its own pointer to the persistence and not the store, so it can outlive the
    // store.
    runKeychainCall([persistence = m_persistence] { return persistence->load(); },
                    [this, epoch](std::shared_future<std::optional<AuthenticatedFirmSession>> loaded) {
                        m_isRestoring = false;
                        // Anything the user did meanwhile wins over the saved session.
                        if (isUntouchedSince(epoch)) {
                            try {
                                // An empty optional means nothing was saved and leaves the store
                                // signed out without a message. Only a throw from get() sets one.
                                if (const auto &session = loaded.get()) {
                                    m_token = session->token;
                                    m_account = session->account;
                                }
                            } catch (...) {
                                m_errorMessage = unreadableSessionText;
                            }
                        }
                        emit changed();
                    });
}

void SessionStore::updateAuthService(std::shared_ptr<FirmAuthServicing> service)
{
    // Takes effect with the next sign-in, as a running one holds its own pointer to the service it
    // began with.
    m_authService = std::move(service);
}

void SessionStore::updateProfessionalAuthService(std::shared_ptr<FirmProfessionalNativeAuthServicing> service)
{
    // Null turns the second step off: signIn then ends after the first, and
    // completeProfessionalMFA reports its context as lost.
    m_professionalAuthService = std::move(service);
}

bool SessionStore::outrunBySignOut(unsigned epoch)
{
    // A sign-in begun at epoch 3 and overtaken by a signOut finds 4 here, and its caller must
    // return at once. The flag is reset here because signOut leaves it alone.
    if (epoch == m_signOutEpoch)
        return false;
    m_isSigningIn = false;
    emit changed();
    return true;
}

bool SessionStore::isUntouchedSince(unsigned epoch) const
{
    // Only signOut moves the epoch, so a sign-in that is running, finished or waiting for its code
    // has to be looked for separately.
    return epoch == m_signOutEpoch && !m_isSigningIn && !isAuthenticated() && !m_requiresProfessionalMFA;
}

void SessionStore::clearMemorySession()
{
    // Leaves m_errorMessage and m_isSigningIn to the callers and emits nothing, so they can finish
    // their changes before announcing them.
    m_token.reset();
    m_account.reset();
    m_professionalSession.reset();
    m_pendingLegacySession.reset();
    m_pendingProfessionalChallenge.reset();
    m_requiresProfessionalMFA = false;
}

void SessionStore::failSignIn(const std::exception_ptr &error)
{
    // Drops the pending code step as well, so the user starts again from the password.
    clearMemorySession();
    m_errorMessage = signInMessage(error);
    m_isSigningIn = false;
    emit changed();
}

void SessionStore::signIn(const std::string &username, const std::string &password,
                          const std::optional<std::string> &firmName)
{
    m_isSigningIn = true;
    m_errorMessage.reset();
    emit changed();

    const unsigned epoch = m_signOutEpoch;
    runInBackground(
        this,
        [auth = m_authService, professional = m_professionalAuthService, username, password, firmName,
         stop = m_stop.get_token()] {
            // If the professional step below throws, this session is lost with it: the two succeed
            // together or not at all.
            FirstStep step { auth->signIn(username, password, firmName, stop), std::nullopt };
            if (professional) {
                // A new device identifier for each sign-in. The challenge carries it to the second
                // step.
                const std::string deviceID = "v1." + makeLowerUUID();
                step.challenge = professional->beginProfessionalNativeSignIn(username, password, deviceID, stop);
            }
            return step;
        },
        [this, epoch, withProfessional = m_professionalAuthService != nullptr](std::shared_future<FirstStep> result) {
            if (outrunBySignOut(epoch))
                return;
            try {
                const FirstStep &step = result.get();
                // Uses the choice captured when the sign-in began, which matches whether a
                // challenge was fetched. The member may have been replaced since.
                if (!withProfessional) {
                    finishFirstStepWithoutProfessional(step.session, epoch);
                    return;
                }
                // Held back, neither published nor saved, until the code is accepted.
                m_pendingLegacySession = step.session;
                m_pendingProfessionalChallenge = step.challenge;
                m_requiresProfessionalMFA = true;
                m_token.reset();
                m_account.reset();
                m_professionalSession.reset();
                m_isSigningIn = false;
                emit changed();
            } catch (...) {
                failSignIn(std::current_exception());
            }
        });
}

void SessionStore::finishFirstStepWithoutProfessional(const AuthenticatedFirmSession &session, unsigned epoch)
{
    // Copies the session, because the save answers after this function has returned.
    auto publish = [this, session] {
        m_token = session.token;
        m_account = session.account;
        m_professionalSession.reset();
        m_isSigningIn = false;
        emit changed();
    };
    if (!m_persistence) {
        publish();
        return;
    }
    // Saved before it is published, so a failed or timed-out save fails the sign-in instead of
    // showing a session that the next start wouldn't find.
    runKeychainCall([persistence = m_persistence, session] { persistence->save(session); },
                    [this, epoch, publish](std::shared_future<void> saved) {
                        if (outrunBySignOut(epoch))
                            return;
                        try {
                            // Returns nothing but rethrows what the save threw, so publish is
                            // reached only on success.
                            saved.get();
                            publish();
                        } catch (...) {
                            failSignIn(std::current_exception());
                        }
                    });
}

void SessionStore::completeProfessionalMFA(const std::string &code)
{
    // Also turns away a second code sent while the first is still being checked.
    if (m_isSigningIn || !m_professionalAuthService || !m_pendingLegacySession || !m_pendingProfessionalChallenge) {
        m_errorMessage = contextLostText;
        emit changed();
        return;
    }
    // Copied because a signOut can reset both members while the request runs.
    const AuthenticatedFirmSession pending = *m_pendingLegacySession;
    const FirmProfessionalLoginChallenge challenge = *m_pendingProfessionalChallenge;
    m_isSigningIn = true;
    m_errorMessage.reset();
    emit changed();

    const unsigned epoch = m_signOutEpoch;
    // Unlike failSignIn, leaves the pending session, the challenge and m_requiresProfessionalMFA
    // in place, so another code can be tried.
    auto keepCodeStep = [this](const std::exception_ptr &error) {
        m_professionalSession.reset();
        m_errorMessage = signInMessage(error);
        m_isSigningIn = false;
        emit changed();
    };
    runInBackground(
        this,
        [professional = m_professionalAuthService, challenge, code, stop = m_stop.get_token()] {
            return professional->completeProfessionalNativeSignIn(challenge, code, stop);
        },
        [this, epoch, pending, keepCodeStep](std::shared_future<FirmProfessionalNativeSession> result) {
            if (outrunBySignOut(epoch))
                return;
            FirmProfessionalNativeSession session;
            try {
                session = result.get();
            } catch (...) {
                keepCodeStep(std::current_exception());
                return;
            }
            // Changes everything before the one signal, so a listener never sees the token beside
            // a leftover code step.
            auto publish = [this, pending, session] {
                m_token = pending.token;
                m_account = pending.account;
                m_professionalSession = session;
                m_pendingLegacySession.reset();
                m_pendingProfessionalChallenge.reset();
                m_requiresProfessionalMFA = false;
                m_isSigningIn = false;
                emit changed();
            };
            if (!m_persistence) {
                publish();
                return;
            }
            // Only the account session is saved. The professional session lives in memory, so a
            // restart restores the token and account without it.
            runKeychainCall([persistence = m_persistence, pending] { persistence->save(pending); },
                            [this, epoch, publish, keepCodeStep](std::shared_future<void> saved) {
                                if (outrunBySignOut(epoch))
                                    return;
                                try {
                                    saved.get();
                                } catch (...) {
                                    // A failed save also returns to the code step, although the
                                    // code itself was accepted.
                                    keepCodeStep(std::current_exception());
                                    return;
                                }
                                publish();
                            });
        });
}

void SessionStore::signOut(const std::optional<std::string> &message)
{
    // Memory first, then the keychain.
    clearMemorySession();
    // From here on, results of sign-ins already under way carry an older number and are dropped.
    ++m_signOutEpoch;
    m_errorMessage = message;
    emit changed();
    if (!m_persistence)
        return;
    // Read after the increment. With the earlier number, isUntouchedSince would be false and a
    // failed deletion would never be shown.
    const unsigned epoch = m_signOutEpoch;
    // Queued behind a save that is already waiting or running, so the deletion comes last and that
    // session does not stay in the keychain when both succeed.
    runKeychainCall([persistence = m_persistence] { persistence->clear(); },
                    [this, epoch](std::shared_future<void> cleared) {
                        try {
                            cleared.get();
                        } catch (...) {
                            // Say so unless the user has moved on since.
                            if (isUntouchedSince(epoch)) {
                                // Replaces the message given to signOut, since a session left in
                                // the keychain could be restored at the next start.
                                m_errorMessage = deleteFailedText;
                                emit changed();
                            }
                        }
                    });
}

} // namespace varnel
