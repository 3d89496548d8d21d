/*
 * Keeps one case's fee quotes, the selected quote and its events for a panel, and runs the service
 * calls behind them in the background. load binds the store to a case and version; the other
 * operations are refused unless they match that binding. Each workflow step passes canUse, then
 * mutate, which runs one write at a time, puts the returned quote in the list and reads its event
 * chain before reporting completion. Answers that arrive late are checked against the load
 * generation, the bound case or the quote version before they touch the state. State changes are
 * announced through the single changed signal.
 */
#include "ServiceQuotes/ServiceQuoteStore.h"

#include "ServiceQuotes/ServiceQuoteTransport.h"
#include "Transport/BackgroundTask.h"
#include "Transport/UnicodeText.h"

#include <algorithm>

namespace varnel {

namespace {

using Kind = ServiceQuoteClientError::Kind;

// Shared by the catch blocks of load, mutate and readEvents, so a failed call is worded the same
// way in all three.
std::string message(const std::exception_ptr &error)
{
    return errorText(error, ServiceQuoteClientError::text(Kind::invalidResponse));
}

} // namespace

// Ownership of the service is shared: background tasks copy the pointer, so the service outlives
// the store for as long as a task still uses it.
ServiceQuoteStore::ServiceQuoteStore(std::shared_ptr<ServiceQuoteServicing> service, QObject *parent)
    : QObject(parent), m_service(std::move(service))
{
}

// The stop request reaches list and event reads, which carry this source's token. Writes are given
// an empty token and are not affected.
ServiceQuoteStore::~ServiceQuoteStore()
{
    m_stop.request_stop();
}

// With nothing selected the first quote counts as selected; a selected id that is no longer listed
// gives null. The pointer refers into m_quotes, so do not keep it across a load, clear or write.
const ServiceQuote *ServiceQuoteStore::selectedQuote() const
{
    if (!m_selectedQuoteID)
        return m_quotes.empty() ? nullptr : &m_quotes.front();
    const auto it = std::find_if(m_quotes.begin(), m_quotes.end(),
                                 [&](const ServiceQuote &quote) { return quote.id == *m_selectedQuoteID; });
    return it == m_quotes.end() ? nullptr : &*it;
}

void ServiceQuoteStore::select(const std::string &quoteID)
{
    const bool listed = std::any_of(m_quotes.begin(), m_quotes.end(),
                                    [&](const ServiceQuote &quote) { return quote.id == quoteID; });
    if (!listed)
        return;
    // The events belong to the previous selection, so they go at once. Nothing is fetched here;
    // loadEvents has to be called for the new quote.
    m_selectedQuoteID = quoteID;
    m_events.clear();
    emit changed();
}

// Running tasks are not stopped. Raising the generation and dropping the case binding is what
// makes their late answers miss.
void ServiceQuoteStore::clear()
{
    ++m_loadGeneration;
    m_boundCaseID.reset();
    m_boundCaseVersion.reset();
    m_quotes.clear();
    m_selectedQuoteID.reset();
    m_events.clear();
    m_isLoading = false;
    m_isMutating = false;
    m_errorMessage.reset();
    m_successMessage.reset();
    emit changed();
}

// Leaves the list, the selection and the busy flags alone, so a refused request does not disturb a
// load or write that is still running.
void ServiceQuoteStore::fail(const std::string &text)
{
    m_errorMessage = text;
    m_successMessage.reset();
    emit changed();
}

void ServiceQuoteStore::load(const std::string &caseID, std::int64_t caseVersion,
                             const FirmProfessionalNativeSession &session)
{
    // A refused load returns before the generation moves, so the present binding and a load
    // already under way stay valid. Trimming serves only this test; the id is bound and sent as
    // given.
    if (unicode::trimmed(caseID).empty() || caseVersion < 1) {
        fail(ServiceQuoteClientError::text(Kind::invalidInput));
        return;
    }
    // With two loads in flight, say generations 4 and 5, only the answer carrying 5 is applied,
    // whichever arrives first.
    const std::int64_t generation = ++m_loadGeneration;
    // Another case's quotes must not stay on screen under this one; a reload of the same case keeps them.
    if (m_boundCaseID != caseID) {
        m_quotes.clear();
        m_selectedQuoteID.reset();
        m_events.clear();
    }
    // Bound before the answer arrives, so create can already be used while the list is loading.
    m_boundCaseID = caseID;
    m_boundCaseVersion = caseVersion;
    m_isLoading = true;
    m_errorMessage.reset();
    emit changed();

    runInBackground(
        this,
        [service = m_service, caseID, session, stop = m_stop.get_token()] { return service->list(caseID, session, stop); },
        [this, generation, caseID](std::shared_future<std::vector<ServiceQuote>> result) {
            // Returns without clearing m_isLoading, because the flag now belongs to the newer
            // load, or was already reset by clear().
            if (generation != m_loadGeneration || m_boundCaseID != caseID)
                return;
            try {
                std::vector<ServiceQuote> quotes = result.get();
                // Newest update first; quotes with the same updatedAt keep the order the service
                // gave them.
                std::stable_sort(quotes.begin(), quotes.end(), [](const ServiceQuote &a, const ServiceQuote &b) {
                    return a.updatedAt > b.updatedAt;
                });
                m_quotes = std::move(quotes);
                const bool stillListed = m_selectedQuoteID && std::any_of(m_quotes.begin(), m_quotes.end(), [&](const ServiceQuote &quote) {
                    return quote.id == *m_selectedQuoteID;
                });
                // A reload keeps the user's selection if that quote still exists; otherwise the
                // newest quote is chosen, or none for an empty list.
                if (!stillListed) {
                    m_selectedQuoteID.reset();
                    if (!m_quotes.empty())
                        m_selectedQuoteID = m_quotes.front().id;
                }
                // Even when the selection survives, its quote may have a newer version than the
                // one these events were read for.
                m_events.clear();
            } catch (...) {
                // The list is left as it was, so a failed reload of the same case still shows the
                // earlier quotes.
                m_errorMessage = message(std::current_exception());
                m_successMessage.reset();
            }
            m_isLoading = false;
            emit changed();
        });
}

// Admits a quote only if it belongs to the bound case, has one of the given statuses and is listed
// with the same version. A caller holding version 3 after the list moved to version 4 is refused.
// With reportFailure false the refusal is silent.
bool ServiceQuoteStore::canUse(const ServiceQuote &quote, std::initializer_list<ServiceQuoteStatus> statuses,
                               bool reportFailure)
{
    const bool listed = std::any_of(m_quotes.begin(), m_quotes.end(), [&](const ServiceQuote &candidate) {
        return candidate.id == quote.id && candidate.version == quote.version;
    });
    const bool admitted = m_boundCaseID && quote.caseID == *m_boundCaseID && listed
        && std::find(statuses.begin(), statuses.end(), quote.status) != statuses.end();
    if (!admitted && reportFailure)
        fail(ServiceQuoteClientError::text(Kind::invalidInput));
    return admitted;
}

// A known quote keeps its place and a new one goes to the front. The list is not sorted again
// until the next load.
void ServiceQuoteStore::replace(const ServiceQuote &quote)
{
    const auto it = std::find_if(m_quotes.begin(), m_quotes.end(),
                                 [&](const ServiceQuote &candidate) { return candidate.id == quote.id; });
    if (it != m_quotes.end())
        *it = quote;
    else
        m_quotes.insert(m_quotes.begin(), quote);
}

void ServiceQuoteStore::finishWrite(std::uint64_t run, bool result, const Completion &done)
{
    // After a clear() a newer write may own the flag; an older run leaves it alone.
    if (run == m_writeRun)
        m_isMutating = false;
    // Signalled before the callback, so done runs after observers have been told of the final
    // state.
    emit changed();
    if (done)
        done(result);
}

// Callers check the quote or draft first; this only makes sure that one write runs at a time. done
// gets false immediately if another write is running, otherwise its result comes after the service
// has answered.
void ServiceQuoteStore::mutate(std::string success, const FirmProfessionalNativeSession &session, Write write,
                               Completion done)
{
    if (m_isMutating) {
        if (done)
            done(false);
        return;
    }
    // The number identifies this write, so that finishWrite can tell whether the busy flag is
    // still its own.
    const std::uint64_t run = ++m_writeRun;
    m_isMutating = true;
    m_errorMessage.reset();
    m_successMessage.reset();
    emit changed();

    // A write is never cancelled by the panel: it runs to its end even when the panel and this store are gone.
    runInBackground(
        this, [service = m_service, write = std::move(write)] { return write(*service, std::stop_token()); },
        [this, run, session, writeCase = m_boundCaseID, success = std::move(success),
         done = std::move(done)](std::shared_future<ServiceQuote> result) {
            // The panel has moved to another case (or none): the answer changes nothing there, and the case it
            // was for shows the service's state when it is loaded next.
            if (m_boundCaseID != writeCase) {
                finishWrite(run, false, done);
                return;
            }
            std::optional<ServiceQuote> quote;
            try {
                quote = result.get();
            } catch (...) {
                m_errorMessage = message(std::current_exception());
                m_successMessage.reset();
                finishWrite(run, false, done);
                return;
            }
            // An answer for a different case must not enter this list. The empty check is needed
            // because two unbound cases compare equal in the test above.
            if (!m_boundCaseID || quote->caseID != *m_boundCaseID) {
                m_errorMessage = ServiceQuoteClientError::text(Kind::invalidResponse);
                m_successMessage.reset();
                finishWrite(run, false, done);
                return;
            }
            replace(*quote);
            m_selectedQuoteID = quote->id;
            m_successMessage = success;
            emit changed();
            // The write stays marked as running until the events are read, so no second write can
            // start in between. done then receives true even if that read fails, since the quote
            // itself was changed.
            readEvents(*quote, session, true, [this, run, done] { finishWrite(run, true, done); });
        });
}

// Used after a write and for a plain read. Ids and versions are copied out of the quote, because
// the reference may point into m_quotes, which can change before the answer comes.
void ServiceQuoteStore::readEvents(const ServiceQuote &quote, const FirmProfessionalNativeSession &session,
                                   bool afterWrite, std::function<void()> finished)
{
    runInBackground(
        this,
        [service = m_service, quoteID = quote.id, session, stop = m_stop.get_token()] {
            return service->events(quoteID, session, stop);
        },
        [this, generation = m_loadGeneration, quoteID = quote.id, version = quote.version, caseID = quote.caseID,
         afterWrite, finished = std::move(finished)](std::shared_future<std::vector<ServiceQuoteEvent>> result) {
            const ServiceQuote *selected = selectedQuote();
            // Events are shown only for the quote and version they were requested for. If version
            // 3 was asked for and version 4 is now selected, the answer is dropped.
            const bool current = generation == m_loadGeneration && selected && selected->id == quoteID
                && selected->version == version;
            try {
                std::vector<ServiceQuoteEvent> events = result.get();
                if (current)
                    m_events = std::move(events);
            } catch (...) {
                // After a write the failure is reported as long as the same case is bound, even if
                // another quote has been selected meanwhile. A plain read reports only while it is
                // still current.
                if (afterWrite && m_boundCaseID == caseID) {
                    // The write itself was applied: its success text stays beside this one.
                    m_errorMessage = "状态已更新，但事件链读取失败：" + message(std::current_exception());
                } else if (!afterWrite && current) {
                    m_errorMessage = message(std::current_exception());
                    m_successMessage.reset();
                }
            }
            emit changed();
            if (finished)
                finished();
        });
}

// There is no listed quote to check yet, so the draft must match the bound case and version
// exactly: a draft made for version 6 is refused once version 7 is bound. An unbound store refuses
// every draft.
void ServiceQuoteStore::create(const ServiceQuoteDraft &draft, const FirmProfessionalNativeSession &session,
                               Completion done)
{
    if (m_boundCaseID != draft.caseID || m_boundCaseVersion != draft.expectedCaseVersion) {
        fail(ServiceQuoteClientError::text(Kind::invalidInput));
        if (done)
            done(false);
        return;
    }
    mutate(
        "报价草稿已保存；当前不具约束力。", session,
        [draft, session](const ServiceQuoteServicing &service, std::stop_token stop) {
            return service.create(draft, session, stop);
        },
        std::move(done));
}

void ServiceQuoteStore::submit(const ServiceQuote &quote, const FirmProfessionalNativeSession &session,
                               Completion done)
{
    if (!canUse(quote, { ServiceQuoteStatus::draft }, true)) {
        if (done)
            done(false);
        return;
    }
    // The id and version are captured by value before the write starts; the version sent is the
    // one canUse has just matched against the list.
    mutate(
        "已提交异人复核，范围已冻结。", session,
        [id = quote.id, version = quote.version, session](const ServiceQuoteServicing &service, std::stop_token stop) {
            return service.submit(id, version, session, stop);
        },
        std::move(done));
}

void ServiceQuoteStore::review(const ServiceQuote &quote, ServiceQuoteReviewDecision decision,
                               const std::string &reviewNote, const std::string &conflictCheckReferenceSHA256,
                               const std::string &feePolicyReferenceSHA256,
                               const FirmProfessionalNativeSession &session, Completion done)
{
    if (!canUse(quote, { ServiceQuoteStatus::pendingReview }, true)) {
        if (done)
            done(false);
        return;
    }
    // The success text follows the decision that was requested, not the status in the returned
    // quote.
    mutate(
        decision == ServiceQuoteReviewDecision::approve ? "异人复核已批准。" : "异人复核已驳回。", session,
        [id = quote.id, version = quote.version, decision, reviewNote, conflictCheckReferenceSHA256,
         feePolicyReferenceSHA256, session](const ServiceQuoteServicing &service, std::stop_token stop) {
            return service.review(id, version, decision, reviewNote, conflictCheckReferenceSHA256,
                                  feePolicyReferenceSHA256, session, stop);
        },
        std::move(done));
}

void ServiceQuoteStore::issue(const ServiceQuote &quote, const std::string &professionalAuthorityReferenceSHA256,
                              const FirmProfessionalNativeSession &session, Completion done)
{
    if (!canUse(quote, { ServiceQuoteStatus::approved }, true)) {
        if (done)
            done(false);
        return;
    }
    mutate(
        "报价已出具；系统未自动外发。", session,
        [id = quote.id, version = quote.version, professionalAuthorityReferenceSHA256,
         session](const ServiceQuoteServicing &service, std::stop_token stop) {
            return service.issue(id, version, professionalAuthorityReferenceSHA256, session, stop);
        },
        std::move(done));
}

// Only an issued quote can take an outside answer. The evidence digest and the decision time go to
// the service as given.
void ServiceQuoteStore::recordExternalDecision(const ServiceQuote &quote, ServiceQuoteExternalDecision decision,
                                               const std::string &decisionEvidenceSHA256, Instant decidedAt,
                                               const FirmProfessionalNativeSession &session, Completion done)
{
    if (!canUse(quote, { ServiceQuoteStatus::issued }, true)) {
        if (done)
            done(false);
        return;
    }
    mutate(
        "外部决定证据已记录；这不构成线上签约。", session,
        [id = quote.id, version = quote.version, decision, decisionEvidenceSHA256, decidedAt,
         session](const ServiceQuoteServicing &service, std::stop_token stop) {
            return service.recordExternalDecision(id, version, decision, decisionEvidenceSHA256, decidedAt, session,
                                                  stop);
        },
        std::move(done));
}

void ServiceQuoteStore::withdraw(const ServiceQuote &quote, const std::string &reason,
                                 const std::string &authorityReferenceSHA256,
                                 const FirmProfessionalNativeSession &session, Completion done)
{
    // Withdrawal is open from four statuses. Rejected, accepted, declined and already withdrawn
    // quotes are refused.
    if (!canUse(quote,
                {
                    ServiceQuoteStatus::draft,
                    ServiceQuoteStatus::pendingReview,
                    ServiceQuoteStatus::approved,
                    ServiceQuoteStatus::issued,
                },
                true)) {
        if (done)
            done(false);
        return;
    }
    mutate(
        "报价已撤回，仅形成内部审计记录；系统未执行任何外部动作。", session,
        [id = quote.id, version = quote.version, reason, authorityReferenceSHA256,
         session](const ServiceQuoteServicing &service, std::stop_token stop) {
            return service.withdraw(id, version, reason, authorityReferenceSHA256, session, stop);
        },
        std::move(done));
}

// A quote that is not listed at this version is ignored without a message or signal, unlike the
// workflow steps, which report the refusal.
void ServiceQuoteStore::loadEvents(const ServiceQuote &quote, const FirmProfessionalNativeSession &session)
{
    // Every status admits a read; only the binding and the listed version decide.
    if (!canUse(quote, { quote.status }, false))
        return;
    readEvents(quote, session, false, {});
}

} // namespace varnel
