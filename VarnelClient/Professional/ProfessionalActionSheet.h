/*
 * Declares a dialog tied to a single assignment: what the user enters is checked, turned into a
 * draft and sent, and the opener hears the outcome through one of two callbacks. The assignment is
 * const for the dialog's whole life, so acting on a newer version takes a new dialog. The session
 * and workspace belong to others and are held through pointers that clear themselves.
 */
#pragma once

#include "Professional/BaseProfessionalAssignment.h"
#include "Professional/ProfessionalActionDrafts.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/SingleUseGrant.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace varnel {

class MessageLine;
class OneTimeCodeBroker;
class OneTimeCodeSheet;
class SegmentedPicker;
class SessionStore;
class WorkspaceStore;

// The modal sheet in which a professional performs the one action the service issued for an assignment: the
// action's inputs, a local check, one draft, and the step-up write with the sheet's own code prompt. Identifiers
// and versions come from the assignment only.
class ProfessionalActionSheet : public QDialog
{
    Q_OBJECT

public:
    // The clock is a parameter, so the chosen validity can be judged against a time other than the
    // system's.
    ProfessionalActionSheet(FirmAPIClient apiClient, BaseProfessionalAssignment assignment,
                            std::function<void()> onCompleted, std::function<void()> onNeedsRefresh,
                            SessionStore *session, WorkspaceStore *workspace, QWidget *parent = nullptr,
                            InstantClock now = systemNow);
    ~ProfessionalActionSheet() override;

    const BaseProfessionalAssignment &assignment() const noexcept { return m_assignment; }
    std::optional<BaseProfessionalAction> currentAction() const;
    QString title() const;
    QString subtitle() const;
    // Absent when the inputs may be submitted.
    std::optional<QString> validationMessage() const;
    bool validSource() const;
    ProfessionalSourceReference sourceReference() const;
    BaseProfessionalActionDraft makeDraft() const;
    void submit();

    bool isSubmitting() const noexcept { return m_isSubmitting; }
    // Returns a reference into the sheet: copy the text if it has to outlive the sheet or its next
    // change.
    const std::optional<QString> &errorMessage() const noexcept { return m_errorMessage; }
    OneTimeCodeBroker *totpBroker() const noexcept { return m_broker; }
    OneTimeCodeSheet *codeSheet() const noexcept { return m_codeSheet; }
    QPushButton *submitButton() const noexcept { return m_submit; }

    // QDialog sends accept() and reject() through done(), so this override also meets a sheet
    // dismissed with Escape, not just one closed by code.
    void done(int result) override;

protected:
    // A dialog can be hidden without done() being called, so hiding has its own hook.
    void hideEvent(QHideEvent *event) override;

private:
    QLineEdit *addField(QVBoxLayout *column, const QString &label, const char *objectName);
    SegmentedPicker *addChoice(QVBoxLayout *column, const QString &label, const QStringList &titles, const char *objectName);
    void buildSourceFields(QVBoxLayout *column);
    void buildActionFields(QVBoxLayout *column);
    void finish(std::exception_ptr error);
    void render();
    // Once the chosen validity passes, the form no longer holds.
    void judgeAgainWhenTheValidityPasses();
    QString text(const QLineEdit *field) const;

    FirmAPIClient m_apiClient;
    const BaseProfessionalAssignment m_assignment;
    std::function<void()> m_onCompleted;
    std::function<void()> m_onNeedsRefresh;
    // Becomes null when the store is destroyed, so test it before use, above all in code that runs
    // after a background request.
    QPointer<SessionStore> m_session;
    QPointer<WorkspaceStore> m_workspace;
    InstantClock m_now;
    // These two pointers have no initialiser here, unlike the input fields below; the constructor
    // must set them before anything reads them.
    OneTimeCodeBroker *m_broker;
    OneTimeCodeSheet *m_codeSheet;

    ProfessionalConflictDecision m_conflictDecision = ProfessionalConflictDecision::cleared;
    ProfessionalContractDecision m_contractDecision = ProfessionalContractDecision::approved;
    ProfessionalOpinionDecision m_opinionDecision = ProfessionalOpinionDecision::approveWithConditions;
    // Null until a build method makes the field, so code that reads one has to allow for an input
    // that was not built.
    QLineEdit *m_conflictReference = nullptr;
    QLineEdit *m_reason = nullptr;
    QLineEdit *m_listVersion = nullptr;
    QLineEdit *m_evidenceSHA256 = nullptr;
    QLineEdit *m_opinionSHA256 = nullptr;
    QLineEdit *m_conditionsSHA256 = nullptr;
    QLineEdit *m_sourceID = nullptr;
    QLineEdit *m_ruleVersion = nullptr;
    QLineEdit *m_sourceURL = nullptr;
    QLineEdit *m_withdrawalReasonSHA256 = nullptr;
    QDateTimeEdit *m_validUntil = nullptr;
    QTimer *m_validityTimer = nullptr;
    bool m_isSubmitting = false;
    std::optional<QString> m_errorMessage;
    // The whole error when its line cuts it.
    QString m_errorToolTip;

    MessageLine *m_error;
    QPushButton *m_submit;
};

} // namespace varnel
