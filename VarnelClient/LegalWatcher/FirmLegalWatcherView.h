#pragma once

#include "LegalWatcher/FirmLegalWatcher.h"
#include "LegalWatcher/FirmLegalWatcherAPI.h"
#include "Transport/FirmAPIClient.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace varnel {

class ChoiceList;
class LazyStack;
class MessageLine;
class PressOutcome;
class ShownPageStack;
class UnavailablePlaceholder;

// Chinese titles of a candidate status and an intent type; a value outside the table is shown as it is.
QString legalWatcherStatusTitle(const std::string &status);
QString legalWatcherIntentTypeTitle(const std::string &intentType);
// The status pill's tone: warning while pending, success once confirmed, else the secondary text colour.
QColor legalWatcherStatusColor(const std::string &status);
QString legalWatcherReasonLabel(FirmLegalWatcherDismissReason reason);

// The legal watcher page: the candidate queue, the controlled actions on the selected candidate and the in-app
// notification intents. Loads when first shown and otherwise only on the user's presses; one busy state covers
// loads and actions, and the lists change only when both reads succeed.
class FirmLegalWatcherView : public QWidget
{
    Q_OBJECT

public:
    using Operation = std::function<void(const FirmAPIClient &, const std::string &token, std::stop_token)>;

    FirmLegalWatcherView(FirmAPIClient apiClient, std::string token, QWidget *parent = nullptr);
    ~FirmLegalWatcherView() override;

    const std::vector<FirmLegalWatcherCandidate> &candidates() const noexcept { return m_candidates; }
    const std::vector<FirmLegalWatcherNotificationIntent> &intents() const noexcept { return m_intents; }
    const std::optional<std::string> &selectedID() const noexcept { return m_selectedID; }
    const FirmLegalWatcherCandidate *selected() const;
    bool isWorking() const noexcept { return m_isWorking; }
    const std::optional<QString> &message() const noexcept { return m_message; }
    const std::optional<QString> &errorMessage() const noexcept { return m_errorMessage; }
    QString evidenceSHA256() const;
    FirmLegalWatcherDismissReason dismissalReason() const;
    int leaseSeconds() const;
    // Exactly 64 characters of "0123456789abcdef"; nothing is trimmed or lower-cased.
    bool isDigestValid() const;

    // A load the page's appearance starts goes with the page; one from "刷新" runs to its end.
    void reload(bool tiedToPage = false);
    void select(const std::string &id);
    void execute(const QString &title, Operation operation);

Q_SIGNALS:
    // After every state change (a load or an action starting or ending, a new selection).
    void changed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeNotices();
    QWidget *makeQueueCard();
    QWidget *makePanelCard();
    QWidget *makeIntentCard();
    QWidget *makeCandidateRow(int index);
    QWidget *makeIntentRow(int index);
    QPushButton *makeAction(const QString &title, const char *objectName, QWidget *parent);
    void pressAction(QPushButton *button);
    void applyLists(FirmLegalWatcherLists lists);
    void render();
    void renderQueue();
    void renderPanel();
    void renderIntents();
    // A notification marked read: where the keyboard and the outcome go once the rows are built again.
    struct Acknowledging
    {
        std::string id;
        // Where its row stood.
        int index = 0;
    };
    void goOnFromRead(const Acknowledging &read, bool keyboardThere);
    void renderButtons();

    FirmAPIClient m_apiClient;
    std::string m_token;
    std::vector<FirmLegalWatcherCandidate> m_candidates;
    std::vector<FirmLegalWatcherNotificationIntent> m_intents;
    std::optional<std::string> m_selectedID;
    bool m_isWorking = false;
    bool m_hasAppeared = false;
    std::optional<QString> m_message;
    std::optional<QString> m_errorMessage;
    // The whole error when its line cuts it.
    QString m_errorToolTip;
    std::stop_source m_stop;

    QPushButton *m_refreshButton = nullptr;
    MessageLine *m_errorLine = nullptr;
    MessageLine *m_messageLine = nullptr;
    // The page's outcome lines head it, above the queue: a panel action's or an intent's outcome is repeated beside
    // its button while they are out of view.
    PressOutcome *m_pressOutcome = nullptr;
    QLabel *m_queueCount = nullptr;
    UnavailablePlaceholder *m_queueEmpty = nullptr;
    // Both lists are as long as the service makes them: rows are built as they come into view.
    LazyStack *m_queueRows = nullptr;
    ChoiceList *m_queueChoices = nullptr;
    UnavailablePlaceholder *m_panelEmpty = nullptr;
    QWidget *m_panelControls = nullptr;
    QLabel *m_selectedLabel = nullptr;
    QLineEdit *m_digestField = nullptr;
    QComboBox *m_reasonPicker = nullptr;
    QSpinBox *m_leaseStepper = nullptr;
    QPushButton *m_confirmButton = nullptr;
    QPushButton *m_dismissButton = nullptr;
    QPushButton *m_claimButton = nullptr;
    QPushButton *m_takeoverButton = nullptr;
    QPushButton *m_recalculateButton = nullptr;
    QPushButton *m_heartbeatButton = nullptr;
    QPushButton *m_releaseButton = nullptr;
    QLabel *m_intentCount = nullptr;
    ShownPageStack *m_intentContent = nullptr;
    QLabel *m_intentEmpty = nullptr;
    LazyStack *m_intentRows = nullptr;
    // Rows are rebuilt only when a load replaced the lists; a new selection only repaints them.
    bool m_queueRowsStale = true;
    bool m_intentRowsStale = true;
    // The notification whose 标记已读 is under way.
    std::optional<Acknowledging> m_acknowledging;
};

} // namespace varnel
