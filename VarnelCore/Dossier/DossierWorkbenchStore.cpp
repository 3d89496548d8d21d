/*
 * Holds one case's dossier state for the workbench and runs the blocking service calls in the
 * background. No lock guards the state: the workers only make the service calls, and the done
 * callbacks change the members. Each operation captures the publication epoch and an identity
 * built from case and session, and its answer is published only while both still match. A load
 * sets the context that exports and statement builds require; a recovery may set it when there is
 * none. Failures go through handleFailure, which drops the cached case on 401, 403, 404 and 409.
 */
#include "Dossier/DossierWorkbenchStore.h"

#include "Dossier/DossierClientError.h"
#include "Dossier/DossierRules.h"
#include "Transport/BackgroundTask.h"
#include "Transport/PressedTask.h"
#include "Transport/FirmAPIError.h"
#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/TransportError.h"
#include "Transport/UnicodeText.h"

#include <QUuid>

#include <QThreadPool>

#include <algorithm>
#include <set>
#include <utility>

namespace varnel {

namespace {

constexpr const char *fallbackText = "卷宗请求失败，请刷新后重试。";

// Wrapped as an exception pointer so that the publishing code can rethrow it into the same catch
// block that handles service failures.
std::exception_ptr clientError(DossierClientError::Kind kind)
{
    return std::make_exception_ptr(DossierClientError(kind));
}

// Thousands of locators take a while to free: the pool does it, not the main thread.
void releaseOffMainThread(std::shared_ptr<const DossierWorkbenchSnapshot> snapshot)
{
    // The task takes over this reference and drops it on the pool. A snapshot of 256 locators or
    // fewer is released here when the parameter goes. In both cases the memory is freed only if no
    // one else still holds the snapshot.
    if (snapshot && snapshot->locators().size() > 256)
        blockingPool()->start([snapshot = std::move(snapshot)]() mutable { snapshot.reset(); });
}

std::string stateDriftText()
{
    return DossierClientError(DossierClientError::Kind::stateDrift).message();
}

} // namespace

// Shared between the store and the done callback. Comparing the two pointers tells the callback
// whether its load is still the current one.
struct DossierWorkbenchStore::RunningLoad
{
    std::string identity;
    std::shared_ptr<std::stop_source> stop;
    // Every caller that started or joined this load.
    std::vector<Completion> waiters;
};

// The address identifies the build, so a finished build can tell whether a newer one has taken its
// place.
struct DossierWorkbenchStore::RunningStatement
{
    std::shared_ptr<std::stop_source> stop;
};

DossierWorkbenchStore::DossierWorkbenchStore(QObject *parent) : QObject(parent) { }

DossierWorkbenchStore::~DossierWorkbenchStore()
{
    // Asks the loads and statement builds to stop without waiting for them. Exports and recoveries
    // are not in this list.
    for (const auto &operation : m_operations)
        operation->request_stop();
}

// Pairs with endOperation, which the done callback must call first, or the list would keep stop
// sources of finished work.
std::shared_ptr<std::stop_source> DossierWorkbenchStore::startOperation()
{
    auto stop = std::make_shared<std::stop_source>();
    m_operations.push_back(stop);
    return stop;
}

void DossierWorkbenchStore::endOperation(const std::shared_ptr<std::stop_source> &stop)
{
    // Compares pointers, so only this operation's entry goes.
    std::erase(m_operations, stop);
}

template <typename Work, typename Done>
void DossierWorkbenchStore::run(Work work, Done done)
{
    runInBackground(this, std::move(work), std::move(done));
}

// Case and session together: the same case under another session, client or device is a different
// context, and answers for one are not published in the other. The text is compared byte for byte.
std::string DossierWorkbenchStore::identity(const std::string &caseID, const FirmProfessionalNativeSession &session)
{
    return caseID + "|" + session.sessionJTI + "|" + session.clientID + "|" + session.deviceID;
}

// Checks that everything in a loaded snapshot belongs to the requested case before any of it is
// shown. Case IDs are compared after NFC, so another Unicode spelling of the same ID passes. A
// missing case or quality record is refused, and so the empty snapshot fails here too.
void DossierWorkbenchStore::validate(const DossierWorkbenchSnapshot &snapshot, const std::string &expectedCaseID)
{
    const DossierClientError invalid(DossierClientError::Kind::invalidContract);
    const auto sameCase = [&expectedCaseID](std::string_view caseID) { return unicode::nfcEquals(caseID, expectedCaseID); };
    if (!snapshot.caseID() || !sameCase(*snapshot.caseID()))
        throw invalid;
    const auto &quality = snapshot.quality();
    if (!quality || quality->contractVersion != DossierQuality::currentContractVersion
        || !sameCase(quality->caseID))
        throw invalid;
    // The maximum itself is still allowed.
    if (snapshot.requestCount() > maximumRequestsPerLoad)
        throw invalid;
    if (snapshot.evidences().size() > DossierWorkbenchSnapshot::maximumEvidences
        || snapshot.documents().size() > DossierWorkbenchSnapshot::maximumDocuments)
        throw invalid;
    for (const auto &evidence : snapshot.evidences()) {
        if (!sameCase(evidence.caseID))
            throw invalid;
    }
    for (const auto &document : snapshot.documents()) {
        if (!sameCase(document.caseID))
            throw invalid;
    }
    for (const auto &locator : snapshot.locators()) {
        if (!sameCase(locator.resource().caseID()))
            throw invalid;
    }
    // A page that returned the cursor it was sent made no progress, so the locator list cannot be
    // taken as complete.
    for (const auto &observation : snapshot.cursorObservations()) {
        if (!observation.advanced())
            throw invalid;
    }
}

// Finds the HTTP status in either of the two error types that carry one. Nothing is returned for
// the rest, including a FirmAPIError of another kind, which falls through to the end.
std::optional<int> DossierWorkbenchStore::status(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FirmProfessionalHTTPError &failure) {
        return failure.status();
    } catch (const FirmAPIError &failure) {
        if (failure.kind() == FirmAPIError::Kind::httpStatus)
            return failure.statusCode();
    } catch (...) {
    }
    return std::nullopt;
}

