#include "App/FirmShellView.h"

#include "App/AccountSettingsView.h"
#include "App/BundleInfo.h"
#include "App/DashboardView.h"
#include "App/FirmSidebarView.h"
#include "App/FreedMemory.h"
#include "App/PageEntrance.h"
#include "App/VarnelClientApp.h"
#include "App/WindowMinimumSizeConfigurator.h"
#include "Behaviour/Animation.h"
#include "Behaviour/KeyboardFocus.h"
#include "Behaviour/RowBehaviour.h"
#include "Cases/CasesView.h"
#include "Dossier/DossierWorkbenchView.h"
#include "EnterpriseProvisioning/EnterpriseClientsView.h"
#include "EntityDiligence/EntityDiligenceWorkbenchView.h"
#include "GlobalLegal/GlobalLegalReadinessView.h"
#include "LawKnowledge/ControlledLawKnowledgeView.h"
#include "Layout/LazyStack.h"
#include "Layout/WorkClock.h"
#include "LegalIDE/LegalIDECapabilityStore.h"
#include "LegalIDE/LegalIDEView.h"
#include "LegalWatcher/FirmLegalWatcherView.h"
#include "Operations/OperationsView.h"
#include "Session/SessionStore.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/SymbolIcon.h"
#include "Theme/UnavailablePlaceholder.h"
#include "Transport/BackgroundTask.h"
#include "Transport/HttpSession.h"
#include "Workspace/AppUpdate.h"
#include "Workspace/WorkspaceLoader.h"
#include "Workspace/WorkspaceStore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace varnel {

namespace {

// A page with more widgets than this (the global-legal page with every row of its lists built holds about 12,000)
// costs a pass far more than a frame to delete at once: it is taken apart a slice a pass instead.
constexpr int widgetsGoneAtOnce = 6000;
// What taking a page apart may spend of a pass of the event loop, in milliseconds of the window's own work, and the
// rows a list lets go at a time.
constexpr int takingApartBudget = 8;
constexpr int rowsGoneAtOnce = 8;

// Takes a long page that was left apart after the next page has come in: a pass at a time, its lists let go of
// their rows from their ends (nested lists first, so a row goes with little left in it), then the rest of the page.
// The page is hidden meanwhile: nothing of it takes the keyboard or shows. Its panels, and their stops, go with
// the page at the end.
class PageTakenApart : public QObject
{
public:
    explicit PageTakenApart(QWidget *page) : QObject(qApp), m_page(page)
    {
        std::vector<std::pair<int, LazyStack *>> lists;
        for (LazyStack *list : page->findChildren<LazyStack *>()) {
            int depth = 0;
            for (const QWidget *up = list; up && up != page; up = up->parentWidget())
                ++depth;
            lists.emplace_back(depth, list);
        }
        // The deepest last: they are taken from the back.
        std::stable_sort(lists.begin(), lists.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[depth, list] : lists)
            m_lists.emplace_back(list);
        m_turn.setSingleShot(true);
        // A timer's turn, after the posted events of the pass (the next page's layout and painting).
        m_turn.setInterval(0);
        connect(&m_turn, &QTimer::timeout, this, &PageTakenApart::slice);
        m_turn.start();
    }

private:
    void slice()
    {
        if (!m_page) {
            // It went another way (with the shell, at sign-out).
            deleteLater();
            return;
        }
        WorkClock pass;
        pass.start();
        while (!m_lists.empty()) {
            LazyStack *list = m_lists.back();
            if (!list || list->builtCount() == 0) {
                m_lists.pop_back();
                continue;
            }
            if (pass.elapsed() >= takingApartBudget) {
                m_turn.start();
                return;
            }
            list->setCount(std::max(0, list->builtCount() - rowsGoneAtOnce), 0);
        }
        if (pass.elapsed() >= takingApartBudget) {
            m_turn.start();
            return;
        }
        delete m_page.data();
        deleteLater();
    }

