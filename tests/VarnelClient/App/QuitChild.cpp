// The program as a user quits it, driven by the quitting test through its standard input: it signs in to the
// service at argv[1], opens the approvals and says "prepared"; on "load" it starts a sync, on "press" it approves a
// request and closes the window while both run. It leaves through the program's own way out, and fails when
// anything still runs in the background once that has returned.

#include "App/FreedMemory.h"
#include "App/RootView.h"
#include "App/VarnelClientApp.h"
#include "Behaviour/ApplicationBehaviour.h"
#include "Session/SessionStore.h"
#include "Transport/BackgroundTask.h"
#include "Workspace/FirmSection.h"
#include "Workspace/WorkspaceStore.h"

#include "SandboxData.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace varnel;

namespace {

// The first shown, enabled button called `name` in the window.
QAbstractButton *shownButton(QWidget *window, const char *name)
{
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>(QString::fromLatin1(name))) {
        if (button->isVisible() && button->isEnabled())
            return button;
    }
    return nullptr;
}

// Runs each step once the condition before it holds; a condition that does not hold in time ends the program
// with a failure.
class Script : public QObject
{
public:
    using Condition = std::function<bool()>;
    using Action = std::function<void()>;

    void then(const char *what, Condition condition, Action action)
    {
        m_steps.push_back({ what, std::move(condition), std::move(action) });
    }

    void start()
    {
        m_deadline = QDeadlineTimer(std::chrono::minutes(2));
        m_timer.callOnTimeout(this, [this] { advance(); });
        m_timer.start(10);
    }

private:
    struct Step
    {
        const char *what;
        Condition condition;
        Action action;
    };

    void advance()
    {
        while (m_next < m_steps.size() && m_steps[m_next].condition()) {
            m_steps[m_next].action();
            ++m_next;
        }
        if (m_next == m_steps.size()) {
            m_timer.stop();
        } else if (m_deadline.hasExpired()) {
            std::fprintf(stderr, "quit child: no %s\n", m_steps[m_next].what);
            m_timer.stop();
            QCoreApplication::exit(2);
        }
    }

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    QDeadlineTimer m_deadline;
    QTimer m_timer;
};

// Lines the test sends on standard input.
class Commands : public QObject
{
public:
    Commands() : m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] {
            char buffer[256];
            const ssize_t length = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (length > 0)
                m_received.append(buffer, static_cast<std::size_t>(length));
            else
                m_notifier.setEnabled(false);
        });
    }

    bool received(const std::string &command) const { return m_received.find(command + "\n") != std::string::npos; }

private:
    QSocketNotifier m_notifier;
    std::string m_received;
};

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 64;
    limitAllocatorHeaps();
    QApplication app(argc, argv);
    installApplicationBehaviour(app);
    reserveAccessibilityEntries();

    auto window = std::make_unique<RootView>(APIConfiguration { argv[1] });
    RootView *root = window.get();
    const sandbox::Credentials credentials;
    Commands commands;
    QPointer<QAbstractButton> approve;

    Script script;
    script.then(
        "restored session store", [root] { return !root->session()->isRestoring(); },
        [root, credentials] { root->session()->signIn(credentials.username, credentials.password, std::nullopt); });
    script.then(
        "code step", [root] { return root->session()->requiresProfessionalMFA() && !root->session()->isSigningIn(); },
        [root, credentials] { root->session()->completeProfessionalMFA(credentials.code); });
    script.then(
        "first workspace load",
        [root] {
            return root->shellView() && root->workspace()->lastRefreshNote() && !root->workspace()->isRefreshing();
        },
        [root] { root->workspace()->setSelectedSection(FirmSection::approvals); });
    script.then(
        "request to approve", [root, &approve] { return (approve = shownButton(root, "dlpApprove")) != nullptr; },
        [] { say("prepared"); });
    script.then(
        "load command", [&commands] { return commands.received("load"); },
        [root] { shownButton(root, "syncButton")->click(); });
    script.then(
        "press command", [&commands, root] { return commands.received("press") && root->workspace()->isRefreshing(); },
        [&approve] { approve->click(); });
    script.then(
        "approval under way", [&approve] { return approve && !approve->isEnabled(); }, [root] { root->close(); });
    script.start();

    const int status = VarnelClientApp::run(std::move(window));
    if (blockingPool()->activeThreadCount() != 0) {
        std::fprintf(stderr, "quit child: background work still runs as the program leaves\n");
        return 3;
    }
    return status;
}
