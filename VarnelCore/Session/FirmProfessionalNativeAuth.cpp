/*
 * Runs the professional sign-in in two steps: username and password earn an MFA challenge, then
 * the challenge and a numeric code earn a session identifier, with which a last request fetches
 * who signed in. Every request names the client and the device, and the challenge carries the
 * device identifier from the first step to the second. Answers must have an exact set of keys and
 * fixed values; one that departs from them ends as a contract error, apart from the notice that
 * MFA enrolment is required. HTTP refusals keep their own error with status, code and message.
 */
#include "Session/FirmProfessionalNativeAuth.h"

#include "Transport/FirmAPIClient.h"
#include "Transport/StrictBaseProfessionalDecoding.h"
#include "Transport/TransportError.h"
#include "Transport/UnicodeText.h"

#include <set>

namespace varnel {

namespace {

using Kind = FirmProfessionalNativeAuthError::Kind;
using json = nlohmann::json;

std::string textFor(Kind kind)
{
    switch (kind) {
    case Kind::invalidContract:
        return "原生专业会话响应不满足严格合同。";
    case Kind::mfaEnrollmentRequired:
        return "当前律所成员尚未完成 MFA 设置，专业客户端已失败关闭。";
    case Kind::invalidCode:
        return "动态验证码格式无效。";
    }
    // Reached only by a value outside the enumerators. With no default label above, a compiler can
    // warn when a Kind is added without its text.
    return "原生专业会话响应不满足严格合同。";
}

// This sign-in keeps its own copy of the opaque-token rule.
bool isOpaqueToken(std::string_view text)
{
    // Length is counted in graphemes, not bytes, and both bounds are inclusive: 15 fails, 16
    // passes, 2048 passes, 2049 fails.
    const std::size_t length = unicode::graphemeCount(text);
    return length >= 16 && length <= 2048 && !unicode::containsWhiteSpaceOrNewlineExceptTab(text)
        && !unicode::containsControlOrFormat(text);
}

// The attribute lets a function with a return value end in this call, as
// beginProfessionalNativeSignIn does.
[[noreturn]] void failContract()
{
    throw FirmProfessionalNativeAuthError(Kind::invalidContract);
}

// Any strict violation: a key missing or extra, a wrong type, a broken rule.
void requireStrict(bool condition)
{
    if (!condition)
        throw DecodingError("原生专业认证响应包含缺失或未知字段");
}

std::string requireText(const json &object, const char *key)
{
    // Uses find because operator[] on a const object has undefined behaviour when the key is
    // missing.
    const auto it = object.find(key);
    requireStrict(it != object.end() && it->is_string());
    return it->get<std::string>();
}

HttpRequest makeAuthRequest(const FirmAPIClient &client, std::string method, std::string_view path,
                            const std::string &deviceID, std::optional<std::string> body)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = client.configuration().url(path);
    request.setHeader("Accept", "application/json");
    request.setHeader("X-Tavelin-Client-ID", FirmProfessionalNativeSession::macOSClientID);
    request.setHeader("X-Tavelin-Device-ID", deviceID);
    // Asks caches to keep no copy of exchanges that carry credentials and session identifiers.
    request.setHeader("Cache-Control", "no-store");
    // A request without a body declares no content type, as with the GET that fetches the member.
    if (body) {
        request.setHeader("Content-Type", "application/json");
        request.body = std::move(body);
    }
    return request;
}

// Accepts exactly one status; the sign-in never reads a step-up challenge. Reading stops at the native
// channel's cap: an accepted answer past it is too large, any other keeps its status.
std::string sendFirmProfessionalAuth(const FirmAPIClient &client, const HttpRequest &request, int acceptedStatus,
                                     std::stop_token stop)
{
    HttpResponse response;
    try {
        response = client.perform(request, FirmAPIClient::nativeMaximumResponseBytes, stop);
    } catch (const TransportError &e) {
        // Only a malformed response counts as a broken contract. Other transport errors pass on
        // unchanged, so the caller can still tell them apart.
        if (e.kind() == TransportError::Kind::invalidResponse)
            failContract();
        throw;
    }
    // HTTP status codes start at 100, so a lower number is not an HTTP answer.
    if (response.status < 100)
        failContract();
    // Has to come before the plain status match, or a body cut off at the cap would be handed on
    // as if complete.
    if (response.status == acceptedStatus && response.bodyExceededLimit)
        throw FirmAPIError(FirmAPIError::Kind::responseTooLarge);
    if (response.status == acceptedStatus)
        return std::move(response.body);
    // A cut-off body is not decoded. A 503 with too large a body, for example, ends with the code
    // "firm_professional_http_503" and the fallback message.
    const auto envelope = response.bodyExceededLimit ? std::nullopt : decodeProfessionalErrorEnvelope(response.body);
    const std::string fallbackMessage = "原生专业认证失败。";
    auto [code, message] = envelope.value_or(
        std::pair { "firm_professional_http_" + std::to_string(response.status), fallbackMessage });
    // Also covers an envelope that decoded well but whose message would show the user nothing. Its
    // code is kept.
    if (!unicode::hasVisibleCharacter(message))
        message = fallbackMessage;
    throw FirmProfessionalHTTPError(response.status, std::move(code), std::move(message), std::nullopt);
}

json parseStrict(std::string_view body)
{
    // Turns whatever the parser throws into the same error as a failed rule, so broken JSON and a
    // wrong key read alike.
    try {
        return strict::parse(body);
    } catch (const std::exception &) {
        throw DecodingError("原生专业认证响应包含缺失或未知字段");
    }
}

bool hasExactKeys(const json &object, std::initializer_list<std::string_view> keys)
{
    return strict::hasExactKeys(object, keys);
}

std::string decodeLoginChallenge(std::string_view body)
{
    const json object = parseStrict(body);
    // The key set is checked before any value, so an answer with a fourth key fails even when the
    // three expected ones are right.
    requireStrict(hasExactKeys(object, { "status", "challenge", "transport_kind" }));
    requireStrict(requireText(object, "status") == "mfa_required");
    requireStrict(requireText(object, "transport_kind") == "native");
    std::string challenge = requireText(object, "challenge");
    requireStrict(isOpaqueToken(challenge));
    return challenge;
}

// Looks at the status alone, so other keys don't matter here. It is asked only after the strict
// decoding has failed, and text that doesn't parse or has no string status counts as no.
bool isEnrollmentRequired(std::string_view body)
{
    try {
        const auto object = json::parse(body);
        if (!object.is_object())
            return false;
        const auto status = object.find("status");
        return status != object.end() && status->is_string() && status->get<std::string>() == "mfa_enrollment_required";
    } catch (const std::exception &) {
        return false;
    }
}

bool isNumericCode(std::string_view code)
{
    const std::size_t length = unicode::graphemeCount(code);
    if (length < 6 || length > 8)
        return false;
    const std::u32string scalars = unicode::codePoints(code);
    // Requires one code point for each grapheme. "123456" with a combining accent on its last
    // digit has 6 graphemes but 7 code points, so it is refused.
    if (scalars.size() != length)
        return false;
    for (const char32_t c : scalars)
        if (!unicode::isNumeric(c))
            return false;
    return true;
}

} // namespace

