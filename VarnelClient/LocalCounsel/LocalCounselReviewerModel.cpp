/*
 * Holds the state behind the local-counsel panel and emits changed() as it moves. Reads and the
 * withdrawal run in the background on copies of the client and token; their completion handlers
 * write the members and turn a thrown error into a message. A load reads the engagements and then,
 * for a manager, the conflict queue, with m_isLoading covering both. A withdrawal uses the version
 * kept from the last applied engagements and then reads the events, with m_submittingID set until
 * that read ends. Selecting an item issues a ticket, which the dismiss, close and complete calls
 * hand back.
 */
#include "LocalCounsel/LocalCounselReviewerModel.h"

#include "LocalCounsel/LocalCounselCalls.h"
#include "LocalCounsel/LocalCounselRequests.h"
#include "LocalCounsel/LocalCounselUIError.h"
#include "Theme/ServiceText.h"
#include "Transport/BackgroundTask.h"
#include "Transport/PressedTask.h"
#include "Transport/ValueForms.h"

#include <set>

namespace varnel {

namespace {

constexpr int pageLimit = 200;

} // namespace

namespace {

// Rethrows to recover the type: a std::exception gives its own text, anything else falls through
// to the general sentence at the end.
std::string wholeErrorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        // The text is copied into the returned string here, as the pointer from what() is good
        // only while the exception lives.
        return e.what();
    } catch (...) {
    }
    return "操作失败。";
}

} // namespace

QString localCounselErrorText(const std::exception_ptr &error)
{
    return boundedErrorText(wholeErrorText(error));
}

QString localCounselErrorToolTip(const std::exception_ptr &error)
{
    return boundedErrorToolTip(wholeErrorText(error));
}

LocalCounselReviewerModel::LocalCounselReviewerModel(FirmAPIClient apiClient, std::string token, FirmAccount account,
                                                     QObject *parent)
    : QObject(parent), m_apiClient(std::move(apiClient)), m_token(std::move(token)), m_account(std::move(account))
{
}

LocalCounselReviewerModel::~LocalCounselReviewerModel()
{
    // Reaches reads begun by loadOnAppearance(), which carry a token of this source; destroying a
    // stop source does not request a stop by itself.
    m_stop.request_stop();
}

bool LocalCounselReviewerModel::isManager(const FirmAccount &account)
{
    // An explicit flag wins even when false: an "owner" whose flag is false is no manager. The
    // account type counts only when the flag is absent.
    if (account.canManageEnterpriseClients)
        return *account.canManageEnterpriseClients;
    return account.accountType == "owner";
}

bool LocalCounselReviewerModel::passesOpinionGate(const LocalCounselEngagement &engagement) const
{
    return engagement.externalStateIsSafe() && engagement.assignedReviewerUserID == m_account.id
        && engagement.status == "conflict_cleared" && engagement.conflictStatus == "cleared";
}

bool LocalCounselReviewerModel::passesWithdrawalGate(const LocalCounselEngagement &engagement) const
{
    // Only the latest opinion counts: once opinion A is withdrawn the gate shuts, and it can open
    // again when completeOpinion() records an opinion B with another id. With no opinion recorded,
    // nothing counts as withdrawn.
    const auto opinion = m_latestOpinions.find(engagement.id);
    const bool withdrawn = opinion != m_latestOpinions.end() && m_withdrawnOpinionIDs.contains(opinion->second.id);
    // One submission at a time across all engagements. The version is required because withdraw()
    // has to send it.
    return !m_submittingID && !withdrawn && isSHA256HexAnyForm(withdrawalReason(engagement.id).toStdString())
        && m_latestEngagementVersions.contains(engagement.id);
}

QString LocalCounselReviewerModel::withdrawalReason(const std::string &engagementID) const
{
    // Uses find() because operator[] would add an entry and cannot be called on a const map.
    const auto found = m_withdrawalReasons.find(engagementID);
    return found == m_withdrawalReasons.end() ? QString() : found->second;
}

void LocalCounselReviewerModel::setWithdrawalReason(const std::string &engagementID, const QString &text)
{
    m_withdrawalReasons[engagementID] = text;
    Q_EMIT changed();
}

void LocalCounselReviewerModel::load(bool preserveMessage)
{
    load(preserveMessage, untiedFromPage());
}

