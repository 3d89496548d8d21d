/*
 * Keeps the current snapshot and the view state, and replaces the snapshot with the result of a
 * background load. A refresh joins the running one when the token is the same; otherwise it
 * invalidates that one and starts its own, whose result comes back through finishRefresh. Clearing
 * runs through resetTo, which relies on the same invalidation to shut out a late result. Finishing
 * and clearing both take the waiting completions out first, settle the members, emit changed() and
 * only then call the completions.
 */
#include "Workspace/WorkspaceStore.h"

#include "Transport/BackgroundTask.h"
#include "Transport/FirmAPIError.h"
#include "Transport/UnicodeText.h"

#include <QString>

#include <algorithm>
#include <future>
#include <utility>

namespace varnel {

namespace {

constexpr const char *syncedNote = "已同步";
constexpr const char *localDataNote = "暂未连接服务，显示本地数据";
constexpr const char *offlineError = "暂未连接服务，请检查网络或登录状态。";
constexpr const char *expiredError = "登录已过期，请重新登录。";

// `error` must not be null, because rethrowing a null exception_ptr is undefined; finishRefresh
// asks only when it has no snapshot, and then it holds the caught exception.
bool isAuthenticationError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FirmAPIError &e) {
        return e.isHTTPStatus(401) || e.isHTTPStatus(403);
    } catch (...) {
        return false;
    }
}

// Case-insensitive and blind to composed versus decomposed forms; accents and width still count.
QString searchForm(const std::string &text)
{
    // Decomposing first lets a one-code-point "é" and an "e" plus combining accent fold alike;
    // recomposing last keeps a plain "e" from matching inside "é".
    return QString::fromStdString(text)
        .normalized(QString::NormalizationForm_D)
        .toCaseFolded()
        .normalized(QString::NormalizationForm_C);
}

// A counter above zero is enough even with every list empty; the metric flags do not count.
bool hasAny(const FirmWorkspaceSnapshot &workspace)
{
    const DashboardStats &s = workspace.dashboardStats;
    const bool anyCounter = s.openCases > 0 || s.pendingTasks > 0 || s.evidenceItems > 0 || s.generatedDocuments > 0
        || s.activeContracts > 0 || s.pendingInvoices > 0;
    return anyCounter || !workspace.cases.empty()
        || std::any_of(workspaceRecordLists().begin(), workspaceRecordLists().end(),
                       [&](const WorkspaceRecordList &list) { return !(workspace.*list.field).empty(); });
}

} // namespace

WorkspaceStore::WorkspaceStore(FirmWorkspaceSnapshot snapshot, QObject *parent)
    : QObject(parent), m_workspace(std::move(snapshot))
{
}

WorkspaceStore::~WorkspaceStore()
{
    m_refreshStop.request_stop();
}

void WorkspaceStore::setSelectedSection(FirmSection section)
{
    // An unchanged value emits nothing, so a view that writes back what it was just shown does not
    // set off another round of changed().
    if (section == m_selectedSection)
        return;
    m_selectedSection = section;
    emit changed();
}

void WorkspaceStore::setCaseSearchText(std::string text)
{
    if (text == m_caseSearchText)
        return;
    m_caseSearchText = std::move(text);
    emit changed();
}

void WorkspaceStore::setCaseStatusFilter(CaseStatusFilter filter)
{
    if (filter == m_caseStatusFilter)
        return;
    m_caseStatusFilter = filter;
    emit changed();
}

std::vector<FirmCase> WorkspaceStore::filteredCases() const
{
    const std::string query = unicode::trimmed(m_caseSearchText);
    const QString needle = searchForm(query);
    std::vector<FirmCase> matching;
    for (const FirmCase &c : m_workspace.cases) {
        if (m_caseStatusFilter != CaseStatusFilter::all && c.status != m_caseStatusFilter)
            continue;
        if (!query.empty()) {
            // The joining spaces let a query run across neighbouring fields: "lease tenant" finds
            // a case of type "Lease" with client role "Tenant".
            const std::string haystack = c.name + " " + c.caseType + " " + c.clientRole + " " + c.owner + " " + c.court;
            if (!searchForm(haystack).contains(needle))
                continue;
        }
        matching.push_back(c);
    }
    return matching;
}

std::optional<FirmCase> WorkspaceStore::selectedCase() const
{
    std::vector<FirmCase> filtered = filteredCases();
    if (!filtered.empty())
        return std::move(filtered.front());
    // With nothing matching, the case returned here is one that filteredCases() leaves out.
    if (!m_workspace.cases.empty())
        return m_workspace.cases.front();
    return std::nullopt;
}

const std::vector<FirmRecord> &WorkspaceStore::records(FirmSection section) const
{
    // Static because the function returns a reference, which must outlive the call.
    static const std::vector<FirmRecord> none;
    switch (section) {
    case FirmSection::clients:
        return m_workspace.clients;
    case FirmSection::contacts:
        return m_workspace.contacts;
    case FirmSection::intakes:
        return m_workspace.intakes;
    case FirmSection::conflicts:
        return m_workspace.conflicts;
    case FirmSection::schedule:
        return m_workspace.tasks;
    case FirmSection::finance:
        return m_workspace.invoices;
    case FirmSection::approvals:
        return m_workspace.approvals;
    case FirmSection::evidence:
    case FirmSection::analysis:
        return m_workspace.evidence;
    case FirmSection::documents:
        return m_workspace.documents;
    case FirmSection::qa:
    case FirmSection::knowledgeGraph:
    case FirmSection::aiRouter:
        return m_workspace.knowledge;
    case FirmSection::contracts:
    case FirmSection::backgroundCheck:
        return m_workspace.contracts;
    case FirmSection::downloads:
        return m_workspace.downloads;
    case FirmSection::resources:
        return m_workspace.resources;
    case FirmSection::archive:
        return m_workspace.archive;
    case FirmSection::audit:
        return m_workspace.audit;
    case FirmSection::reports:
        return m_workspace.reports;
    case FirmSection::members:
        return m_workspace.members;
    case FirmSection::dashboard:
    case FirmSection::cases:
    case FirmSection::globalLegal:
    case FirmSection::legalWatcher:
    case FirmSection::entityDiligence:
    case FirmSection::enterpriseClients:
    case FirmSection::profile:
        return none;
    }
    return none;
}

