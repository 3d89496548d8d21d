/*
 * Signs a firm member in with two requests in a row and joins both answers into one session.
 */
#include "Session/AccountSignIn.h"

#include "Transport/FirmAPIClient.h"

namespace varnel {

AuthenticatedFirmSession signIn(const FirmAPIClient &client, const std::string &username, const std::string &password,
                                const std::optional<std::string> &firmName, std::stop_token stop)
{
    if (!client.configuration().allowsAuthenticationTransport())
        throw FirmAPIError(FirmAPIError::Kind::insecureAuthenticationTransport);
    const FirmEndpointBuilder builder = client.builder();
    AuthToken token = client.send<AuthToken>(builder.makeFirmLoginRequest(username, password, firmName), stop);
    // Needs the token from the login answer, so the order is fixed. If this request throws, no
    // session is returned.
    FirmAccount account = client.send<FirmAccount>(builder.makeAuthorizedGETRequest("/auth/firm/me", token.accessToken), stop);
    return { std::move(token), std::move(account) };
}

} // namespace varnel