void LocalCounselReviewerModel::loadOnAppearance()
{
    load(false, m_stop.get_token());
}

void LocalCounselReviewerModel::load(bool preserveMessage, std::stop_token stop)
{
    // A call made while a load runs is dropped, not queued.
    if (m_isLoading)
        return;
    m_isLoading = true;
    // The error goes even with preserveMessage, which protects only the success text.
    m_errorMessage.reset();
    // A withdrawal's success shows as the service accepts it, while its events are still read: a refresh pressed
    // meanwhile would take it before the withdrawal has even ended.
    if (!preserveMessage && !m_submittingID)
        m_successMessage.reset();
    Q_EMIT changed();
    runInBackground(
        this,
        [client = m_apiClient, token = m_token, stop] {
            return loadLocalCounselEngagements(client, token, pageLimit, 0, stop);
        },
        [this, stop](const auto &future) {
            try {
                // get() rethrows what the background read threw, so a failed read ends in
                // failLoad() with the lists emptied.
                applyEngagements(future.get());
            } catch (...) {
                failLoad(std::current_exception());
                return;
            }
            if (!isManager()) {
                // For other accounts the load ends here, with any queue from before removed.
                m_conflictTodos.clear();
                m_isLoading = false;
                Q_EMIT changed();
                return;
            }
            // The queue is read only after the engagements: the two reads never run together.
            runInBackground(
                this,
                [client = m_apiClient, token = m_token, stop] {
                    return loadLocalCounselConflictChecks(client, token, pageLimit, 0, stop);
                },
                [this](const auto &queue) {
                    try {
                        m_conflictTodos = queue.get();
                    } catch (...) {
                        // Also drops the engagements applied a moment ago: a manager sees both
                        // lists or neither.
                        failLoad(std::current_exception());
                        return;
                    }
                    m_isLoading = false;
                    Q_EMIT changed();
                });
        });
}

void LocalCounselReviewerModel::applyEngagements(std::vector<LocalCounselEngagement> engagements)
{
    // Engagements claiming an external effect are left out without a word; a repeated identifier keeps its first
    // occurrence, so cards and versions agree.
    std::vector<LocalCounselEngagement> kept;
    std::set<std::string> seen;
    for (auto &engagement : engagements) {
        // The external-state test comes first, so a rejected entry does not claim its id. With ids
        // A, B, A at versions 1, 1, 2, the first A stays and version 1 is the one recorded.
        if (!engagement.externalStateIsSafe() || !seen.insert(engagement.id).second)
            continue;
        kept.push_back(std::move(engagement));
    }
    m_engagements = std::move(kept);
    // Rebuilt from nothing, so an engagement that left the list has no version and fails the
    // withdrawal gate.
    m_latestEngagementVersions.clear();
    for (const auto &engagement : m_engagements)
        m_latestEngagementVersions[engagement.id] = engagement.version;
}

void LocalCounselReviewerModel::failLoad(const std::exception_ptr &error)
{
    m_engagements.clear();
    m_conflictTodos.clear();
    m_errorMessage = localCounselErrorText(error);
    m_errorToolTip = localCounselErrorToolTip(error);
    m_isLoading = false;
    Q_EMIT changed();
}

void LocalCounselReviewerModel::loadEvents(const LocalCounselEngagement &item, std::function<void()> finished)
{
    runInBackground(
        this,
        [client = m_apiClient, token = m_token, id = item.id] {
            return loadLocalCounselEvents(client, id, token, pageLimit, 0);
        },
        [this, id = item.id, finished = std::move(finished)](const auto &future) {
            try {
                // The right side is evaluated first: if get() throws, events read earlier for this
                // engagement stay and no empty entry is made.
                m_events[id] = future.get();
            } catch (...) {
                m_errorMessage = localCounselErrorText(std::current_exception());
                m_errorToolTip = localCounselErrorToolTip(std::current_exception());
            }
            // Runs after success and failure alike, and before changed(), so listeners already see
            // what it altered.
            if (finished)
                finished();
            Q_EMIT changed();
        });
}

