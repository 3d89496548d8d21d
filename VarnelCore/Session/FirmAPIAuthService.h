/*
 * Implements both sign-in interfaces in one class, so that a single object can serve wherever
 * either is expected. All its calls go through the one client it was built with.
 */
#pragma once

#include "Session/AccountSignIn.h"
#include "Session/FirmProfessionalNativeAuth.h"
#include "Transport/FirmAPIClient.h"

namespace varnel {

// Both sign-in services over one client, as the session store is given them.
class FirmAPIAuthService : public FirmAuthServicing, public FirmProfessionalNativeAuthServicing
{
public:
    explicit FirmAPIAuthService(FirmAPIClient client) : m_client(std::move(client)) { }

    // The reference points into this object and is valid only while the service lives.
    const FirmAPIClient &client() const noexcept { return m_client; }

    AuthenticatedFirmSession signIn(const std::string &username, const std::string &password,
                                    const std::optional<std::string> &firmName, std::stop_token stop) override;
    FirmProfessionalLoginChallenge beginProfessionalNativeSignIn(const std::string &username, const std::string &password,
                                                                 const std::string &deviceID,
                                                                 std::stop_token stop) override;
    FirmProfessionalNativeSession completeProfessionalNativeSignIn(const FirmProfessionalLoginChallenge &challenge,
                                                                   const std::string &code,
                                                                   std::stop_token stop) override;

private:
    // Held by value, so the service doesn't depend on the life of the client it was given. There
    // is no setter: another client means another service.
    FirmAPIClient m_client;
};

} // namespace varnel
