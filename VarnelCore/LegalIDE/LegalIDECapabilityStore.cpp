/*
 * Keeps the shared catalogue and the single staged intent, and moves the blocking service calls to
 * background work whose outcomes come back to the store. Control runs from load to stage to
 * confirm: staging needs a selectable entry in the catalogue, and confirming checks that entry
 * again. Two counters decide whether a late outcome may still be published, one for loads and one
 * for confirmations. Accepted changes end in the changed signal, and completions run after it.
 */
#include "LegalIDE/LegalIDECapabilityStore.h"

#include "LegalIDE/LegalIDECalls.h"
#include "Transport/BackgroundTask.h"
#include "Transport/FirmAPIError.h"
#include "Transport/UnicodeText.h"

#include <stop_token>

namespace varnel {

namespace {

constexpr const char *unavailableText = "该能力当前不可执行。";

// Rethrows to sort the error by type. Both HTTP error types can carry a 401; any other exception
// gives false and does not escape.
bool isUnauthenticated(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FirmProfessionalHTTPError &http) {
        return http.status() == 401;
    } catch (const FirmAPIError &api) {
        return api.isHTTPStatus(401);
    } catch (...) {
    }
    return false;
}

// The answer and the registry verdict, each trimmed, the empty ones left out, a blank line between them.
std::string submissionText(const LegalIDESubmissionReceipt &receipt)
{
    std::vector<std::string> parts { unicode::trimmed(receipt.answer) };
    if (receipt.legalSourceRegistry)
        parts.push_back(unicode::trimmed(receipt.legalSourceRegistry->displayText()));
    std::string text;
    for (const std::string &part : parts) {
        if (part.empty())
            continue;
        // The separator waits for earlier text, so an empty answer with a verdict gives the
        // verdict alone, without a leading blank line.
        if (!text.empty())
            text += "\n\n";
        text += part;
    }
    return text;
}

// Completions default to an empty function, and calling one would throw std::bad_function_call.
void runAll(const std::vector<LegalIDECapabilityStore::Completion> &completions)
{
    for (const auto &done : completions) {
        if (done)
            done();
    }
}

} // namespace

// One catalogue load: its stamp, the session it reads for, its stop, and everyone awaiting it.
struct LegalIDECapabilityStore::Load
{
    std::uint64_t stamp = 0;
    std::string sessionJTI;
    std::stop_source stop;
    std::vector<Completion> completions;
};

LegalIDECapabilityStore::LegalIDECapabilityStore(QObject *parent) : QObject(parent) { }

LegalIDECapabilityStore::~LegalIDECapabilityStore()
{
    if (m_load)
        m_load->stop.request_stop();
}

// Moving the generation on makes the running load's stamp stale, so its outcome is dropped even if
// the stop request comes too late. Its completions still run, because the background callback
// shares ownership of the Load. No signal is sent here; the callers emit changed once their own
// updates are done.
void LegalIDECapabilityStore::invalidateLoad(bool clearCatalog)
{
    ++m_generation;
    if (m_load) {
        m_load->stop.request_stop();
        m_load.reset();
    }
    m_isLoading = false;
    if (clearCatalog)
        m_capabilities.clear();
}

void LegalIDECapabilityStore::load(std::shared_ptr<const LegalIDECapabilityServicing> service,
                                   const FirmProfessionalNativeSession &session, Completion done)
{
    // A joining caller's service is not used, and no signal is sent because no visible state
    // changes.
    if (m_load && m_load->sessionJTI == session.sessionJTI) {
        m_load->completions.push_back(std::move(done));
        return;
    }
    invalidateLoad(false);
    auto load = std::make_shared<Load>();
    // From generation 4, the invalidation gives 5 and this load is stamped 6.
    load->stamp = ++m_generation;
    load->sessionJTI = session.sessionJTI;
    load->completions.push_back(std::move(done));
    m_load = load;
    m_isLoading = true;
    m_errorMessage.reset();
    emit changed();

    runInBackground(
        this,
        [service = std::move(service), session, stop = load->stop.get_token()] {
            return service->loadLegalIDECapabilities(session, stop);
        },
        [this, load](const std::shared_future<std::vector<LegalIDECapability>> &outcome) {
            if (m_generation == load->stamp) {
                try {
                    // get() rethrows a failed load before the assignment, so the old catalogue
                    // stays unless apply clears it for a 401.
                    m_capabilities = outcome.get();
                    m_requiresReauthentication = false;
                } catch (...) {
                    apply(std::current_exception());
                }
                // Must come before the signal and the completions. A completion that calls load
                // again then starts a new Load instead of appending to the list runAll is walking.
                m_load.reset();
                m_isLoading = false;
                emit changed();
            }
            // Superseded or not, whoever awaited this load learns that it has ended.
            runAll(load->completions);
        });
}

