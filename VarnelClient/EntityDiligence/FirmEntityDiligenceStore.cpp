/*
 * Publishes what background loads and writes bring back as one state, with changed() telling views
 * to read it again. A refresh reads the subject list, settles the selection, then reads that
 * subject's detail, while select goes straight to the detail step. Each of the two stores a new
 * stamp in m_generation, and their completions compare it before touching the lists or
 * m_isLoading. The write methods pass through write(), which admits one at a time and on success
 * starts a refresh. m_isSubmitting drops only when that refresh has ended, so the next write
 * starts from reloaded lists or a reported load failure.
 */
#include "EntityDiligence/FirmEntityDiligenceStore.h"

#include "Transport/BackgroundTask.h"
#include "Transport/PressedTask.h"

#include <QMetaObject>

#include <algorithm>
#include <array>
#include <thread>

namespace varnel {

namespace {

// One subject's detail, read together.
struct Detail
{
    EntityDiligenceSubject subject;
    std::vector<EntityDiligenceAuthorization> authorizations;
    std::vector<EntityDiligenceSnapshot> snapshots;
    std::vector<EntityDiligenceRelationship> relationships;
    std::vector<EntityDiligenceCorrection> corrections;
    std::vector<EntityDiligenceEvent> events;
};

// The pointer must not be null, because rethrow_exception requires an exception; setFailure's
// callers pass current_exception() from inside a catch block. VarnelError is tried first so that
// its own message() is used. Anything outside both types gives an empty text.
std::string describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VarnelError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

// The six reads at once, each on its own thread, all joined before returning. The first failure in read order
// stops the reads after it and is thrown; nothing partial comes back.
Detail loadDetail(const FirmEntityDiligenceAPI &api, const std::string &id,
                                            std::stop_token lifetime)
{
    // A separate source lets one failed read stop its siblings without stopping the caller's
    // token. The callback passes the caller's stop on, at once if it was already requested. It
    // refers to group, so it must be declared after it and thus be destroyed first.
    std::stop_source group;
    const std::stop_callback forward(lifetime, [&group] { group.request_stop(); });
    const std::stop_token stop = group.get_token();
    Detail detail;
    // Each thread writes only its own slot here and its own member of detail, and both are read
    // only after the join, so no lock is needed.
    std::array<std::exception_ptr, 6> errors;
    const std::array<std::function<void()>, 6> reads {
        [&] { detail.subject = api.subject(id, stop); },
        [&] { detail.authorizations = api.authorizations(id, stop); },
        [&] { detail.snapshots = api.snapshots(id, stop); },
        [&] { detail.relationships = api.relationships(id, stop); },
        [&] { detail.corrections = api.corrections(id, stop); },
        [&] { detail.events = api.events(id, stop); },
    };
    std::array<std::thread, 6> threads;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        // The index is captured by value because the loop moves on while the thread runs. The
        // catch is required: an exception leaving a thread's function would end the process
        // through std::terminate.
        threads[i] = std::thread([&, i] {
            try {
                reads[i]();
            } catch (...) {
                errors[i] = std::current_exception();
            }
        });
    }
    std::exception_ptr failure;
    for (std::size_t i = 0; i < threads.size(); ++i) {
        // Joining goes by index, not by time. If read 5 fails while read 0 is still running,
        // nothing is stopped until the loop gets to 5; if read 2 then fails as well, its error is
        // the one thrown. Once failure is set, later errors, such as those of reads stopped here,
        // are ignored.
        threads[i].join();
        if (!failure && errors[i]) {
            failure = errors[i];
            group.request_stop();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    return detail;
}

template <typename Records>
bool listsID(const Records &records, std::string_view id)
{
    return std::any_of(records.begin(), records.end(), [id](const auto &record) { return record.id == id; });
}

} // namespace

FirmEntityDiligenceStore::FirmEntityDiligenceStore(FirmAPIClient client, std::string token, QObject *parent)
    : QObject(parent), m_api(std::move(client), std::move(token))
{
}

FirmEntityDiligenceStore::~FirmEntityDiligenceStore()
{
    // This only asks: nothing is joined here, and a read still on its thread goes on with the
    // copies its lambda took of the API and the token.
    m_lifetime.request_stop();
}

// Returns a copy, or none when the selected id is not among m_subjects. That can happen with a
// selection set, since select and bindSelection store the id without looking it up.
std::optional<EntityDiligenceSubject> FirmEntityDiligenceStore::selectedSubject() const
{
    if (!m_selectedSubjectID)
        return std::nullopt;
    for (const EntityDiligenceSubject &subject : m_subjects)
        if (subject.id == *m_selectedSubjectID)
            return subject;
    return std::nullopt;
}

void FirmEntityDiligenceStore::refresh()
{
    startRefresh({}, untiedFromPage());
}

void FirmEntityDiligenceStore::refreshOnAppearance()
{
    startRefresh({}, m_lifetime.get_token());
}

// Runs both steps under one stamp. An empty `finished` is allowed; a given one is called however
// the load ends, even when a newer load has replaced it, because write() relies on it to clear
// m_isSubmitting.
void FirmEntityDiligenceStore::startRefresh(std::function<void()> finished, std::stop_token stop)
{
    const QUuid stamp = QUuid::createUuid();
    m_generation = stamp;
    m_isLoading = true;
    emit changed();
    runInBackground(
        this, [api = m_api, stop] { return api.listSubjects(stop); },
        [this, stamp, stop, finished = std::move(finished)](
            std::shared_future<std::vector<EntityDiligenceSubject>> result) {
            // Only the newest load may clear the flag. If select starts while a refresh is
            // running, the refresh ends with an old stamp and leaves m_isLoading true for the
            // select, but still calls `finished`.
            const auto end = [this, stamp, finished] {
                if (m_generation == stamp) {
                    m_isLoading = false;
                    emit changed();
                }
                if (finished)
                    finished();
            };
            if (m_generation != stamp)
                return end();
            try {
                m_subjects = result.get();
            } catch (...) {
                // The subject list and the selection stay as they were, since get() throws before
                // the assignment. Clearing the detail also resets m_detailSubjectID, so writes
                // that need a matching detail are refused until a load succeeds.
                clearDetail();
                setFailure(std::current_exception());
                return end();
            }
            // A selection that is still listed is kept; otherwise the first subject takes over, or
            // none if the list is empty. With b selected, a new list of a, b, c keeps b, while a,
            // c moves to a.
            if (!m_selectedSubjectID || !listsID(m_subjects, *m_selectedSubjectID))
                m_selectedSubjectID = m_subjects.empty() ? std::nullopt : std::optional(m_subjects.front().id);
            // With the ledger showing the message, a stale failure would read as current.
            if (!m_selectedSubjectID && m_messageKind == MessageKind::failure) {
                m_message.reset();
                m_messageKind = MessageKind::none;
            }
            emit changed();
            // The detail step reuses the stamp, so a select or refresh made in the meantime drops
            // it too. Until it arrives, the lists may belong to the former subject, which
            // detailBelongsToSelection detects.
            refreshDetail(stamp, end, stop);
        });
}

// The new stamp also replaces a refresh in progress: if its subject list has not arrived yet, that
// list is dropped and m_subjects stays as it is.
void FirmEntityDiligenceStore::select(const std::string &subjectID)
{
    m_selectedSubjectID = subjectID;
    const QUuid stamp = QUuid::createUuid();
    m_generation = stamp;
    m_isLoading = true;
    emit changed();
    refreshDetail(
        stamp,
        [this, stamp] {
            if (m_generation == stamp) {
                m_isLoading = false;
                emit changed();
            }
        },
        untiedFromPage());
}

// No stamp is drawn, so a load already running still publishes. Its detail is recorded under the
// id it was read for, not under the one set here.
void FirmEntityDiligenceStore::bindSelection(const std::string &subjectID)
{
    m_selectedSubjectID = subjectID;
    emit changed();
}

// `finished` must be callable, as it is called without a check, and it is the part that clears
// m_isLoading. With nothing selected it runs before this method returns.
void FirmEntityDiligenceStore::refreshDetail(QUuid marker, std::function<void()> finished, std::stop_token stop)
{
    if (!m_selectedSubjectID) {
        clearDetail();
        emit changed();
        return finished();
    }
    // Copied because the selection may move during the reads; this id is later stored as the owner
    // of the lists.
    const std::string id = *m_selectedSubjectID;
    runInBackground(
        this, [api = m_api, id, stop] { return loadDetail(api, id, stop); },
        [this, marker, id, finished = std::move(finished)](std::shared_future<Detail> result) {
            if (m_generation == marker) {
                try {
                    // get() throws before any member is assigned, so a failed load cannot leave
                    // the lists half replaced.
                    const Detail &detail = result.get();
                    // The fresh subject replaces its row in the list. One that is not listed is
                    // not added, though its detail lists are still published.
                    const auto entry = std::find_if(m_subjects.begin(), m_subjects.end(),
                                                    [&](const auto &s) { return s.id == detail.subject.id; });
                    if (entry != m_subjects.end())
                        *entry = detail.subject;
                    m_authorizations = detail.authorizations;
                    m_snapshots = detail.snapshots;
                    m_relationships = detail.relationships;
                    m_corrections = detail.corrections;
                    m_events = detail.events;
                    m_detailSubjectID = id;
                    // Clears any message that stands, including the success text of the write
                    // whose reload this is.
                    m_message.reset();
                    m_messageKind = MessageKind::none;
                } catch (...) {
                    clearDetail();
                    setFailure(std::current_exception());
                }
                emit changed();
            }
            // Outside the stamp check, so that a replaced load still reports its end to whoever
            // waits for it.
            finished();
        });
}

// The lists and their owner id must be emptied together, or empty lists would pass as a loaded
// detail. It sends no signal; its callers do.
void FirmEntityDiligenceStore::clearDetail()
{
    m_authorizations.clear();
    m_snapshots.clear();
    m_relationships.clear();
    m_corrections.clear();
    m_events.clear();
    m_detailSubjectID.reset();
}

// Takes load failures only: a failed write hands its exception to its completion and leaves
// m_message alone.
void FirmEntityDiligenceStore::setFailure(const std::exception_ptr &error)
{
    m_message = describe(error);
    m_messageKind = MessageKind::failure;
    emit changed();
}

bool FirmEntityDiligenceStore::detailBelongsToSelection() const
{
    // The first test is needed because two empty optionals compare equal, which would make no
    // selection count as a match.
    return m_selectedSubjectID && m_detailSubjectID == m_selectedSubjectID;
}

bool FirmEntityDiligenceStore::authorizationListed(std::string_view id) const
{
    return detailBelongsToSelection() && listsID(m_authorizations, id);
}

void FirmEntityDiligenceStore::report(WriteCompletion completion, WriteResult result)
{
    // A write without a completion still runs; its outcome then shows only in the store's state.
    if (!completion)
        return;
    // Always later on the main thread, and never for a store that is gone.
    QMetaObject::invokeMethod(
        this, [completion = std::move(completion), result = std::move(result)] { completion(result); },
        Qt::QueuedConnection);
}

// The caller works out `subjectBound` beforehand. As that check precedes the busy check, an
// unbound write reports failed even while another is running; notAccepted comes with a null error.
// Neither refusal changes the state or sends a request.
void FirmEntityDiligenceStore::write(bool needsSubject, bool subjectBound, std::string_view operation, Call call,
                                     WriteCompletion completion)
{
    if ((needsSubject && !m_selectedSubjectID) || !subjectBound) {
        const auto error = EntityDiligenceContractError(EntityDiligenceContractError::Kind::invalidPathSegment);
        return report(std::move(completion), { WriteResult::Status::failed, std::make_exception_ptr(error) });
    }
    if (m_isSubmitting)
        return report(std::move(completion), { WriteResult::Status::notAccepted, nullptr });
    m_isSubmitting = true;
    emit changed();
    // Fixes the target at the moment of the press, so moving the selection during the request
    // cannot redirect it. It is empty when a subject is created with none selected, and that call
    // ignores it.
    const std::string subjectID = m_selectedSubjectID.value_or(std::string());
    std::string key = EntityDiligenceIdempotencyKey::make(operation);
    // The write runs to its end when the screen goes; its message and reload happen only while the store is there.
    runPressedTask(
        this,
        [api = m_api, call = std::move(call), subjectID, key = std::move(key)] {
            call(api, subjectID, key, untiedFromPage());
            // The value means nothing; the completion looks only for an exception.
            return true;
        },
        [this, completion = std::move(completion)](std::shared_future<bool> result) mutable {
            try {
                result.get();
            } catch (...) {
                // Nothing is reloaded after a failure, so the flag is cleared here and the lists
                // stay as they were.
                m_isSubmitting = false;
                emit changed();
                return report(std::move(completion), { WriteResult::Status::failed, std::current_exception() });
            }
            m_message = std::string(writeSuccessText);
            m_messageKind = MessageKind::writeSuccess;
            emit changed();
            // The write has succeeded by now, so it reports done even if this reload fails; that
            // failure appears in m_message instead.
            startRefresh(
                [this, completion = std::move(completion)]() mutable {
                    m_isSubmitting = false;
                    emit changed();
                    report(std::move(completion), { WriteResult::Status::done, nullptr });
                },
                untiedFromPage());
        });
}

void FirmEntityDiligenceStore::createSubject(EntitySubjectCreate command, WriteCompletion completion)
{
    // Needs no selection and has no record to bind. The reload keeps a selection that is still
    // listed instead of moving to the new subject.
    write(false, true, "subject-create",
          [command = std::move(command)](const FirmEntityDiligenceAPI &api, const std::string &, const std::string &key,
                                         std::stop_token stop) { api.createSubject(command, key, stop); },
          std::move(completion));
}

void FirmEntityDiligenceStore::createAuthorization(EntityAuthorizationCreate command, WriteCompletion completion)
{
    // A selection is enough here: unlike the snapshot, relationship and correction writes, this
    // one is accepted while the detail is missing or belongs to another subject.
    write(true, true, "authorization-create",
          [command = std::move(command)](const FirmEntityDiligenceAPI &api, const std::string &subjectID,
                                         const std::string &key, std::stop_token stop) {
              api.createAuthorization(subjectID, command, key, stop);
          },
          std::move(completion));
}

void FirmEntityDiligenceStore::revokeAuthorization(const EntityDiligenceAuthorization &authorization,
                                                   EntityAuthorizationRevoke command, WriteCompletion completion)
{
    // Else one subject's authorization would be revoked under another subject's path.
    const bool bound = m_selectedSubjectID && authorization.subjectID == *m_selectedSubjectID
        && authorizationListed(authorization.id);
    // The id is copied into the call because `authorization` is only a reference, while the
    // request runs after this method has returned.
    write(true, bound, "authorization-revoke",
          [command = std::move(command), authorizationID = authorization.id](
              const FirmEntityDiligenceAPI &api, const std::string &subjectID, const std::string &key,
              std::stop_token stop) { api.revokeAuthorization(subjectID, authorizationID, command, key, stop); },
          std::move(completion));
}

void FirmEntityDiligenceStore::createSnapshot(EntitySnapshotCreate command, WriteCompletion completion)
{
    // A chosen record that has left the lists is still sent: the service decides. Only records of the subject
    // whose detail is shown may be chosen.
    write(true, detailBelongsToSelection(), "snapshot-create",
          [command = std::move(command)](const FirmEntityDiligenceAPI &api, const std::string &subjectID,
                                         const std::string &key, std::stop_token stop) {
              api.createSnapshot(subjectID, command, key, stop);
          },
          std::move(completion));
}

void FirmEntityDiligenceStore::createRelationship(EntityRelationshipCreate command, WriteCompletion completion)
{
    // Same condition as for a snapshot. If the lists were read for s1 and bindSelection has moved
    // to s2, the write fails without a request instead of sending s1's records under s2.
    write(true, detailBelongsToSelection(), "relationship-create",
          [command = std::move(command)](const FirmEntityDiligenceAPI &api, const std::string &subjectID,
                                         const std::string &key, std::stop_token stop) {
              api.createRelationship(subjectID, command, key, stop);
          },
          std::move(completion));
}

void FirmEntityDiligenceStore::createCorrection(EntityCorrectionCreate command, WriteCompletion completion)
{
    write(true, detailBelongsToSelection(), "correction-create",
          [command = std::move(command)](const FirmEntityDiligenceAPI &api, const std::string &subjectID,
                                         const std::string &key, std::stop_token stop) {
              api.createCorrection(subjectID, command, key, stop);
          },
          std::move(completion));
}

void FirmEntityDiligenceStore::resolveCorrection(const EntityDiligenceCorrection &correction,
                                                 EntityCorrectionResolve command, WriteCompletion completion)
{
    // The correction must name the selected subject and still be in the lists read for it, so a
    // row kept from before a reload that dropped it is refused.
    const bool bound = m_selectedSubjectID && correction.subjectID == *m_selectedSubjectID
        && detailBelongsToSelection() && listsID(m_corrections, correction.id);
    write(true, bound, "correction-resolve",
          [command = std::move(command), correctionID = correction.id](
              const FirmEntityDiligenceAPI &api, const std::string &subjectID, const std::string &key,
              std::stop_token stop) { api.resolveCorrection(subjectID, correctionID, command, key, stop); },
          std::move(completion));
}

} // namespace varnel
