#pragma once

#include "Transport/APIConfiguration.h"
#include "Transport/HttpSession.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnel {

using QueryItems = std::vector<std::pair<std::string, std::string>>;

// Builds the token channel's requests and the account login form. Pure values; nothing is sent here.
struct FirmEndpointBuilder
{
    APIConfiguration configuration;

    HttpRequest makeAuthorizedGETRequest(std::string_view path, std::string_view token,
                                         const QueryItems &queryItems = {}) const;
    HttpRequest makeAuthorizedJSONRequest(std::string_view path, std::string_view token, std::string method,
                                          std::optional<std::string> body) const;
    HttpRequest makeFirmLoginRequest(std::string_view username, std::string_view password,
                                     const std::optional<std::string> &firmName) const;

    // application/x-www-form-urlencoded serialisation of one text.
    static std::string formEncode(std::string_view text);
    // Query name/value encoding: "&", "=", "+" and "#" never survive unencoded.
    static std::string queryEncode(std::string_view text);
    static std::string withQuery(std::string url, const QueryItems &queryItems);
};

} // namespace varnel
