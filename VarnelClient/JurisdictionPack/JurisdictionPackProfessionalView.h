#pragma once

#include "JurisdictionPack/JurisdictionPackContract.h"
#include "Theme/MacCard.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/SingleUseGrant.h"

#include <QPointer>

#include <vector>

class QLabel;
class QPushButton;

namespace varnel {

class NaturalWidthLabel;

class ActivityLine;
class JurisdictionPackActionSheet;
class JurisdictionPackPanelModel;
class LazyStack;
class MessageLine;
class PressOutcome;
class SessionStore;
class ShownPageStack;
class StatusPill;
class UnavailablePlaceholder;
class WorkspaceStore;

// One assignment: jurisdiction and practice area, coverage and versions, the two digests shortened, and the
// control of its one issued action.
class JurisdictionPackAssignmentRow : public QWidget
{
    Q_OBJECT

public:
    explicit JurisdictionPackAssignmentRow(const JurisdictionPackProfessionalAssignment &assignment,
                                           QWidget *parent = nullptr);

    const JurisdictionPackProfessionalAssignment &assignment() const noexcept { return m_assignment; }
    void setAssignment(const JurisdictionPackProfessionalAssignment &assignment);
    void setActionsEnabled(bool enabled);
    QPushButton *actionButton() const noexcept { return m_action; }
    StatusPill *noActionPill() const noexcept { return m_noAction; }
    QString titleText() const;
    QString versionsText() const;
    QString digestsText() const;

Q_SIGNALS:
    void actionRequested(const JurisdictionPackProfessionalAssignment &assignment);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();

    JurisdictionPackProfessionalAssignment m_assignment;
    bool m_actionsEnabled = false;
    NaturalWidthLabel *m_title;
    NaturalWidthLabel *m_versions;
    NaturalWidthLabel *m_digests;
    QPushButton *m_action;
    StatusPill *m_noAction;
};

// The F21 panel of the global-legal page: the jurisdiction-pack assignments issued to the signed-in professional
// over the native channel, each with its one server-issued action.
class JurisdictionPackProfessionalView : public MacCard
{
    Q_OBJECT

public:
    JurisdictionPackProfessionalView(SessionStore *session, WorkspaceStore *workspace, FirmAPIClient apiClient,
                                     QWidget *parent = nullptr, InstantClock now = systemNow);

    JurisdictionPackPanelModel *model() const noexcept { return m_model; }
    JurisdictionPackActionSheet *sheet() const;
    std::vector<JurisdictionPackAssignmentRow *> rows() const;
    int rowCount() const;
    QPushButton *refreshButton() const noexcept { return m_refresh; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render();
    void applyRows();
    void onSelectionChanged();

    JurisdictionPackPanelModel *m_model;
    QPointer<JurisdictionPackActionSheet> m_sheet;
    // The feedback lines head the card, above a list of any length: a sheet's outcome is repeated beside its row.
    PressOutcome *m_pressOutcome = nullptr;
    QPointer<QWidget> m_pressedRow;

    QPushButton *m_refresh;
    MessageLine *m_error;
    MessageLine *m_success;
    ShownPageStack *m_content;
    ActivityLine *m_loading;
    UnavailablePlaceholder *m_empty;
    LazyStack *m_list;
};

} // namespace varnel
