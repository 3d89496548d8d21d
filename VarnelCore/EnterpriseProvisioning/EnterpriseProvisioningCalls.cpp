/*
 * Sends the enterprise provisioning requests over a FirmAPIClient and turns a caught failure into
 * a short one-line name. Reads go through fetch; the create call and the two actions build an
 * authorized POST and pass it to send, and the reply is decoded into the model type named as
 * template argument. Nothing is kept between calls: client, token and stop token come in with each
 * one. Neither the draft's validity nor a record's status is consulted here, so callers decide
 * beforehand whether a call makes sense.
 */
#include "EnterpriseProvisioning/EnterpriseProvisioningCalls.h"

#include "Transport/TransportError.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

#include <cstdio>

namespace varnel {

namespace {

// The list and the create call use this path as it is; the options and the actions append their
// segments to it, so a change here moves all five calls.
constexpr std::string_view basePath = "/firm/enterprise-provisioning";

// The message on one line, quoted: quotes and backslashes escaped, line breaks and other controls as escapes.
std::string quotedOnOneLine(std::string_view text)
{
    // Built as code points, so a multi-byte character is copied whole and no byte of it can be
    // taken for a quote or a control. A message of a, quote, b, line feed comes out as "a\"b\n"
    // with the outer quotes included.
    std::u32string out = U"\"";
    for (const char32_t c : unicode::codePoints(text)) {
        switch (c) {
        case U'"':
            out += U"\\\"";
            break;
        case U'\\':
            out += U"\\\\";
            break;
        case U'\n':
            out += U"\\n";
            break;
        case U'\r':
            out += U"\\r";
            break;
        case U'\t':
            out += U"\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029) {
                char escape[16];
                std::snprintf(escape, sizeof escape, "\\u{%X}", static_cast<unsigned>(c));
                // The escape is pure ASCII, so widening it byte by byte gives the right code
                // points.
                for (const char *p = escape; *p; ++p)
                    out.push_back(static_cast<char32_t>(*p));
            } else {
                out.push_back(c);
            }
        }
    }
    out += U"\"";
    return unicode::toUtf8(out);
}

// Only httpStatus carries details, the code and the quoted server message; the other kinds give
// their bare name.
std::string apiErrorName(const FirmAPIError &error)
{
    switch (error.kind()) {
    case FirmAPIError::Kind::httpStatus:
        return "httpStatus(" + std::to_string(error.statusCode()) + ", " + quotedOnOneLine(error.serverMessage()) + ")";
    case FirmAPIError::Kind::insecureAuthenticationTransport:
        return "insecureAuthenticationTransport";
    case FirmAPIError::Kind::invalidResponse:
        return "invalidResponse";
    case FirmAPIError::Kind::decodingFailed:
        return "decodingFailed";
    case FirmAPIError::Kind::responseTooLarge:
        return "responseTooLarge";
    case FirmAPIError::Kind::listTooLarge:
        return "listTooLarge";
    case FirmAPIError::Kind::requestBudgetExceeded:
        return "requestBudgetExceeded";
    }
    // Reached only by a value the switch does not list. With no default label, a compiler can
    // still warn when a new kind is added without a name.
    return "invalidResponse";
}

// The names are plain identifiers, not text for translation. A kind outside the switch falls back
// to "connection".
std::string transportErrorName(TransportError::Kind kind)
{
    switch (kind) {
    case TransportError::Kind::connection:
        return "connection";
    case TransportError::Kind::tls:
        return "tls";
    case TransportError::Kind::timeout:
        return "timeout";
    case TransportError::Kind::cancelled:
        return "cancelled";
    case TransportError::Kind::invalidRequest:
        return "invalidRequest";
    case TransportError::Kind::invalidResponse:
        return "invalidResponse";
    }
    return "connection";
}

// Shared by both actions, which differ in the last path segment alone. The path is built while the
// request is being made, so a refused identifier throws before send is reached.
EnterpriseProvisioningRecord sendAction(const FirmAPIClient &client, const std::string &id, std::string_view action,
                                        const std::string &token, std::stop_token stop)
{
    HttpRequest request = client.builder().makeAuthorizedJSONRequest(enterpriseProvisioningActionPath(id, action),
                                                                     token, "POST", std::nullopt);
    return client.send<EnterpriseProvisioningRecord>(std::move(request), stop);
}

} // namespace

std::string enterpriseProvisioningActionPath(const std::string &id, std::string_view action)
{
    // A "/" is encoded rather than adding a segment; the dot segments and the empty segment would change
    // which endpoint is addressed.
    if (id.empty() || id == "." || id == "..")
        throw FirmAPIError(FirmAPIError::Kind::invalidResponse);
    // The extra set includes "%" so that an identifier already holding "%2F" stays literal text
    // and is not read as an encoded slash. With id "p1" and action "resend-invite" the result is
    // "/firm/enterprise-provisioning/p1/resend-invite".
    return std::string(basePath) + "/" + percentEncodePath(id, "/?#%") + "/" + std::string(action);
}

EnterpriseProvisioningOptions loadEnterpriseProvisioningOptions(const FirmAPIClient &client, const std::string &token,
                                                                std::stop_token stop)
{
    return client.fetch<EnterpriseProvisioningOptions>(std::string(basePath) + "/options", token, {}, {}, stop);
}

std::vector<EnterpriseProvisioningRecord> loadEnterpriseProvisionings(const FirmAPIClient &client,
                                                                      const std::string &token, std::stop_token stop)
{
    // The response is a temporary, so its items are moved out rather than copied.
    return client.fetch<EnterpriseProvisioningListResponse>(basePath, token, {}, {}, stop).items;
}

EnterpriseProvisioningRecord createEnterpriseProvisioning(const FirmAPIClient &client,
                                                          const EnterpriseProvisioningCreateRequest &request,
                                                          const std::string &token, std::stop_token stop)
{
    // The request is serialized as it stands, with no check of its values;
    // EnterpriseProvisioningDraft::isValid has to be asked before the draft is turned into a
    // request.
    std::string body = request.toJSON();
    HttpRequest http = client.builder().makeAuthorizedJSONRequest(basePath, token, "POST", std::move(body));
    return client.send<EnterpriseProvisioningRecord>(std::move(http), stop);
}

EnterpriseProvisioningRecord resendEnterpriseProvisioningInvite(const FirmAPIClient &client, const std::string &id,
                                                                const std::string &token, std::stop_token stop)
{
    return sendAction(client, id, "resend-invite", token, stop);
}

EnterpriseProvisioningRecord scheduleEnterpriseProvisioningSuspension(const FirmAPIClient &client,
                                                                      const std::string &id, const std::string &token,
                                                                      std::stop_token stop)
{
    return sendAction(client, id, "schedule-suspension", token, stop);
}

std::string genericErrorDescription(const std::exception_ptr &error)
{
    // Rethrowing is the way to get the concrete type back from an exception_ptr. The two transport
    // types stand before std::exception because handlers are tried in order and a base class
    // listed first would take them.
    try {
        // Rethrowing a null pointer is undefined, so null skips the throw and ends at "unknown",
        // as does any other exception type.
        if (error)
            std::rethrow_exception(error);
    } catch (const FirmAPIError &e) {
        return apiErrorName(e);
    } catch (const TransportError &e) {
        return transportErrorName(e.kind());
    } catch (const std::exception &) {
    } catch (...) {
    }
    return "unknown";
}

} // namespace varnel
