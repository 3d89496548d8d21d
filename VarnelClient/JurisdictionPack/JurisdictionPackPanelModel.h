#pragma once

#include "Behaviour/SheetTickets.h"
#include "JurisdictionPack/JurisdictionPackContract.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/SingleUseGrant.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <optional>
#include <stop_token>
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
    ~JurisdictionPackPanelModel() override;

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
    // A conflict's read of the list is on its way: the list emptied meanwhile is not the service's answer.
    bool isReloadDue() const noexcept { return m_reloadDue; }
    const std::optional<QString> &errorMessage() const noexcept { return m_errorMessage; }
    const std::optional<QString> &successMessage() const noexcept { return m_successMessage; }
    bool hasSession() const;

    // One page (limit 200, offset 0). Ignored while a read runs. A read a press or a sheet asked for runs to its
    // end when the panel goes; the one its showing started stops with it.
    void load(bool preserveSuccess);
    void loadOnAppearance();
    // A failure of the list read: clears the selection with the list.
    void handle(std::exception_ptr error);
    // A failure of the write that the sheet of `ticket` started: as above, but the selection (and so the sheet)
    // is cleared only while that sheet's presentation is the current one.
    void handle(std::exception_ptr error, int ticket);
    // The success of the sheet of `ticket`: close it if it is still the current one, keep the success text
    // through the following read.
    void completed(int ticket);
    // Each new selection is a new presentation with its own ticket.
    void select(const JurisdictionPackProfessionalAssignment &assignment);
    int selectionTicket() const noexcept { return m_tickets.current(); }
    // Clears the selection only while `ticket` is the current presentation.
    void clearSelection(int ticket);

Q_SIGNALS:
    void changed();
    void selectionChanged();

private:
    void startLoad(bool preserveSuccess, bool afterConflict, std::stop_token stop);
    void fail(std::exception_ptr error, bool clearsSelection);
    void clearSelection();

    QPointer<SessionStore> m_session;
    QPointer<WorkspaceStore> m_workspace;
    FirmAPIClient m_apiClient;
    InstantClock m_now;
    std::vector<JurisdictionPackProfessionalAssignment> m_assignments;
    std::optional<JurisdictionPackProfessionalAssignment> m_selectedAssignment;
    SheetTickets m_tickets;
    bool m_isLoading = false;
    // The failure being handled ended a read that a 409 had started: no further automatic read.
    bool m_handlingConflictReload = false;
    bool m_reloadDue = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_successMessage;
    // Stops the read the panel's showing started when the panel goes.
    std::stop_source m_stop;
};

} // namespace varnel
