#pragma once

#include "Professional/BaseProfessionalAssignment.h"
#include "Theme/MacCard.h"
#include "Transport/FirmAPIClient.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace varnel {

class ActivityLine;
class LazyStack;
class MessageLine;
class PressOutcome;
class SessionStore;
class ShownPageStack;
class StatusPill;
class UnavailablePlaceholder;
class WorkspaceStore;

// Title and symbol of a resource type; label of an issued action ("不可操作" for none).
QString professionalResourceTitle(BaseProfessionalResourceType type);
QString professionalResourceSymbol(BaseProfessionalResourceType type);
QString professionalActionLabel(std::optional<BaseProfessionalAction> action);

// One assignment of the task box: what it is, its versions and conflict state, and the button of its one action.
class ProfessionalAssignmentRow : public QWidget
{
    Q_OBJECT

public:
    explicit ProfessionalAssignmentRow(const BaseProfessionalAssignment &assignment, QWidget *parent = nullptr);

    const BaseProfessionalAssignment &assignment() const noexcept { return m_assignment; }
    void setAssignment(const BaseProfessionalAssignment &assignment);
    QPushButton *actionButton() const noexcept { return m_action; }

Q_SIGNALS:
    void actionRequested(const BaseProfessionalAssignment &assignment);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();

    BaseProfessionalAssignment m_assignment;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_identifiers;
    QLabel *m_versions;
    QPushButton *m_action;
};

// The task box: the work the service assigns to the signed-in professional's native session, and the one sheet
// (the action sheet, or the F14 review) for the assignment chosen. Without a native session it is locked and sends
// nothing; it never falls back to the account token.
class ProfessionalAssignmentsView : public MacCard
{
    Q_OBJECT

public:
    ProfessionalAssignmentsView(SessionStore *session, WorkspaceStore *workspace, FirmAPIClient apiClient,
                                QWidget *parent = nullptr);
    ~ProfessionalAssignmentsView() override;

    // A load asked for by a press or a sheet: it runs to its end when the task box goes.
    void load(bool preserveSuccess);

    const std::vector<BaseProfessionalAssignment> &assignments() const noexcept { return m_assignments; }
    const std::optional<BaseProfessionalAssignment> &selectedAssignment() const noexcept { return m_selectedAssignment; }
    bool isLoading() const noexcept { return m_isLoading; }
    const std::optional<QString> &errorMessage() const noexcept { return m_errorMessage; }
    const std::optional<QString> &successMessage() const noexcept { return m_successMessage; }
    // The rows built so far (they are built as they come near the view) and how many the list shows.
    std::vector<ProfessionalAssignmentRow *> rows() const;
    int rowCount() const;
    // The open sheet: a ProfessionalActionSheet or a BaseF14DueDiligenceView.
    QDialog *sheet() const { return m_sheet; }
    // By value, as every press on a row takes what it acts on: the row may show another record once anything renders.
    void openSheet(BaseProfessionalAssignment assignment);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void load(bool preserveSuccess, std::stop_token stop);
    void closeSheet();
    void render();
    void applyRows();

    QPointer<SessionStore> m_session;
    QPointer<WorkspaceStore> m_workspace;
    FirmAPIClient m_apiClient;
    std::vector<BaseProfessionalAssignment> m_assignments;
    std::optional<BaseProfessionalAssignment> m_selectedAssignment;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    // The whole error when its line cuts it.
    QString m_errorToolTip;
    std::optional<QString> m_successMessage;
    bool m_appeared = false;
    // Stops the load the task box's appearance started when the task box goes.
    std::stop_source m_stop;
    QPointer<QDialog> m_sheet;
    // Lives while the list is read again after a sheet's write: where the keyboard is back is told once it is read.
    QPointer<QObject> m_readAfterWrite;
    // The feedback lines head the card, above a list of any length: a sheet's success is repeated beside its row.
    PressOutcome *m_pressOutcome = nullptr;

    StatusPill *m_pill;
    QPushButton *m_refresh;
    MessageLine *m_error;
    MessageLine *m_success;
    ShownPageStack *m_content;
    UnavailablePlaceholder *m_locked;
    ActivityLine *m_loading;
    UnavailablePlaceholder *m_empty;
    LazyStack *m_list;
};

} // namespace varnel
