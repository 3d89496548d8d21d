#pragma once

#include "Behaviour/SheetTickets.h"
#include "LocalCounsel/LocalCounselRecords.h"
#include "Session/AccountModels.h"
#include "Transport/FirmAPIClient.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace varnel {

// The local-counsel panel's state and rules, apart from painting: the lists, the opinions this panel obtained,
// typed withdrawal digests, event pages, the one load at a time and the withdrawal in flight. Main thread only;
// calls run on the blocking pool and are applied as they arrive. A sheet's write reports through here, so its
// outcome lands even when the sheet is gone.
class LocalCounselReviewerModel : public QObject
{
    Q_OBJECT

public:
    LocalCounselReviewerModel(FirmAPIClient apiClient, std::string token, FirmAccount account,
                              QObject *parent = nullptr);
    ~LocalCounselReviewerModel() override;

    const FirmAPIClient &apiClient() const noexcept { return m_apiClient; }
    const std::string &token() const noexcept { return m_token; }
    const FirmAccount &account() const noexcept { return m_account; }

    const std::vector<LocalCounselEngagement> &engagements() const noexcept { return m_engagements; }
    const std::vector<LocalCounselConflictTodo> &conflictTodos() const noexcept { return m_conflictTodos; }
    const std::optional<LocalCounselEngagement> &selectedEngagement() const noexcept { return m_selectedEngagement; }
    const std::optional<LocalCounselConflictTodo> &selectedConflictTodo() const noexcept { return m_selectedConflictTodo; }
    const std::map<std::string, LocalCounselOpinion> &latestOpinions() const noexcept { return m_latestOpinions; }
    const std::map<std::string, std::int64_t> &latestEngagementVersions() const noexcept { return m_latestEngagementVersions; }
    const std::map<std::string, QString> &withdrawalReasons() const noexcept { return m_withdrawalReasons; }
    const std::map<std::string, std::vector<LocalCounselEvent>> &events() const noexcept { return m_events; }
    bool isLoading() const noexcept { return m_isLoading; }
    const std::optional<std::string> &submittingID() const noexcept { return m_submittingID; }
    // The withdrawal in flight still waits for the service's answer; once it has one, only its events read remains.
    bool awaitsWithdrawal() const noexcept { return m_submittingID && !m_withdrawalAnswered; }
    const std::optional<QString> &errorMessage() const noexcept { return m_errorMessage; }
    // The whole error when errorMessage() cuts it, else empty.
    const QString &errorToolTip() const noexcept { return m_errorToolTip; }
    const std::optional<QString> &successMessage() const noexcept { return m_successMessage; }

    // canManageEnterpriseClients when present, else the account type "owner".
    static bool isManager(const FirmAccount &account);
    bool isManager() const { return isManager(m_account); }
    bool passesOpinionGate(const LocalCounselEngagement &engagement) const;
    bool passesWithdrawalGate(const LocalCounselEngagement &engagement) const;

    // The typed withdrawal digest of an engagement ("" when none); every edit is kept, also an empty one.
    QString withdrawalReason(const std::string &engagementID) const;
    void setWithdrawalReason(const std::string &engagementID, const QString &text);

    // A load a press or a sheet asked for runs to its end when the panel goes; the one its showing started
    // stops with it.
    void load(bool preserveMessage);
    void loadOnAppearance();
    void loadEvents(const LocalCounselEngagement &item, std::function<void()> finished = {});
    // By value: the card's record and the opinion stay what was pressed while the screen renders the start.
    void withdraw(LocalCounselEngagement item, LocalCounselOpinion opinion);

    // Opening a sheet selects its item and returns the selection's ticket; a dismissed sheet clears it.
    int selectConflictTodo(const LocalCounselConflictTodo &item);
    int selectEngagement(const LocalCounselEngagement &item);
    void dismissSelection(int ticket);
    int currentTicket() const noexcept { return m_tickets.current(); }

    // Sheet completions. Each closes only the sheet it came from (selectionClosed with its ticket), keeps its
    // success text and reads the lists again.
    void completeConflictCheck(int ticket);
    void completeOpinion(int ticket, const std::string &engagementID, const LocalCounselOpinion &opinion);

Q_SIGNALS:
    void changed();
    void selectionClosed(int ticket);

private:
    void load(bool preserveMessage, std::stop_token stop);
    void failLoad(const std::exception_ptr &error);
    void applyEngagements(std::vector<LocalCounselEngagement> engagements);
    void closeSelection(int ticket);

    const FirmAPIClient m_apiClient;
    const std::string m_token;
    const FirmAccount m_account;

    std::vector<LocalCounselEngagement> m_engagements;
    std::vector<LocalCounselConflictTodo> m_conflictTodos;
    std::optional<LocalCounselEngagement> m_selectedEngagement;
    std::optional<LocalCounselConflictTodo> m_selectedConflictTodo;
    std::map<std::string, LocalCounselOpinion> m_latestOpinions;
    // Opinions this panel withdrew: the service refuses a second withdrawal, so none is offered.
    std::set<std::string> m_withdrawnOpinionIDs;
    std::map<std::string, std::int64_t> m_latestEngagementVersions;
    std::map<std::string, QString> m_withdrawalReasons;
    std::map<std::string, std::vector<LocalCounselEvent>> m_events;
    bool m_isLoading = false;
    std::optional<std::string> m_submittingID;
    bool m_withdrawalAnswered = false;
    std::optional<QString> m_errorMessage;
    QString m_errorToolTip;
    std::optional<QString> m_successMessage;
    SheetTickets m_tickets;
    // Stops the reads the panel's showing started when the panel goes.
    std::stop_source m_stop;
};

// The text shown for a failure: the error's own text, bounded.
QString localCounselErrorText(const std::exception_ptr &error);
// The tooltip of the line that shows it: the whole text when that was cut.
QString localCounselErrorToolTip(const std::exception_ptr &error);

} // namespace varnel
