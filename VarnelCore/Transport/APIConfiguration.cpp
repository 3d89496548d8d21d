/*
 * Joins request paths onto a base URL and decides from that base's scheme and host whether
 * credentials may be sent to it.
 */
#include "Transport/APIConfiguration.h"

#include <QString>
#include <QUrl>

namespace varnel {

namespace {

// The result is a view into the caller's text, which must outlive it; text of slashes alone
// becomes empty.
std::string_view removingTrailingSlashes(std::string_view text)
{
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

std::string_view removingLeadingSlashes(std::string_view text)
{
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    return text;
}

} // namespace

const APIConfiguration &APIConfiguration::production()
{
    static const APIConfiguration configuration { VARNEL_API_BASE_URL };
    return configuration;
}

bool APIConfiguration::allowsAuthenticationTransport() const
{
    const auto colon = baseURL.find(':');
    if (colon == std::string::npos)
        return false;
    // The scheme is compared exactly as written: "HTTPS" is not "https".
    const std::string_view scheme(baseURL.data(), colon);
    if (scheme == "https")
        return true;
    if (scheme != "http")
        return false;
    // Only plain http depends on the host, so parsing waits until here.
    const QUrl url(QString::fromStdString(baseURL), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

std::string APIConfiguration::url(std::string_view path) const
{
    std::string joined(removingTrailingSlashes(baseURL));
    joined += '/';
    joined += removingLeadingSlashes(path);
    return joined;
}

} // namespace varnel
