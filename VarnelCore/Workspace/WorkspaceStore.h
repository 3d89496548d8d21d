#pragma once

#include "Workspace/FirmSection.h"
#include "Workspace/WorkspaceLoader.h"
#include "Workspace/WorkspaceModels.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnel {

// The signed-in firm's workspace for the life of the window: navigation selection, case search and filter, the
// statistics and lists of the last applied snapshot, and the state of the last refresh. Main thread only; the
// load runs on a pool thread and its result is applied only while its generation and token are still current.
// The list getters return references that stay valid until the next `changed()`.
class WorkspaceStore : public QObject
{
    Q_OBJECT

public:
    // How one refresh ended, as its caller (and every caller that joined it) learns it.
    enum class RefreshOutcome {
        applied,     // a snapshot was published
        failed,      // the load failed; the lists were kept
        superseded,  // a refresh for another token replaced it; nothing was published
        cancelled,   // cleared before it ended; nothing was published
    };

    explicit WorkspaceStore(FirmWorkspaceSnapshot snapshot, QObject *parent = nullptr);
    // Stops a running load and drops it with its completions: at teardown their owners may already be gone.
    ~WorkspaceStore() override;

    FirmSection selectedSection() const noexcept { return m_selectedSection; }
    void setSelectedSection(FirmSection section);
    const std::string &caseSearchText() const noexcept { return m_caseSearchText; }
    void setCaseSearchText(std::string text);
    CaseStatusFilter caseStatusFilter() const noexcept { return m_caseStatusFilter; }
    void setCaseStatusFilter(CaseStatusFilter filter);

    const DashboardStats &dashboardStats() const noexcept { return m_workspace.dashboardStats; }
    const std::vector<FirmCase> &cases() const noexcept { return m_workspace.cases; }
    const std::vector<FirmRecord> &clients() const noexcept { return m_workspace.clients; }
    const std::vector<FirmRecord> &contacts() const noexcept { return m_workspace.contacts; }
    const std::vector<FirmRecord> &intakes() const noexcept { return m_workspace.intakes; }
    const std::vector<FirmRecord> &conflicts() const noexcept { return m_workspace.conflicts; }
    const std::vector<FirmRecord> &tasks() const noexcept { return m_workspace.tasks; }
    const std::vector<FirmRecord> &invoices() const noexcept { return m_workspace.invoices; }
    const std::vector<FirmRecord> &approvals() const noexcept { return m_workspace.approvals; }
    const std::vector<FirmRecord> &evidence() const noexcept { return m_workspace.evidence; }
    const std::vector<FirmRecord> &documents() const noexcept { return m_workspace.documents; }
    const std::vector<FirmRecord> &knowledge() const noexcept { return m_workspace.knowledge; }
    const std::vector<FirmRecord> &contracts() const noexcept { return m_workspace.contracts; }
    const std::vector<FirmRecord> &downloads() const noexcept { return m_workspace.downloads; }
    const std::vector<FirmRecord> &members() const noexcept { return m_workspace.members; }
    const std::vector<FirmRecord> &resources() const noexcept { return m_workspace.resources; }
    const std::vector<FirmRecord> &archive() const noexcept { return m_workspace.archive; }
    const std::vector<FirmRecord> &audit() const noexcept { return m_workspace.audit; }
    const std::vector<FirmRecord> &reports() const noexcept { return m_workspace.reports; }

    bool isRefreshing() const noexcept { return m_isRefreshing; }
    // "已同步" or "暂未连接服务，显示本地数据".
    const std::optional<std::string> &lastRefreshNote() const noexcept { return m_lastRefreshNote; }
    // "登录已过期，请重新登录。" or "暂未连接服务，请检查网络或登录状态。".
    const std::optional<std::string> &refreshErrorMessage() const noexcept { return m_refreshErrorMessage; }
    // The service refused the token (HTTP 401/403) or the sensitive context was cleared.
    bool requiresReauthentication() const noexcept { return m_requiresReauthentication; }

    // The cases passing the status filter and, when the trimmed search text is not empty, containing it in
    // name, case type, client role, owner and court joined by spaces (case-insensitive, canonical equivalence).
    std::vector<FirmCase> filteredCases() const;
    // The first filtered case, else the first case of all.
    std::optional<FirmCase> selectedCase() const;
    // The list a section's record page shows; empty for sections with screens of their own.
    const std::vector<FirmRecord> &records(FirmSection section) const;

    // Loads the workspace through `service` (not null). A refresh already running for the same token is joined
    // (the service is then not used); one for another token is superseded. `completion`, when given, runs once on
    // the main thread with the outcome of the refresh it started or joined, unless the store is destroyed first.
    void refresh(std::shared_ptr<FirmWorkspaceServicing> service, const std::string &token,
                 std::function<void(RefreshOutcome)> completion = {});
    // Stops a running refresh and empties everything; selection, search and filter go back to their start.
    void cancelRefreshAndClear();
    // As cancelRefreshAndClear, but marked as needing a new login with "登录已过期，请重新登录。".
    void clearSensitiveContext();

Q_SIGNALS:
    void changed();

private:
    using Completion = std::function<void(RefreshOutcome)>;

    std::vector<Completion> invalidateRefresh();
    void finishRefresh(const std::exception_ptr &error, const FirmWorkspaceSnapshot *snapshot,
                       std::uint64_t generation, const std::string &token);
    void resetTo(bool requiresReauthentication, std::optional<std::string> refreshErrorMessage);
    bool hasDisplayableData() const;
    static void complete(std::vector<Completion> completions, RefreshOutcome outcome);

    FirmSection m_selectedSection = FirmSection::dashboard;
    std::string m_caseSearchText;
    CaseStatusFilter m_caseStatusFilter = CaseStatusFilter::all;
    FirmWorkspaceSnapshot m_workspace;
    bool m_isRefreshing = false;
    std::optional<std::string> m_lastRefreshNote;
    std::optional<std::string> m_refreshErrorMessage;
    bool m_requiresReauthentication = false;

    // Set together while a refresh runs.
    std::optional<std::string> m_refreshToken;
    std::stop_source m_refreshStop;
    std::vector<Completion> m_refreshCompletions;
    // Raised by every start and every invalidation; a result carrying an older stamp is dropped.
    std::uint64_t m_refreshGeneration = 0;
};

} // namespace varnel