// Cancellation is recognised only as a TransportError of that kind; callers use this to keep a
// stopped request from showing an error.
bool DossierWorkbenchStore::isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &failure) {
        return failure.kind() == TransportError::Kind::cancelled;
    } catch (...) {
    }
    return false;
}

std::string DossierWorkbenchStore::message(const std::exception_ptr &error)
{
    // A cancellation describes nothing the user did wrong: the general line.
    if (isCancellation(error))
        return fallbackText;
    try {
        std::rethrow_exception(error);
    } catch (const VarnelError &failure) {
        // An error with an empty message falls through to the general line, so the user never gets
        // a blank one.
        if (!failure.message().empty())
            return failure.message();
    } catch (...) {
    }
    return fallbackText;
}

// Decides whether a failed export keeps its idempotency key. A transport failure leaves open
// whether the request arrived, so the retry has to carry the same key.
bool DossierWorkbenchStore::isRetryablePersistenceFailure(const std::exception_ptr &error)
{
    if (isCancellation(error))
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &) {
        return true;
    } catch (...) {
    }
    // An error without a status compares unequal to 503 and is therefore not retryable.
    return status(error) == 503;
}

std::optional<std::string> DossierWorkbenchStore::normalizedOptional(const std::optional<std::string> &text)
{
    if (!text)
        return std::nullopt;
    // A field of blanks becomes absent, so the draft leaves it out of its JSON and does not send
    // an empty text.
    std::string kept = unicode::trimmed(*text);
    if (kept.empty())
        return std::nullopt;
    return kept;
}

