#pragma once

#include "JurisdictionPack/JurisdictionPackContract.h"
#include "JurisdictionPack/JurisdictionPackDrafts.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/SingleUseGrant.h"

#include <QDialog>
#include <QPointer>

#include <exception>
#include <functional>
#include <optional>

class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace varnel {

class F21InMemoryTOTPBroker;
class F21StepUpTOTPSheet;
class MessageLine;
class SegmentedPicker;
class SessionStore;
class WorkspaceStore;

// The sheet in which a professional performs the one action the service issued for a jurisdiction-pack
// assignment. The action follows the assignment's preconditions only; identifiers and versions of the write come
// from the write's own fresh read, never from this form.
class JurisdictionPackActionSheet : public QDialog
{
    Q_OBJECT

public:
    JurisdictionPackActionSheet(FirmAPIClient apiClient, JurisdictionPackProfessionalAssignment item,
                                std::function<void()> onCompleted, std::function<void(std::exception_ptr)> onFailure,
                                SessionStore *session, WorkspaceStore *workspace, QWidget *parent = nullptr,
                                InstantClock now = systemNow);
    ~JurisdictionPackActionSheet() override;

    const JurisdictionPackProfessionalAssignment &item() const noexcept { return m_item; }
    QString title() const;
    QString subtitle() const;
    // Empty, or https with a host and no user or password (the scheme in any case).
    static bool isOptionalHTTPSURL(const QString &text);
    bool referencesAreValid() const;
    // The sheet's own checks, then the draft's rules on the draft it would send.
    bool isLocallyValid() const;
    // A rule the form breaks: its text, shown under the form, and the field it is about (none: the draft as a whole).
    struct BrokenRule
    {
        QString text;
        const QLineEdit *field = nullptr;
    };
    // The first typed field the form's rules refuse, else the draft's own rules.
    std::optional<BrokenRule> brokenRule() const;
    JurisdictionPackSourceReference sourceReference() const;
    JurisdictionPackEvidenceDraft evidenceReference() const;
    JurisdictionPackConflictDraft conflictDraft() const;
    JurisdictionPackOpinionDraft opinionDraft() const;
    // The validity as sent: UTC, whole seconds, "Z".
    std::string validUntilText() const;
    void submit();

    bool isSubmitting() const noexcept { return m_isSubmitting; }
    const std::optional<QString> &errorMessage() const noexcept { return m_errorMessage; }
    F21InMemoryTOTPBroker *totpBroker() const noexcept { return m_broker; }
    F21StepUpTOTPSheet *codeSheet() const noexcept { return m_codeSheet; }
    QPushButton *submitButton() const noexcept { return m_submit; }

    void done(int result) override;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void announceRule();
    QLineEdit *addField(QVBoxLayout *column, const QString &label, const char *objectName);
    SegmentedPicker *addChoice(QVBoxLayout *column, const QString &label, const QStringList &titles,
                               const char *objectName);
    void buildReferenceFields(QVBoxLayout *column);
    void buildActionFields(QVBoxLayout *column);
    void finish(std::exception_ptr error);
    void render();
    static QString text(const QLineEdit *field);

    FirmAPIClient m_apiClient;
    const JurisdictionPackProfessionalAssignment m_item;
    std::function<void()> m_onCompleted;
    std::function<void(std::exception_ptr)> m_onFailure;
    QPointer<SessionStore> m_session;
    QPointer<WorkspaceStore> m_workspace;
    InstantClock m_now;
    F21InMemoryTOTPBroker *m_broker;
    F21StepUpTOTPSheet *m_codeSheet;

    JurisdictionPackConflictDecision m_conflictDecision = JurisdictionPackConflictDecision::cleared;
    JurisdictionPackOpinionDecision m_opinionDecision = JurisdictionPackOpinionDecision::approveWithConditions;
    QLineEdit *m_conflictReference = nullptr;
    QLineEdit *m_opinionSHA256 = nullptr;
    QLineEdit *m_conditionsSHA256 = nullptr;
    QLineEdit *m_withdrawalReasonSHA256 = nullptr;
    QLineEdit *m_sourceID = nullptr;
    QLineEdit *m_ruleVersion = nullptr;
    QLineEdit *m_sourceURL = nullptr;
    QLineEdit *m_evidenceSHA256 = nullptr;
    QLineEdit *m_evidenceURL = nullptr;
    QDateTimeEdit *m_validUntil = nullptr;
    Instant m_validUntilDefault;
    bool m_isSubmitting = false;
    std::optional<QString> m_errorMessage;

    MessageLine *m_rule;
    // The typing paused: the rule is read out then.
    QTimer *m_rulePause;
    QString m_ruleAnnounced;
    MessageLine *m_error;
    QPushButton *m_submit;
};

} // namespace varnel
