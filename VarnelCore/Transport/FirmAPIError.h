/*
 * Carries a failure as a kind, with a status code and server text that matter for the httpStatus
 * kind. The public constructor leaves them at 0 and empty, so httpStatus() is the way to make an
 * error that knows its status.
 */
#pragma once

#include "Transport/VarnelError.h"

#include <string>

namespace varnel {

// The token channel's error.
class FirmAPIError : public VarnelError
{
public:
    enum class Kind {
        httpStatus,
        insecureAuthenticationTransport,
        invalidResponse,
        decodingFailed,
        responseTooLarge,
        listTooLarge,
        requestBudgetExceeded,
    };

    explicit FirmAPIError(Kind kind);
    static FirmAPIError httpStatus(int code, std::string serverMessage);

    Kind kind() const noexcept { return m_kind; }
    int statusCode() const noexcept { return m_statusCode; }
    const std::string &serverMessage() const noexcept { return m_serverMessage; }
    // Tests the kind too: a listTooLarge error holds code 0 but does not match isHTTPStatus(0).
    bool isHTTPStatus(int code) const noexcept { return m_kind == Kind::httpStatus && m_statusCode == code; }

    bool operator==(const FirmAPIError &other) const noexcept
    {
        return m_kind == other.m_kind && m_statusCode == other.m_statusCode && m_serverMessage == other.m_serverMessage;
    }

private:
    FirmAPIError(Kind kind, int code, std::string serverMessage);

    Kind m_kind;
    int m_statusCode = 0;
    std::string m_serverMessage;
};

} // namespace varnel