std::optional<std::string> DossierWorkbenchStore::idempotencyKey(const std::string &fingerprint) const
{
    const auto found = m_idempotencyKeys.find(fingerprint);
    if (found == m_idempotencyKeys.end())
        return std::nullopt;
    return found->second;
}

// Starts a load or joins the one already running for the same case and session. A load for another
// context replaces the running one. The completion is called once the load has ended, whether its
// outcome was published or not.
void DossierWorkbenchStore::load(const std::string &caseID, const FirmProfessionalNativeSession &session,
                                 std::shared_ptr<DossierServicing> service, Completion completion)
{
    const std::string loadIdentity = identity(caseID, session);
    if (m_loadTask) {
        // The joining caller's service is not used; the running load answers for both.
        if (m_loadIdentity == loadIdentity) {
            if (completion)
                m_loadTask->waiters.push_back(std::move(completion));
            return;
        }
        // Dropping the task does not lose its waiters: the done callback holds the same object and
        // still calls them.
        m_loadTask->stop->request_stop();
        m_loadTask.reset();
    }
    // A statement build rests on the locators of the data being replaced, so it is stopped too.
    if (m_statementTask) {
        m_statementTask->stop->request_stop();
        m_statementTask.reset();
    }
    m_isBuildingStatement = false;
    m_statementBundle.reset();
    m_exportResults.clear();
    m_idempotencyKeys.clear();
    // A reload in the same context keeps showing the old case until the new one arrives. Another
    // context is cleared at once, before its identity is set below, because clearing resets the
    // identity.
    if (m_currentContextIdentity != loadIdentity)
        clearSensitiveBusinessCache();
    ++m_generation;
    // Moving the epoch makes the answers of earlier operations unpublishable; this load keeps the
    // new value to recognise itself.
    const std::uint64_t epoch = ++m_publicationEpoch;
    m_loadIdentity = loadIdentity;
    m_currentContextIdentity = loadIdentity;
    m_isLoading = true;
    m_errorMessage.reset();

    auto running = std::make_shared<RunningLoad>();
    running->identity = loadIdentity;
    running->stop = startOperation();
    if (completion)
        running->waiters.push_back(std::move(completion));
    // Set before changed() goes out, so a listener that calls load again joins this load and does
    // not start a second.
    m_loadTask = running;
    emit changed();

    // The snapshot is made on the worker and shared from there, so the main thread never copies its locators.
    run([service = std::move(service), caseID, session, stop = running->stop->get_token()] {
            return std::make_shared<const DossierWorkbenchSnapshot>(service->loadWorkbench(caseID, session, stop));
        },
        [this, running, epoch, caseID](std::shared_future<std::shared_ptr<const DossierWorkbenchSnapshot>> result) {
            endOperation(running->stop);
            // The outcome belongs to the store, whoever started or joined the load: it publishes while the
            // epoch and context are its own.
            const bool publishable = m_publicationEpoch == epoch && m_currentContextIdentity == running->identity;
            if (publishable) {
                // The future rethrows the worker's exception here, so service failures and failed
                // validation take the same path.
                try {
                    const std::shared_ptr<const DossierWorkbenchSnapshot> &snapshot = result.get();
                    // Comes before apply, so a refused snapshot overwrites none of the held data.
                    validate(*snapshot, caseID);
                    apply(snapshot);
                } catch (...) {
                    const std::exception_ptr error = std::current_exception();
                    // A stopped load leaves no error message behind.
                    if (!isCancellation(error))
                        handleFailure(error);
                }
            }
            // Still the current load (a statement build may have moved the epoch): it ends here, or the case
            // would never load again.
            if (m_loadTask == running) {
                // Skipped when handleFailure has already ended the load through invalidateLoad, or
                // when another load has taken its place; the loading flag then belongs to that
                // one.
                m_loadTask.reset();
                m_loadIdentity.reset();
                m_isLoading = false;
            }
            emit changed();
            // This load is no longer the current task, so a waiter that calls load starts a new
            // one and cannot grow the list being walked.
            for (auto &waiter : running->waiters)
                waiter();
        });
}

