#pragma once

#include "Dossier/DossierPreflights.h"
#include "Dossier/DossierQuality.h"
#include "Dossier/DossierResources.h"
#include "Dossier/DossierServicing.h"
#include "Dossier/DossierWorkbenchSnapshot.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/FirmProfessionalNativeSession.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnel {

class DossierRequestBudget;

// Asks the user for the reason of a DLP exception for a blocked evidence page; nothing means no reason. Throws
// when the user cancels or the stop token is stopped.
using DossierExceptionReasonRequest
    = std::function<std::optional<std::string>(const DossierEvidenceTextAccessPreflight &, std::stop_token)>;

// The client of the mixed-dossier endpoints on the native professional channel. A value without mutable state:
// copies share one HTTP session and may be used from any number of threads. Calls block; run them off the main
// thread. Every answer is capped, decoded against its exact contract and bound to what was asked before
// anything of it is returned.
class DossierAPIClient : public DossierServicing
{
public:
    static constexpr int maximumConcurrentRequests = 4;
    static constexpr int maximumRequestsPerLoad = 96;
    static constexpr std::size_t maximumEvidenceResources = 8;
    static constexpr std::size_t maximumDocumentResources = 8;
    static constexpr int maximumRecentExports = 8;
    static constexpr std::size_t maximumResponseBytes = 1'048'576;
    static constexpr std::size_t maximumEvidenceTextResponseBytes = 8'388'608;
    // The error code of the service's step-up demand on an export.
    static constexpr std::string_view exportStepUpCode = "firm_ordinary_action_step_up_required";

    // A given session is used as is (the workbench passes the firm client's, so both share one connection
    // pool); without one the client builds its own. There is deliberately no default argument.
    DossierAPIClient(APIConfiguration configuration, std::shared_ptr<HttpSession> session);

    const APIConfiguration &configuration() const noexcept { return m_client.configuration(); }
    const std::shared_ptr<HttpSession> &httpSession() const noexcept { return m_client.httpSession(); }

    // Throws invalidInput unless the case identifier follows the dossier identifier rule; nothing is trimmed.
    static void validateCaseID(std::string_view caseID);

    DossierQuality loadQuality(const std::string &caseID, const FirmProfessionalNativeSession &session,
                               std::stop_token stop = {}) const;
    // The resource's current source index, already checked to fit the resource.
    DossierSourceIndex loadCurrentSource(const DossierResource &resource, const FirmProfessionalNativeSession &session,
                                         std::stop_token stop = {}) const;
    // The quality, the first 8 evidences and documents, and every resource's current source and locator pages,
    // all or nothing. Stopping the token ends the load with a cancellation; no thread outlives the call.
    DossierWorkbenchSnapshot loadWorkbench(const std::string &caseID, const FirmProfessionalNativeSession &session,
                                           std::stop_token stop = {}) const;

    // The locator bound to the resource; a document's is resolved under a clearance. The answer's identifier is
    // returned as the service wrote it.
    DossierPersistedLocator resolveLocator(const DossierResource &resource, const std::string &locatorID,
                                           const FirmProfessionalNativeSession &session,
                                           std::stop_token stop = {}) const;
    DossierRetrievalPlan buildRetrievalPlan(const std::string &caseID, const DossierRetrievalCriteria &criteria,
                                            const FirmProfessionalNativeSession &session,
                                            std::stop_token stop = {}) const;
    // 1 to 64 drafts under the case version last read.
    DossierStatementBundle buildStatementBundle(const std::string &caseID, std::int64_t expectedCaseVersion,
                                                const std::vector<DossierStatementDraft> &drafts,
                                                const FirmProfessionalNativeSession &session,
                                                std::stop_token stop = {}) const;

    // Sends the export, which the service must answer with its step-up demand; after the code is verified the
    // case, every cited source and every cited locator are read again and must be unchanged before the granted
    // retry (repeated once after HTTP 503) returns the job.
    DossierExportJobStatus createExportJob(const std::string &caseID, const DossierExportContext &context,
                                           const std::string &idempotencyKey,
                                           const FirmProfessionalNativeSession &session,
                                           const DossierTOTPRequest &requestTOTP, std::stop_token stop = {}) const;
    // The limit is clamped to 1 to 8, and at most 8 jobs are returned.
    std::vector<DossierExportJobStatus> listRecentExportJobs(const std::string &caseID, int limit,
                                                             const FirmProfessionalNativeSession &session,
                                                             std::stop_token stop = {}) const;
    DossierExportJobStatus getExportJobStatus(const std::string &caseID, const std::string &jobID,
                                              const FirmProfessionalNativeSession &session,
                                              std::stop_token stop = {}) const;
    DossierExportJobResult getExportJobResult(const std::string &caseID, const std::string &jobID,
                                              const FirmProfessionalNativeSession &session,
                                              std::stop_token stop = {}) const;

    // One page of a document (under a clearance) or of an evidence (after its text-access preflight, with a
    // step-up when the service demands one). A blocked evidence page files a DLP exception with the caller's
    // reason over the token channel and ends with evidenceTextExceptionRequested; no text is returned then.
    // Empty callbacks count as absent.
    DossierLoadedSourcePage loadPage(const DossierResource &resource, std::int64_t sourceVersion,
                                     std::int64_t pageNumber, const FirmProfessionalNativeSession &session,
                                     const std::optional<std::string> &accessToken,
                                     const DossierTOTPRequest &requestTOTP,
                                     const DossierExceptionReasonRequest &requestExceptionReason,
                                     std::stop_token stop = {}) const;
    // The evidence page under the preflight whose exception another account has approved.
    DossierLoadedSourcePage resumeEvidencePageAfterExceptionApproval(const DossierResource &resource,
                                                                     std::int64_t sourceVersion,
                                                                     std::int64_t pageNumber,
                                                                     const std::string &preflightEventID,
                                                                     const FirmProfessionalNativeSession &session,
                                                                     std::stop_token stop = {}) const;

