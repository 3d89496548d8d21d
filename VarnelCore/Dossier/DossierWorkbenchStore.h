#pragma once

#include "Dossier/DossierServicing.h"

#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnel {

// The state behind the dossier workbench: one case's validated dossier, its recent exports, the statement bundle,
// the activity and security flags and one error line. Main thread only. Every service call runs on the blocking
// pool with a stop source of its own, and its outcome is published only while the publication epoch it captured
// (and, for exports, recoveries and statements, the context identity) still holds. Operations never throw; each
// completion runs once, on the main thread, after the outcome is published. The store stops its work when it is
// destroyed; completions are then dropped.
class DossierWorkbenchStore : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void()>;

    static constexpr std::size_t maximumRecentExports = 8;
    static constexpr std::size_t maximumExportResults = 8;
    static constexpr std::size_t maximumIdempotencyKeys = 8;
    static constexpr int maximumRequestsPerLoad = 96;

    explicit DossierWorkbenchStore(QObject *parent = nullptr);
    ~DossierWorkbenchStore() override;

    const std::optional<std::string> &caseID() const noexcept { return m_caseID; }
    const std::optional<DossierQuality> &quality() const noexcept { return m_quality; }
    const std::vector<DossierEvidence> &evidences() const noexcept { return m_evidences; }
    const std::vector<DossierDocument> &documents() const noexcept { return m_documents; }
    const std::map<std::string, DossierSourceIndex> &sourceIndices() const noexcept
    {
        return m_applied ? m_applied->sourceIndices() : DossierWorkbenchSnapshot::empty().sourceIndices();
    }
    const std::vector<DossierPersistedLocator> &locators() const noexcept
    {
        return m_applied ? m_applied->locators() : DossierWorkbenchSnapshot::empty().locators();
    }
    const std::vector<DossierExportJobStatus> &recentExports() const noexcept { return m_recentExports; }
    const std::map<std::string, DossierExportJobResult> &exportResults() const noexcept { return m_exportResults; }
    const std::optional<DossierStatementBundle> &statementBundle() const noexcept { return m_statementBundle; }
    bool isLoading() const noexcept { return m_isLoading; }
    bool isExporting() const noexcept { return m_isExporting; }
    bool isBuildingStatement() const noexcept { return m_isBuildingStatement; }
    const std::optional<std::string> &errorMessage() const noexcept { return m_errorMessage; }
    std::uint64_t generation() const noexcept { return m_generation; }
    bool requiresSessionReauthentication() const noexcept { return m_requiresSessionReauthentication; }
    bool accessRestricted() const noexcept { return m_accessRestricted; }
    // Moves whenever the case, quality, sources or locators may have changed, so a screen redraws them only then.
    std::uint64_t caseDataRevision() const noexcept { return m_caseDataRevision; }

    // Loads, validates and publishes one case's dossier. A load already running for the same context is joined
    // (its completion waits for that load); one for another context is stopped and replaced.
    void load(const std::string &caseID, const FirmProfessionalNativeSession &session,
              std::shared_ptr<DossierServicing> service, Completion completion = {});
    // Stops the load and the statement build in flight, leaves every other answer unpublishable (an export or a
    // recovery a press started runs to its end) and returns to the initial state; `generation` keeps its value.
    void cancelAndClear();

    // Creates the export of the loaded case under the idempotency key of its content. Ignored while one runs.
    void createExport(const DossierExportContext &context, const FirmProfessionalNativeSession &session,
                      std::shared_ptr<DossierServicing> service, DossierTOTPRequest requestTOTP,
                      Completion completion = {});
    void recoverRecentExports(const std::string &caseID, const FirmProfessionalNativeSession &session,
                              std::shared_ptr<DossierServicing> service, Completion completion = {});
    void recoverExportStatus(const std::string &caseID, const std::string &jobID,
                             const FirmProfessionalNativeSession &session, std::shared_ptr<DossierServicing> service,
                             Completion completion = {});
    void recoverExportResult(const std::string &caseID, const std::string &jobID,
                             const FirmProfessionalNativeSession &session, std::shared_ptr<DossierServicing> service,
                             Completion completion = {});

    // Sends one drafted statement on loaded locators under the loaded case version. Subject and action go as
    // given; object, time and place are trimmed and dropped when blank.
    void buildStatement(const std::string &subject, const std::string &action,
                        const std::optional<std::string> &object, const std::optional<std::string> &occurredAt,
                        const std::optional<std::string> &place, DossierKnowledgeState knowledgeState,
                        DossierStatementPolarity polarity, const std::vector<std::string> &sourceLocatorIDs,
                        const FirmProfessionalNativeSession &session, std::shared_ptr<DossierServicing> service,
                        Completion completion = {});

    // "case|jti|clientID|deviceID".
    static std::string identity(const std::string &caseID, const FirmProfessionalNativeSession &session);
    // Throws invalidContract at the first broken rule.
    static void validate(const DossierWorkbenchSnapshot &snapshot, const std::string &expectedCaseID);
    // The HTTP status an error carries: the native channel's, or the token channel's status case.
    static std::optional<int> status(const std::exception_ptr &error);
    static std::string message(const std::exception_ptr &error);
    // A network failure or a 503: the same export may be tried again under the same key.
    static bool isRetryablePersistenceFailure(const std::exception_ptr &error);
    static bool isCancellation(const std::exception_ptr &error);
    static std::optional<std::string> normalizedOptional(const std::optional<std::string> &text);

    // The key held for an export content, if any.
    std::optional<std::string> idempotencyKey(const std::string &fingerprint) const;
    std::size_t idempotencyKeyCount() const noexcept { return m_idempotencyKeys.size(); }