void DossierWorkbenchStore::apply(std::shared_ptr<const DossierWorkbenchSnapshot> applied)
{
    // Stays valid after the pointer is moved below, because m_applied then holds the same
    // snapshot.
    const DossierWorkbenchSnapshot &snapshot = *applied;
    // Counts up whenever the case data is replaced or cleared, so a reader can tell that it has
    // changed.
    ++m_caseDataRevision;
    m_caseID = snapshot.caseID();
    m_quality = snapshot.quality();
    const auto &evidences = snapshot.evidences();
    m_evidences.assign(evidences.begin(),
                       evidences.begin() + std::ptrdiff_t(std::min(evidences.size(), std::size_t(8))));
    const auto &documents = snapshot.documents();
    m_documents.assign(documents.begin(),
                       documents.begin() + std::ptrdiff_t(std::min(documents.size(), std::size_t(8))));
    // The exchange puts the new snapshot in place first and hands only the old one over for
    // release.
    releaseOffMainThread(std::exchange(m_applied, std::move(applied)));
    m_errorMessage.reset();
    // A successful load lifts the restrictions that an earlier 401, 403 or 404 set.
    m_requiresSessionReauthentication = false;
    m_accessRestricted = false;
}

// Turns a failure into state. For 401 the user must sign in again, 403 and 404 mark the case as
// restricted, and 409 drops the data without setting either flag. Other failures, such as a 503,
// keep the case on screen and only set the message.
void DossierWorkbenchStore::handleFailure(const std::exception_ptr &error)
{
    const std::optional<int> code = status(error);
    if (code == 401 || code == 403 || code == 404 || code == 409) {
        // Comes before the clearing, so no load or build in flight can publish into the emptied
        // store.
        invalidateLoad();
        clearSensitiveBusinessCache();
        m_requiresSessionReauthentication = *code == 401;
        m_accessRestricted = *code == 403 || *code == 404;
    }
    // Set last and in every case, so the message outlives the clearing above.
    m_errorMessage = message(error);
}

// Ends the load and the statement build and makes the running answers unpublishable. The export
// flag is left alone: the export's own callback clears it by ticket.
void DossierWorkbenchStore::invalidateLoad()
{
    ++m_publicationEpoch;
    if (m_loadTask) {
        m_loadTask->stop->request_stop();
        m_loadTask.reset();
    }
    m_loadIdentity.reset();
    m_isLoading = false;
    if (m_statementTask) {
        m_statementTask->stop->request_stop();
        m_statementTask.reset();
    }
    m_isBuildingStatement = false;
}

// Drops the case data together with the context identity, so an export or statement build is
// refused until a load sets the context again. Running tasks, the flags and the error message are
// the caller's to handle.
void DossierWorkbenchStore::clearSensitiveBusinessCache()
{
    ++m_caseDataRevision;
    m_currentContextIdentity.reset();
    m_caseID.reset();
    m_quality.reset();
    m_evidences.clear();
    m_documents.clear();
    m_applied.reset();
    m_recentExports.clear();
    m_exportResults.clear();
    m_statementBundle.reset();
    m_idempotencyKeys.clear();
}

// Returns the store to its state without a case. Unlike handleFailure, it also removes the error
// message and both access flags.
void DossierWorkbenchStore::cancelAndClear()
{
    ++m_caseDataRevision;
    ++m_publicationEpoch;
    // Everything in flight is unpublishable now; the load and the statement build stop waiting too.
    for (const auto &operation : m_operations)
        operation->request_stop();
    m_loadTask.reset();
    m_loadIdentity.reset();
    m_currentContextIdentity.reset();
    m_statementTask.reset();
    m_isLoading = false;
    m_isExporting = false;
    // Takes the flag away from a running export: its callback finds another ticket and cannot end
    // an export started after this point.
    ++m_exportTicket;
    m_isBuildingStatement = false;
    m_caseID.reset();
    m_quality.reset();
    m_evidences.clear();
    m_documents.clear();
    m_applied.reset();
    m_recentExports.clear();
    m_exportResults.clear();
    m_statementBundle.reset();
    m_errorMessage.reset();
    m_idempotencyKeys.clear();
    m_requiresSessionReauthentication = false;
    m_accessRestricted = false;
    emit changed();
}

