#pragma once

#include "CaseAccess/CaseAccessManagement.h"
#include "CaseAccess/CaseAccessManagementStore.h"
#include "Transport/FirmAPIClient.h"
#include "Workspace/WorkspaceModels.h"
#include "Workspace/WorkspaceStore.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace varnel {

class ActivityLine;
class MessageLine;
class NaturalWidthLabel;
class PressOutcome;
class SessionStore;
class StatusPill;
class UnavailablePlaceholder;

// The case's version as a finished workspace refresh published it: only for a refresh that applied a snapshot
// still listing the case with a version. A refresh that failed, even one that kept old data to show, was
// superseded or cancelled teaches nothing.
std::optional<std::int64_t> caseVersionAfterRefresh(const WorkspaceStore &workspace, const std::string &caseID,
                                                    WorkspaceStore::RefreshOutcome outcome);

// One assignment: who and what, and while it is active the controls that change or revoke it. What the user
// typed stays with the card while its assignment is replaced by newer versions.
class CaseAccessAssignmentCard : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *defaultRevokeReason = "人员退出项目组";

    CaseAccessAssignmentCard(CaseAccessManagementStore *store, PressOutcome *outcome,
                             const CaseAccessAssignment &assignment, QWidget *parent = nullptr);

    const CaseAccessAssignment &assignment() const noexcept { return m_assignment; }
    void setAssignment(const CaseAccessAssignment &assignment);
    // The loaded principal's name, else the assignment's principal identifier.
    QString displayName() const;
    void render();
    // Where the card holds the keyboard, by object name: the button whose write it holds it for, else its control
    // with the focus; empty when the card itself has it.
    QString keyboardControl() const;
    // The keyboard comes back to this card's record, whose write the card that held it was running: onto the same
    // control (the button pressed, the field Return was typed in) where it takes the keyboard now, else onto the card
    // until the write is over, as a failed write gives it. Returns where it went.
    QWidget *takeKeyboardBack(const QString &control);

Q_SIGNALS:
    // One of the card's write buttons was pressed, by object name.
    void writePressed(const QString &control);

private:
    void buildControls();
    void holdFocus();
    void save();
    void revoke();

    CaseAccessManagementStore *m_store;
    PressOutcome *m_outcome;
    CaseAccessAssignment m_assignment;
    NaturalWidthLabel *m_name;
    NaturalWidthLabel *m_caption;
    StatusPill *m_status;
    QWidget *m_controls = nullptr;
    QComboBox *m_permission = nullptr;
    QLineEdit *m_digest = nullptr;
    QLineEdit *m_reason = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_revoke = nullptr;
    // The button whose write the card holds the keyboard for, to give it back when the write fails.
    QPointer<QPushButton> m_pressed;
};

// The sheet's body once the store exists: the grant form, the store's progress and result lines, and one card
// per assignment.
class CaseAccessManagementContent : public QWidget
{
    Q_OBJECT

public:
    explicit CaseAccessManagementContent(CaseAccessManagementStore *store, QWidget *parent = nullptr);

    const std::vector<CaseAccessAssignmentCard *> &cards() const noexcept { return m_cards; }

private:
    QWidget *makeForm();
    void render();
    void renderPrincipals();
    void renderCards();
    // The pressed record's card went with the lists and is read again: its button is put back where it was, and the
    // outcome goes beside it.
    void bringBackPressed();
    void renderCreateButton();
    void create();

    CaseAccessManagementStore *m_store;
    // The chosen principal; kept while the principal list is emptied and reloaded.
    std::string m_principalUserID;
    std::optional<std::vector<CaseAccessPrincipal>> m_shownPrincipals;
    QComboBox *m_principal = nullptr;
    QComboBox *m_permission = nullptr;
    QLineEdit *m_digest = nullptr;
    QPushButton *m_create = nullptr;
    ActivityLine *m_loading = nullptr;
    MessageLine *m_error = nullptr;
    MessageLine *m_success = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_formCard = nullptr;
    // The sheet's lines stand above the cards: an outcome is repeated beside the button that was pressed.
    PressOutcome *m_pressOutcome = nullptr;
    // A card went holding the keyboard: it waits for the outcome, to go back to that card's record if it is read
    // again, else onto the outcome's line. The card that went lives on, hidden, until then: a reader may still be
    // reading it.
    bool m_awaitingOutcome = false;
    QString m_awaitedRecord;
    QString m_awaitedControl;
    QPointer<QWidget> m_leftCard;
    // The record whose write button was pressed last, the button, and where it showed in the view as it was pressed
    // (until the user moves the sheet). Once its card went with the lists, the same record's button comes back there,
    // with the outcome beside it, whichever card holds the keyboard.
    QString m_pressedRecord;
    QString m_pressedControl;
    std::optional<int> m_pressedAt;
    bool m_pressedLeft = false;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_cardList = nullptr;
    std::vector<CaseAccessAssignmentCard *> m_cards;
};

// The modal sheet on which a case's owner grants, changes and revokes access. It checks once that the signed-in
// account owns the case and that the case carries a server version, then builds the store and loads.
class CaseAccessManagementSheet : public QDialog
{
    Q_OBJECT

public:
    CaseAccessManagementSheet(FirmCase firmCase, SessionStore *session, WorkspaceStore *workspace,
                              FirmAPIClient apiClient, QWidget *parent = nullptr);

    const FirmCase &firmCase() const noexcept { return m_case; }
    CaseAccessManagementStore *store() const noexcept { return m_store; }
    const std::optional<QString> &bootstrapError() const noexcept { return m_bootstrapError; }
    CaseAccessManagementContent *content() const noexcept { return m_content; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void bootstrap();
    CaseAccessManagementStore::RefreshCaseVersion makeRefreshCaseVersion(const std::string &token) const;

    FirmCase m_case;
    SessionStore *m_session;
    QPointer<WorkspaceStore> m_workspace;
    FirmAPIClient m_apiClient;
    CaseAccessManagementStore *m_store = nullptr;
    std::optional<QString> m_bootstrapError;
    bool m_bootstrapped = false;

    QVBoxLayout *m_column;
    ActivityLine *m_verifying;
    CaseAccessManagementContent *m_content = nullptr;
};

} // namespace varnel