    // DossierServicing: each forwards to the call of the same name.
    DossierWorkbenchSnapshot loadWorkbench(const std::string &caseID, const FirmProfessionalNativeSession &session,
                                           std::stop_token stop) override
    {
        return std::as_const(*this).loadWorkbench(caseID, session, stop);
    }
    DossierExportJobStatus createExportJob(const std::string &caseID, const DossierExportContext &context,
                                           const std::string &idempotencyKey,
                                           const FirmProfessionalNativeSession &session,
                                           const DossierTOTPRequest &requestTOTP, std::stop_token stop) override
    {
        return std::as_const(*this).createExportJob(caseID, context, idempotencyKey, session, requestTOTP, stop);
    }
    DossierStatementBundle buildStatementBundle(const std::string &caseID, std::int64_t expectedCaseVersion,
                                                const std::vector<DossierStatementDraft> &drafts,
                                                const FirmProfessionalNativeSession &session,
                                                std::stop_token stop) override
    {
        return std::as_const(*this).buildStatementBundle(caseID, expectedCaseVersion, drafts, session, stop);
    }
    std::vector<DossierExportJobStatus> listRecentExportJobs(const std::string &caseID, int limit,
                                                             const FirmProfessionalNativeSession &session,
                                                             std::stop_token stop) override
    {
        return std::as_const(*this).listRecentExportJobs(caseID, limit, session, stop);
    }
    DossierExportJobStatus getExportJobStatus(const std::string &caseID, const std::string &jobID,
                                              const FirmProfessionalNativeSession &session,
                                              std::stop_token stop) override
    {
        return std::as_const(*this).getExportJobStatus(caseID, jobID, session, stop);
    }
    DossierExportJobResult getExportJobResult(const std::string &caseID, const std::string &jobID,
                                              const FirmProfessionalNativeSession &session,
                                              std::stop_token stop) override
    {
        return std::as_const(*this).getExportJobResult(caseID, jobID, session, stop);
    }

private:
    struct DossierSourceBundle;

    HttpRequest makeRequest(const FirmProfessionalNativeSession &session, std::string method, std::string_view path,
                            std::optional<std::string> jsonBody = std::nullopt, const QueryItems &queryItems = {},
                            const HttpHeaders &extraHeaders = {}) const;
    // The 2xx body, read to at most `limit` bytes; see the .cpp for what an oversized answer becomes.
    std::string send(const HttpRequest &request, std::size_t limit, std::stop_token stop) const;
    template <typename T>
    T read(const HttpRequest &request, std::stop_token stop) const;

    std::vector<DossierEvidence> listEvidence(const std::string &caseID, const FirmProfessionalNativeSession &session,
                                              std::stop_token stop) const;
    std::vector<DossierDocument> listDocuments(const std::string &caseID, const FirmProfessionalNativeSession &session,
                                               std::stop_token stop) const;
    DossierSourceBundle loadSourceBundle(const DossierResource &resource, const FirmProfessionalNativeSession &session,
                                         DossierRequestBudget &budget, std::stop_token stop) const;
    DossierLocatorPage loadLocatorPage(const DossierResource &resource, const std::optional<std::string> &cursor,
                                       const FirmProfessionalNativeSession &session, std::stop_token stop) const;
    // The clearance identifier of a usable preflight for one representation of a document.
    std::string documentRepresentationClearance(const DossierResource &resource,
                                                DossierDocumentRepresentation representation,
                                                std::optional<std::int64_t> sourceVersion,
                                                std::optional<std::int64_t> pageNumber,
                                                const std::optional<std::string> &locatorID,
                                                const std::string &expectedSelector,
                                                const FirmProfessionalNativeSession &session,
                                                std::stop_token stop) const;

    // The evidence text-access preflight, sent on the session itself so that a 428 body can be read; answers
    // the step-up demand once. Returns the 2xx body.
    std::string createEvidenceTextPreflight(const std::string &evidenceID, const std::string &body,
                                            const FirmProfessionalNativeSession &session,
                                            const DossierTOTPRequest &requestTOTP, std::stop_token stop) const;
    DossierLoadedSourcePage loadEvidencePage(const DossierResource &resource, std::int64_t sourceVersion,
                                             std::int64_t pageNumber, const std::string &preflightEventID,
                                             const FirmProfessionalNativeSession &session,
                                             std::stop_token stop) const;
    static FirmProfessionalHTTPError evidenceTextHTTPError(HttpResponse response);
    // Asks for the reason, files the DLP exception for the blocked preflight and throws
    // evidenceTextExceptionRequested; never returns.
    [[noreturn]] void fileEvidenceTextException(const DossierEvidenceTextAccessPreflight &preflight,
                                                const FirmProfessionalNativeSession &session,
                                                const std::optional<std::string> &accessToken,
                                                const DossierExceptionReasonRequest &requestExceptionReason,
                                                std::stop_token stop) const;
    void requireExportStateUnchanged(const DossierExportContext &context, const FirmProfessionalNativeSession &session,
                                     std::stop_token stop) const;

    FirmAPIClient m_client;
};

} // namespace varnel
