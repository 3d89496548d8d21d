#pragma once

#include "Transport/APIConfiguration.h"
#include "Transport/FirmAPIClient.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QVBoxLayout;

namespace varnel {

class FirmShellView;
class KeychainSessionPersistence;
class LegalIDECapabilityStore;
class LoginView;
class SessionPersisting;
class SessionStore;
class WorkspaceStore;

// The keychain item of the saved session: VARNEL_KEYCHAIN_SERVICE when set and not empty, else the client's own
// service name; the account is always "firm-session".
std::shared_ptr<KeychainSessionPersistence> makeSessionPersistence();

// The window's content. Owns the long-lived stores and the current client; shows the login screen or the shell
// and keeps the workspace in step with the account token.
class RootView : public QWidget
{
    Q_OBJECT

public:
    explicit RootView(APIConfiguration configuration = APIConfiguration::production(),
                      std::shared_ptr<SessionPersisting> persistence = nullptr, QWidget *parent = nullptr);
    ~RootView() override;

    SessionStore *session() const noexcept { return m_session; }
    WorkspaceStore *workspace() const noexcept { return m_workspace; }
    LegalIDECapabilityStore *legalIDE() const noexcept { return m_legalIDE; }
    const FirmAPIClient &currentAPIClient() const noexcept { return m_currentAPIClient; }
    LoginView *loginView() const;
    FirmShellView *shellView() const;

private:
    void render();
    void onTokenChanged();
    void onSubmit(FirmAPIClient client, const std::string &username, const std::string &password,
                  const std::optional<std::string> &firmName);

    APIConfiguration m_configuration;
    FirmAPIClient m_currentAPIClient;
    SessionStore *m_session;
    WorkspaceStore *m_workspace;
    LegalIDECapabilityStore *m_legalIDE;
    QVBoxLayout *m_layout;
    QPointer<LoginView> m_login;
    QPointer<FirmShellView> m_shell;
    // The token the workspace was last asked to follow (none: cleared).
    std::optional<std::string> m_tokenKey;
    bool m_tokenTaskRan = false;
};

} // namespace varnel
