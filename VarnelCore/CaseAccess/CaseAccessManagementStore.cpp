/*
 * Keeps the principals and assignments of one case and changes them through background service
 * calls. A load fetches both lists in parallel and publishes them together, or clears both. The
 * create, update and revoke calls share runWrite, which builds a command from the current case
 * version, sends it, and ends in finishWrite or handleMutationFailure. An HTTP 409 goes on to a
 * case version refresh, finishRecovery and a reload. m_isLoading guards loads and m_isSaving
 * guards a write together with its recovery; the two are independent, so a load may finish while a
 * write is still running.
 */
#include "CaseAccess/CaseAccessManagementStore.h"

#include "CaseAccess/CaseAccessServicing.h"
#include "Transport/BackgroundTask.h"
#include "Transport/PressedTask.h"
#include "Transport/FirmAPIError.h"

#include <QPointer>

#include <future>
#include <set>
#include <thread>

namespace varnel {

namespace {

constexpr const char *createdText = "案件授权已创建。";
constexpr const char *updatedText = "案件授权已更新。";
constexpr const char *revokedText = "案件授权已撤销。";
constexpr const char *conflictRecoveredText = "案件或授权版本已变化，已刷新最新状态；本次写操作未重放。";
constexpr const char *conflictUnrecoveredText = "案件版本刷新失败，授权状态已清空；请恢复连接后重新进入。";
constexpr const char *fallbackText = "案件授权操作失败。";
constexpr std::size_t maximumAssignments = 200;

// Carries both read results in one value, so the callback in reload publishes them together and no
// list appears without the other.
struct LoadedAccess
{
    CaseAccessPrincipalList principals;
    std::vector<CaseAccessAssignment> assignments;
};

// The store's own list rule: at most 200 assignments, distinct identifiers, all of this case.
void checkAssignmentList(const std::vector<CaseAccessAssignment> &assignments, const std::string &caseID)
{
    const CaseAccessContractError invalid(CaseAccessContractError::Kind::invalidResponse);
    // Exactly 200 assignments pass; 201 refuse the whole list, nothing is cut off.
    if (assignments.size() > maximumAssignments)
        throw invalid;
    // The views point into the identifiers of the list being checked, which stays unchanged while
    // the set lives, so no string is copied.
    std::set<std::string_view> ids;
    for (const auto &assignment : assignments) {
        if (!ids.insert(assignment.id).second)
            throw invalid;
    }
    for (const auto &assignment : assignments) {
        if (assignment.caseID != caseID)
            throw invalid;
    }
}

// Both reads run at once; the principal read is awaited first, and when it fails the assignment read is
// stopped and joined before the failure goes on.
LoadedAccess loadAccess(CaseAccessServicing &service, const std::string &caseID, const std::string &token,
                        std::stop_token stop)
{
    // The assignment read gets its own stop source because it must stop in two cases: when the
    // caller's token is stopped, and when the principal read fails. The caller's token alone could
    // not express the second.
    std::stop_source assignmentStop;
    // Runs at once if stop was already requested. It is declared after assignmentStop and so
    // destroyed before it, which keeps the captured reference valid.
    std::stop_callback forwardStop(stop, [&assignmentStop] { assignmentStop.request_stop(); });
    // The packaged task stores a thrown exception in the future. Thrown straight out of the thread
    // function, it would end the process.
    std::packaged_task<std::vector<CaseAccessAssignment>()> readAssignments(
        [&] { return service.loadCaseAccessAssignments(caseID, token, assignmentStop.get_token()); });
    std::future<std::vector<CaseAccessAssignment>> assignments = readAssignments.get_future();
    // The task takes no stop token, so the thread's own stop request never reaches the read; only
    // assignmentStop does. The task refers to locals and parameters of this function, so the
    // thread has to be joined before they go.
    std::jthread child(std::move(readAssignments));

    LoadedAccess loaded;
    try {
        loaded.principals = service.loadCaseAccessPrincipals(caseID, token, stop);
    } catch (...) {
        assignmentStop.request_stop();
        child.join();
        throw;
    }
    // Waits for the second read and rethrows its failure here. If both reads fail, the caller sees
    // the principal read's error, since that one is awaited first.
    loaded.assignments = assignments.get();
    checkAssignmentList(loaded.assignments, caseID);
    return loaded;
}

} // namespace

CaseAccessManagementStore::CaseAccessManagementStore(std::string caseID, std::int64_t caseVersion, std::string token,
                                                     std::shared_ptr<CaseAccessServicing> service,
                                                     RefreshCaseVersion refreshCaseVersion, QObject *parent)
    : QObject(parent), m_caseVersion(caseVersion), m_caseID(std::move(caseID)), m_token(std::move(token)),
      m_service(std::move(service)), m_refreshCaseVersion(std::move(refreshCaseVersion))
{
}

CaseAccessManagementStore::~CaseAccessManagementStore()
{
    // Reaches a running load, whose token comes from m_stop. Writes are handed the token from
    // untiedFromPage() instead.
    m_stop.request_stop();
}

void CaseAccessManagementStore::load()
{
    reload(true, {});
}

void CaseAccessManagementStore::reload(bool clearMessages, std::function<void()> finished)
{
    if (m_isLoading) {
        // The callback must run even when no new load starts: finishRecovery clears m_isSaving in
        // it, and skipping it would leave every later write ignored.
        if (finished)
            finished();
        return;
    }
    m_isLoading = true;
    if (clearMessages) {
        m_errorMessage.reset();
        m_successMessage.reset();
    }
    emit changed();

    // The work captures copies and the shared service, not the store, so the background part
    // touches no member. Members change only in the second callback.
    runInBackground(
        this,
        [service = m_service, caseID = m_caseID, token = m_token, stop = m_stop.get_token()] {
            return loadAccess(*service, caseID, token, stop);
        },
        [this, finished = std::move(finished)](std::shared_future<LoadedAccess> result) {
            try {
                const LoadedAccess &loaded = result.get();
                m_principals = loaded.principals.items;
                m_assignments = loaded.assignments;
            } catch (...) {
                // Neither read survives a failure, even one that succeeded.
                m_principals.clear();
                m_assignments.clear();
                m_errorMessage = message(std::current_exception());
            }
            m_isLoading = false;
            emit changed();
            if (finished)
                finished();
        });
}

// makeCommand runs before this function returns, so it may capture the caller's arguments by
// reference. send is copied into the task and outlives the call, so it must own what it captures.
// The flag is set before changed() is emitted, so a slot that starts another write is ignored.
template <typename MakeCommand, typename Send>
void CaseAccessManagementStore::runWrite(WriteKind kind, MakeCommand makeCommand, Send send)
{
    m_isSaving = true;
    m_errorMessage.reset();
    m_successMessage.reset();
    emit changed();

    try {
        // A command constructor that refuses its input throws here, before any task starts, and
        // the catch below reports it like a failed request.
        auto command = makeCommand(m_caseVersion);
        // Closing the sheet or leaving the page does not stop a write; its outcome goes with the sheet.
        runPressedTask(
            this,
            [service = m_service, caseID = m_caseID, token = m_token, command = std::move(command), send] {
                return send(*service, caseID, command, token, untiedFromPage());
            },
            [this, kind](std::shared_future<CaseAccessAssignment> result) {
                std::optional<CaseAccessAssignment> assignment;
                try {
                    assignment = result.get();
                } catch (...) {
                    handleMutationFailure(std::current_exception());
                    return;
                }
                // Stands outside the try, so only a failed service call is treated as a failed
                // write.
                finishWrite(kind, *assignment);
            });
    } catch (...) {
        handleMutationFailure(std::current_exception());
    }
}

void CaseAccessManagementStore::create(const std::string &principalUserID, CaseAccessPermission permission,
                                       const std::string &conflictEvidenceSHA256,
                                       const std::optional<std::string> &expiresAt)
{
    if (m_isSaving)
        return;
    runWrite(
        WriteKind::create,
        [&](std::int64_t caseVersion) {
            return CaseAccessAssignmentCreateCommand(principalUserID, permission, conflictEvidenceSHA256, expiresAt,
                                                     caseVersion);
        },
        [](CaseAccessServicing &service, const std::string &caseID, const CaseAccessAssignmentCreateCommand &command,
           const std::string &token,
           std::stop_token stop) { return service.createCaseAccessAssignment(caseID, command, token, stop); });
}

void CaseAccessManagementStore::update(const CaseAccessAssignment &assignment, CaseAccessPermission permission,
                                       const std::string &conflictEvidenceSHA256,
                                       const std::optional<std::string> &expiresAt)
{
    if (m_isSaving || assignment.status != CaseAccessAssignmentStatus::active)
        return;
    runWrite(
        WriteKind::update,
        [&, assignmentVersion = assignment.version](std::int64_t caseVersion) {
            return CaseAccessAssignmentUpdateCommand(permission, conflictEvidenceSHA256, expiresAt, caseVersion,
                                                     assignmentVersion);
        },
        [assignmentID = assignment.id](CaseAccessServicing &service, const std::string &caseID,
                                       const CaseAccessAssignmentUpdateCommand &command, const std::string &token,
                                       std::stop_token stop) {
            return service.updateCaseAccessAssignment(caseID, assignmentID, command, token, stop);
        });
}

void CaseAccessManagementStore::revoke(const CaseAccessAssignment &assignment, const std::string &reason)
{
    if (m_isSaving || assignment.status != CaseAccessAssignmentStatus::active)
        return;
    runWrite(
        WriteKind::revoke,
        [&, assignmentVersion = assignment.version](std::int64_t caseVersion) {
            return CaseAccessAssignmentRevokeCommand(reason, caseVersion, assignmentVersion);
        },
        [assignmentID = assignment.id](CaseAccessServicing &service, const std::string &caseID,
                                       const CaseAccessAssignmentRevokeCommand &command, const std::string &token,
                                       std::stop_token stop) {
            return service.revokeCaseAccessAssignment(caseID, assignmentID, command, token, stop);
        });
}

void CaseAccessManagementStore::finishWrite(WriteKind kind, const CaseAccessAssignment &assignment)
{
    switch (kind) {
    case WriteKind::create:
        m_assignments.push_back(assignment);
        m_successMessage = createdText;
        break;
    case WriteKind::update:
        replace(assignment);
        m_successMessage = updatedText;
        break;
    case WriteKind::revoke:
        // A revoked assignment is not removed; the record returned by the service takes its place
        // in the list.
        replace(assignment);
        m_successMessage = revokedText;
        break;
    }
    m_isSaving = false;
    emit changed();
}

// Rethrows the error to learn its type. Only a FirmAPIError with status 409 starts the recovery;
// any other error ends the write with a message and leaves both lists as they are. During recovery
// m_isSaving stays true, so no write starts with the outdated version.
void CaseAccessManagementStore::handleMutationFailure(const std::exception_ptr &error)
{
    bool conflict = false;
    try {
        std::rethrow_exception(error);
    } catch (const FirmAPIError &e) {
        conflict = e.isHTTPStatus(409);
    } catch (...) {
    }
    if (!conflict) {
        m_errorMessage = message(error);
        m_isSaving = false;
        emit changed();
        return;
    }

    // The server moved on: show nothing that may be outdated, learn the case's version, reload. Never replay.
    m_principals.clear();
    m_assignments.clear();
    emit changed();

    // Shared by all copies of the completion, so the first answer wins. If the owner answers with
    // 7 and then throws, the nullopt from the catch below is ignored and version 7 is used.
    auto answered = std::make_shared<bool>(false);
    // The guard covers an answer that comes after the store is destroyed. Once queued, the call is
    // dropped by Qt if the store, its context object, is destroyed first.
    auto completion = [guard = QPointer<CaseAccessManagementStore>(this),
                       answered](std::optional<std::int64_t> version) {
        if (*answered || !guard)
            return;
        *answered = true;
        // Queued, so an owner that answers at once does not re-enter the store.
        QMetaObject::invokeMethod(
            guard.data(), [store = guard.data(), version] { store->finishRecovery(version); }, Qt::QueuedConnection);
    };
    if (!m_refreshCaseVersion) {
        completion(std::nullopt);
        return;
    }
    try {
        m_refreshCaseVersion(completion);
    } catch (...) {
        completion(std::nullopt);
    }
}

void CaseAccessManagementStore::finishRecovery(std::optional<std::int64_t> version)
{
    // A version below 1 counts as no answer: 0 ends the recovery just like nullopt, and
    // m_caseVersion keeps its old value.
    if (!version || *version < 1) {
        m_errorMessage = conflictUnrecoveredText;
        m_isSaving = false;
        emit changed();
        return;
    }
    m_caseVersion = *version;
    emit changed();
    // m_isSaving is cleared only in the callback, so writes stay blocked while the reload started
    // here is running.
    reload(false, [this] {
        m_errorMessage = conflictRecoveredText;
        m_isSaving = false;
        emit changed();
    });
}

void CaseAccessManagementStore::replace(const CaseAccessAssignment &assignment)
{
    for (auto &existing : m_assignments) {
        if (existing.id == assignment.id) {
            existing = assignment;
            return;
        }
    }
    // The list may have been cleared or replaced by a load that finished during the write, so the
    // identifier can be absent; the record is then appended and the write's result still shows.
    m_assignments.push_back(assignment);
}

std::string CaseAccessManagementStore::message(const std::exception_ptr &error)
{
    return errorText(error, fallbackText);
}

} // namespace varnel
