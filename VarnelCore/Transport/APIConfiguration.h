#pragma once

#include <string>
#include <string_view>

namespace varnel {

// Where the firm service lives. The production base is fixed at build time.
struct APIConfiguration
{
    std::string baseURL;

    static const APIConfiguration &production();

    // Credentials may go only over https, or plain http to a loopback host.
    bool allowsAuthenticationTransport() const;
    // Base without trailing "/", one "/", path without leading "/". Nothing is encoded.
    std::string url(std::string_view path) const;

    bool operator==(const APIConfiguration &) const = default;
};

} // namespace varnel
