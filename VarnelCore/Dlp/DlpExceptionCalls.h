#pragma once

#include "Dlp/DlpExceptionLifecycle.h"
#include "Transport/FirmAPIClient.h"

#include <stop_token>
#include <string>
#include <vector>

// The DLP exception calls over the token channel of one client. Each checks and normalises its arguments before
// anything is sent (invalidInput, makerCheckerRequired or unexpectedStatus with nothing sent), sends exactly one
// request, decodes the answer strictly and then requires it to be the answer the request implies: status,
// revision + 1, every bound field and the recorded actor. Errors besides DlpExceptionClientError are the
// channel's: FirmAPIError (a body that is not a strict record is decodingFailed) and TransportError.
namespace varnel {

// Files an exception for a blocked preflight; the answer must be pending at revision 1 with the same
// preflight, requester and policy binding.
DlpExceptionRequest requestDlpException(const FirmAPIClient &client, const std::string &preflightEventID,
                                        const DlpExceptionPolicyBinding &policyBinding, const std::string &actorID,
                                        const std::string &reason, const std::string &token, std::stop_token stop = {});

// The pending exceptions in the service's order; `limit` must lie in 1 to 200 and is never clamped.
std::vector<DlpExceptionRequest> loadPendingDlpExceptions(const FirmAPIClient &client, const std::string &token,
                                                          int limit, std::stop_token stop = {});

// Decisions on the record the caller holds. Approve and reject refuse the requester; revoke does not (a
// requester may withdraw an own request, pending or approved).
DlpExceptionRequest approveDlpException(const FirmAPIClient &client, const DlpExceptionRequest &request,
                                        const std::string &actorID, const std::string &token,
                                        std::stop_token stop = {});
DlpExceptionRequest rejectDlpException(const FirmAPIClient &client, const DlpExceptionRequest &request,
                                       const std::string &actorID, const std::string &reason,
                                       const std::string &token, std::stop_token stop = {});
DlpExceptionRequest revokeDlpException(const FirmAPIClient &client, const DlpExceptionRequest &request,
                                       const std::string &actorID, const std::string &reason,
                                       const std::string &token, std::stop_token stop = {});

// "/dlp-exceptions/" + the encoded, trimmed identifier + "/" + the action; invalidInput for an identifier that
// breaks the rule or is a dot segment, or an action other than approve, reject and revoke.
std::string dlpDecisionPath(const std::string &requestID, const std::string &action);

} // namespace varnel