bool WorkspaceStore::hasDisplayableData() const
{
    return hasAny(m_workspace);
}

// Takes the list by value, so a completion that starts another refresh cannot disturb this loop by
// changing m_refreshCompletions.
void WorkspaceStore::complete(std::vector<Completion> completions, RefreshOutcome outcome)
{
    for (Completion &completion : completions) {
        if (completion)
            completion(outcome);
    }
}

// Makes the running load's result stale and hands its completions to the caller, who must complete
// them once the members are settled.
std::vector<WorkspaceStore::Completion> WorkspaceStore::invalidateRefresh()
{
    ++m_refreshGeneration;
    m_refreshStop.request_stop();
    m_refreshToken.reset();
    m_isRefreshing = false;
    return std::exchange(m_refreshCompletions, {});
}

void WorkspaceStore::refresh(std::shared_ptr<FirmWorkspaceServicing> service, const std::string &token,
                             std::function<void(RefreshOutcome)> completion)
{
    // The token is set only while a refresh runs, so this also tests for a running one; after it
    // ends, the same token loads again.
    if (m_refreshToken && *m_refreshToken == token) {
        if (completion)
            m_refreshCompletions.push_back(std::move(completion));
        return;
    }
    std::vector<Completion> superseded = invalidateRefresh();

    const std::uint64_t generation = ++m_refreshGeneration;
    m_refreshToken = token;
    // A stop request cannot be withdrawn, and invalidateRefresh has just made one; without a new
    // source finishRefresh would drop this load's result too.
    m_refreshStop = std::stop_source();
    m_isRefreshing = true;
    if (completion)
        m_refreshCompletions.push_back(std::move(completion));

    runInBackground(
        this,
        [service = std::move(service), token, stop = m_refreshStop.get_token()] {
            return service->loadWorkspace(token, stop);
        },
        [this, generation, token](std::shared_future<FirmWorkspaceSnapshot> result) {
            try {
                // get() rethrows what loadWorkspace threw, which leads to the catch; the snapshot
                // belongs to the shared state that `result` keeps alive during the call.
                const FirmWorkspaceSnapshot &snapshot = result.get();
                finishRefresh(nullptr, &snapshot, generation, token);
            } catch (...) {
                finishRefresh(std::current_exception(), nullptr, generation, token);
            }
        });
    emit changed();
    // Told only once this store is consistent again, so a completion may call back into it.
    complete(std::move(superseded), RefreshOutcome::superseded);
}

void WorkspaceStore::finishRefresh(const std::exception_ptr &error, const FirmWorkspaceSnapshot *snapshot,
                                   std::uint64_t generation, const std::string &token)
{
    // The token alone is not enough: on a new store, refreshing for A, B and A again gives
    // generations 2, 4 and 6, so the first A's late result has the right token but 2 is not 6.
    if (generation != m_refreshGeneration || !m_refreshToken || *m_refreshToken != token
        || m_refreshStop.stop_requested())
        return;
    // Cleared before changed() is emitted, so a slot that calls refresh() starts a new load
    // instead of joining this finished one.
    std::vector<Completion> completions = std::exchange(m_refreshCompletions, {});
    m_refreshToken.reset();
    m_isRefreshing = false;

    RefreshOutcome outcome = RefreshOutcome::failed;
    if (snapshot) {
        m_workspace = *snapshot;
        m_requiresReauthentication = false;
        m_refreshErrorMessage.reset();
        m_lastRefreshNote = syncedNote;
        outcome = RefreshOutcome::applied;
    } else if (isAuthenticationError(error)) {
        // The lists stay as they were here, whereas clearSensitiveContext() empties them.
        m_requiresReauthentication = true;
        m_refreshErrorMessage = expiredError;
        m_lastRefreshNote.reset();
    } else {
        // The old workspace is kept, and whether it has anything to show decides between note and
        // error; each outcome sets one of the two and resets the other.
        const bool hadData = hasDisplayableData();
        m_requiresReauthentication = false;
        if (hadData) {
            m_refreshErrorMessage.reset();
            m_lastRefreshNote = localDataNote;
        } else {
            m_refreshErrorMessage = offlineError;
            m_lastRefreshNote.reset();
        }
    }
    emit changed();
    complete(std::move(completions), outcome);
}

void WorkspaceStore::resetTo(bool requiresReauthentication, std::optional<std::string> refreshErrorMessage)
{
    // Comes before the emptying so that a load still running cannot fill the workspace again.
    std::vector<Completion> dropped = invalidateRefresh();
    m_workspace = FirmWorkspaceSnapshot::empty();
    m_selectedSection = FirmSection::dashboard;
    m_caseSearchText.clear();
    m_caseStatusFilter = CaseStatusFilter::all;
    m_requiresReauthentication = requiresReauthentication;
    m_refreshErrorMessage = std::move(refreshErrorMessage);
    m_lastRefreshNote.reset();
    emit changed();
    complete(std::move(dropped), RefreshOutcome::cancelled);
}

void WorkspaceStore::cancelRefreshAndClear()
{
    resetTo(false, std::nullopt);
}

void WorkspaceStore::clearSensitiveContext()
{
    resetTo(true, expiredError);
}

} // namespace varnel
