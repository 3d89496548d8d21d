#pragma once

#include "CaseAccess/CaseAccessManagement.h"

#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnel {

class CaseAccessServicing;

// The access state of one case while its owner manages it. Main thread only; the service calls run on the pool
// and every outcome is published through the getters and `changed()`. Operations return nothing and never
// throw. One load and one write at a time: a second call while one runs is ignored without a message.
class CaseAccessManagementStore : public QObject
{
    Q_OBJECT

public:
    // Asked, on the main thread and only after a write met HTTP 409, for the case's current server version.
    // The owner calls `completion` exactly once, later, on the main thread: with the case's new version only
    // when its workspace refresh really completed and published one; with nullopt when the refresh failed (even
    // softly, keeping old data), was superseded or cancelled, or the case or its version is missing.
    using RefreshCaseVersion = std::function<void(std::function<void(std::optional<std::int64_t>)> completion)>;

    // Keeps the values; checks and starts nothing.
    CaseAccessManagementStore(std::string caseID, std::int64_t caseVersion, std::string token,
                              std::shared_ptr<CaseAccessServicing> service, RefreshCaseVersion refreshCaseVersion,
                              QObject *parent = nullptr);
    // Stops the running reads and writes; their results are dropped.
    ~CaseAccessManagementStore() override;

    const std::vector<CaseAccessPrincipal> &principals() const noexcept { return m_principals; }
    // In the order the service returned them, then as changed by writes.
    const std::vector<CaseAccessAssignment> &assignments() const noexcept { return m_assignments; }
    bool isLoading() const noexcept { return m_isLoading; }
    // True from a write's start until its failure handling (a 409 recovery included) has finished.
    bool isSaving() const noexcept { return m_isSaving; }
    const std::optional<std::string> &errorMessage() const noexcept { return m_errorMessage; }
    const std::optional<std::string> &successMessage() const noexcept { return m_successMessage; }
    // The expected case version of every write; renewed only by a 409 recovery.
    std::int64_t caseVersion() const noexcept { return m_caseVersion; }
    const std::string &caseID() const noexcept { return m_caseID; }

    // Loads principals and assignments together; clears both messages first.
    void load();
    // Inputs are passed exactly as typed; the command constructors decide (no request when they refuse).
    void create(const std::string &principalUserID, CaseAccessPermission permission,
                const std::string &conflictEvidenceSHA256, const std::optional<std::string> &expiresAt);
    // Ignored for an assignment that is not active.
    void update(const CaseAccessAssignment &assignment, CaseAccessPermission permission,
                const std::string &conflictEvidenceSHA256, const std::optional<std::string> &expiresAt);
    void revoke(const CaseAccessAssignment &assignment, const std::string &reason);

Q_SIGNALS:
    void changed();

private:
    enum class WriteKind { create, update, revoke };

    void reload(bool clearMessages, std::function<void()> finished);
    // Builds the command with the current case version (a refusal sends nothing), then sends it.
    template <typename MakeCommand, typename Send>
    void runWrite(WriteKind kind, MakeCommand makeCommand, Send send);
    void finishWrite(WriteKind kind, const CaseAccessAssignment &assignment);
    void handleMutationFailure(const std::exception_ptr &error);
    void finishRecovery(std::optional<std::int64_t> version);
    void replace(const CaseAccessAssignment &assignment);
    static std::string message(const std::exception_ptr &error);

    std::vector<CaseAccessPrincipal> m_principals;
    std::vector<CaseAccessAssignment> m_assignments;
    bool m_isLoading = false;
    bool m_isSaving = false;
    std::optional<std::string> m_errorMessage;
    std::optional<std::string> m_successMessage;
    std::int64_t m_caseVersion;

    const std::string m_caseID;
    const std::string m_token;
    const std::shared_ptr<CaseAccessServicing> m_service;
    const RefreshCaseVersion m_refreshCaseVersion;
    std::stop_source m_stop;
};

} // namespace varnel
