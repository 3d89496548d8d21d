#pragma once

#include "EnterpriseProvisioning/EnterpriseProvisioningModels.h"
#include "Transport/FirmAPIClient.h"

#include <exception>
#include <stop_token>
#include <string>
#include <vector>

// The five enterprise provisioning calls on the token channel. Blocking; run them off the main thread. Errors
// come from FirmAPIClient::send unchanged (TransportError below HTTP, FirmAPIError above it).
namespace varnel {

EnterpriseProvisioningOptions loadEnterpriseProvisioningOptions(const FirmAPIClient &client, const std::string &token,
                                                                std::stop_token stop = {});
// The list's items in the order received; "total" must be present but is not used.
std::vector<EnterpriseProvisioningRecord> loadEnterpriseProvisionings(const FirmAPIClient &client,
                                                                      const std::string &token,
                                                                      std::stop_token stop = {});
EnterpriseProvisioningRecord createEnterpriseProvisioning(const FirmAPIClient &client,
                                                          const EnterpriseProvisioningCreateRequest &request,
                                                          const std::string &token, std::stop_token stop = {});
// An identifier that is empty, "." or ".." would address another endpoint: it is refused with invalidResponse
// before anything is sent.
EnterpriseProvisioningRecord resendEnterpriseProvisioningInvite(const FirmAPIClient &client, const std::string &id,
                                                                const std::string &token, std::stop_token stop = {});
EnterpriseProvisioningRecord scheduleEnterpriseProvisioningSuspension(const FirmAPIClient &client,
                                                                      const std::string &id, const std::string &token,
                                                                      std::stop_token stop = {});

// The path of one provisioning's action: the identifier as one encoded segment.
std::string enterpriseProvisioningActionPath(const std::string &id, std::string_view action);

// How the enterprise clients screen and its form show a failure: the error's generic description, not its
// Chinese text: "decodingFailed", "httpStatus(409, \"…\")" (message escaped onto one line), "timeout"…
std::string genericErrorDescription(const std::exception_ptr &error);

} // namespace varnel
