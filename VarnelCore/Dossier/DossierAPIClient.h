#pragma once

#include "Dossier/DossierPreflights.h"
#include "Dossier/DossierQuality.h"
#include "Dossier/DossierResources.h"
#include "Dossier/DossierWorkbenchSnapshot.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/FirmProfessionalNativeSession.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

class DossierRequestBudget;

// The client of the mixed-dossier endpoints on the native professional channel. A value without mutable state:
// copies share one HTTP session and may be used from any number of threads. Calls block; run them off the main
// thread. Every answer is capped, decoded against its exact contract and bound to what was asked before
// anything of it is returned.
class DossierAPIClient
{
public:
    static constexpr int maximumConcurrentRequests = 4;
    static constexpr int maximumRequestsPerLoad = 96;
    static constexpr std::size_t maximumEvidenceResources = 8;
    static constexpr std::size_t maximumDocumentResources = 8;
    static constexpr int maximumRecentExports = 8;
    static constexpr std::size_t maximumResponseBytes = 1'048'576;
    static constexpr std::size_t maximumEvidenceTextResponseBytes = 8'388'608;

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

    FirmAPIClient m_client;
};

} // namespace varnel
