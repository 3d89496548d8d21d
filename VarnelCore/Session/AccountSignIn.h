#pragma once

#include "Session/AccountModels.h"

#include <optional>
#include <stop_token>
#include <string>

namespace varnel {

class FirmAPIClient;

// The account sign-in as the session store reaches it; a fake can stand in.
class FirmAuthServicing
{
public:
    virtual ~FirmAuthServicing() = default;
    virtual AuthenticatedFirmSession signIn(const std::string &username, const std::string &password,
                                            const std::optional<std::string> &firmName, std::stop_token stop) = 0;
};

// Login form, then "/auth/firm/me" with the new token. Refuses before sending when credentials may not travel.
AuthenticatedFirmSession signIn(const FirmAPIClient &client, const std::string &username, const std::string &password,
                                const std::optional<std::string> &firmName, std::stop_token stop = {});

} // namespace varnel