Q_SIGNALS:
    void changed();

private:
    struct RunningLoad;
    struct RunningStatement;
    struct Recovery
    {
        std::uint64_t epoch;
        std::string identity;
    };

    void apply(std::shared_ptr<const DossierWorkbenchSnapshot> snapshot);
    void handleFailure(const std::exception_ptr &error);
    void invalidateLoad();
    void clearSensitiveBusinessCache();
    void trimIdempotencyCache(const std::string &keeping);
    Recovery beginRecovery(const std::string &caseID, const FirmProfessionalNativeSession &session);
    bool isCurrent(const Recovery &captured) const;
    // A stop source that the store's destruction and cancelAndClear() stop; forgotten once its work ends.
    std::shared_ptr<std::stop_source> startOperation();
    void endOperation(const std::shared_ptr<std::stop_source> &stop);
    template <typename Work, typename Done>
    void run(Work work, Done done);
    // One recovery: begun for this context, its read off the main thread, then `publish` (which may throw) only
    // while the context it was begun for still holds; the completion runs either way.
    template <typename Read, typename Publish>
    void recover(const std::string &caseID, const FirmProfessionalNativeSession &session, Read read, Publish publish,
                 Completion completion);

    std::optional<std::string> m_caseID;
    std::optional<DossierQuality> m_quality;
    std::vector<DossierEvidence> m_evidences;
    std::vector<DossierDocument> m_documents;
    // The applied snapshot's sources and locators, shared rather than copied: a load may bring thousands.
    std::shared_ptr<const DossierWorkbenchSnapshot> m_applied;
    std::vector<DossierExportJobStatus> m_recentExports;
    std::map<std::string, DossierExportJobResult> m_exportResults;
    std::optional<DossierStatementBundle> m_statementBundle;
    bool m_isLoading = false;
    bool m_isExporting = false;
    bool m_isBuildingStatement = false;
    std::optional<std::string> m_errorMessage;
    std::uint64_t m_generation = 0;
    bool m_requiresSessionReauthentication = false;
    bool m_accessRestricted = false;

    std::shared_ptr<RunningLoad> m_loadTask;
    std::optional<std::string> m_loadIdentity;
    std::optional<std::string> m_currentContextIdentity;
    std::uint64_t m_publicationEpoch = 0;
    std::shared_ptr<RunningStatement> m_statementTask;
    std::map<std::string, std::string> m_idempotencyKeys;
    // Which export creation owns isExporting.
    std::uint64_t m_exportTicket = 0;
    std::vector<std::shared_ptr<std::stop_source>> m_operations;
    std::uint64_t m_caseDataRevision = 0;
};

} // namespace varnel
