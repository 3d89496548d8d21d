#pragma once

#include "CaseAccess/CaseAccessServicing.h"
#include "Transport/FirmAPIClient.h"

namespace varnel {

// Case access over the token channel of one client. Errors are the channel's: TransportError, FirmAPIError
// (a 2xx answer that breaks the contract is decodingFailed). An identifier that is empty, "." or ".." would
// address another endpoint and is refused with CaseAccessContractError::invalidIdentifier before sending.
class FirmCaseAccessService : public CaseAccessServicing
{
public:
    explicit FirmCaseAccessService(FirmAPIClient client) : m_client(std::move(client)) { }

    const FirmAPIClient &client() const noexcept { return m_client; }

    CaseAccessPrincipalList loadCaseAccessPrincipals(const std::string &caseID, const std::string &token,
                                                     std::stop_token stop = {}) override;
    std::vector<CaseAccessAssignment> loadCaseAccessAssignments(const std::string &caseID, const std::string &token,
                                                                std::stop_token stop = {}) override;
    CaseAccessAssignment createCaseAccessAssignment(const std::string &caseID,
                                                    const CaseAccessAssignmentCreateCommand &command,
                                                    const std::string &token, std::stop_token stop = {}) override;
    CaseAccessAssignment updateCaseAccessAssignment(const std::string &caseID, const std::string &assignmentID,
                                                    const CaseAccessAssignmentUpdateCommand &command,
                                                    const std::string &token, std::stop_token stop = {}) override;
    CaseAccessAssignment revokeCaseAccessAssignment(const std::string &caseID, const std::string &assignmentID,
                                                    const CaseAccessAssignmentRevokeCommand &command,
                                                    const std::string &token, std::stop_token stop = {}) override;

private:
    CaseAccessAssignment sendWrite(std::string path, std::string method, const nlohmann::ordered_json &body,
                                   const std::string &token, std::stop_token stop) const;

    FirmAPIClient m_client;
};

} // namespace varnel