// Once the cache is over its limit, all keys go except the one still needed for a retry. Up to the
// limit nothing is removed.
void DossierWorkbenchStore::trimIdempotencyCache(const std::string &keeping)
{
    if (m_idempotencyKeys.size() <= maximumIdempotencyKeys)
        return;
    // Copied out first, since clearing the map destroys the stored text.
    const std::optional<std::string> kept = idempotencyKey(keeping);
    m_idempotencyKeys.clear();
    if (kept)
        m_idempotencyKeys.emplace(keeping, *kept);
}

void DossierWorkbenchStore::createExport(const DossierExportContext &context,
                                         const FirmProfessionalNativeSession &session,
                                         std::shared_ptr<DossierServicing> service, DossierTOTPRequest requestTOTP,
                                         Completion completion)
{
    // Refers to the parameter, so it serves only the early returns; the callback below takes the
    // completion over by move.
    const auto finish = [&completion] {
        if (completion)
            completion();
    };
    // One export at a time. A second press changes nothing, but its completion is still called.
    if (m_isExporting)
        return finish();
    // The same context gives the same fingerprint, which is how a retry finds its earlier key.
    const std::string fingerprint = context.fingerprint();
    // The export must match the case on screen, including its version: with version 7 loaded, a
    // request that expects 6 is refused. The cached case is dropped as well, so the user has to
    // load it again.
    if (!m_caseID || !unicode::nfcEquals(*m_caseID, context.caseID()) || !m_quality
        || !unicode::nfcEquals(m_quality->caseID, context.caseID())
        || m_quality->caseVersion != context.request().expectedCaseVersion()) {
        m_idempotencyKeys.erase(fingerprint);
        clearSensitiveBusinessCache();
        m_errorMessage = stateDriftText();
        emit changed();
        return finish();
    }
    m_isExporting = true;
    m_errorMessage.reset();
    // Read but not moved: an export does not make other running answers unpublishable, while a
    // load started meanwhile does so to this export.
    const std::uint64_t epoch = m_publicationEpoch;
    const std::string exportIdentity = identity(context.caseID(), session);
    // The right case under another session is refused too, but here the cached data stays.
    if (m_currentContextIdentity != exportIdentity) {
        m_errorMessage = stateDriftText();
        m_isExporting = false;
        emit changed();
        return finish();
    }
    std::string key;
    // A key held from a retryable failure is sent again, so the service can recognise the repeated
    // request and need not create a second job.
    if (const auto held = idempotencyKey(fingerprint)) {
        key = *held;
    } else {
        // A new key has the form "dossier.<case ID>.<lower-case UUID>". It is stored before the
        // call, so it is there if the call fails.
        key = "dossier." + context.caseID() + "."
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
        m_idempotencyKeys[fingerprint] = key;
    }
    // Marks the export flag as belonging to this export.
    const std::uint64_t ticket = ++m_exportTicket;
    emit changed();

    // Not stopped by clearing the store or by its going: once the prompt has handed over its code, the granted
    // retry is sent. A prompt still waiting when its screen goes cancels the export.
    runPressedTask(
        this,
        [service = std::move(service), context, key, session, requestTOTP = std::move(requestTOTP)] {
            return service->createExportJob(context.caseID(), context, key, session, requestTOTP, untiedFromPage());
        },
        [this, epoch, exportIdentity, fingerprint, ticket,
         completion = std::move(completion)](std::shared_future<DossierExportJobStatus> result) {
            // Taken once, before handleFailure can move the epoch or clear the identity.
            const bool current = m_publicationEpoch == epoch && m_currentContextIdentity == exportIdentity;
            try {
                const DossierExportJobStatus &job = result.get();
                if (current) {
                    // The keys have served their purpose, so a later export of the same context
                    // gets a new key and is a request of its own.
                    m_idempotencyKeys.clear();
                    // A job already listed is removed before it is put in front, so it appears
                    // once and the latest comes first.
                    std::erase_if(m_recentExports,
                                  [&job](const DossierExportJobStatus &held) { return held.jobID == job.jobID; });
                    m_recentExports.insert(m_recentExports.begin(), job);
                    if (m_recentExports.size() > maximumRecentExports)
                        m_recentExports.resize(maximumRecentExports);
                }
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                if (current) {
                    // Only a failure that may be retried keeps its key; after any other, the next
                    // attempt is sent under a new one.
                    if (isRetryablePersistenceFailure(error))
                        trimIdempotencyCache(fingerprint);
                    else
                        m_idempotencyKeys.erase(fingerprint);
                    handleFailure(error);
                }
            }
            // Tests the ticket and not the epoch: a load may have moved the epoch while this
            // export still owns the flag, which would otherwise stay set.
            if (m_exportTicket == ticket)
                m_isExporting = false;
            emit changed();
            if (completion)
                completion();
        });
}

