#pragma once

#include "Session/AccountModels.h"
#include "Session/FirmProfessionalNativeAuth.h"
#include "Transport/FirmProfessionalNativeSession.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace varnel {

class FirmAuthServicing;
class SessionPersisting;

// Who is signed in. Runs the two-step sign-in, keeps the account session in the keychain, restores it at start
// and signs out. Main thread only; network and keychain calls run on the blocking pool. A keychain call that has
// not answered within the time limit ends with the keychain error, and one that has not started by then never
// starts.
class SessionStore : public QObject
{
    Q_OBJECT

public:
    SessionStore(std::shared_ptr<FirmAuthServicing> authService,
                 std::shared_ptr<FirmProfessionalNativeAuthServicing> professionalAuthService,
                 std::shared_ptr<SessionPersisting> persistence, QObject *parent = nullptr);
    SessionStore(std::shared_ptr<FirmAuthServicing> authService,
                 std::shared_ptr<FirmProfessionalNativeAuthServicing> professionalAuthService,
                 std::shared_ptr<SessionPersisting> persistence, std::chrono::milliseconds keychainTimeLimit,
                 QObject *parent = nullptr);
    // Gives keychain calls already asked for (a sign-out's delete) their time, but never waits past the time
    // limit of the one running: a stuck call is left behind.
    ~SessionStore() override;

    static constexpr std::chrono::milliseconds defaultKeychainTimeLimit = std::chrono::seconds(30);

    const std::optional<AuthToken> &token() const noexcept { return m_token; }
    const std::optional<FirmAccount> &account() const noexcept { return m_account; }
    const std::optional<FirmProfessionalNativeSession> &professionalSession() const noexcept { return m_professionalSession; }
    bool isSigningIn() const noexcept { return m_isSigningIn; }
    bool requiresProfessionalMFA() const noexcept { return m_requiresProfessionalMFA; }
    const std::optional<std::string> &errorMessage() const noexcept { return m_errorMessage; }
    bool isAuthenticated() const noexcept { return m_token.has_value() && m_account.has_value(); }
    // True until the saved session has been read at start.
    bool isRestoring() const noexcept { return m_isRestoring; }

    void updateAuthService(std::shared_ptr<FirmAuthServicing> service);
    void updateProfessionalAuthService(std::shared_ptr<FirmProfessionalNativeAuthServicing> service);

    void signIn(const std::string &username, const std::string &password, const std::optional<std::string> &firmName);
    void completeProfessionalMFA(const std::string &code);
    void signOut(const std::optional<std::string> &message = std::nullopt);

Q_SIGNALS:
    void changed();

private:
    struct FirstStep;
    class KeychainQueue;

    // Runs a keychain call in turn; `done` gets its answer, or the keychain error once the time limit is up.
    template <typename Work, typename Done>
    void runKeychainCall(Work work, Done done);

    void restore();
    // A step that a sign-out overtook applies nothing; it only ends the signing-in state.
    bool outrunBySignOut(unsigned epoch);
    // No sign-out, sign-in or session since `epoch`: a late keychain answer may still speak.
    bool isUntouchedSince(unsigned epoch) const;
    void clearMemorySession();
    void finishFirstStepWithoutProfessional(const AuthenticatedFirmSession &session, unsigned epoch);
    void failSignIn(const std::exception_ptr &error);

    std::optional<AuthToken> m_token;
    std::optional<FirmAccount> m_account;
    std::optional<FirmProfessionalNativeSession> m_professionalSession;
    bool m_isSigningIn = false;
    bool m_requiresProfessionalMFA = false;
    std::optional<std::string> m_errorMessage;
    bool m_isRestoring = false;

    std::shared_ptr<FirmAuthServicing> m_authService;
    std::shared_ptr<FirmProfessionalNativeAuthServicing> m_professionalAuthService;
    const std::shared_ptr<SessionPersisting> m_persistence;
    std::optional<AuthenticatedFirmSession> m_pendingLegacySession;
    std::optional<FirmProfessionalLoginChallenge> m_pendingProfessionalChallenge;

    // A sign-out moves the epoch on: a step still running then neither writes the keychain nor publishes.
    unsigned m_signOutEpoch = 0;
    std::stop_source m_stop;
    const std::chrono::milliseconds m_keychainTimeLimit;
    // Keychain calls run one at a time, in the order they were asked for.
    const std::shared_ptr<KeychainQueue> m_keychainQueue;
};

// Text for any failure of a sign-in step: the error's own text when it has one, else the fallback.
std::string signInMessage(const std::exception_ptr &error);

} // namespace varnel
