#pragma once

#include "Dlp/DlpExceptionLifecycle.h"
#include "Transport/FirmAPIClient.h"

#include <QObject>

#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnel {

// The review screen's state: the pending exceptions and one decision at a time. Main thread only; the calls run
// on the blocking pool and their outcomes come back here. It judges nothing itself: every rule lives in the DLP
// calls. Operations never throw; a failure becomes `errorMessage`.
class DlpExceptionLifecycleStore : public QObject
{
    Q_OBJECT

public:
    static constexpr int listLimit = 100;

    explicit DlpExceptionLifecycleStore(FirmAPIClient apiClient, QObject *parent = nullptr);
    // Stops the running calls; their results are dropped.
    ~DlpExceptionLifecycleStore() override;

    // In the service's order, less the decided ones.
    const std::vector<DlpExceptionRequest> &requests() const noexcept { return m_requests; }
    bool isLoading() const noexcept { return m_isLoading; }
    const std::optional<std::string> &activeRequestID() const noexcept { return m_activeRequestID; }
    const std::optional<std::string> &errorMessage() const noexcept { return m_errorMessage; }

    // The session's token as it is now. A load that ends after the token changed is dropped, and the load for
    // the new token follows as soon as nothing runs; without a token nothing is loaded.
    void setSessionToken(std::optional<std::string> token);
    // Ignored while a load or a decision runs.
    void load(const std::string &token);
    // Ignored while a decision runs (on any request), without a message.
    void approveDlpException(const DlpExceptionRequest &request, const std::string &actorID, const std::string &token);
    void rejectDlpException(const DlpExceptionRequest &request, const std::string &actorID, const std::string &reason,
                            const std::string &token);
    void revokeDlpException(const DlpExceptionRequest &request, const std::string &actorID, const std::string &reason,
                            const std::string &token);

    // What the screen shows when there is no session to load with.
    void showUnavailable(const std::string &message);

    // The error's own text, else the fixed fallback.
    static std::string message(const std::exception_ptr &error);

Q_SIGNALS:
    void changed();

private:
    using Operation = std::function<DlpExceptionRequest(const FirmAPIClient &, std::stop_token)>;

    // By value: the card pressed may show another request once the start is rendered.
    void perform(DlpExceptionRequest request, Operation operation);
    void reloadForNewToken();

    std::vector<DlpExceptionRequest> m_requests;
    bool m_isLoading = false;
    std::optional<std::string> m_activeRequestID;
    std::optional<std::string> m_errorMessage;

    const FirmAPIClient m_apiClient;
    bool m_followsSession = false;
    std::optional<std::string> m_sessionToken;
    // The token whose list (or failure) is shown.
    std::optional<std::string> m_shownToken;
    std::stop_source m_stop;
};

} // namespace varnel
