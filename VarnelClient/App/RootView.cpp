#include "App/RootView.h"

#include "App/WindowMinimumSizeConfigurator.h"

#include "App/VarnelClientApp.h"

#include "App/FirmShellView.h"
#include "App/FreedMemory.h"
#include "App/LoginView.h"
#include "LegalIDE/LegalIDECapabilityStore.h"
#include "Session/FirmAPIAuthService.h"
#include "Session/SessionPersistence.h"
#include "Session/SessionStore.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacTheme.h"
#include "Workspace/WorkspaceLoader.h"
#include "Workspace/WorkspaceStore.h"

#include <QVBoxLayout>

namespace varnel {

std::shared_ptr<KeychainSessionPersistence> makeSessionPersistence()
{
    const QString configured = qEnvironmentVariable("VARNEL_KEYCHAIN_SERVICE");
    const std::string service = configured.isEmpty() ? std::string("com.morvale.varnel-client") : configured.toStdString();
    return std::make_shared<KeychainSessionPersistence>(service, "firm-session");
}

RootView::RootView(APIConfiguration configuration, std::shared_ptr<SessionPersisting> persistence, QWidget *parent)
    : QWidget(parent), m_configuration(std::move(configuration)), m_currentAPIClient(m_configuration)
{
    setObjectName(QStringLiteral("rootView"));
    // Every control of the window is read by a name, and service text as spoken.
    readServiceTextAsSpoken();
    setAutoFillBackground(true);
    MacTheme::setBackground(this, MacTheme::windowBackground);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);

    auto auth = std::make_shared<FirmAPIAuthService>(m_currentAPIClient);
    if (!persistence)
        persistence = makeSessionPersistence();
    m_session = new SessionStore(auth, auth, std::move(persistence), this);
    m_workspace = new WorkspaceStore(FirmWorkspaceSnapshot::empty(), this);
    m_legalIDE = new LegalIDECapabilityStore(this);

    connect(m_session, &SessionStore::changed, this, &RootView::render);
    connect(m_session, &SessionStore::changed, this, &RootView::onTokenChanged);
    render();
    onTokenChanged();
}

RootView::~RootView()
{
    m_workspace->cancelRefreshAndClear();
    m_legalIDE->cancelAndClear();
}

LoginView *RootView::loginView() const
{
    return m_login;
}

FirmShellView *RootView::shellView() const
{
    return m_shell;
}

void RootView::render()
{
    // The saved session is still being read: show neither screen yet, so a saved login never flashes the form.
    if (m_session->isRestoring())
        return;
    if (m_session->isAuthenticated()) {
        if (m_shell)
            return;
        if (m_login) {
            m_login->hide();
            m_login->deleteLater();
        }
        m_shell = new FirmShellView(m_session, m_workspace, m_legalIDE, m_currentAPIClient, this);
        m_layout->addWidget(m_shell);
        // The keyboard leaves with the login screen: it goes on to the shell once that shows, rather than nowhere.
        QMetaObject::invokeMethod(m_shell, [shell = m_shell] {
            const QWidget *focus = shell->window()->focusWidget();
            if (shell->isVisible() && (!focus || !shell->isAncestorOf(focus)))
                shell->takeKeyboard();
        }, Qt::QueuedConnection);
        WindowMinimumSizeConfigurator(VarnelClientApp::minimumContentSize).scheduleFor(this);
        return;
    }
    if (m_login)
        return;
    if (m_shell) {
        // Signing out ends every screen, sheet and prompt of the session; once they have gone, what they held goes
        // back to the system.
        m_shell->hide();
        releaseFreedMemoryOnceGone(m_shell);
        m_shell->deleteLater();
    }
    m_login = new LoginView(
        m_session,
        [this](FirmAPIClient client, std::string username, std::string password, std::optional<std::string> firmName) {
            onSubmit(std::move(client), username, password, firmName);
        },
        [this](std::string code) { m_session->completeProfessionalMFA(code); }, m_configuration, this);
    m_layout->addWidget(m_login);
    WindowMinimumSizeConfigurator(VarnelClientApp::minimumContentSize).scheduleFor(this);
}

void RootView::onSubmit(FirmAPIClient client, const std::string &username, const std::string &password,
                        const std::optional<std::string> &firmName)
{
    // The client is replaced here and nowhere else: the shell and every later request use this one.
    m_currentAPIClient = std::move(client);
    auto auth = std::make_shared<FirmAPIAuthService>(m_currentAPIClient);
    m_session->updateAuthService(auth);
    m_session->updateProfessionalAuthService(auth);
    m_session->signIn(username, password, firmName);
}

void RootView::onTokenChanged()
{
    const auto &token = m_session->token();
    std::optional<std::string> key = token ? std::optional(token->accessToken) : std::nullopt;
    if (m_tokenTaskRan && key == m_tokenKey)
        return;
    m_tokenTaskRan = true;
    m_tokenKey = key;
    if (key) {
        m_workspace->refresh(std::make_shared<FirmAPIWorkspaceService>(m_currentAPIClient), *key);
    } else {
        m_workspace->cancelRefreshAndClear();
        m_legalIDE->cancelAndClear();
    }
}

} // namespace varnel
