/*
 * Forwards the three sign-in calls to the free functions of the same names, adding the client the
 * service holds. It keeps no sign-in state between calls, so the caller must hand the challenge
 * from the first professional step back for the second.
 */
#include "Session/FirmAPIAuthService.h"

namespace varnel {

AuthenticatedFirmSession FirmAPIAuthService::signIn(const std::string &username, const std::string &password,
                                                    const std::optional<std::string> &firmName, std::stop_token stop)
{
    // The prefix is required: an unqualified signIn would find this member first, and its
    // parameters don't fit these arguments.
    return varnel::signIn(m_client, username, password, firmName, stop);
}

FirmProfessionalLoginChallenge FirmAPIAuthService::beginProfessionalNativeSignIn(const std::string &username,
                                                                                 const std::string &password,
                                                                                 const std::string &deviceID,
                                                                                 std::stop_token stop)
{
    return varnel::beginProfessionalNativeSignIn(m_client, username, password, deviceID, stop);
}

FirmProfessionalNativeSession FirmAPIAuthService::completeProfessionalNativeSignIn(
    const FirmProfessionalLoginChallenge &challenge, const std::string &code, std::stop_token stop)
{
    return varnel::completeProfessionalNativeSignIn(m_client, challenge, code, stop);
}

} // namespace varnel