FirmProfessionalNativeAuthError::FirmProfessionalNativeAuthError(Kind kind) : VarnelError(textFor(kind)), m_kind(kind)
{
}

FirmProfessionalLoginChallenge::FirmProfessionalLoginChallenge(std::string value, std::string deviceID)
    : m_value(std::move(value)), m_deviceID(std::move(deviceID))
{
    // Checks the members because the parameters have already been moved from.
    if (!isOpaqueToken(m_value) || !isOpaqueToken(m_deviceID))
        failContract();
}

FirmProfessionalLoginChallenge beginProfessionalNativeSignIn(const FirmAPIClient &client, const std::string &username,
                                                             const std::string &password, const std::string &deviceID,
                                                             std::stop_token stop)
{
    // Refuses before the password is put into a request. Unlike the account signIn, an unfit
    // transport is reported here as invalidContract.
    if (!client.configuration().allowsAuthenticationTransport() || !isOpaqueToken(deviceID))
        failContract();
    // Only the username is trimmed. The password goes out exactly as typed, since blanks may
    // belong to it.
    const json body = { { "username", unicode::trimmedExceptTab(username) },
                        { "password", password },
                        { "transport_kind", "native" } };
    const HttpRequest request =
        makeAuthRequest(client, "POST", "/auth/firm/professional/login", deviceID, encodeJSON(body));
    // Sent outside the try block, so HTTP and transport errors reach the caller as they are and
    // are not taken for decoding failures.
    const std::string answer = sendFirmProfessionalAuth(client, request, 202, stop);
    try {
        return FirmProfessionalLoginChallenge(decodeLoginChallenge(answer), deviceID);
    } catch (const FirmProfessionalNativeAuthError &) {
        // Already in its final form. The handler below is for decoding failures, which it sorts
        // into required enrolment or a broken contract.
        throw;
    } catch (const std::exception &) {
        if (isEnrollmentRequired(answer))
            throw FirmProfessionalNativeAuthError(Kind::mfaEnrollmentRequired);
        failContract();
    }
}