void LocalCounselReviewerModel::withdraw(LocalCounselEngagement item, LocalCounselOpinion opinion)
{
    const auto version = m_latestEngagementVersions.find(item.id);
    // A reload may have removed the version since the gate was tested. Nothing is sent then, and
    // m_submittingID stays as it was.
    if (version == m_latestEngagementVersions.end()) {
        m_errorMessage = QStringLiteral("缺少服务端刷新后的 engagement 版本。");
        m_errorToolTip.clear();
        Q_EMIT changed();
        return;
    }
    m_submittingID = opinion.id;
    // False while the request is out, true once it is answered either way; m_submittingID lasts
    // longer, through the event read.
    m_withdrawalAnswered = false;
    // The messages on show stay: only a load clears them.
    Q_EMIT changed();
    // The gate accepts the digest in any letter case, so it is lowered here: "AB12…" goes out as
    // "ab12…".
    const LocalCounselOpinionWithdrawRequest request(opinion.version, version->second,
                                                     withdrawalReason(item.id).toLower().toStdString());
    runInBackground(
        this,
        [client = m_apiClient, token = m_token, opinionID = opinion.id, request] {
            return withdrawLocalCounselOpinion(client, opinionID, request, token);
        },
        [this, item](const auto &future) {
            m_withdrawalAnswered = true;
            try {
                const LocalCounselOpinion withdrawn = future.get();
                // Thrown before anything is stored, so an answer claiming an external effect takes
                // the same path as a failed request.
                if (!withdrawn.externalStateIsSafe())
                    throw LocalCounselUIError(LocalCounselUIError::invalidExternalState);
                m_latestOpinions.insert_or_assign(item.id, withdrawn);
                m_withdrawnOpinionIDs.insert(withdrawn.id);
                m_successMessage = QStringLiteral("意见已撤回并保留事件留痕。");
            } catch (...) {
                m_errorMessage = localCounselErrorText(std::current_exception());
                m_errorToolTip = localCounselErrorToolTip(std::current_exception());
                // No event read follows a failure, so the submission has to be released here or
                // the gate would stay shut.
                m_submittingID.reset();
                Q_EMIT changed();
                return;
            }
            Q_EMIT changed();
            loadEvents(item, [this] { m_submittingID.reset(); });
        });
}

int LocalCounselReviewerModel::selectConflictTodo(const LocalCounselConflictTodo &item)
{
    // Clearing the other kind first keeps at most one selection set.
    m_selectedEngagement.reset();
    m_selectedConflictTodo = item;
    Q_EMIT changed();
    return m_tickets.issue();
}

int LocalCounselReviewerModel::selectEngagement(const LocalCounselEngagement &item)
{
    m_selectedConflictTodo.reset();
    m_selectedEngagement = item;
    Q_EMIT changed();
    return m_tickets.issue();
}

void LocalCounselReviewerModel::dismissSelection(int ticket)
{
    // An outdated ticket changes nothing and emits nothing here, whereas closeSelection() still
    // emits selectionClosed for it.
    if (!m_tickets.isCurrent(ticket))
        return;
    m_selectedEngagement.reset();
    m_selectedConflictTodo.reset();
    Q_EMIT changed();
}

void LocalCounselReviewerModel::closeSelection(int ticket)
{
    // A sheet dismissed earlier may finish after another was opened: that one stays open.
    if (m_tickets.isCurrent(ticket)) {
        m_selectedEngagement.reset();
        m_selectedConflictTodo.reset();
    }
    Q_EMIT selectionClosed(ticket);
}

void LocalCounselReviewerModel::completeConflictCheck(int ticket)
{
    closeSelection(ticket);
    m_successMessage = QStringLiteral("冲突检查已写入服务端连续事件链。");
    Q_EMIT changed();
    // Passing true keeps the success text set just above; false would clear it unless a withdrawal
    // was running.
    load(true);
}

void LocalCounselReviewerModel::completeOpinion(int ticket, const std::string &engagementID,
                                                const LocalCounselOpinion &opinion)
{
    // Stored before the selection closes, so directly connected listeners of selectionClosed
    // already find the new opinion.
    m_latestOpinions.insert_or_assign(engagementID, opinion);
    closeSelection(ticket);
    m_successMessage = QStringLiteral("受控意见已提交；不表示政府提交、代理授权、结算或结果保证。");
    Q_EMIT changed();
    load(true);
}

} // namespace varnel