// Fixes the context a recovery may publish into. Without one, the recovery's own becomes current
// and the epoch moves, so exports can be recovered before the case is loaded. A different context
// or a different loaded case throws stateDrift.
DossierWorkbenchStore::Recovery DossierWorkbenchStore::beginRecovery(const std::string &caseID,
                                                                     const FirmProfessionalNativeSession &session)
{
    const std::string recoveryIdentity = identity(caseID, session);
    if (!m_currentContextIdentity) {
        ++m_publicationEpoch;
        m_currentContextIdentity = recoveryIdentity;
    } else if (*m_currentContextIdentity != recoveryIdentity) {
        throw DossierClientError(DossierClientError::Kind::stateDrift);
    }
    if (m_caseID && !unicode::nfcEquals(*m_caseID, caseID))
        throw DossierClientError(DossierClientError::Kind::stateDrift);
    return { m_publicationEpoch, recoveryIdentity };
}

bool DossierWorkbenchStore::isCurrent(const Recovery &captured) const
{
    return m_publicationEpoch == captured.epoch && m_currentContextIdentity == captured.identity;
}

// Shared path of the three recoveries: capture the context, read in the background, then publish
// if the context still holds. The completion is called on every path, including refusal and an
// outdated answer.
template <typename Read, typename Publish>
void DossierWorkbenchStore::recover(const std::string &caseID, const FirmProfessionalNativeSession &session, Read read,
                                    Publish publish, Completion completion)
{
    Recovery captured;
    try {
        captured = beginRecovery(caseID, session);
    } catch (...) {
        m_errorMessage = message(std::current_exception());
        emit changed();
        if (completion)
            completion();
        return;
    }
    // A recovery a press started runs to its end; clearing the store only makes its answer unpublishable.
    runPressedTask(
        this, [read = std::move(read)] { return read(untiedFromPage()); },
        [this, captured, publish = std::move(publish), completion = std::move(completion)](auto result) {
            // An outdated answer changes no state, so changed() is not sent for it either.
            if (isCurrent(captured)) {
                try {
                    // Publishers check the answer before they store it, so a mismatch throws into
                    // the catch below with the lists untouched.
                    publish(result.get());
                    m_errorMessage.reset();
                } catch (...) {
                    handleFailure(std::current_exception());
                }
                emit changed();
            }
            if (completion)
                completion();
        });
}

