/*
 * Reads the professional's assignment list in the background, sorts failures of reads and writes
 * into reactions, and holds the one selected assignment that an action sheet is opened for.
 * startLoad hands a copy of the session to a background task, whose result comes back as the new
 * list or goes through handle to fail. Selections are numbered by tickets, so a write that ends
 * late cannot close a later presentation. Listeners read the state through the getters while a
 * signal is being delivered, so the members a signal concerns are set before it goes out.
 */
#include "JurisdictionPack/JurisdictionPackPanelModel.h"

#include "JurisdictionPack/JurisdictionPackClient.h"
#include "Session/SessionStore.h"
#include "Transport/BackgroundTask.h"
#include "Transport/PressedTask.h"
#include "Workspace/WorkspaceStore.h"

#include <QMetaObject>

namespace varnel {

namespace {

constexpr const char *signOutMessage = "F21 原生专业会话已失效，请重新登录。";

// Rethrows to learn the type of the held exception; one that is not a FirmProfessionalHTTPError
// answers false. The pointer must not be null, as std::rethrow_exception requires.
bool isHTTPStatus(const std::exception_ptr &error, int status)
{
    try {
        std::rethrow_exception(error);
    } catch (const FirmProfessionalHTTPError &http) {
        return http.status() == status;
    } catch (...) {
    }
    return false;
}

} // namespace

JurisdictionPackPanelModel::JurisdictionPackPanelModel(SessionStore *session, WorkspaceStore *workspace,
                                                       FirmAPIClient apiClient, QObject *parent, InstantClock now)
    : QObject(parent), m_session(session), m_workspace(workspace), m_apiClient(std::move(apiClient)),
      m_now(std::move(now))
{
    // Passed on because hasSession is computed from the store and not kept here: listeners learn
    // of a session change through this object's own signal.
    if (m_session)
        connect(m_session, &SessionStore::changed, this, &JurisdictionPackPanelModel::changed);
}

JurisdictionPackPanelModel::~JurisdictionPackPanelModel()
{
    m_stop.request_stop();
}

SessionStore *JurisdictionPackPanelModel::session() const
{
    return m_session;
}

WorkspaceStore *JurisdictionPackPanelModel::workspace() const
{
    return m_workspace;
}

bool JurisdictionPackPanelModel::hasSession() const
{
    return m_session && m_session->professionalSession().has_value();
}

void JurisdictionPackPanelModel::load(bool preserveSuccess)
{
    startLoad(preserveSuccess, false, untiedFromPage());
}

void JurisdictionPackPanelModel::loadOnAppearance()
{
    startLoad(false, false, m_stop.get_token());
}

void JurisdictionPackPanelModel::startLoad(bool preserveSuccess, bool afterConflict, std::stop_token stop)
{
    // Falls before both early returns: the read that was due is this one, or one already running
    // takes its place.
    m_reloadDue = false;
    if (m_isLoading)
        return;
    // Without a session the old list must not stay on show, so it is emptied and the error set
    // before listeners are told.
    if (!hasSession()) {
        m_assignments.clear();
        m_errorMessage = QString::fromStdString(
            JurisdictionPackProfessionalError(JurisdictionPackProfessionalError::Kind::untrustedFirmSession).message());
        Q_EMIT changed();
        return;
    }
    // A copy, so the background task works with the session as it was at the start and leaves the
    // store to this thread.
    const FirmProfessionalNativeSession nativeSession = *m_session->professionalSession();
    m_isLoading = true;
    m_errorMessage.reset();
    if (!preserveSuccess)
        m_successMessage.reset();
    Q_EMIT changed();
    runInBackground(
        this,
        [client = m_apiClient, nativeSession, now = m_now, stop] {
            return loadJurisdictionPackAssignments(client, nativeSession, 200, 0, now, stop);
        },
        [this, afterConflict](auto future) {
            m_isLoading = false;
            try {
                m_assignments = future.get();
            } catch (...) {
                // Set here and taken back by fail within the same call, so a write that fails
                // while this read is still running is not mistaken for the read's own failure.
                m_handlingConflictReload = afterConflict;
                // Last: a 401 signs out, which may destroy this panel.
                handle(std::current_exception());
                return;
            }
            Q_EMIT changed();
        });
}

void JurisdictionPackPanelModel::handle(std::exception_ptr error)
{
    fail(std::move(error), true);
}

void JurisdictionPackPanelModel::handle(std::exception_ptr error, int ticket)
{
    fail(std::move(error), m_tickets.isCurrent(ticket));
}

void JurisdictionPackPanelModel::fail(std::exception_ptr error, bool clearsSelection)
{
    // Taken and reset in one step. A first 409 finds false, so reload becomes true and the queued
    // read carries afterConflict; a 409 from that read finds true, so reload stays false. The next
    // failure starts from false again.
    const bool conflictReload = std::exchange(m_handlingConflictReload, false);
    m_assignments.clear();
    const bool hadSelection = clearsSelection && m_selectedAssignment.has_value();
    if (clearsSelection)
        m_selectedAssignment.reset();
    bool reload = false;
    bool signOut = false;
    switch (NativeProfessionalAuthFailurePolicy::disposition(error)) {
    case NativeProfessionalFailureDisposition::clearSession:
        signOut = true;
        break;
    case NativeProfessionalFailureDisposition::clearAuthorization:
        m_errorMessage = QStringLiteral("F21 当前专业主体无权执行该动作；会话已保留，旧动作上下文已清除。");
        break;
    case NativeProfessionalFailureDisposition::requireStepUp:
        m_errorMessage = QStringLiteral("F21 需要重新完成本次资源绑定验证，写入保持关闭。");
        break;
    case NativeProfessionalFailureDisposition::refreshResource:
        m_errorMessage = QStringLiteral("F21 服务端分派或资源版本已变化，请刷新详情后重试。");
        // One automatic read per user action: a 409 answering that read ends here.
        reload = !conflictReload;
        break;
    case NativeProfessionalFailureDisposition::clearContext:
        m_errorMessage = isHTTPStatus(error, 404) ? QStringLiteral("该 F21 动作当前不可见或已失效。")
                                                  : QStringLiteral("F21 待办已过期或响应不符合严格合同，旧上下文已清除。");
        break;
    }
    // Set before the signals: a listener that sees the emptied list must be able to tell at that
    // moment that a new read follows.
    m_reloadDue = reload;
    if (hadSelection)
        Q_EMIT selectionChanged();
    Q_EMIT changed();
    if (reload) {
        // Queued, so it starts after the failed read has cleared isLoading.
        QMetaObject::invokeMethod(this, [this] { startLoad(false, true, untiedFromPage()); }, Qt::QueuedConnection);
    }
    if (signOut) {
        // The shell, and this panel with it, goes away with the sign-out: nothing of this object after it.
        const QPointer<SessionStore> session = m_session;
        if (m_workspace)
            m_workspace->clearSensitiveContext();
        if (session)
            session->signOut(std::string(signOutMessage));
    }
}

void JurisdictionPackPanelModel::completed(int ticket)
{
    clearSelection(ticket);
    // Set even when the ticket is no longer current, since the write was accepted either way. The
    // queued load(true) leaves this text standing, where load(false) would drop it.
    m_successMessage = QStringLiteral("服务端已接受 F21 受控动作，待办已重新读取。");
    Q_EMIT changed();
    QMetaObject::invokeMethod(this, [this] { load(true); }, Qt::QueuedConnection);
}

void JurisdictionPackPanelModel::select(const JurisdictionPackProfessionalAssignment &assignment)
{
    // A second press while a selection stands is ignored, so an open sheet keeps its assignment
    // and ticket.
    if (!hasSession() || m_selectedAssignment)
        return;
    m_selectedAssignment = assignment;
    // Issued before the signal, because the slot that opens the sheet reads selectionTicket() to
    // bind the sheet's outcome to it.
    m_tickets.issue();
    Q_EMIT selectionChanged();
}

void JurisdictionPackPanelModel::clearSelection(int ticket)
{
    if (m_tickets.isCurrent(ticket))
        clearSelection();
}

void JurisdictionPackPanelModel::clearSelection()
{
    if (!m_selectedAssignment)
        return;
    // Reset before the signal: closing the sheet in answer to it calls back into clearSelection,
    // which then finds nothing selected and returns instead of signalling again.
    m_selectedAssignment.reset();
    Q_EMIT selectionChanged();
}

} // namespace varnel
