#pragma once

#include "JurisdictionPack/JurisdictionPackContract.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/SingleUseGrant.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <optional>
#include <vector>

namespace varnel {

class SessionStore;
class WorkspaceStore;

// The F21 panel's state and rules, without a widget: the list read, the failure reaction and the action gate.
// Every failure empties the list and closes the sheet (fail closed); only HTTP 401 signs out.
class JurisdictionPackPanelModel : public QObject
{
    Q_OBJECT

public:
    JurisdictionPackPanelModel(SessionStore *session, WorkspaceStore *workspace, FirmAPIClient apiClient,
                               QObject *parent = nullptr, InstantClock now = systemNow);

    const FirmAPIClient &apiClient() const noexcept { return m_apiClient; }
    SessionStore *session() const;
    WorkspaceStore *workspace() const;
    const InstantClock &clock() const noexcept { return m_now; }

    const std::vector<JurisdictionPackProfessionalAssignment> &assignments() const noexcept { return m_assignments; }
    const std::optional<JurisdictionPackProfessionalAssignment> &selectedAssignment() const noexcept
    {
        return m_selectedAssignment;
    }
    bool isLoading() const noexcept { return m_isLoading; }
    const std::optional<QString> &errorMessage() const noexcept { return m_errorMessage; }
    const std::optional<QString> &successMessage() const noexcept { return m_successMessage; }
    bool hasSession() const;

    // One page (limit 200, offset 0). Ignored while a read runs.
    void load(bool preserveSuccess);
    void handle(std::exception_ptr error);
    // The sheet's success: close it, keep the success text through the following read.
    void completed();
    void select(const JurisdictionPackProfessionalAssignment &assignment);
    void clearSelection();

Q_SIGNALS:
    void changed();
    void selectionChanged();

private:
    void startLoad(bool preserveSuccess, bool afterConflict);

    QPointer<SessionStore> m_session;
    QPointer<WorkspaceStore> m_workspace;
    FirmAPIClient m_apiClient;
    InstantClock m_now;
    std::vector<JurisdictionPackProfessionalAssignment> m_assignments;
    std::optional<JurisdictionPackProfessionalAssignment> m_selectedAssignment;
    bool m_isLoading = false;
    // The failure being handled ended a read that a 409 had started: no further automatic read.
    bool m_handlingConflictReload = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_successMessage;
};

} // namespace varnel
