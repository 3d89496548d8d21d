/*
 * Turns case access operations into HTTP requests on a held API client and decodes the answers.
 * Paths are built from checked, percent-encoded identifiers, so a refused identifier throws while
 * the path is being formed and no request goes out. The two loads fetch a list object and an
 * array; create, update and revoke differ in path, method and body and share sendWrite, which
 * returns the assignment the service answers with. The object keeps no state between calls except
 * the client, and the token is passed in each time.
 */
#include "CaseAccess/FirmCaseAccessService.h"

#include "Transport/ValueForms.h"

namespace varnel {

namespace {

// One path segment. Only "/" leaves the URL-path set, so "?", "#", "%" and spaces are encoded too; the dot
// segments and the empty segment stay refused because they would change which endpoint is addressed.
std::string segment(const std::string &identifier)
{
    if (identifier.empty() || identifier == "." || identifier == "..")
        throw CaseAccessContractError(CaseAccessContractError::Kind::invalidIdentifier);
    // Encoding "/" keeps the identifier one segment: "a/b" becomes "a%2Fb", where a bare slash
    // would add a path level.
    return percentEncodePath(identifier, "/");
}

std::string casePath(const std::string &caseID)
{
    return "/cases/" + segment(caseID);
}

std::string assignmentPath(const std::string &caseID, const std::string &assignmentID)
{
    return casePath(caseID) + "/access-assignments/" + segment(assignmentID);
}

} // namespace

CaseAccessPrincipalList FirmCaseAccessService::loadCaseAccessPrincipals(const std::string &caseID,
                                                                        const std::string &token, std::stop_token stop)
{
    return m_client.fetch<CaseAccessPrincipalList>(casePath(caseID) + "/access-principals", token, {}, {}, stop);
}

std::vector<CaseAccessAssignment> FirmCaseAccessService::loadCaseAccessAssignments(const std::string &caseID,
                                                                                   const std::string &token,
                                                                                   std::stop_token stop)
{
    // The answer is an array, so a decoder function is passed here in place of the record type
    // that fetch and send are given.
    return m_client.sendDecoding(m_client.makeFetchRequest(casePath(caseID) + "/access-assignments", token, {}, {}),
                                 decodeCaseAccessAssignments, stop);
}

CaseAccessAssignment FirmCaseAccessService::createCaseAccessAssignment(const std::string &caseID,
                                                                       const CaseAccessAssignmentCreateCommand &command,
                                                                       const std::string &token, std::stop_token stop)
{
    return sendWrite(casePath(caseID) + "/access-assignments", "POST", command.toJSON(), token, stop);
}

CaseAccessAssignment FirmCaseAccessService::updateCaseAccessAssignment(const std::string &caseID,
                                                                       const std::string &assignmentID,
                                                                       const CaseAccessAssignmentUpdateCommand &command,
                                                                       const std::string &token, std::stop_token stop)
{
    return sendWrite(assignmentPath(caseID, assignmentID), "PUT", command.toJSON(), token, stop);
}

CaseAccessAssignment FirmCaseAccessService::revokeCaseAccessAssignment(const std::string &caseID,
                                                                       const std::string &assignmentID,
                                                                       const CaseAccessAssignmentRevokeCommand &command,
                                                                       const std::string &token, std::stop_token stop)
{
    // Revoking is a POST to a sub-path carrying a command body, not a DELETE; the answer is
    // decoded as an assignment like the other writes.
    return sendWrite(assignmentPath(caseID, assignmentID) + "/revoke", "POST", command.toJSON(), token, stop);
}

// The replace handler turns ill-formed UTF-8 into U+FFFD; with the default handler dump would
// throw before anything was sent. Indent -1 gives compact, single-line JSON.
CaseAccessAssignment FirmCaseAccessService::sendWrite(std::string path, std::string method,
                                                      const nlohmann::ordered_json &body, const std::string &token,
                                                      std::stop_token stop) const
{
    // Keys go out in the order the contract lists them, hence the ordered document.
    std::string encoded = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    HttpRequest request =
        m_client.builder().makeAuthorizedJSONRequest(path, token, std::move(method), std::move(encoded));
    return m_client.send<CaseAccessAssignment>(std::move(request), stop);
}

} // namespace varnel
