#pragma once

#include "Transport/VarnelError.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace varnel {

// The MFA-bound, device-bound professional identity. Lives in memory only.
struct FirmProfessionalNativeSession
{
    static constexpr const char *macOSClientID = "com.morvale.tavelin.varnel";

    std::string sessionJTI;
    std::string clientID;
    std::string deviceID;
    std::string principalID;
    std::string actorUserID;
    std::string lawFirmID;
    std::string memberRole;
    std::string assuranceLevel;

    // Throws BaseProfessionalClientError::invalidNativeSession; callers send nothing then.
    void validate() const;

    bool operator==(const FirmProfessionalNativeSession &) const = default;
};

// A native request that got an HTTP answer outside 200-299.
class FirmProfessionalHTTPError : public VarnelError
{
public:
    // A message with no visible character becomes the channel's status text: a refusal never reads as a blank.
    FirmProfessionalHTTPError(int status, std::string code, std::string message,
                              std::optional<std::string> stepUpChallenge);
    // "专业请求失败，状态码 <status>。"
    static std::string statusText(int status);

    int status() const noexcept { return m_status; }
    const std::string &code() const noexcept { return m_code; }
    const std::optional<std::string> &stepUpChallenge() const noexcept { return m_stepUpChallenge; }

    bool operator==(const FirmProfessionalHTTPError &other) const
    {
        return m_status == other.m_status && m_code == other.m_code && message() == other.message()
            && m_stepUpChallenge == other.m_stepUpChallenge;
    }

private:
    int m_status;
    std::string m_code;
    std::optional<std::string> m_stepUpChallenge;
};

// The service's error body {"detail": {"code", "message"}} (both text; other keys ignored), as (code, message).
std::optional<std::pair<std::string, std::string>> decodeProfessionalErrorEnvelope(std::string_view body);

class BaseProfessionalClientError : public VarnelError
{
public:
    enum class Kind {
        invalidNativeSession,
        invalidDraft,
        invalidServerResponse,
        actionUnavailable,
        missingStepUpChallenge,
        stateDrift,
        invalidTOTP,
        secondStepUpRejected,
    };

    explicit BaseProfessionalClientError(Kind kind);
    Kind kind() const noexcept { return m_kind; }
    bool operator==(const BaseProfessionalClientError &other) const noexcept { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

// What a screen hands to a professional write. Both default to doing nothing.
struct ProfessionalFailureHandlers
{
    std::function<void()> onUnauthenticated = [] { };
    std::function<void()> onConflict = [] { };
};

enum class NativeProfessionalFailureDisposition {
    clearSession,
    clearAuthorization,
    requireStepUp,
    refreshResource,
    clearContext,
};

struct NativeProfessionalAuthFailurePolicy
{
    static NativeProfessionalFailureDisposition disposition(const std::exception &error);
    static NativeProfessionalFailureDisposition disposition(std::exception_ptr error);
};

} // namespace varnel