void DossierWorkbenchStore::recoverRecentExports(const std::string &caseID,
                                                 const FirmProfessionalNativeSession &session,
                                                 std::shared_ptr<DossierServicing> service, Completion completion)
{
    recover(
        caseID, session,
        [service = std::move(service), caseID, session](std::stop_token stop) {
            return service->listRecentExportJobs(caseID, int(maximumRecentExports), session, stop);
        },
        [this](std::vector<DossierExportJobStatus> jobs) {
            // Asking for a limit does not bound the answer, so it is cut here as well.
            if (jobs.size() > maximumRecentExports)
                jobs.resize(maximumRecentExports);
            m_recentExports = std::move(jobs);
        },
        std::move(completion));
}

void DossierWorkbenchStore::recoverExportStatus(const std::string &caseID, const std::string &jobID,
                                                const FirmProfessionalNativeSession &session,
                                                std::shared_ptr<DossierServicing> service, Completion completion)
{
    recover(
        caseID, session,
        [service = std::move(service), caseID, jobID, session](std::stop_token stop) {
            return service->getExportJobStatus(caseID, jobID, session, stop);
        },
        [this, jobID](const DossierExportJobStatus &job) {
            // An answer about another job is refused before the list is touched.
            if (!unicode::nfcEquals(job.jobID, jobID))
                std::rethrow_exception(clientError(DossierClientError::Kind::resourceMismatch));
            // Removing the old entry first makes this an update that also moves the job to the
            // front.
            std::erase_if(m_recentExports,
                          [&job](const DossierExportJobStatus &held) { return unicode::nfcEquals(held.jobID, job.jobID); });
            m_recentExports.insert(m_recentExports.begin(), job);
            if (m_recentExports.size() > maximumRecentExports)
                m_recentExports.resize(maximumRecentExports);
        },
        std::move(completion));
}

void DossierWorkbenchStore::recoverExportResult(const std::string &caseID, const std::string &jobID,
                                                const FirmProfessionalNativeSession &session,
                                                std::shared_ptr<DossierServicing> service, Completion completion)
{
    recover(
        caseID, session,
        [service = std::move(service), caseID, jobID, session](std::stop_token stop) {
            return service->getExportJobResult(caseID, jobID, session, stop);
        },
        [this, caseID, jobID](const DossierExportJobResult &fetched) {
            if (!unicode::nfcEquals(fetched.jobID, jobID) || !unicode::nfcEquals(fetched.manifest.caseID, caseID))
                std::rethrow_exception(clientError(DossierClientError::Kind::resourceMismatch));
            // Stored under the ID that was asked for, so the caller finds it with its own
            // spelling.
            m_exportResults.insert_or_assign(jobID, fetched);
            if (m_exportResults.size() > maximumExportResults) {
                // Over the limit, only results of listed recent jobs stay. The one just fetched is
                // added by hand, or a result for an unlisted job would be removed as soon as it
                // arrived.
                std::set<std::string> listed { jobID };
                for (std::size_t i = 0; i < std::min(m_recentExports.size(), maximumRecentExports); ++i)
                    listed.insert(m_recentExports[i].jobID);
                std::erase_if(m_exportResults, [&listed](const auto &entry) { return !listed.contains(entry.first); });
            }
        },
        std::move(completion));
}

