/*
 * Checks the identity behind professional requests and sorts their failures. validate() guards a
 * session before it is used, decodeProfessionalErrorEnvelope reads the code and message from a
 * refusal's body, and the error classes turn these into messages.
 * NativeProfessionalAuthFailurePolicy then maps a caught error to what the caller has to drop,
 * refresh or confirm.
 */
#include "Transport/FirmProfessionalNativeSession.h"

#include "Transport/FirmAPIError.h"
#include "Transport/StrictBaseProfessionalDecoding.h"
#include "Transport/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace varnel {

namespace {

std::string textFor(BaseProfessionalClientError::Kind kind)
{
    using Kind = BaseProfessionalClientError::Kind;
    switch (kind) {
    case Kind::invalidNativeSession:
        return "当前原生专业会话无效，已失败关闭。";
    case Kind::invalidDraft:
        return "专业动作元数据无效，已失败关闭。";
    case Kind::invalidServerResponse:
        return "专业服务响应不满足严格合同。";
    case Kind::actionUnavailable:
        return "服务端未签发该专业动作或前置条件已漂移。";
    case Kind::missingStepUpChallenge:
        return "服务端未返回资源绑定的 step-up challenge。";
    case Kind::stateDrift:
        return "分派或资源状态已变化，请刷新后重试。";
    case Kind::invalidTOTP:
        return "动态验证码格式无效。";
    case Kind::secondStepUpRejected:
        return "一次验证后仍要求 step-up，客户端已停止重试。";
    }
    return "专业服务响应不满足严格合同。";
}

// Any status without its own case, such as 404 or 500, falls to clearContext.
NativeProfessionalFailureDisposition forStatus(int status)
{
    switch (status) {
    case 401:
        return NativeProfessionalFailureDisposition::clearSession;
    case 403:
        return NativeProfessionalFailureDisposition::clearAuthorization;
    case 428:
        return NativeProfessionalFailureDisposition::requireStepUp;
    case 409:
        return NativeProfessionalFailureDisposition::refreshResource;
    default:
        return NativeProfessionalFailureDisposition::clearContext;
    }
}

} // namespace

void FirmProfessionalNativeSession::validate() const
{
    using D = StrictBaseProfessionalDecoding;
    // All conditions must hold, and the error does not tell which one failed. The role must be
    // safe metadata within the bounds 1 and 40.
    const bool valid = clientID == macOSClientID && assuranceLevel == "mfa" && D::isOpaque(sessionJTI)
        && D::isOpaque(deviceID) && D::isUUID(principalID) && D::isUUID(actorUserID) && D::isUUID(lawFirmID)
        && D::isSafeMetadata(memberRole, 1, 40);
    if (!valid)
        throw BaseProfessionalClientError(BaseProfessionalClientError::Kind::invalidNativeSession);
}

// The visibility test runs before message is moved into the base. A blank message is replaced by
// the status text, while the code is stored as given, even when empty.
FirmProfessionalHTTPError::FirmProfessionalHTTPError(int status, std::string code, std::string message,
                                                     std::optional<std::string> stepUpChallenge)
    : VarnelError(unicode::hasVisibleCharacter(message) ? std::move(message) : statusText(status)), m_status(status),
      m_code(std::move(code)), m_stepUpChallenge(std::move(stepUpChallenge))
{
}

std::string FirmProfessionalHTTPError::statusText(int status)
{
    return "专业请求失败，状态码 " + std::to_string(status) + "。";
}

// Each at() throws on a missing key or a value that is not an object, so {"detail": "text"} ends
// in the catch. {"detail": {"code": 7, "message": "x"}} throws nothing but fails the string test;
// both give nullopt.
std::optional<std::pair<std::string, std::string>> decodeProfessionalErrorEnvelope(std::string_view body)
{
    try {
        const auto parsed = nlohmann::json::parse(body);
        const auto &detail = parsed.at("detail");
        const auto &code = detail.at("code");
        const auto &message = detail.at("message");
        if (code.is_string() && message.is_string())
            return std::pair { code.get<std::string>(), message.get<std::string>() };
    } catch (const std::exception &) {
        // not the envelope
    }
    return std::nullopt;
}

BaseProfessionalClientError::BaseProfessionalClientError(Kind kind) : VarnelError(textFor(kind)), m_kind(kind) { }

// Judges by the error's dynamic type. Both channels' HTTP errors share one status table; a
// FirmAPIError of another kind, such as decodingFailed, has no status to judge and gives
// clearContext, as do all other exception types.
NativeProfessionalFailureDisposition NativeProfessionalAuthFailurePolicy::disposition(const std::exception &error)
{
    if (const auto *http = dynamic_cast<const FirmProfessionalHTTPError *>(&error))
        return forStatus(http->status());
    if (const auto *api = dynamic_cast<const FirmAPIError *>(&error)) {
        if (api->kind() == FirmAPIError::Kind::httpStatus)
            return forStatus(api->statusCode());
    }
    return NativeProfessionalFailureDisposition::clearContext;
}

// Rethrows to recover the type and hands it to the overload above. A null pointer, or something
// thrown that is not a std::exception, gives clearContext.
NativeProfessionalFailureDisposition NativeProfessionalAuthFailurePolicy::disposition(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return disposition(e);
    } catch (...) {
    }
    return NativeProfessionalFailureDisposition::clearContext;
}

} // namespace varnel