// Only a 401 drops the catalogue and the staged intent; after other errors both stay, so the user
// can try again. The flag is set either way, so a later different error clears it.
void LegalIDECapabilityStore::apply(const std::exception_ptr &error)
{
    const bool unauthenticated = isUnauthenticated(error);
    if (unauthenticated) {
        m_capabilities.clear();
        m_pendingIntent.reset();
    }
    m_requiresReauthentication = unauthenticated;
    m_errorMessage = errorText(error, FirmAPIError(FirmAPIError::Kind::decodingFailed).message());
}

void LegalIDECapabilityStore::stage(const LegalIDECapability &capability, const LegalIDEServerContext &context)
{
    // Selectability is read from the store's own entry with the same code, not from the caller's
    // copy, which may be stale.
    const bool offered = std::any_of(m_capabilities.begin(), m_capabilities.end(), [&](const LegalIDECapability &entry) {
        return entry.code == capability.code && entry.isSelectable();
    });
    if (!offered)
        throw LegalIDEClientError(LegalIDEClientError::Kind::unavailableCapability);
    // Built before any member changes, so a throwing constructor leaves the store as it was.
    LegalIDEPendingIntent intent(capability, context);
    m_pendingIntent = std::move(intent);
    m_submissionMessage.reset();
    m_submissionAnswer.reset();
    m_submissionVerdict.reset();
    m_errorMessage.reset();
    emit changed();
}

// Needed again at confirmation because a load may have replaced the catalogue since staging.
// Unlike stage, it also asks whether the entry supports the intent's context.
bool LegalIDECapabilityStore::offers(const LegalIDEPendingIntent &intent) const
{
    return std::any_of(m_capabilities.begin(), m_capabilities.end(), [&](const LegalIDECapability &entry) {
        return entry.code == intent.capabilityCode && entry.isSelectable() && entry.supports(intent.context);
    });
}

// Runs the completion before confirm returns and keeps any staged intent.
void LegalIDECapabilityStore::refuseConfirmation(const Completion &done)
{
    m_errorMessage = unavailableText;
    emit changed();
    if (done)
        done();
}

void LegalIDECapabilityStore::confirm(std::shared_ptr<const LegalIDECapabilityServicing> service,
                                      const FirmProfessionalNativeSession &session, Completion done)
{
    // The order matters: the intent is dereferenced only after it is known to exist.
    if (m_isSubmitting || !m_pendingIntent || !offers(*m_pendingIntent)) {
        refuseConfirmation(done);
        return;
    }
    m_isSubmitting = true;
    m_errorMessage.reset();
    emit changed();

    // The intent is copied, so cancelling or staging another does not alter what is sent. No stop
    // token is passed, so clearing the store does not interrupt the send.
    runInBackground(
        this,
        [service = std::move(service), intent = *m_pendingIntent, session] {
            return service->submitLegalIDEIntent(intent, session);
        },
        [this, epoch = m_clearEpoch, done = std::move(done)](const std::shared_future<LegalIDESubmissionReceipt> &outcome) {
            // The load generation would be wrong here: a catalogue refresh during the submission
            // moves it and would discard a valid answer.
            if (epoch == m_clearEpoch) {
                try {
                    const LegalIDESubmissionReceipt &receipt = outcome.get();
                    const std::string text = submissionText(receipt);
                    // The service ran this capability: its answer is always published, and an intent staged
                    // meanwhile (never sent, one press to stage again) gives way to it.
                    m_pendingIntent.reset();
                    m_submissionMessage = text;
                    m_submissionAnswer = unicode::trimmed(receipt.answer);
                    m_submissionVerdict = receipt.legalSourceRegistry
                        ? std::optional(unicode::trimmed(receipt.legalSourceRegistry->displayText()))
                        : std::nullopt;
                } catch (...) {
                    apply(std::current_exception());
                }
            }
            // Cleared even when the epoch has moved. Until then a new confirmation is refused,
            // which keeps submissions to one at a time across a clear.
            m_isSubmitting = false;
            emit changed();
            if (done)
                done();
        });
}

// Leaves the epoch alone, so a submission already in flight still publishes its answer.
void LegalIDECapabilityStore::cancelPendingIntent()
{
    m_pendingIntent.reset();
    m_submissionMessage.reset();
    m_submissionAnswer.reset();
    m_submissionVerdict.reset();
    emit changed();
}

// m_isSubmitting is left as it is, because the callback of the running submission resets it.
void LegalIDECapabilityStore::cancelAndClear()
{
    invalidateLoad(true);
    ++m_clearEpoch;
    m_pendingIntent.reset();
    m_submissionMessage.reset();
    m_submissionAnswer.reset();
    m_submissionVerdict.reset();
    m_errorMessage.reset();
    m_requiresReauthentication = false;
    emit changed();
}

} // namespace varnel