    QPointer<QWidget> m_page;
    std::vector<QPointer<LazyStack>> m_lists;
    QTimer m_turn;
};

// Deletes a page that was left, with its stores and their running reads; once it is gone, what it held goes back
// to the system. Called at the press that leaves, before the next page is built: from then until the page and
// all its panels have gone, no transfer takes a connection, so an answer that frees one meanwhile cannot hand it
// to a read of the page left whose stop is still to come. Those reads are stopped as the page goes and never sent;
// the next page's reads and any write already pressed wait for the hold and then run.
void discard(QWidget *page, const std::shared_ptr<HttpSession> &session)
{
    page->hide();
    // `destroyed` comes before the page's children are deleted: the release waits for the deletion to end. A page
    // that goes another way (with the shell, at sign-out) releases it all the same.
    QObject::connect(page, &QObject::destroyed, qApp, [held = HttpSession::holdConnections(session)] {
        QMetaObject::invokeMethod(qApp, [held] { releaseFreedMemory(); }, Qt::QueuedConnection);
    });
    if (page->findChildren<QWidget *>().size() > widgetsGoneAtOnce) {
        new PageTakenApart(page);
        return;
    }
    page->deleteLater();
    // Delivered at the next pass of whichever loop runs, not only once the loop the press came from is back: the
    // hold waits on it.
    QMetaObject::invokeMethod(
        qApp,
        [page = QPointer<QWidget>(page)] {
            if (page)
                QCoreApplication::sendPostedEvents(page, QEvent::DeferredDelete);
        },
        Qt::QueuedConnection);
}

// The keyboard waits at `place`, which shows no ring: Tab goes on from there.
void restKeyboard(QWidget *place)
{
    drawsOwnFocus(place);
    place->setFocus(Qt::OtherFocusReason);
}

constexpr const char *expiredText = "登录已过期，请重新登录。";

enum class Credentials { none, token, tokenAndAccount };

Credentials credentialsNeeded(FirmSection section)
{
    switch (section) {
    case FirmSection::globalLegal:
        return Credentials::tokenAndAccount;
    case FirmSection::legalWatcher:
    case FirmSection::entityDiligence:
    case FirmSection::enterpriseClients:
    case FirmSection::knowledgeGraph:
        return Credentials::token;
    default:
        return Credentials::none;
    }
}

QPushButton *toolbarButton(const QString &name, const QString &tooltip, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setToolTip(tooltip);
    MacSoftButtonStyle::apply(button, MacTheme::actionBlue(), 28);
    return button;
}

void setButton(QPushButton *button, const QString &text, const QString &symbol)
{
    if (button->text() == text)
        return;
    button->setText(text);
    button->setIcon(SymbolIcon::icon(symbol, MacTheme::actionBlue()));
}

} // namespace

FirmShellView::FirmShellView(SessionStore *session, WorkspaceStore *workspace, LegalIDECapabilityStore *legalIDE,
                             FirmAPIClient apiClient, QWidget *parent)
    : QWidget(parent), m_session(session), m_workspace(workspace), m_legalIDE(legalIDE),
      m_apiClient(std::move(apiClient))
{
    setObjectName(QStringLiteral("firmShellView"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    layout->addWidget(split);

    m_sidebar = new FirmSidebarView(m_workspace->selectedSection(), split);
    m_sidebar->setMinimumWidth(170);
    m_sidebar->setMaximumWidth(230);
    connect(m_sidebar, &FirmSidebarView::sectionChosen, m_workspace, &WorkspaceStore::setSelectedSection);

    auto *detail = new QWidget(split);
    detail->setAutoFillBackground(true);
    MacTheme::setBackground(detail, MacTheme::elevatedBackground);
    m_detail = new QVBoxLayout(detail);
    m_detail->setContentsMargins(0, 0, 0, 0);
    m_detail->setSpacing(0);
    m_toolbar = makeToolbar();
    m_detail->addWidget(m_toolbar);
    m_entrance = new PageEntrance(detail);
    split->addWidget(m_sidebar);
    split->addWidget(detail);
    split->setStretchFactor(1, 1);
    split->setSizes({ 190, 790 });

    // The desktop's keys between panes, wherever the keyboard is in the window.
    for (const auto &[keys, forward] : { std::pair { QKeySequence(Qt::Key_F6), true },
                                         std::pair { QKeySequence(Qt::SHIFT | Qt::Key_F6), false } }) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, [this, forward = forward] { moveToPane(forward); });
    }
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && m_content && m_content->isAncestorOf(now) && (now->focusPolicy() & Qt::TabFocus))
            m_pageFocus = now;
    });
    connect(m_workspace, &WorkspaceStore::changed, this, &FirmShellView::onWorkspaceChanged);
    connect(m_session, &SessionStore::changed, this, &FirmShellView::onSessionChanged);
    showSection(m_workspace->selectedSection());
    renderToolbar();
}

