#include "Transport/FirmAPIClient.h"

#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/TransportError.h"
#include "Transport/UnicodeText.h"

#include <QString>
#include <QUrl>

#include <algorithm>

namespace varnel {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

constexpr std::string_view htmlSpace = " \t\r\n\f";

bool opensWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && headerNameEquals(text.substr(0, prefix.size()), prefix);
}

// `text` opens with the name, ASCII case-insensitive, and the name ends there: white space, '>' or '/' follows.
bool opensWithName(std::string_view text, std::string_view name)
{
    if (!opensWithNoCase(text, name) || text.size() == name.size())
        return false;
    const char next = text[name.size()];
    return next == '>' || next == '/' || htmlSpace.find(next) != std::string_view::npos;
}

// Drops everything up to and including `end`; false when it never comes.
bool skipPast(std::string_view &text, std::string_view end)
{
    const auto at = text.find(end);
    if (at == std::string_view::npos)
        return false;
    text.remove_prefix(at + end.size());
    return true;
}

// An HTML document, judged by how it opens: after an optional byte-order mark, white space, XML declarations,
// comments and doctypes, in any order, a doctype naming html or a first tag <html, <head or <body (ASCII
// case-insensitive).
bool isHTMLDocument(std::string_view body)
{
    if (body.starts_with(byteOrderMark))
        body.remove_prefix(byteOrderMark.size());
    for (;;) {
        const auto start = body.find_first_not_of(htmlSpace);
        if (start == std::string_view::npos)
            return false;
        body.remove_prefix(start);
        if (opensWithNoCase(body, "<?xml")) {
            if (!skipPast(body, "?>"))
                return false;
        } else if (body.starts_with("<!--")) {
            body.remove_prefix(4);
            if (!skipPast(body, "-->"))
                return false;
        } else if (opensWithNoCase(body, "<!doctype")) {
            std::string_view name = body.substr(9);
            name.remove_prefix(std::min(name.find_first_not_of(htmlSpace), name.size()));
            if (opensWithName(name, "html"))
                return true;
            if (!skipPast(body, ">"))
                return false;
        } else {
            if (!body.starts_with('<'))
                return false;
            body.remove_prefix(1);
            return opensWithName(body, "html") || opensWithName(body, "head") || opensWithName(body, "body");
        }
    }
}

// The body's words before the visibility rule: a string "detail" of a JSON object, else the whole body as UTF-8
// text without its byte-order mark; nothing for an HTML document or a body that is not UTF-8.
std::string bodyWords(std::string_view body)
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
    // Words that show nothing are no message: the status text then says at least what failed.
    std::string message = bodyWords(body);
    return unicode::hasVisibleCharacter(message) ? message : std::string();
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
                                                  std::stop_token stop) const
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
    if (success && response.bodyExceededLimit)
        throw FirmAPIError(FirmAPIError::Kind::responseTooLarge);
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
