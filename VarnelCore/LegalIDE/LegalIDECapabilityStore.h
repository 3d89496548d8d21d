#pragma once

#include "LegalIDE/LegalIDEContracts.h"
#include "Transport/FirmProfessionalNativeSession.h"

#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

class LegalIDECapabilityServicing;

// The one Legal IDE state that every capability strip and the Legal IDE page share: the catalogue, at most one
// staged intent, the two flags, the error and answer texts, and the flag that the native session was refused.
// The root view owns it for the life of the window; main thread only. It never signs anyone out itself.
class LegalIDECapabilityStore : public QObject
{
    Q_OBJECT

public:
    // Runs on the main thread once the awaited load or confirmation has ended, whether or not it published.
    using Completion = std::function<void()>;

    explicit LegalIDECapabilityStore(QObject *parent = nullptr);
    ~LegalIDECapabilityStore() override;

    const std::vector<LegalIDECapability> &capabilities() const noexcept { return m_capabilities; }
    const std::optional<LegalIDEPendingIntent> &pendingIntent() const noexcept { return m_pendingIntent; }
    bool isLoading() const noexcept { return m_isLoading; }
    bool isSubmitting() const noexcept { return m_isSubmitting; }
    const std::optional<std::string> &errorMessage() const noexcept { return m_errorMessage; }
    const std::optional<std::string> &submissionMessage() const noexcept { return m_submissionMessage; }
    // The two parts of the message: the answer as sent (trimmed), and the verdict on its legal-source receipt
    // when it carried one.
    const std::optional<std::string> &submissionAnswer() const noexcept { return m_submissionAnswer; }
    const std::optional<std::string> &submissionVerdict() const noexcept { return m_submissionVerdict; }
    bool requiresReauthentication() const noexcept { return m_requiresReauthentication; }

    // Loads the catalogue for the session, or joins the load already running for the same sessionJTI (then
    // `done` runs when that load ends; the owning load publishes). A load for another session is superseded.
    void load(std::shared_ptr<const LegalIDECapabilityServicing> service, const FirmProfessionalNativeSession &session,
              Completion done = {});
    // Throws unavailableCapability unless the catalogue holds the code as enabled and available, or the
    // intent's own error; then changes nothing.
    void stage(const LegalIDECapability &capability, const LegalIDEServerContext &context);
    // Sends the staged intent, one at a time; publishes the answer text.
    void confirm(std::shared_ptr<const LegalIDECapabilityServicing> service,
                 const FirmProfessionalNativeSession &session, Completion done = {});
    void cancelPendingIntent();
    // Stops the load and empties the store. A confirmation still in flight then publishes nothing: it only ends
    // the submitting state, so it can never sign out the session that follows.
    void cancelAndClear();

Q_SIGNALS:
    void changed();

private:
    struct Load;

    void invalidateLoad(bool clearCatalog);
    void apply(const std::exception_ptr &error);
    bool offers(const LegalIDEPendingIntent &intent) const;
    void refuseConfirmation(const Completion &done);

    std::vector<LegalIDECapability> m_capabilities;
    std::optional<LegalIDEPendingIntent> m_pendingIntent;
    bool m_isLoading = false;
    bool m_isSubmitting = false;
    std::optional<std::string> m_errorMessage;
    std::optional<std::string> m_submissionMessage;
    std::optional<std::string> m_submissionAnswer;
    std::optional<std::string> m_submissionVerdict;
    bool m_requiresReauthentication = false;

    std::shared_ptr<Load> m_load;
    std::uint64_t m_generation = 0;
    // Moved on by cancelAndClear: a confirmation started before it publishes nothing.
    std::uint64_t m_clearEpoch = 0;
};

} // namespace varnel