QWidget *FirmShellView::makeToolbar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("shellToolbar"));
    bar->setAutoFillBackground(true);
    MacTheme::setBackground(bar, MacTheme::windowBackground);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    row->addStretch(1);
    m_badge = new SyncStatusBadge(bar);
    row->addWidget(m_badge);

    m_syncButton = toolbarButton(QStringLiteral("syncButton"), QStringLiteral("同步线上后端数据"), bar);
    connect(m_syncButton, &QPushButton::clicked, this, &FirmShellView::refresh);
    row->addWidget(m_syncButton);

    if (currentDistributionChannel() != AppDistributionChannel::appStore) {
        m_updateButton = toolbarButton(QStringLiteral("updateButton"), QStringLiteral("检查客户端更新"), bar);
        connect(m_updateButton, &QPushButton::clicked, this, &FirmShellView::checkForUpdate);
        row->addWidget(m_updateButton);
    }

    auto *signOut = toolbarButton(QStringLiteral("signOutButton"), QStringLiteral("退出当前账号"), bar);
    setButton(signOut, QStringLiteral("退出"), QStringLiteral("rectangle.portrait.and.arrow.right"));
    connect(signOut, &QPushButton::clicked, this, [this] { m_session->signOut(); });
    row->addWidget(signOut);
    return bar;
}

void FirmShellView::renderToolbar()
{
    const bool warning = m_workspace->refreshErrorMessage().has_value();
    m_badge->setState(syncStatusLabel(), warning ? MacTheme::warning() : MacTheme::secondaryText(),
                      m_workspace->isRefreshing(), warning);
    // A cut refresh text keeps its whole text as the badge's tooltip.
    const auto &whole = warning ? m_workspace->refreshErrorMessage() : m_workspace->lastRefreshNote();
    if (const QString tip = whole && !m_workspace->isRefreshing() ? boundedErrorToolTip(*whole) : QString();
        !tip.isEmpty())
        m_badge->setToolTip(tip);
    const bool refreshing = m_workspace->isRefreshing();
    setButton(m_syncButton, refreshing ? QStringLiteral("同步中") : QStringLiteral("同步"),
              refreshing ? QStringLiteral("arrow.clockwise.circle") : QStringLiteral("arrow.clockwise"));
    m_syncButton->setEnabled(!refreshing);
    if (m_updateButton) {
        setButton(m_updateButton, m_isCheckingForUpdate ? QStringLiteral("检查中") : QStringLiteral("检查更新"),
                  m_isCheckingForUpdate ? QStringLiteral("arrow.down.circle.dotted") : QStringLiteral("arrow.down.circle"));
        m_updateButton->setEnabled(!m_isCheckingForUpdate);
    }
}

QString FirmShellView::syncStatusLabel() const
{
    if (m_workspace->isRefreshing())
        return QStringLiteral("同步中");
    if (const auto &error = m_workspace->refreshErrorMessage())
        return boundedErrorText(*error);
    if (const auto &note = m_workspace->lastRefreshNote())
        return boundedErrorText(*note);
    return QStringLiteral("本地数据");
}

FirmShellView::Signer FirmShellView::currentSigner() const
{
    Signer signer;
    signer.hasToken = m_session->token().has_value();
    if (const auto &account = m_session->account())
        signer.accountID = account->id;
    return signer;
}