FirmProfessionalNativeSession completeProfessionalNativeSignIn(const FirmAPIClient &client,
                                                               const FirmProfessionalLoginChallenge &challenge,
                                                               const std::string &code, std::stop_token stop)
{
    // A badly formed code is refused before any request, so the challenge isn't sent at all.
    if (!isNumericCode(code))
        throw FirmProfessionalNativeAuthError(Kind::invalidCode);

    const json verifyBody = { { "challenge", challenge.value() }, { "code", code }, { "transport_kind", "native" } };
    const HttpRequest verify = makeAuthRequest(client, "POST", "/auth/firm/professional/mfa/verify",
                                               challenge.deviceID(), encodeJSON(verifyBody));
    const std::string verifyAnswer = sendFirmProfessionalAuth(client, verify, 200, stop);
    // Declared outside the try block because the request for the member needs it afterwards.
    std::string sessionJTI;
    try {
        const json object = parseStrict(verifyAnswer);
        requireStrict(hasExactKeys(object, { "status", "transport_kind", "session_jti" }));
        requireStrict(requireText(object, "status") == "authenticated");
        requireStrict(requireText(object, "transport_kind") == "native");
        sessionJTI = requireText(object, "session_jti");
        requireStrict(isOpaqueToken(sessionJTI));
    } catch (const std::exception &) {
        failContract();
    }

    HttpRequest me = makeAuthRequest(client, "GET", "/auth/firm/professional/me", challenge.deviceID(), std::nullopt);
    // Ties the request to the session that the code has just opened.
    me.setHeader("X-Tavelin-Session-JTI", sessionJTI);
    const std::string meAnswer = sendFirmProfessionalAuth(client, me, 200, stop);
    try {
        const json object = parseStrict(meAnswer);
        requireStrict(hasExactKeys(object, { "principal_id", "actor_user_id", "law_firm_id", "member_role",
                                             "transport_kind", "client_id", "assurance_level" }));
        // Filled by position, so the order must follow the struct. The session and device
        // identifiers come from the earlier steps, as this answer carries neither.
        FirmProfessionalNativeSession session { sessionJTI,
                                                requireText(object, "client_id"),
                                                challenge.deviceID(),
                                                requireText(object, "principal_id"),
                                                requireText(object, "actor_user_id"),
                                                requireText(object, "law_firm_id"),
                                                requireText(object, "member_role"),
                                                requireText(object, "assurance_level") };
        // The role is free text of 1 to 40 graphemes, while the client identifier must be the very
        // one sent in the request header. One failed condition discards the whole session.
        const std::size_t roleLength = unicode::graphemeCount(session.memberRole);
        requireStrict(StrictBaseProfessionalDecoding::isUUID(session.principalID)
                      && StrictBaseProfessionalDecoding::isUUID(session.actorUserID)
                      && StrictBaseProfessionalDecoding::isUUID(session.lawFirmID) && roleLength >= 1 && roleLength <= 40
                      && requireText(object, "transport_kind") == "native"
                      && session.clientID == FirmProfessionalNativeSession::macOSClientID
                      && session.assuranceLevel == "mfa");
        return session;
    } catch (const std::exception &) {
        failContract();
    }
}

} // namespace varnel
