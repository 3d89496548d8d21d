#pragma once

#include "CaseAccess/CaseAccessManagement.h"

#include <stop_token>
#include <string>
#include <vector>

namespace varnel {

// The five case-access calls as the store reaches them; another implementation can stand in.
// Blocking: run them off the main thread. Every call takes the account access token.
class CaseAccessServicing
{
public:
    virtual ~CaseAccessServicing() = default;

    virtual CaseAccessPrincipalList loadCaseAccessPrincipals(const std::string &caseID, const std::string &token,
                                                             std::stop_token stop) = 0;
    virtual std::vector<CaseAccessAssignment> loadCaseAccessAssignments(const std::string &caseID,
                                                                        const std::string &token,
                                                                        std::stop_token stop) = 0;
    // The three writes return the assignment as the service now holds it.
    virtual CaseAccessAssignment createCaseAccessAssignment(const std::string &caseID,
                                                            const CaseAccessAssignmentCreateCommand &command,
                                                            const std::string &token, std::stop_token stop) = 0;
    virtual CaseAccessAssignment updateCaseAccessAssignment(const std::string &caseID, const std::string &assignmentID,
                                                            const CaseAccessAssignmentUpdateCommand &command,
                                                            const std::string &token, std::stop_token stop) = 0;
    virtual CaseAccessAssignment revokeCaseAccessAssignment(const std::string &caseID, const std::string &assignmentID,
                                                            const CaseAccessAssignmentRevokeCommand &command,
                                                            const std::string &token, std::stop_token stop) = 0;
};

} // namespace varnel
