#include "Transport/FirmAPIClient.h"

#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/TransportError.h"
#include "Transport/UnicodeText.h"

#include <QString>
#include <QUrl>

namespace varnel {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// An HTML document: after an optional byte-order mark and white space, the body opens with "<!DOCTYPE" or
// "<html" (ASCII case-insensitive).
bool isHTMLDocument(std::string_view body)
{
    if (body.starts_with(byteOrderMark))
        body.remove_prefix(byteOrderMark.size());
    const auto start = body.find_first_not_of(" \t\r\n\f");
    if (start == std::string_view::npos)
        return false;
    body.remove_prefix(start);
    const auto opensWith = [body](std::string_view prefix) {
        return body.size() >= prefix.size() && headerNameEquals(body.substr(0, prefix.size()), prefix);
    };
    return opensWith("<!doctype") || opensWith("<html");
}

bool isLoopbackHTTP(const APIConfiguration &configuration)
{
    return configuration.baseURL.starts_with("http:") && configuration.allowsAuthenticationTransport();
}

} // namespace

FirmAPIClient::FirmAPIClient(APIConfiguration configuration, std::shared_ptr<HttpSession> session)
    : m_configuration(std::move(configuration)),
      m_session(session ? std::move(session) : std::make_shared<HttpSession>(isLoopbackHTTP(m_configuration)))
{
}

HttpResponse FirmAPIClient::perform(const HttpRequest &request, std::optional<std::size_t> maximumBodyBytes,
                                    std::stop_token stop) const
{
    return m_session->perform(request, maximumBodyBytes, stop);
}

std::string FirmAPIClient::sendForBody(HttpRequest request, std::stop_token stop) const
{
    request.setHeader("Cache-Control", "no-store");
    HttpResponse response;
    try {
        response = m_session->perform(request, maximumResponseBytes, stop);
    } catch (const TransportError &e) {
        if (e.kind() == TransportError::Kind::invalidResponse)
            throw FirmAPIError(FirmAPIError::Kind::invalidResponse);
        throw;
    }
    // The cap comes first: an oversized body fails this way whatever the status.
    if (response.bodyExceededLimit || response.body.size() > maximumResponseBytes)
        throw FirmAPIError(FirmAPIError::Kind::responseTooLarge);
    if (response.status < 100)
        throw FirmAPIError(FirmAPIError::Kind::invalidResponse);
    if (response.status < 200 || response.status > 299)
        throw FirmAPIError::httpStatus(response.status, errorMessage(response.body));
    return std::move(response.body);
}

HttpRequest FirmAPIClient::makeFetchRequest(std::string_view path, std::string_view token,
                                            const QueryItems &queryItems, const HttpHeaders &additionalHeaders) const
{
    HttpRequest request = builder().makeAuthorizedGETRequest(path, token, queryItems);
    for (const auto &[name, value] : additionalHeaders)
        request.setHeader(name, value);
    return request;
}

std::string FirmAPIClient::errorMessage(std::string_view body)
{
    // The body is judged by its bytes, never by its label: gateways put JSON under text/html and pages under
    // application/json. A gateway's page is markup, not the firm's words: the status text reads better than it.
    if (isHTMLDocument(body))
        return {};
    try {
        const auto json = nlohmann::json::parse(body);
        if (json.is_object()) {
            const auto detail = json.find("detail");
            if (detail != json.end() && detail->is_string())
                return detail->get<std::string>();
        }
    } catch (const nlohmann::json::exception &) {
        // not JSON: the body itself is the message
    }
    // Any other body, JSON or not, is the service's reason in its own words: shown whole as text.
    if (!unicode::isValidUTF8(body))
        return {};
    // Read as UTF-8 text, a leading byte-order mark is the encoding's signature, not part of the message.
    if (body.starts_with(byteOrderMark))
        body.remove_prefix(byteOrderMark.size());
    return std::string(body);
}

HttpRequest FirmAPIClient::makeNativeProfessionalRequest(const FirmProfessionalNativeSession &session,
                                                         std::string method, std::string_view path,
                                                         std::optional<std::string> jsonBody,
                                                         const QueryItems &queryItems) const
{
    session.validate();
    const std::string url = FirmEndpointBuilder::withQuery(m_configuration.url(path), queryItems);
    if (!QUrl(QString::fromStdString(url), QUrl::StrictMode).isValid())
        throw BaseProfessionalClientError(BaseProfessionalClientError::Kind::invalidDraft);
    HttpRequest request;
    request.method = std::move(method);
    request.url = url;
    request.setHeader("Accept", "application/json");
    request.setHeader("X-Tavelin-Session-JTI", session.sessionJTI);
    request.setHeader("X-Tavelin-Client-ID", session.clientID);
    request.setHeader("X-Tavelin-Device-ID", session.deviceID);
    request.setHeader("Cache-Control", "no-store");
    if (jsonBody) {
        request.setHeader("Content-Type", "application/json");
        request.body = std::move(jsonBody);
    }
    return request;
}

std::string FirmAPIClient::sendNativeProfessional(const HttpRequest &request, std::size_t maximumBodyBytes,
                                                  std::stop_token stop, NativeOverCap overCap) const
{
    using ClientError = BaseProfessionalClientError;
    HttpResponse response;
    try {
        response = m_session->perform(request, maximumBodyBytes, stop);
    } catch (const TransportError &e) {
        if (e.kind() == TransportError::Kind::invalidResponse)
            throw ClientError(ClientError::Kind::invalidServerResponse);
        throw;
    }
    if (response.status < 100)
        throw ClientError(ClientError::Kind::invalidServerResponse);
    const bool success = response.status >= 200 && response.status <= 299;
    if (success && response.bodyExceededLimit) {
        if (overCap == NativeOverCap::responseTooLarge)
            throw FirmAPIError(FirmAPIError::Kind::responseTooLarge);
        throw ClientError(ClientError::Kind::invalidServerResponse);
    }
    if (success)
        return std::move(response.body);
    throw nativeProfessionalHTTPError(response);
}

FirmProfessionalHTTPError FirmAPIClient::nativeProfessionalHTTPError(const HttpResponse &response)
{
    // A cut-off error body is not read for its envelope; the status still decides what the caller does.
    const auto envelope = response.bodyExceededLimit ? std::nullopt : decodeProfessionalErrorEnvelope(response.body);
    auto [code, message] = envelope.value_or(std::pair { "firm_professional_http_" + std::to_string(response.status),
                                                         FirmProfessionalHTTPError::statusText(response.status) });
    return FirmProfessionalHTTPError(response.status, std::move(code), std::move(message),
                                     response.header("X-Step-Up-Challenge"));
}

std::string encodeJSON(const nlohmann::json &json)
{
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace varnel