QWidget *FirmShellView::makeContent(FirmSection section)
{
    const Credentials needed = credentialsNeeded(section);
    m_shownSigner = currentSigner();
    const bool missing = (needed == Credentials::token && !m_session->token())
        || (needed == Credentials::tokenAndAccount && (!m_session->token() || !m_session->account()));
    if (missing) {
        auto *placeholder = new UnavailablePlaceholder(QStringLiteral("请重新登录"),
                                                       QStringLiteral("person.crop.circle.badge.exclamationmark"));
        placeholder->setObjectName(QStringLiteral("signInAgainPlaceholder"));
        return placeholder;
    }
    switch (section) {
    case FirmSection::dashboard:
        return new DashboardView(m_session, m_workspace);
    case FirmSection::profile:
        return new AccountSettingsView(m_session);
    case FirmSection::cases:
        return new CasesView(m_session, m_workspace, m_apiClient, m_legalIDE);
    case FirmSection::globalLegal:
        return new GlobalLegalReadinessView(
            [workspace = m_workspace](FirmSection chosen) { workspace->setSelectedSection(chosen); }, m_apiClient,
            m_session->token()->accessToken, *m_session->account(),
            std::make_shared<GlobalLegalSeats>(GlobalLegalEnvironment { m_session, m_workspace, m_legalIDE }));
    case FirmSection::analysis:
        return new DossierWorkbenchView(m_session, m_workspace, m_apiClient);
    case FirmSection::qa:
        return new LegalIDEView({ m_session, m_workspace, m_legalIDE }, m_apiClient);
    case FirmSection::legalWatcher:
        return new FirmLegalWatcherView(m_apiClient, m_session->token()->accessToken);
    case FirmSection::entityDiligence:
        return new EntityDiligenceWorkbenchView(m_apiClient, m_session->token()->accessToken);
    case FirmSection::enterpriseClients:
        return new EnterpriseClientsView(m_apiClient, m_session->token()->accessToken);
    case FirmSection::knowledgeGraph:
        return new ControlledLawKnowledgeView(m_workspace->knowledge(), m_apiClient, m_session->token()->accessToken);
    default:
        break;
    }
    // Sections whose own screens come later show their records on the record page meanwhile.
    std::vector<FirmRecord> records =
        section == FirmSection::knowledgeGraph ? m_workspace->knowledge() : m_workspace->records(section);
    return new OperationsView(section, std::move(records), m_apiClient, m_session, m_workspace, m_legalIDE);
}

void FirmShellView::takeKeyboard()
{
    m_sidebar->takeKeyboard();
}

void FirmShellView::moveToPane(bool forward)
{
    enum Pane { sidebar, toolbar, page };
    const QWidget *focus = window()->focusWidget();
    const Pane at = focus && m_sidebar->isAncestorOf(focus) ? sidebar
        : focus && m_toolbar->isAncestorOf(focus)          ? toolbar
                                                            : page;
    for (int step = 1; step < 3; ++step) {
        switch (Pane((at + (forward ? step : 3 - step)) % 3)) {
        case sidebar:
            window()->setAttribute(Qt::WA_KeyboardFocusChange);
            m_sidebar->takeKeyboard();
            return;
        case toolbar:
            if (focusFirstStopIn(m_toolbar))
                return;
            break;
        case page:
            if (QWidget *last = m_pageFocus; last && m_content && m_content->isAncestorOf(last)
                && last->isVisible() && last->isEnabled() && (last->focusPolicy() & Qt::TabFocus)) {
                window()->setAttribute(Qt::WA_KeyboardFocusChange);
                bringIntoView(last);
                last->setFocus(Qt::ShortcutFocusReason);
                return;
            }
            if (m_content && focusFirstStopIn(m_content))
                return;
            break;
        }
    }
}

