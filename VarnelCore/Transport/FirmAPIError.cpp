/*
 * Turns a failure kind, a status code and the server's text into the one sentence that the error
 * carries as its message. Both constructors and the httpStatus() factory end in the private
 * three-argument constructor, which asks textFor for the sentence before it stores its arguments.
 * The code and the server's text shape the sentence for httpStatus alone; the other kinds have
 * fixed words.
 */
#include "Transport/FirmAPIError.h"

#include "Transport/UnicodeText.h"

namespace varnel {

namespace {

std::string textFor(FirmAPIError::Kind kind, int code, const std::string &serverMessage)
{
    switch (kind) {
    case FirmAPIError::Kind::httpStatus:
        // A message that shows nothing is no message: a failure never reads as a blank line.
        return unicode::hasVisibleCharacter(serverMessage) ? serverMessage
                                                           : "请求失败，状态码 " + std::to_string(code) + "。";
    case FirmAPIError::Kind::insecureAuthenticationTransport:
        return "律所登录只允许 HTTPS；本地开发仅允许 localhost 回环地址。";
    case FirmAPIError::Kind::invalidResponse:
        return "服务响应无效。";
    case FirmAPIError::Kind::decodingFailed:
        return "服务数据解析失败。";
    case FirmAPIError::Kind::responseTooLarge:
        return "服务响应超过客户端安全上限。";
    case FirmAPIError::Kind::listTooLarge:
        return "服务列表超过客户端安全上限。";
    case FirmAPIError::Kind::requestBudgetExceeded:
        return "工作区请求超过客户端安全预算。";
    }
    return "服务响应无效。";
}

} // namespace

FirmAPIError::FirmAPIError(Kind kind) : FirmAPIError(kind, 0, {}) { }

// The base class is built first, so textFor reads serverMessage before it is moved into the
// member. serverMessage() keeps the raw text even when it was blank and the status sentence
// replaced it in the message.
FirmAPIError::FirmAPIError(Kind kind, int code, std::string serverMessage)
    : VarnelError(textFor(kind, code, serverMessage)), m_kind(kind), m_statusCode(code),
      m_serverMessage(std::move(serverMessage))
{
}

FirmAPIError FirmAPIError::httpStatus(int code, std::string serverMessage)
{
    return FirmAPIError(Kind::httpStatus, code, std::move(serverMessage));
}

} // namespace varnel
