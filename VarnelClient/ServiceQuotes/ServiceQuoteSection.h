#pragma once

#include "ServiceQuotes/ServiceQuoteModels.h"
#include "Transport/FirmAPIClient.h"
#include "Workspace/WorkspaceModels.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace varnel {

class ActivityLine;
class MessageLine;
class NaturalWidthLabel;
class PressOutcome;
class SegmentedPicker;
class ServiceQuoteServicing;
class ServiceQuoteStore;
class SessionStore;

// The fee-quote panel of a case's detail: the case's server quotes, a non-binding draft editor, the selected
// quote's detail, its workflow step and its event chain. Works only with the professional session; every failure
// ends as text in its feedback lines. Typed values live in the panel and survive selection, reloads and case
// changes.
class ServiceQuoteSection : public QWidget
{
    Q_OBJECT

public:
    static QColor burgundy();
    static QColor deepBurgundy();
    static QColor ivory();

    ServiceQuoteSection(SessionStore *session, FirmCase firmCase, FirmAPIClient apiClient, QWidget *parent = nullptr);
    ServiceQuoteSection(SessionStore *session, FirmCase firmCase, std::shared_ptr<ServiceQuoteServicing> service,
                        QWidget *parent = nullptr);

    const FirmCase &firmCase() const noexcept { return m_case; }
    // A changed load identity reloads (while shown); the store and typed values stay.
    void setCase(const FirmCase &firmCase);
    ServiceQuoteStore *store() const noexcept { return m_store; }
    // Case identifier, case version (0 without one) and actor ("signed-out" without a session), joined by "|".
    QString loadIdentity() const;
    // The non-blank lines of a multi-line field, untrimmed, in order.
    static QStringList lines(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onIdentityMayHaveChanged();
    void loadQuotes();
    void render();
    void renderChooser();
    void renderDetail(const ServiceQuote *quote);
    void renderActions(const ServiceQuote *quote);
    void renderEvents();
    std::optional<QString> shownError() const;
    // The error whole, before its line cuts it.
    std::optional<std::string> wholeError() const;
    void createDraft();
    QString validityText(const ServiceQuote &quote) const;

    QWidget *makeHeading();
    QWidget *makeBoundaryNotice();
    QWidget *makeEditor();
    QWidget *makeActionPanel();
    QWidget *makeEventChain();
    QPushButton *actionButton(const QString &title, const QString &symbol, const QColor &tint,
                              void (ServiceQuoteSection::*operation)());

    void runSubmit();
    void runReview();
    void runIssue();
    void runExternalDecision();
    void runWithdraw();

    SessionStore *m_session;
    FirmCase m_case;
    ServiceQuoteStore *m_store;
    std::optional<QString> m_loadedIdentity;
    std::optional<QString> m_localError;

    // Frame.
    NaturalWidthLabel *m_binding = nullptr;
    ActivityLine *m_headingActivity = nullptr;
    QPushButton *m_refresh = nullptr;
    MessageLine *m_gate = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_chooser = nullptr;
    QComboBox *m_picker = nullptr;
    QWidget *m_selected = nullptr;
    ActivityLine *m_loading = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_errorLine = nullptr;
    NaturalWidthLabel *m_errorText = nullptr;
    QWidget *m_successLine = nullptr;
    NaturalWidthLabel *m_successText = nullptr;
    // The feedback lines end the card, under the event chain: a press's outcome is repeated beside its button.
    PressOutcome *m_pressOutcome = nullptr;

    // Editor.
    QToolButton *m_editorToggle = nullptr;
    QWidget *m_editor = nullptr;
    QComboBox *m_serviceType = nullptr;
    QComboBox *m_feeMethod = nullptr;
    QLineEdit *m_title = nullptr;
    QLineEdit *m_currencyCode = nullptr;
    QLineEdit *m_amountMajor = nullptr;
    QLineEdit *m_validityDays = nullptr;
    QCheckBox *m_taxIncluded = nullptr;
    QPlainTextEdit *m_scopeItems = nullptr;
    QPlainTextEdit *m_assumptions = nullptr;
    QPlainTextEdit *m_exclusions = nullptr;
    QPlainTextEdit *m_deliverables = nullptr;
    QPlainTextEdit *m_adjustmentTerms = nullptr;
    QLineEdit *m_counterpartyHash = nullptr;
    QPushButton *m_saveDraft = nullptr;

    // Detail and chain.
    QWidget *m_detailSeat = nullptr;
    QWidget *m_detail = nullptr;
    std::optional<ServiceQuote> m_shownQuote;
    QVBoxLayout *m_eventRows = nullptr;
    std::vector<ServiceQuoteEvent> m_shownEvents;
    bool m_eventsShown = false;
    QPushButton *m_readEvents = nullptr;

    // Actions.
    QWidget *m_submitArea = nullptr;
    QWidget *m_reviewArea = nullptr;
    QWidget *m_issueArea = nullptr;
    QWidget *m_externalArea = nullptr;
    QWidget *m_withdrawArea = nullptr;
    QLabel *m_terminal = nullptr;
    QWidget *m_terminalLine = nullptr;
    QCheckBox *m_confirmsSeparatedReviewer = nullptr;
    SegmentedPicker *m_reviewDecision = nullptr;
    QLineEdit *m_reviewNote = nullptr;
    QLineEdit *m_conflictHash = nullptr;
    QLineEdit *m_feePolicyHash = nullptr;
    QLineEdit *m_authorityHash = nullptr;
    SegmentedPicker *m_externalDecision = nullptr;
    QLineEdit *m_externalEvidenceHash = nullptr;
    QDateTimeEdit *m_externalDecidedAt = nullptr;
    QLineEdit *m_withdrawalReason = nullptr;
    QLineEdit *m_withdrawalAuthorityHash = nullptr;
    std::vector<QPushButton *> m_actionButtons;
    QPushButton *m_reviewButton = nullptr;
};

} // namespace varnel
