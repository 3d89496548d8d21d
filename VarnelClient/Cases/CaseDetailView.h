#pragma once

#include "Transport/FirmAPIClient.h"
#include "Workspace/WorkspaceModels.h"

#include <QPointer>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace varnel {

class CaseAccessManagementSheet;
class EasedValue;
class ServiceQuoteSection;
class SessionStore;
class WorkspaceStore;

// One step of the evidence chain: its number in a disc, title, state and detail.
class EvidenceChainRow : public QWidget
{
    Q_OBJECT

public:
    EvidenceChainRow(const QString &number, const QString &title, const QString &detail, const QString &state,
                     QWidget *parent = nullptr);
};

// One proposed next action, washed blue under the pointer. Its "执行" has no behaviour yet.
class ActionRow : public QWidget
{
    Q_OBJECT

public:
    ActionRow(const QString &title, const QString &detail, QWidget *parent = nullptr);

    bool isHovered() const noexcept { return m_isHovered; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_isHovered = false;
    EasedValue *m_hover;
};

// The active case below the case list: header with its pills and actions, summary, risk and progress, then the
// evidence chain and next actions (the same for every case). The case's owner can open the access sheet.
class CaseDetailView : public QWidget
{
    Q_OBJECT

public:
    CaseDetailView(SessionStore *session, WorkspaceStore *workspace, FirmCase firmCase, FirmAPIClient apiClient,
                   QWidget *parent = nullptr);

    const FirmCase &firmCase() const noexcept { return m_case; }
    void setCase(const FirmCase &firmCase);
    // True while the case access sheet is open.
    bool showsAccessManagement() const;
    CaseAccessManagementSheet *accessSheet() const;
    // Opens the case access sheet for the case shown now; it keeps that case for its life.
    void openAccessManagement();

private:
    void render();
    QWidget *makeHeader();
    QWidget *makeCards();
    bool canManageAccess() const;

    SessionStore *m_session;
    WorkspaceStore *m_workspace;
    FirmCase m_case;
    FirmAPIClient m_apiClient;
    QVBoxLayout *m_column;
    QWidget *m_header = nullptr;
    QWidget *m_cards = nullptr;
    // Until the first pass after the pane is built, its cards wait.
    bool m_cardsWait = true;
    QPointer<CaseAccessManagementSheet> m_sheet;
    // Built a pass after the pane, so that opening the page is not one long stall; null until then.
    ServiceQuoteSection *m_quoteSection = nullptr;
    // What the header and cards were built from.
    FirmCase m_shownCase;
    bool m_shownCanManage = false;
};

} // namespace varnel
