#pragma once

#include "Transport/APIConfiguration.h"
#include "Transport/FirmAPIError.h"
#include "Transport/FirmEndpointBuilder.h"
#include "Transport/HttpSession.h"
#include "Transport/StrictJSON.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace varnel {

struct FirmProfessionalNativeSession;
class FirmProfessionalHTTPError;
struct ProfessionalStepUpGrantResponse;

// How a token-channel body is parsed. Contract records are read strictly: an object whose key repeats fails,
// since another reader of the same bytes may keep the other value. The workspace records and the update
// manifest keep their tolerance.
enum class JSONReading { strict, tolerant };

// A record type read tolerantly says so with `static constexpr bool readsJSONTolerantly = true;`.
template <typename T>
concept TolerantJSONRecord = T::readsJSONTolerantly;

// The one HTTP client: a cheap value whose copies share one HttpSession. Calls block; run them off the main thread.
class FirmAPIClient
{
public:
    static constexpr std::size_t maximumResponseBytes = 1'048'576;
    // The professional channel's read cap, sign-in included, when a feature names none of its own. A queue of 200
    // service orders, one of them with 2,000 milestones, is under 3 MB.
    static constexpr std::size_t nativeMaximumResponseBytes = 16 * 1024 * 1024;
    static constexpr std::size_t maximumListItems = 200;
    static constexpr int workspaceMaximumConcurrentRequests = 4;
    static constexpr int workspaceMaximumRequestCount = 52;

    explicit FirmAPIClient(APIConfiguration configuration = APIConfiguration::production(),
                           std::shared_ptr<HttpSession> session = nullptr);

    const APIConfiguration &configuration() const noexcept { return m_configuration; }
    const std::shared_ptr<HttpSession> &httpSession() const noexcept { return m_session; }
    FirmEndpointBuilder builder() const { return FirmEndpointBuilder { m_configuration }; }

    // Token channel. Order of checks: body cap, HTTP status, decoding. A FirmAPIError raised by the decoder
    // passes through; any other decoding failure is decodingFailed. Transport failures throw TransportError.
    template <typename Decode>
    auto sendDecoding(HttpRequest request, Decode decode, std::stop_token stop = {},
                      JSONReading reading = JSONReading::strict) const
        -> std::invoke_result_t<Decode, const nlohmann::json &>
    {
        const std::string body = sendForBody(std::move(request), stop);
        return decodeBody(body, decode, reading);
    }

    template <typename T>
    T send(HttpRequest request, std::stop_token stop = {}) const
    {
        return sendDecoding(std::move(request), [](const nlohmann::json &value) { return T::fromJSON(value); }, stop,
                            TolerantJSONRecord<T> ? JSONReading::tolerant : JSONReading::strict);
    }

    template <typename T>
    T fetch(std::string_view path, std::string_view token, const QueryItems &queryItems = {},
            const HttpHeaders &additionalHeaders = {}, std::stop_token stop = {}) const
    {
        return send<T>(makeFetchRequest(path, token, queryItems, additionalHeaders), stop);
    }

    // Sets "Cache-Control: no-store", sends, applies the body cap and the status rule; returns the raw body.
    // A reply that is not HTTP is invalidResponse.
    std::string sendForBody(HttpRequest request, std::stop_token stop = {}) const;
    HttpRequest makeFetchRequest(std::string_view path, std::string_view token, const QueryItems &queryItems,
                                 const HttpHeaders &additionalHeaders) const;

    // The server's message of an error body, judged by its bytes alone: a string "detail" of a JSON object; ""
    // for an HTML document; else the whole body as UTF-8 text (other JSON included), else "". A message with no
    // visible character (only white space, control and format characters) is "".
    static std::string errorMessage(std::string_view body);

    template <typename Decode>
    static auto decodeBody(std::string_view body, Decode decode, JSONReading reading = JSONReading::strict)
        -> std::invoke_result_t<Decode, const nlohmann::json &>
    {
        nlohmann::json parsed;
        try {
            parsed = reading == JSONReading::strict ? strict::parse(body) : nlohmann::json::parse(body);
        } catch (const std::exception &) {
            throw FirmAPIError(FirmAPIError::Kind::decodingFailed);
        }
        try {
            return decode(parsed);
        } catch (const FirmAPIError &) {
            throw;
        } catch (const std::exception &) {
            throw FirmAPIError(FirmAPIError::Kind::decodingFailed);
        }
    }

    // Native professional channel.
    // The request shape every native call uses; validates the session first (invalidNativeSession).
    HttpRequest makeNativeProfessionalRequest(const FirmProfessionalNativeSession &session, std::string method,
                                              std::string_view path, std::optional<std::string> jsonBody = std::nullopt,
                                              const QueryItems &queryItems = {}) const;
    // Returns a 2xx body unchanged; otherwise throws FirmProfessionalHTTPError. Reading stops past
    // maximumBodyBytes: a 2xx answer then is too large (FirmAPIError::responseTooLarge), never a broken contract;
    // any other status keeps its status (with the fallback code and message, since the body was not read whole).
    // A reply that is not HTTP is invalidServerResponse.
    std::string sendNativeProfessional(const HttpRequest &request,
                                       std::size_t maximumBodyBytes = nativeMaximumResponseBytes,
                                       std::stop_token stop = {}) const;
    // The error of a native answer outside 2xx: the body's {"detail": {"code", "message"}}, else the fallback code
    // and message (also for a body cut off at its cap); the status and the challenge header always.
    static FirmProfessionalHTTPError nativeProfessionalHTTPError(const HttpResponse &response);
    ProfessionalStepUpGrantResponse verifyProfessionalStepUp(const std::string &challenge, const std::string &code,
                                                             const FirmProfessionalNativeSession &session,
                                                             std::stop_token stop = {}) const;

    // The raw transfer over the shared session, for feature clients with their own caps and rules. A reply that
    // is not HTTP throws TransportError::invalidResponse, which such a client reports as its own invalid answer.
    HttpResponse perform(const HttpRequest &request, std::optional<std::size_t> maximumBodyBytes = std::nullopt,
                         std::stop_token stop = {}) const;

private:
    APIConfiguration m_configuration;
    std::shared_ptr<HttpSession> m_session;
};

// The workspace lists' envelope: a bare array, or the first present of "items", "data", "results", "records",
// "list". More than 200 elements fail with listTooLarge.
template <typename T>
struct FlexibleListResponse
{
    static constexpr bool readsJSONTolerantly = TolerantJSONRecord<T>;

    std::vector<T> items;

    static FlexibleListResponse fromJSON(const nlohmann::json &body)
    {
        FlexibleListResponse response;
        if (body.is_array()) {
            for (const auto &element : body) {
                response.items.push_back(T::fromJSON(element));
                if (response.items.size() > FirmAPIClient::maximumListItems)
                    throw FirmAPIError(FirmAPIError::Kind::listTooLarge);
            }
            return response;
        }
        if (!body.is_object())
            throw DecodingError("列表响应无效");
        for (const char *key : { "items", "data", "results", "records", "list" }) {
            const auto it = body.find(key);
            if (it == body.end() || it->is_null())
                continue;
            if (!it->is_array())
                throw DecodingError("列表响应无效");
            for (const auto &element : *it)
                response.items.push_back(T::fromJSON(element));
            if (response.items.size() > FirmAPIClient::maximumListItems)
                throw FirmAPIError(FirmAPIError::Kind::listTooLarge);
            return response;
        }
        return response;
    }
};

// Compact JSON of a request record; never throws on odd text.
std::string encodeJSON(const nlohmann::json &json);

} // namespace varnel
