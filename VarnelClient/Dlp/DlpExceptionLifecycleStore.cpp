/*
 * Holds the list of pending exception requests and runs the calls that load it or decide one
 * entry, reporting each change of state through one signal. Loads and decisions run in the
 * background and finish in a handler that clears the running flag, takes the result or the error
 * text, and emits. The three decisions share perform(), which admits one at a time. Each load
 * remembers the token it was started with, so a result for an older session is dropped and the
 * load for the current token is started once nothing else runs.
 */
#include "Dlp/DlpExceptionLifecycleStore.h"

#include "Dlp/DlpExceptionCalls.h"
#include "Transport/BackgroundTask.h"
#include "Transport/PressedTask.h"
#include "Transport/UnicodeText.h"

#include <algorithm>
#include <future>

namespace varnel {

namespace {

constexpr const char *fallbackText = "DLP 例外操作失败，未授予任何访问。";

} // namespace

DlpExceptionLifecycleStore::DlpExceptionLifecycleStore(FirmAPIClient apiClient, QObject *parent)
    : QObject(parent), m_apiClient(std::move(apiClient))
{
}

DlpExceptionLifecycleStore::~DlpExceptionLifecycleStore()
{
    // Only loads carry this source's token. Decisions are given one that is not tied to the page,
    // so this request does not reach them.
    m_stop.request_stop();
}

void DlpExceptionLifecycleStore::setSessionToken(std::optional<std::string> token)
{
    m_followsSession = true;
    m_sessionToken = std::move(token);
}

void DlpExceptionLifecycleStore::load(const std::string &token)
{
    if (m_isLoading || m_activeRequestID)
        return;
    m_isLoading = true;
    m_errorMessage.reset();
    emit changed();

    runInBackground(
        this,
        [client = m_apiClient, token, stop = m_stop.get_token()] {
            return loadPendingDlpExceptions(client, token, listLimit, stop);
        },
        [this, token](std::shared_future<std::vector<DlpExceptionRequest>> result) {
            // Cleared before anything else, because reloadForNewToken() starts nothing while it is
            // set. If the session goes from A to B during a load for A, load(B) is ignored at
            // first; when A ends, its list is dropped and B is loaded from here.
            m_isLoading = false;
            if (m_followsSession && m_sessionToken != token) {
                // Another account's list must never paint this page.
                emit changed();
                reloadForNewToken();
                return;
            }
            try {
                // get() rethrows whatever the call threw, so success and failure part here. A
                // failure also empties the list, so older entries do not stay beside the error
                // text.
                m_requests = result.get();
            } catch (...) {
                m_requests.clear();
                m_errorMessage = message(std::current_exception());
            }
            // Set after a failure too. reloadForNewToken() then sees the token as already handled
            // and does not repeat a failing load by itself; calling load() still does.
            m_shownToken = token;
            emit changed();
        });
}

// Starts a load only if there is a token, its outcome is not the one shown, and nothing is
// running. It is called wherever a load or decision ends, so a token that arrived meanwhile is
// picked up then.
void DlpExceptionLifecycleStore::reloadForNewToken()
{
    if (m_sessionToken && m_shownToken != m_sessionToken && !m_isLoading && !m_activeRequestID)
        load(*m_sessionToken);
}

void DlpExceptionLifecycleStore::showUnavailable(const std::string &text)
{
    m_requests.clear();
    m_errorMessage = text;
    // With no shown token, a later session counts as new even if it brings back the same token as
    // before.
    m_shownToken.reset();
    emit changed();
}

void DlpExceptionLifecycleStore::approveDlpException(const DlpExceptionRequest &request, const std::string &actorID,
                                                     const std::string &token)
{
    perform(request, [request, actorID, token](const FirmAPIClient &client, std::stop_token stop) {
        return varnel::approveDlpException(client, request, actorID, token, stop);
    });
}

void DlpExceptionLifecycleStore::rejectDlpException(const DlpExceptionRequest &request, const std::string &actorID,
                                                    const std::string &reason, const std::string &token)
{
    perform(request, [request, actorID, reason, token](const FirmAPIClient &client, std::stop_token stop) {
        return varnel::rejectDlpException(client, request, actorID, reason, token, stop);
    });
}

void DlpExceptionLifecycleStore::revokeDlpException(const DlpExceptionRequest &request, const std::string &actorID,
                                                    const std::string &reason, const std::string &token)
{
    perform(request, [request, actorID, reason, token](const FirmAPIClient &client, std::stop_token stop) {
        return varnel::revokeDlpException(client, request, actorID, reason, token, stop);
    });
}

// Marks the request as active, runs the operation in the background, and removes the request from
// the list if it succeeds. A failure leaves the list as it was and sets only the message.
void DlpExceptionLifecycleStore::perform(DlpExceptionRequest request, Operation operation)
{
    if (m_activeRequestID)
        return;
    m_activeRequestID = request.id;
    m_errorMessage.reset();
    emit changed();

    // A decision runs to its end when the page goes; its outcome goes with the page.
    runPressedTask(
        this, [client = m_apiClient, operation = std::move(operation)] { return operation(client, untiedFromPage()); },
        [this, id = request.id](std::shared_future<DlpExceptionRequest> result) {
            try {
                // The decided record is not kept: the request simply leaves the pending list.
                result.get();
                // Identifiers are compared in normalised form, so two encodings of the same
                // accented letter match. If a reload has already dropped the entry, nothing is
                // erased.
                std::erase_if(m_requests,
                              [&](const DlpExceptionRequest &entry) { return unicode::nfcEquals(entry.id, id); });
            } catch (...) {
                m_errorMessage = message(std::current_exception());
            }
            // Cleared on success and failure alike, and before the reload, which would otherwise
            // be turned away by its own check.
            m_activeRequestID.reset();
            emit changed();
            reloadForNewToken();
        });
}

std::string DlpExceptionLifecycleStore::message(const std::exception_ptr &error)
{
    return errorText(error, fallbackText);
}

} // namespace varnel
