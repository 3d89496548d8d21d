#include "Session/SessionStore.h"

#include "Session/AccountSignIn.h"
#include "Session/SessionPersistence.h"
#include "Transport/BackgroundTask.h"
#include "Transport/ValueForms.h"

namespace varnel {

namespace {

constexpr const char *unreadableSessionText = "安全存储中的会话无法读取，已保持退出状态。";
constexpr const char *contextLostText = "原生专业登录上下文已失效，请重新登录。";
constexpr const char *deleteFailedText = "安全存储中的旧会话删除失败，请勿在当前设备恢复该会话。";
constexpr const char *fallbackText = "登录失败，请检查账号、密码或律所名称。";

} // namespace

struct SessionStore::FirstStep
{
    AuthenticatedFirmSession session;
    std::optional<FirmProfessionalLoginChallenge> challenge;
};

std::string signInMessage(const std::exception_ptr &error)
{
    return errorText(error, fallbackText);
}

SessionStore::SessionStore(std::shared_ptr<FirmAuthServicing> authService,
                           std::shared_ptr<FirmProfessionalNativeAuthServicing> professionalAuthService,
                           std::shared_ptr<SessionPersisting> persistence, QObject *parent)
    : QObject(parent), m_authService(std::move(authService)),
      m_professionalAuthService(std::move(professionalAuthService)), m_persistence(std::move(persistence))
{
    m_keychainQueue.setMaxThreadCount(1);
    restore();
}

SessionStore::~SessionStore()
{
    m_stop.request_stop();
    m_keychainQueue.waitForDone();
}

void SessionStore::restore()
{
    if (!m_persistence)
        return;
    m_isRestoring = true;
    const unsigned epoch = m_signOutEpoch;
    runInBackground(this, &m_keychainQueue, [persistence = m_persistence] { return persistence->load(); },
                    [this, epoch](std::shared_future<std::optional<AuthenticatedFirmSession>> loaded) {
                        m_isRestoring = false;
                        // Anything the user did meanwhile wins over the saved session.
                        if (isUntouchedSince(epoch)) {
                            try {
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
    m_authService = std::move(service);
}

void SessionStore::updateProfessionalAuthService(std::shared_ptr<FirmProfessionalNativeAuthServicing> service)
{
    m_professionalAuthService = std::move(service);
}

bool SessionStore::outrunBySignOut(unsigned epoch)
{
    if (epoch == m_signOutEpoch)
        return false;
    m_isSigningIn = false;
    emit changed();
    return true;
}

bool SessionStore::isUntouchedSince(unsigned epoch) const
{
    return epoch == m_signOutEpoch && !m_isSigningIn && !isAuthenticated() && !m_requiresProfessionalMFA;
}

void SessionStore::clearMemorySession()
{
    m_token.reset();
    m_account.reset();
    m_professionalSession.reset();
    m_pendingLegacySession.reset();
    m_pendingProfessionalChallenge.reset();
    m_requiresProfessionalMFA = false;
}

void SessionStore::failSignIn(const std::exception_ptr &error)
{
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
            FirstStep step { auth->signIn(username, password, firmName, stop), std::nullopt };
            if (professional) {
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
                if (!withProfessional) {
                    finishFirstStepWithoutProfessional(step.session, epoch);
                    return;
                }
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
    runInBackground(this, &m_keychainQueue, [persistence = m_persistence, session] { persistence->save(session); },
                    [this, epoch, publish](std::shared_future<void> saved) {
                        if (outrunBySignOut(epoch))
                            return;
                        try {
                            saved.get();
                            publish();
                        } catch (...) {
                            failSignIn(std::current_exception());
                        }
                    });
}

void SessionStore::completeProfessionalMFA(const std::string &code)
{
    if (m_isSigningIn || !m_professionalAuthService || !m_pendingLegacySession || !m_pendingProfessionalChallenge) {
        m_errorMessage = contextLostText;
        emit changed();
        return;
    }
    const AuthenticatedFirmSession pending = *m_pendingLegacySession;
    const FirmProfessionalLoginChallenge challenge = *m_pendingProfessionalChallenge;
    m_isSigningIn = true;
    m_errorMessage.reset();
    emit changed();

    const unsigned epoch = m_signOutEpoch;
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
            runInBackground(this, &m_keychainQueue, [persistence = m_persistence, pending] { persistence->save(pending); },
                            [this, epoch, publish, keepCodeStep](std::shared_future<void> saved) {
                                if (outrunBySignOut(epoch))
                                    return;
                                try {
                                    saved.get();
                                } catch (...) {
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
    ++m_signOutEpoch;
    m_errorMessage = message;
    emit changed();
    if (!m_persistence)
        return;
    const unsigned epoch = m_signOutEpoch;
    runInBackground(this, &m_keychainQueue, [persistence = m_persistence] { persistence->clear(); },
                    [this, epoch](std::shared_future<void> cleared) {
                        try {
                            cleared.get();
                        } catch (...) {
                            // Say so unless the user has moved on since.
                            if (isUntouchedSince(epoch)) {
                                m_errorMessage = deleteFailedText;
                                emit changed();
                            }
                        }
                    });
}

} // namespace varnel
