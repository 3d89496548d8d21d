/*
 * Assembles complete HttpRequest values: URL, method, headers and body. Paths go through the
 * configuration to become URLs, query items are encoded and appended by withQuery, and the login
 * form is joined by formBody from pairs encoded with formEncode. Form and query text have separate
 * encoders because they treat a space and several punctuation marks differently.
 */
#include "Transport/FirmEndpointBuilder.h"

#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

namespace varnel {

namespace {

std::string formBody(const std::vector<std::pair<std::string_view, std::string_view>> &fields)
{
    std::string body;
    for (const auto &[name, value] : fields) {
        // Empty body means first pair. This holds even for an empty name and value, because the
        // "=" already makes the body non-empty.
        if (!body.empty())
            body += '&';
        body += FirmEndpointBuilder::formEncode(name);
        body += '=';
        body += FirmEndpointBuilder::formEncode(value);
    }
    return body;
}

} // namespace

// Works in two passes: percent-encode all but the kept characters, then turn each encoded space
// into "+". For "a b%" the first pass gives "a%20b%25" and the second "a+b%25".
std::string FirmEndpointBuilder::formEncode(std::string_view text)
{
    std::string encoded = percentEncode(text, [](unsigned char c) {
        return isASCIILetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c == '*';
    });
    // Only a space can yield "%20" here: a literal "%20" was already encoded to "%2520".
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded.compare(i, 3, "%20") == 0) {
            out += '+';
            i += 2;
        } else {
            out += encoded[i];
        }
    }
    return out;
}

// A space stays percent-encoded here and does not become "+". "/" and "?" are kept as they are,
// since a query may hold them.
std::string FirmEndpointBuilder::queryEncode(std::string_view text)
{
    return percentEncode(text, [](unsigned char c) {
        return isASCIILetterOrDigit(c) || std::string_view("-._~!$'()*,;:@/?").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

// Expects a url without a query, because it adds the "?" itself. Items keep their order and
// repeated names are all sent; with no items the url comes back without a trailing "?".
std::string FirmEndpointBuilder::withQuery(std::string url, const QueryItems &queryItems)
{
    if (queryItems.empty())
        return url;
    url += '?';
    bool first = true;
    for (const auto &[name, value] : queryItems) {
        if (!first)
            url += '&';
        first = false;
        url += queryEncode(name);
        url += '=';
        url += queryEncode(value);
    }
    return url;
}

HttpRequest FirmEndpointBuilder::makeAuthorizedGETRequest(std::string_view path, std::string_view token,
                                                          const QueryItems &queryItems) const
{
    HttpRequest request;
    request.method = "GET";
    request.url = withQuery(configuration.url(path), queryItems);
    request.setHeader("Accept", "application/json");
    request.setHeader("Authorization", "Bearer " + std::string(token));
    return request;
}

HttpRequest FirmEndpointBuilder::makeAuthorizedJSONRequest(std::string_view path, std::string_view token,
                                                           std::string method, std::optional<std::string> body) const
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = configuration.url(path);
    request.setHeader("Accept", "application/json");
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Authorization", "Bearer " + std::string(token));
    // An absent body stays absent. HttpSession then declares a length of 0 for POST, PUT and PATCH
    // and sends no body for other methods.
    request.body = std::move(body);
    return request;
}

HttpRequest FirmEndpointBuilder::makeFirmLoginRequest(std::string_view username, std::string_view password,
                                                      const std::optional<std::string> &firmName) const
{
    HttpRequest request;
    request.method = "POST";
    request.url = configuration.url("/auth/firm/login");
    request.setHeader("Accept", "application/json");
    request.setHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    // The fields are views into the caller's strings, so they are encoded into the body before
    // this method returns.
    std::vector<std::pair<std::string_view, std::string_view>> fields { { "username", username },
                                                                        { "password", password } };
    // The firm name is sent untrimmed, but only when it is not blank.
    if (firmName && !unicode::trimmed(*firmName).empty())
        fields.emplace_back("firm_name", *firmName);
    request.body = formBody(fields);
    return request;
}

} // namespace varnel