// Checks the context, the chosen locators and the draft in that order, and only then replaces a
// running build. A refusal sets the message and leaves any running build alone.
void DossierWorkbenchStore::buildStatement(const std::string &subject, const std::string &action,
                                           const std::optional<std::string> &object,
                                           const std::optional<std::string> &occurredAt,
                                           const std::optional<std::string> &place,
                                           DossierKnowledgeState knowledgeState, DossierStatementPolarity polarity,
                                           const std::vector<std::string> &sourceLocatorIDs,
                                           const FirmProfessionalNativeSession &session,
                                           std::shared_ptr<DossierServicing> service, Completion completion)
{
    const auto refuse = [this, &completion](std::string text) {
        m_errorMessage = std::move(text);
        emit changed();
        if (completion)
            completion();
    };
    // The quality record must belong to the loaded case and the session to the current context,
    // since the case version sent below comes from that record.
    if (!m_caseID || !m_quality || !unicode::nfcEquals(m_quality->caseID, *m_caseID)
        || m_quality->contractVersion != DossierQuality::currentContractVersion || !m_currentContextIdentity
        || *m_currentContextIdentity != identity(*m_caseID, session))
        return refuse(stateDriftText());
    // Locator identifiers are compared as canonical text, as the client compares them.
    std::set<std::string> loaded;
    for (const auto &locator : locators())
        loaded.insert(dossier::canonicalKey(locator.id()));
    // At least one locator is required, and each must be among the loaded ones.
    if (sourceLocatorIDs.empty() || std::ranges::any_of(sourceLocatorIDs, [&loaded](const std::string &id) {
            return !loaded.contains(dossier::canonicalKey(id));
        }))
        return refuse(DossierClientError(DossierClientError::Kind::invalidInput).message());
    // Held in an optional because a draft has no default form and its constructor may throw.
    std::optional<DossierStatementDraft> draft;
    try {
        draft.emplace(subject, action, normalizedOptional(object), normalizedOptional(occurredAt),
                      normalizedOptional(place), knowledgeState, polarity, sourceLocatorIDs);
    } catch (...) {
        return refuse(message(std::current_exception()));
    }
    if (m_statementTask)
        m_statementTask->stop->request_stop();
    // Makes the answer of an older build unpublishable, and that of a load or export still running
    // as well.
    const std::uint64_t epoch = ++m_publicationEpoch;
    // Copied, because the members may belong to another case by the time the callback runs.
    const std::string context = *m_currentContextIdentity;
    const std::string caseID = *m_caseID;
    const std::int64_t caseVersion = m_quality->caseVersion;
    m_isBuildingStatement = true;
    m_errorMessage.reset();
    auto running = std::make_shared<RunningStatement>();
    running->stop = startOperation();
    m_statementTask = running;
    emit changed();

    // The worker gets its own copies and a stop token and touches no member of the store.
    run([service = std::move(service), caseID, caseVersion, drafts = std::vector { *draft }, session,
         token = running->stop->get_token()] {
            return service->buildStatementBundle(caseID, caseVersion, drafts, session, token);
        },
        [this, running, epoch, context, caseID, loaded = std::move(loaded),
         completion = std::move(completion)](std::shared_future<DossierStatementBundle> result) {
            endOperation(running->stop);
            if (m_publicationEpoch == epoch && m_currentContextIdentity == context) {
                try {
                    const DossierStatementBundle &bundle = result.get();
                    // The bundle must name this case, and each statement may cite only locators
                    // that were loaded when the build began. One unknown identifier refuses the
                    // whole bundle.
                    bool bound = unicode::nfcEquals(bundle.caseID, caseID);
                    for (const auto &statement : bundle.statements) {
                        for (const auto &id : statement.sourceLocatorIDs)
                            bound = bound && loaded.contains(dossier::canonicalKey(id));
                    }
                    if (!bound)
                        std::rethrow_exception(clientError(DossierClientError::Kind::resourceMismatch));
                    m_statementBundle = bundle;
                } catch (...) {
                    const std::exception_ptr error = std::current_exception();
                    // A stopped build ends without a message.
                    if (!isCancellation(error))
                        handleFailure(error);
                }
            }
            // A build that ends in its own epoch ends here, or "生成中" would stay for good.
            if (m_publicationEpoch == epoch && m_statementTask == running) {
                // After a 401, 403, 404 or 409 handleFailure has already reset both and moved the
                // epoch, so this block is skipped.
                m_statementTask.reset();
                m_isBuildingStatement = false;
            }
            emit changed();
            if (completion)
                completion();
        });
}

} // namespace varnel