void FirmShellView::showSection(FirmSection section)
{
    m_sidebar->setSelection(section);
    // The keyboard in the page left (a control there chose the section) goes on to the page that replaces it; it
    // waits on the column meanwhile, where a key writes nothing, rather than going down the window's chain.
    const QWidget *focus = window()->focusWidget();
    QWidget *column = m_detail->parentWidget();
    const bool keyboardInPage = m_content && focus && m_content->isAncestorOf(focus);
    if (keyboardInPage)
        restKeyboard(column);
    // What the column shows now stays on screen until the new page comes in: the page left goes at once, with all
    // it held and ran, and every visit builds a new page with fresh view state. Without motion the new page stands
    // in place at once.
    const bool motion = !MacTheme::reduceMotion() && !MacTheme::instantMotion();
    if (motion && m_content && m_content->isVisible())
        m_entrance->leave(m_content);
    else
        m_entrance->finish();
    if (m_content)
        discard(m_content, m_apiClient.httpSession());
    m_shownSection = section;
    m_content = makeContent(section);
    m_detail->addWidget(m_content, 1);
    if (keyboardInPage) {
        // Once the page is shown.
        QMetaObject::invokeMethod(
            m_content,
            [page = m_content, column, section] {
                // At the page's start, its ring showing there, Tab going on to its first control. Qt may have handed
                // the keyboard to the page itself meanwhile, as it showed. Read by the section it shows, not by a
                // text above it elsewhere in the window (the sidebar's).
                const QWidget *waiting = page->window()->focusWidget();
                if (page->accessibleName().isEmpty())
                    page->setAccessibleName(QString::fromUtf8(title(section)));
                if (waiting == column || waiting == page)
                    restFocusAt(page, QRect(0, 0, page->width(), 0));
            },
            Qt::QueuedConnection);
    }
    WindowMinimumSizeConfigurator(VarnelClientApp::minimumContentSize).scheduleFor(this);
    m_entrance->enter(m_content);
}

void FirmShellView::updateShownPage()
{
    // Pages built on a store follow its signal themselves; the record pages are handed their records.
    if (auto *page = qobject_cast<ControlledLawKnowledgeView *>(m_content))
        page->setRecords(m_workspace->knowledge());
    if (auto *page = qobject_cast<OperationsView *>(m_content)) {
        page->setRecords(m_shownSection == FirmSection::knowledgeGraph ? m_workspace->knowledge()
                                                                      : m_workspace->records(m_shownSection));
    }
}

void FirmShellView::onWorkspaceChanged()
{
    renderToolbar();
    if (m_workspace->selectedSection() != m_shownSection)
        showSection(m_workspace->selectedSection());
    else
        updateShownPage();
}

void FirmShellView::onSessionChanged()
{
    if (currentSigner() != m_shownSigner)
        showSection(m_shownSection);
}

void FirmShellView::refresh()
{
    const auto &token = m_session->token();
    if (!token)
        return;
    QPointer<FirmShellView> self(this);
    m_workspace->refresh(std::make_shared<FirmAPIWorkspaceService>(m_apiClient), token->accessToken,
                         [self](WorkspaceStore::RefreshOutcome) {
                             if (self && self->m_workspace->requiresReauthentication())
                                 self->m_session->signOut(std::string(expiredText));
                         });
}

void FirmShellView::checkForUpdate()
{
    if (m_isCheckingForUpdate)
        return;
    m_isCheckingForUpdate = true;
    renderToolbar();
    runInBackground(
        this,
        [client = m_apiClient, version = currentAppVersion(), build = currentBuildNumber()] {
            return varnel::checkForUpdate(client, version, build);
        },
        [this](std::shared_future<AppUpdateCheckResult> result) {
            UpdateNotice notice;
            try {
                notice = UpdateNotice::fromResult(result.get());
            } catch (...) {
                notice = UpdateNotice::fromFailure(std::current_exception());
            }
            m_isCheckingForUpdate = false;
            renderToolbar();
            presentNotice(std::move(notice));
        });
}

void FirmShellView::presentNotice(UpdateNotice notice)
{
    if (m_noticeView)
        m_noticeView->deleteLater();
    m_noticeView = new UpdateNoticeView(std::move(notice), m_openURL, this);
    m_noticeView->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_noticeView, &QDialog::finished, m_noticeView, &QObject::deleteLater);
    m_noticeView->open();
}

} // namespace varnel
